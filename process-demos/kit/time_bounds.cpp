// SPDX-License-Identifier: BSD-2-Clause
#include "kit/time_bounds.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace kit {

// Reads a time bound from the environment and clamps it, so that with a standard of 2000 ms and a
// shortest of 200, a mark of 50 gives 200 and one of 9000 gives 2000.
std::chrono::milliseconds bound_of(const TimeBound& bound) {
  const char* given = std::getenv(std::string(bound.mark).c_str());
  if (given == nullptr) return bound.standard;
  const std::string_view text(given);
  long long milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  // Trailing text such as "250ms" leaves end short, and an overflowing number sets error.
  if (error != std::errc() || end != text.data() + text.size()) return bound.standard;
  return std::clamp(std::chrono::milliseconds(milliseconds), bound.shortest, bound.standard);
}

std::string duration_text(std::chrono::milliseconds duration) {
  constexpr long long per_second = 1000;
  // So 2000 gives "2 s", but 1500 gives "1500 ms".
  if (duration.count() % per_second == 0) return fmt::format("{} s", duration.count() / per_second);
  return fmt::format("{} ms", duration.count());
}

}  // namespace kit
