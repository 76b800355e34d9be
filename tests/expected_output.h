// SPDX-License-Identifier: BSD-2-Clause
// What the programs print, for the texts that more than one test holds
// them to.
#pragma once

namespace expected_output {

// snapback's report, unoptimised: line 4 repeats line 2.
inline constexpr char snapback[] =
    "in f1():\n"
    "globval = 95, autoval = 96, regival = 97, volaval = 98, statval = 99\n"
    "after longjmp:\n"
    "globval = 95, autoval = 96, regival = 97, volaval = 98, statval = 99\n";

// lastwords when every registration takes.
inline constexpr char lastwords[] =
    "main is done\n"
    "first exit handler\n"
    "first exit handler\n"
    "second exit handler\n";

// lastwords when the registration of my_exit2 fails.
inline constexpr char lastwords_without_my_exit2[] =
    "can't register my_exit2main is done\n"
    "first exit handler\n"
    "first exit handler\n";

// process-demos quiz's usage, after a usage error or for --help.
inline constexpr char quiz_usage[] =
    "usage: process-demos quiz LESSON [--seed N] [--level L] [--answer]\n"
    "       process-demos quiz LESSON --seeds A-B --handout [--level L]\n"
    "       process-demos quiz --key LESSON --seeds A-B [--level L] [--full]\n"
    "       process-demos quiz LESSON --check FILE [--seed N] [--level L]\n"
    "       process-demos quiz --grade LESSON DIR [--seeds A-B] [--level L] [--csv | --summary]\n"
    "LESSON is snapback, lastwords, linewalk or paramdump; L is 1, 2 or 3, and 2 when not "
    "given.\n"
    "Each form also takes --class-file FILE, whose first line, a word kept from the\n"
    "students, draws every exercise from the word as well as the seed.\n";

}  // namespace expected_output
