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
// --list, each level in the order given; --list writes one row per
// compiler. builds/tsv.h is their codec: its Column names a --tsv row's
// fields in order, its ListColumn a --list row's (name, path, family,
// version). One row a line, its fields split by tabs, each field escaped
// as tsv.h's escaped_field says (no tab, newline or carriage return is
// left raw), so that no byte a program prints, nor any a compiler's path
// holds, can break a row or the listing.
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
