// SPDX-License-Identifier: BSD-2-Clause
#include "lessons/form_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kit/unique_fd.h"
#include "lessons/grading.h"

namespace lessons {
namespace {

// What some editors put at the head of a UTF-8 file; it is not part of the form.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t bytes_in_a_kibibyte = 1024;
// What an editor that saves "Unicode" puts at the head of UTF-16.
constexpr std::string_view utf16_little_endian_mark = "\xFF\xFE";
constexpr std::string_view utf16_big_endian_mark = "\xFE\xFF";
// What stands for a UTF-16 unit that is half of no pair.
constexpr char32_t replacement_character = 0xFFFD;

FormFile refused(std::string why) { return {.text = {}, .refusal = std::move(why)}; }

// What a file that is not a regular one is, as a row names it.
std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string too_large() {
  return fmt::format("larger than {} KiB, the most a form holds",
                     most_form_bytes / bytes_in_a_kibibyte);
}

void append_utf8(std::string& text, char32_t code) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code < 0x80) {
    text += byte(code);
  } else if (code < 0x800) {
    text += byte(0xC0 | (code >> 6U));
    text += byte(0x80 | (code & 0x3FU));
  } else if (code < 0x10000) {
    text += byte(0xE0 | (code >> 12U));
    text += byte(0x80 | ((code >> 6U) & 0x3FU));
    text += byte(0x80 | (code & 0x3FU));
  } else {
    text += byte(0xF0 | (code >> 18U));
    text += byte(0x80 | ((code >> 12U) & 0x3FU));
    text += byte(0x80 | ((code >> 6U) & 0x3FU));
    text += byte(0x80 | (code & 0x3FU));
  }
}

// UTF-16 as UTF-8; a unit that is half of no pair, or an odd last byte,
// is the replacement character, so that the grader can still name it.
std::string utf16_as_utf8(std::string_view bytes, bool little_endian) {
  std::string text;
  text.reserve(bytes.size());
  auto unit = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return little_endian ? (char32_t{second} << 8U) | first : (char32_t{first} << 8U) | second;
  };
  constexpr char32_t high_first = 0xD800;
  constexpr char32_t low_first = 0xDC00;
  constexpr char32_t low_end = 0xE000;
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const char32_t code = unit(at);
    if (code < high_first || code >= low_end) {
      append_utf8(text, code);
      continue;
    }
    const char32_t next = at + 3 < bytes.size() ? unit(at + 2) : 0;
    if (code < low_first && next >= low_first && next < low_end) {
      append_utf8(text, 0x10000 + ((code - high_first) << 10U) + (next - low_first));
      at += 2;
    } else {
      append_utf8(text, replacement_character);
    }
  }
  if (at < bytes.size()) append_utf8(text, replacement_character);
  return text;
}

// The folder that holds the last part of name, reached from folder (or
// the root, for an absolute name) one part at a time, never through a
// link; through_a_link says when a part on the way was one.
kit::UniqueFd folder_holding(int folder, std::string_view name, std::string& last,
                             bool& through_a_link) {
  constexpr int as_a_folder = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (end > start) parts.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  last = parts.empty() ? std::string(".") : parts.back();
  // An absolute name's first folder is opened by its own absolute name, not
  // from an open root: an emulator that maps absolute names to its own
  // root of libraries maps them alike.
  const bool absolute = name.starts_with('/');
  std::size_t first = 0;
  kit::UniqueFd at;
  if (absolute && parts.size() > 1) {
    const std::string top = "/" + parts.front();
    struct stat part {};
    if (lstat(top.c_str(), &part) == 0 && S_ISLNK(part.st_mode)) {
      through_a_link = true;
      return kit::UniqueFd();
    }
    at = kit::UniqueFd(open(top.c_str(), as_a_folder));
    first = 1;
  } else if (absolute) {
    // A file of the root itself: its absolute name, from wherever.
    last = std::string(name);
    at = kit::UniqueFd(open(".", as_a_folder));
  } else {
    at = kit::UniqueFd(folder == AT_FDCWD ? open(".", as_a_folder)
                                          : fcntl(folder, F_DUPFD_CLOEXEC, 0));
  }
  for (std::size_t i = first; at && i + 1 < parts.size(); ++i) {
    struct stat part {};
    if (fstatat(at.get(), parts[i].c_str(), &part, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(part.st_mode)) {
      through_a_link = true;
      return kit::UniqueFd();
    }
    at = kit::UniqueFd(openat(at.get(), parts[i].c_str(), as_a_folder));
  }
  return at;
}

}  // namespace

FormFile read_form_at(int folder, const std::string& name) {
  // Never a terminal of the grader's own, never a wait for a FIFO's writer,
  // never a link out of the folder.
  // No link is followed on the way to it either: a student's folder that
  // is a link leads out of the class's.
  std::string last;
  bool through_a_link = false;
  const kit::UniqueFd holder = folder_holding(folder, name, last, through_a_link);
  if (through_a_link) return refused("a path through a symbolic link, which is not followed");
  if (!holder) return refused(std::strerror(errno));
  const kit::UniqueFd in(openat(holder.get(), last.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in && errno == ELOOP) return refused("a symbolic link, which is not followed");
  if (!in) return refused(std::strerror(errno));
  struct stat about {};
  if (fstat(in.get(), &about) != 0) return refused(std::strerror(errno));
  if (!S_ISREG(about.st_mode))
    return refused(fmt::format("{}, not a regular file", kind_of(about.st_mode)));
  if (static_cast<std::size_t>(about.st_size) > most_form_bytes) return refused(too_large());
  // One byte past the bound tells a file that grew since fstat.
  std::string text(most_form_bytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t read_now = read(in.get(), text.data() + got, text.size() - got);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now < 0) return refused(std::strerror(errno));
    if (read_now == 0) break;
    got += static_cast<std::size_t>(read_now);
  }
  if (got > most_form_bytes) return refused(too_large());
  text.resize(got);
  return {.text = std::move(text), .refusal = {}};
}

std::string form_text(std::string_view bytes) {
  if (bytes.starts_with(utf16_little_endian_mark))
    return utf16_as_utf8(bytes.substr(utf16_little_endian_mark.size()), true);
  if (bytes.starts_with(utf16_big_endian_mark))
    return utf16_as_utf8(bytes.substr(utf16_big_endian_mark.size()), false);
  return std::string(bytes);
}

std::vector<FormLine> form_lines(std::string_view text) {
  std::vector<FormLine> lines;
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back({.number = lines.size() + 1, .text = trimmed(text.substr(start, end - start))});
    start = end + 1;
  }
  return lines;
}

}  // namespace lessons
