// SPDX-License-Identifier: BSD-2-Clause
// process-demos builds: builds a snapback source with every g++ and clang++
// on the machine at each optimisation level, runs each build, and shows
// line 4 (the report after the jump) judged against what the language
// guarantees for each variable, as that source declares it.
//
//   process-demos builds [--all | --tsv] [--compiler CXX]... [--level LEVEL]... [SOURCE]
//   process-demos builds --list [--compiler CXX]...
//   process-demos builds --copy
//
// SOURCE defaults to the snapback source that ships with the command.
// Without --compiler, every g++, clang++, g++-N and clang++-N on PATH, each
// distinct program (its resolved path and its version) once; without
// --level, -O0 -O1 -O2 -O3 -Os. By default one row per distinct outcome,
// with the builds that gave it; --all gives one row per build.
//
// For scripts (the tests, the quiz), stable from here on:
//
// --tsv writes one row per build, compiler by compiler in the order of
// --list, each level in the order given, with these tab-separated fields:
//   1 name      the compiler's name as shown (its file name, or its path
//               when two compilers share a file name)
//   2 path      as found on PATH or as given
//   3 family    g++ or clang++, from what the compiler says it is; empty
//               when it could not be asked
//   4 version   e.g. 12.2.0
//   5 level     e.g. -O2
//   6 outcome   ran, unexpected-output, run-failed, build-failed,
//               level-rejected, not-a-compiler or not-found
//   7-11        line 2's five values (globval ... statval), when it ran
//   12-16       line 4's five values
//   17-21       each line 4 value's mark: empty, "*" (indeterminate and
//               different), "!" (guaranteed and broken) or "?" (the builder
//               cannot tell what is guaranteed)
//   22 verdict  holds, known, known-new, undetermined, vanished or fault
//               when it ran; "-" otherwise
//   23 note     the row's note, or what went wrong
//   24 causes   each cited known fault as "[N] cause", split by "; "
// Every field is escaped: a backslash as \\, a tab as \t, a newline as \n
// and any other control byte as \xHH, so no byte a program prints can break
// a row.
//
// --list writes one row per compiler: name, path, family, version, escaped
// the same way.
//
// --copy makes a fresh private folder under TMPDIR (or /tmp), copies the
// shipped source into it as snapback.cpp, and prints the folder's path.
//
// Exit status: 0 when at least one build ran and gave its report; 1 when
// none did (no compiler, every build failed), with the reason on stderr;
// 2 for a usage error.
#pragma once

#include <span>
#include <string>

// The arguments after the word `builds`; returns the exit status.
int builds_command(std::span<const std::string> args);
