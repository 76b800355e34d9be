// SPDX-License-Identifier: BSD-2-Clause
// process-demos: each lesson of the four programs, shown from real runs on
// this machine. The first word names the subcommand; without one, show.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/subcommands.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/interrupts.h"
#include "kit/options.h"
#include "kit/process.h"
#include "kit/terminal.h"

namespace {

// Writes text to a stream whose errors are told elsewhere: standard
// output's by the flush at the end, standard error's nowhere, as there is
// no place left to tell them.
void put(const std::string& text, std::FILE* stream) { (void)std::fputs(text.c_str(), stream); }

// --help and --version stand alone: a word after them is a usage error,
// which wins as it does on any subcommand's line.
void take_no_more_words(std::string_view word, std::span<const std::string> rest) {
  const kit::CommandLine line = kit::parse_command_line(rest, {});
  if (!line.operands.empty())
    throw kit::UsageError(
        fmt::format("{} takes nothing after it: {}", word, kit::escaped(line.operands.front())));
}

// Runs what the first word names (show when there is none).
int run_word(std::string_view word, std::span<const std::string> rest) {
  if (word == "--help" || word == "-h") {
    take_no_more_words(word, rest);
    put(cli::command_usage(), stdout);
    return 0;
  }
  if (word == "--version") {
    take_no_more_words(word, rest);
    put("process-demos " KIT_VERSION "\n", stdout);
    return 0;
  }
  const cli::Subcommand* subcommand = cli::subcommand_named(word);
  if (subcommand == nullptr)
    throw kit::UsageError(fmt::format("unknown subcommand: {}", kit::escaped(word)));
  kit::set_command(subcommand->name, cli::usage_of(*subcommand));
  return subcommand->run(rest);
}

// What the command says when it could not get the memory it needed: its
// own limit, when it has one, is the likely cause.
std::string out_of_memory() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "out of memory";
  constexpr rlim_t mib = rlim_t{1} << 20;
  return fmt::format("out of memory: this command may map at most {} MiB (ulimit -v)",
                     limit.rlim_cur / mib);
}

// Runs the first word's command and reports what it throws: the one place
// an error is printed.
int dispatch(const std::vector<std::string>& words) {
  const std::string_view word = words.empty() ? cli::subcommands().front().name : words[0];
  const std::span<const std::string> rest =
      words.empty() ? std::span<const std::string>() : std::span(words).subspan(1);
  // Until a subcommand is named, a usage error is the whole command's.
  kit::set_command("", cli::command_usage());
  try {
    return run_word(word, rest);
  } catch (const kit::UsageError& error) {
    kit::flush_standard_output();
    if (*error.what() != '\0') kit::report(error.what());
    put(kit::command_usage(), stderr);
    return error.status();
  } catch (const kit::Error& error) {
    kit::flush_standard_output();
    kit::report(error.what());
    return error.status();
  } catch (const std::bad_alloc&) {
    kit::flush_standard_output();
    kit::report(out_of_memory());
    return kit::failure_status;
  }
}

// A standard descriptor that the caller closed is held by /dev/null, opened
// for reading only: writes to it still fail as on a closed one, but no pipe
// the command makes can land on its number, where a child's wiring would
// then cross the pipe's ends.
void hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    // The lowest free number is fd itself, as the lower ones are open.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDONLY) < 0) return;
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  // Every message and every number the same whatever the caller's locale;
  // the C locale is always there.
  (void)std::setlocale(LC_ALL, "C");
  kit::keep_terminal_modes();
  kit::catch_file_size_limit();
  kit::install_interrupt_cleanup();
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const int status = dispatch(words);
    // Nothing the command started outlives it, not even what shed the mark
    // by which its own run would have ended it.
    if (const std::vector<std::string> left = kit::end_what_is_left(); !left.empty())
      kit::report(kit::left_running_text(left));
    kit::end_if_interrupted();
    kit::restore_terminal_modes();
    const int output_error = kit::flush_standard_output();
    if (kit::output_closed()) {
      // Every folder is gone by now: end as a command whose reader left.
      // Neither can fail for a valid signal.
      (void)std::signal(SIGPIPE, SIG_DFL);
      (void)std::raise(SIGPIPE);
    }
    if (output_error != 0) {
      kit::report(output_error == kit::write_error_of_unknown_cause
                      ? std::string("standard output: write error")
                      : fmt::format("standard output: {}", std::strerror(output_error)));
      return kit::failure_status;
    }
    return status;
  } catch (const std::exception& error) {
    kit::restore_terminal_modes();
    kit::report(error.what());
    return kit::failure_status;
  }
}
