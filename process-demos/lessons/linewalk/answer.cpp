// SPDX-License-Identifier: BSD-2-Clause
// linewalk's answer: the script the student was given, traced.
#include <fmt/format.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "lessons/linewalk/linewalk.h"

namespace lessons::linewalk {
namespace {

// Runs process-demos itself on the student's script and turns the trace into an answer. One path
// passes the output on whole as text; the other reads it line by line into graded parts. Both
// start their own run and judge it with from_run, so a nonzero exit or anything on stderr yields a
// failure text instead of an answer. The seed and level go unused, since the file alone decides
// the result.
constexpr std::string_view operand_note = ", the operand of add";

kit::RunResult trace_of(const std::filesystem::path& file) {
  return kit::run(std::vector<std::string>{kit::self_path().string(), "trace", file.string()},
                  answer_options());
}

std::string shown_command(const std::filesystem::path& file) {
  // Quoted for a reader to paste into a shell; the real run passes the path as one argument and
  // needs no quoting.
  return "process-demos trace " + kit::shell_quoted(file.string());
}

// The end of the bytes a code line quotes: after its closing quote.
std::size_t after_quoted(std::string_view line, std::size_t open) {
  // A backslash takes the next byte with it, so an escaped quote does not end the text: in "a\"b"
  // the scan skips index 3 and returns 6.
  for (std::size_t at = open + 1; at < line.size(); ++at) {
    if (line[at] == '\\')
      ++at;
    else if (line[at] == '"')
      return at + 1;
  }
  return line.size();
}

}  // namespace

std::string file_note(std::uint64_t /*seed*/, int /*level*/, const std::filesystem::path& file) {
  return fmt::format("The script is in {0}\nTo trace it yourself:\n  process-demos trace {0}\n",
                     kit::shell_quoted(file.string()));
}

Answer answer(std::uint64_t /*seed*/, int /*level*/, const std::filesystem::path& file) {
  return from_run(shown_command(file), trace_of(file));
}

// Each piece's header names its part ("line 2, piece 1: ..."); each code
// line under it is a code, its bytes in quotes, and its kind.
Key key(std::uint64_t /*seed*/, int /*level*/, const std::filesystem::path& file) {
  const kit::RunResult run = trace_of(file);
  Key key;
  if (const Answer failed = from_run(shown_command(file), run); !failed.ran) {
    key.failure = failed.text;
    return key;
  }
  std::vector<quiz::FetchedCode> codes;
  // Codes gather until the next header or the end of the output, so this must run before a new
  // part is pushed, or they would land in the wrong one.
  auto close_part = [&] {
    if (!key.parts.empty()) key.parts.back().value = quiz::codes_value(codes);
    codes.clear();
  };
  for (std::size_t start = 0; start < run.out.size();) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string_view line = std::string_view(run.out).substr(start, end - start);
    // Moved on here, ahead of both continues below, or the loop would never end.
    start = end + 1;
    if (line.starts_with("line ")) {
      close_part();
      const std::string name(line.substr(0, line.find(':')));
      key.parts.push_back({.name = name,
                           .value = {},
                           .reason = {},
                           .points = 1,
                           .idea = name.find("piece") != std::string::npos
                                       ? "a line too long for the buffer, read in pieces"
                                       : "the codes of one line"});
      continue;
    }
    const std::size_t quote = line.find('"');
    quiz::FetchedCode code{.code = 0, .operand_of_add = false};
    const std::string_view number = trimmed(line.substr(0, quote));
    const auto [last, error] =
        std::from_chars(number.data(), number.data() + number.size(), code.code);
    // A line that is not wholly a number before a quote, or that precedes the first header, is
    // passed over.
    if (key.parts.empty() || quote == std::string_view::npos || number.empty() ||
        error != std::errc() || last != number.data() + number.size())
      continue;
    // Searched only past the quoted bytes, so script text that happens to contain the note cannot
    // mark a code as an operand.
    const std::string_view kind = trimmed(line.substr(after_quoted(line, quote)));
    code.operand_of_add = kind.find(operand_note) != std::string_view::npos;
    codes.push_back(code);
    std::string& reason = key.parts.back().reason;
    reason += fmt::format("{}{} {}", reason.empty() ? "" : "; ", code.code, kind);
  }
  // No header follows the last part, so its codes are stored here; 5, 2 as operand, then 0 become
  // "5 [2] 0".
  close_part();
  return key;
}

}  // namespace lessons::linewalk
