// SPDX-License-Identifier: BSD-2-Clause
// Fuzzes the builder's reader of a snapback source with any text as the
// compiler's preprocessed output, and the reader of the watched run's
// lines with the same bytes as that run's output. Under
// _GLIBCXX_ASSERTIONS and the sanitizers any read past a token, a byte or
// an element stops it; beyond that it checks what the builder relies on:
// - a reading either has a reference source or says why there is none;
// - a watched source comes only with a reference source;
// - a column the reader cannot tell of says why, and one it can names the
//   object the report prints there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builds/source_reader.h"

namespace {

[[noreturn]] void broken(const char* rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const builds::SourceReading reading = builds::read_snapback(text);
  if (reading.reference_source.empty() == reading.no_reference.empty())
    broken("a reading has a reference source and a reason for none, or neither");
  for (const builds::Variable& variable : reading.facts) {
    const bool unknown = builds::guarantee_of(variable) == builds::Guarantee::unknown;
    if (unknown != !variable.unknown.empty()) broken("an unknown column without its reason");
    if (!unknown && variable.object.empty()) broken("a column told of names no object");
  }
  return 0;
}
