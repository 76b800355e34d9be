// SPDX-License-Identifier: BSD-2-Clause
// A prediction's file as the grader reads it, before any line is read as a
// part: only a regular file, opened where it is without following a link
// or waiting on a writer, and no larger than a form can be; then its lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lessons {

// Far more than any form, and little enough that a class's files fit in
// memory at once.
inline constexpr std::size_t most_form_bytes = std::size_t{64} << 10;

// The file's bytes, or why they were not read: a phrase that holds no byte
// of the file, such as "a symbolic link, which is not followed".
struct FormFile {
  std::string text;
  std::string refusal;
};

// The file name in the folder open as folder (AT_FDCWD: name is a path),
// opened with O_NOFOLLOW and O_NONBLOCK, and read only when fstat says it
// is a regular file of at most most_form_bytes.
FormFile read_form_at(int folder, const std::string& name);

// One line of a form: its number, from 1, and its text without the blanks
// around it.
struct FormLine {
  std::size_t number = 0;
  std::string_view text;
};

// The lines of a form's text, a byte order mark at its head left out.
std::vector<FormLine> form_lines(std::string_view text);

}  // namespace lessons
