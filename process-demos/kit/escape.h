// SPDX-License-Identifier: BSD-2-Clause
// Bytes made readable: what the kit prints of a name, a path or a program's
// output, and what the tracer prints of a line.
#pragma once

#include <string>
#include <string_view>

namespace kit {

struct EscapeStyle {
  // Valid UTF-8 as it is (for a terminal), but for the C1 controls and the
  // bidirectional marks, overrides and isolates, whose bytes are escaped;
  // false: every byte of 0x80 and above as an escape, to show the very
  // bytes.
  bool keep_utf8 = true;
  // A double quote as \" too, for text shown between double quotes, and a
  // digit that C would read as part of the escape before it put in a
  // string of its own, as in "\x9f" "e".
  bool quote = false;
};

// Control bytes, DEL, bytes that are not UTF-8 (a surrogate's among them)
// and (by the style) the rest of 0x80 and above as escapes:
// \0 \n \t \r, or \xHH; a backslash doubled; the rest as it is.
std::string escaped(std::string_view bytes, EscapeStyle style = {});

// Whether escaped (in the default style) changes more than a backslash:
// whether bytes hold anything a terminal must not be given raw.
bool needs_escaping(std::string_view bytes);

// A word a shell reads back as the same bytes: plain, in '...', or, when it
// holds a control byte, in $'...' with each one escaped (as bash, ksh, zsh
// and POSIX.1-2024 shells read it), so that none reaches a terminal raw.
std::string shell_quoted(std::string_view word);

}  // namespace kit
