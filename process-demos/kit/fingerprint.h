// SPDX-License-Identifier: BSD-2-Clause
// FNV-1a, the fingerprint the kit names its cached files by: quick, and
// the same on every platform.
#pragma once

#include <cstdint>
#include <numeric>
#include <string_view>

namespace kit {

constexpr std::uint64_t fingerprint_basis = 0xcbf29ce484222325U;

// The fingerprint of bytes, going on from hash (one of bytes before them).
constexpr std::uint64_t fingerprint(std::string_view bytes,
                                    std::uint64_t hash = fingerprint_basis) {
  constexpr std::uint64_t prime = 0x100000001b3U;
  return std::accumulate(bytes.begin(), bytes.end(), hash, [](std::uint64_t sum, char c) {
    return (sum ^ static_cast<unsigned char>(c)) * prime;
  });
}

}  // namespace kit
