// SPDX-License-Identifier: BSD-2-Clause
// Whether the builder's reference run is traced where the suite runs, and
// what its rows then say: under the mark, or on any processor but x86-64
// (the arm64 suite under qemu-user), each plain automatic of the setjmp
// caller whose value differs from the reference is unknown, with the
// reason, and the row's verdict with it.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builds/traced_run.h"

namespace testing_support {

// Why the run is not traced here, as the rows say it; empty where it is.
inline std::string untraced_reason() {
  if (const char* mark = std::getenv(builds::no_trace_mark); mark != nullptr && *mark != '\0')
    return "the system refused ptrace with EPERM, so the run is not traced";
#if defined(__x86_64__)
  return "";
#else
  return "the kit drives no debug registers on this processor, so the run is not traced";
#endif
}

// A row's verdict where columns are unknown: the worse of the two.
inline std::string verdict_with_unknowns(const std::string& verdict) {
  return verdict == "holds" || verdict == "known" || verdict == "known-new" ? "unknown" : verdict;
}

// A row's note with the unknown columns named after it, as the verdict
// adds them last.
inline std::string note_with_unknowns(const std::string& note,
                                      const std::vector<std::string_view>& columns,
                                      const std::string& reason) {
  std::string unknowns;
  for (const std::string_view column : columns)
    unknowns += (unknowns.empty() ? "" : ", ") + std::string(column) + " (" + reason + ")";
  if (unknowns.empty()) return note;
  return note + (note.empty() ? "" : "; ") +
         "whether the language guarantees it is unknown: " + unknowns;
}

// The note of an optimised build of the shipped source, whose autoval and
// regival read other than the reference: as traced, or as untraced here.
inline std::string shipped_optimised_note(const std::string& traced_note) {
  const std::string reason = untraced_reason();
  return reason.empty() ? traced_note
                        : note_with_unknowns(traced_note, {"autoval", "regival"}, reason);
}

inline std::string shipped_optimised_verdict(const std::string& traced_verdict) {
  return untraced_reason().empty() ? traced_verdict : verdict_with_unknowns(traced_verdict);
}

}  // namespace testing_support
