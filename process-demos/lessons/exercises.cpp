// SPDX-License-Identifier: BSD-2-Clause
// Bytes in C notation, as every exercise shows what a terminal would hide.
#include "lessons/exercises.h"

#include "kit/escape.h"

namespace quiz {

std::string c_escaped(std::string_view bytes) {
  return kit::escaped(bytes, {.keep_utf8 = false, .quote = true});
}

}  // namespace quiz
