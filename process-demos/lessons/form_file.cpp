// SPDX-License-Identifier: BSD-2-Clause
#include "lessons/form_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/unique_fd.h"
#include "lessons/grading.h"

namespace lessons {
namespace {

// What some editors put at the head of a UTF-8 file; it is not part of the form.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t bytes_in_a_kibibyte = 1024;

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

}  // namespace

FormFile read_form_at(int folder, const std::string& name) {
  // Never a terminal of the grader's own, never a wait for a FIFO's writer,
  // never a link out of the folder.
  const kit::UniqueFd in(
      openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in)
    return refused(errno == ELOOP ? "a symbolic link, which is not followed"
                                  : std::strerror(errno));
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
