// SPDX-License-Identifier: BSD-2-Clause
// Every class of byte that outside text may hold, and how the kit shows
// each: for a terminal (valid UTF-8 kept, but for what a terminal would
// act on or reorder) and as the very bytes (the tracer's and the quiz's C
// notation). Each place that shows outside bytes is held to this one table.
// No case holds a NUL or a newline, which end a C string or a line before
// the place that shows them is reached.
#pragma once

#include <array>
#include <ostream>
#include <string_view>

namespace escape_cases {

struct EscapeCase {
  const char* name;
  std::string_view bytes;
  std::string_view for_terminal;  // quote = false, keep_utf8 = true
  std::string_view as_bytes;      // quote = true, keep_utf8 = false
};

inline constexpr std::array cases{
    EscapeCase{"printable", "a b~", "a b~", "a b~"},
    EscapeCase{"backslash_and_quote", "\\\"", "\\\\\"", "\\\\\\\""},
    EscapeCase{"c0", "\x01\x1b[2J\t\r\x1f", "\\x01\\x1b[2J\\t\\r\\x1f", "\\x01\\x1b[2J\\t\\r\\x1f"},
    EscapeCase{"del", "x\x7fy", "x\\x7fy", "x\\x7fy"},
    EscapeCase{"c1_csi",
               "\xc2\x9b"
               "31m",
               "\\xc2\\x9b31m", "\\xc2\\x9b\" \"31m"},
    EscapeCase{"c1_first_and_last", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f",
               "\\xc2\\x80\\xc2\\x9f"},
    EscapeCase{"lone_continuation", "\x80", "\\x80", "\\x80"},
    EscapeCase{"never_utf8", "\xfe\xff", "\\xfe\\xff", "\\xfe\\xff"},
    EscapeCase{"cut_short", "\xe2\x82x", "\\xe2\\x82x", "\\xe2\\x82x"},
    EscapeCase{"overlong_slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
    // The longest overlong forms, one short of the shortest true ones.
    EscapeCase{"overlong_three", "\xe0\x9f\xbf", "\\xe0\\x9f\\xbf", "\\xe0\\x9f\\xbf"},
    EscapeCase{"overlong_four", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf", "\\xf0\\x8f\\xbf\\xbf"},
    // A lead byte is no continuation: the first one stands alone.
    EscapeCase{"lead_after_lead", "\xc3\xc3\xa9", "\\xc3\xc3\xa9", "\\xc3\\xc3\\xa9"},
    EscapeCase{"past_unicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
    EscapeCase{"surrogate_high", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    EscapeCase{"surrogate_low", "\xed\xbf\xbf", "\\xed\\xbf\\xbf", "\\xed\\xbf\\xbf"},
    EscapeCase{"right_to_left_override",
               "a\xe2\x80\xae"
               "b",
               "a\\xe2\\x80\\xaeb", "a\\xe2\\x80\\xae\" \"b"},
    EscapeCase{"left_to_right_embedding", "\xe2\x80\xaa", "\\xe2\\x80\\xaa", "\\xe2\\x80\\xaa"},
    EscapeCase{"isolates", "\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9",
               "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
    EscapeCase{"direction_marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
               "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c",
               "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
    // Their neighbours are text: no-break space, joiner, narrow no-break
    // space, an unassigned point beside the isolates.
    EscapeCase{"neighbours_kept", "\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5",
               "\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5",
               "\\xc2\\xa0\\xe2\\x80\\x8d\\xe2\\x80\\xaf\\xe2\\x81\\xa5"},
    EscapeCase{"letters_and_emoji", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
               "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
               "\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80"},
};

// A case reads as its name in a test's messages, not as its bytes.
inline void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

}  // namespace escape_cases
