#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Runs each program's part of the demo, in the order given, under a header
# that says what to look at. Any step that fails ends the demo with an error.
# Usage: demo.sh PART... (snapback, lastwords, linewalk, paramdump); the
# programs' and tools' paths come in the environment, as CMake sets them.
set -eu

# Headers stand out on a terminal; a pipe or a file gets plain text.
if [ -t 1 ]; then bold=$(printf '\033[1m') plain=$(printf '\033[0m'); else bold='' plain=''; fi

header() {
  printf '\n%s== %s%s\n' "$bold" "$1" "$plain"
}

# Shows a command as a reader would type it.
shown() {
  printf '$ %s\n' "$*"
}

fail() {
  echo "demo: $*" >&2
  exit 1
}

snapback_part() {
  header "snapback: after the jump, globval, volaval and statval are guaranteed; autoval and regival are not"
  shown snapback
  "$SNAPBACK" || fail "snapback exited with status $?"
  echo
  echo "Built without optimisation, as here, main reads every variable back from memory after the jump,"
  echo "so line 4 repeats line 2. Optimised, the compilers take it that nothing changed since setjmp was"
  echo "called and write the values from before it (2 and 3) straight into printf's arguments. The same"
  echo "source, built by every compiler on this machine at each level and run:"
  shown experiments/snapback-builds snapback/snapback.cpp
  "$SNAPBACK_BUILDS" "$SNAPBACK_SOURCE" || fail "snapback-builds exited with status $?"
}

# Runs lastwords with the registrations listed in $1 made to fail.
lastwords_failing() {
  FAIL_REGISTRATIONS=$1 LD_PRELOAD=/proc/self/fd/9 "$LASTWORDS" 9<"$ATEXIT_FAILURE_SHIM"
}

# How many times line $2 stands alone in the text $1.
count_lines() {
  printf '%s\n' "$1" | grep -c -x -F "$2" || true
}

lastwords_part() {
  header "lastwords: main finishes first, then the handlers run at exit, last registered first"
  shown lastwords
  full=$("$LASTWORDS") || fail "lastwords exited with status $?"
  printf '%s\n' "$full"
  echo
  echo "A registration that fails prints a message with no newline, so it runs on into the next text,"
  echo "and its handler line is missing at exit. experiments/atexit_failure_shim makes the registrations"
  echo "listed in FAIL_REGISTRATIONS fail (1 is my_exit2's, 2 and 3 are my_exit1's):"
  for failing in 1 3 1,2,3; do
    echo
    shown "FAIL_REGISTRATIONS=$failing LD_PRELOAD=atexit_failure_shim.so lastwords"
    out=$(lastwords_failing "$failing") || fail "lastwords exited with status $?"
    printf '%s\n' "$out"
    missing=''
    for line in "first exit handler" "second exit handler"; do
      gone=$(($(count_lines "$full" "$line") - $(count_lines "$out" "$line")))
      while [ "$gone" -gt 0 ]; do
        missing="$missing${missing:+, }\"$line\""
        gone=$((gone - 1))
      done
    done
    echo "  missing at exit: ${missing:-nothing}"
  done
}

linewalk_part() {
  header "linewalk: reads this script and writes nothing; its exit status and the codes inside are what it shows"
  script='add 1 2
total = "sum" + 3   # a comment
add
'
  printf '%s' "$script" | sed 's/^/    /'
  shown "linewalk < script"
  status=0
  printf '%s' "$script" | "$LINEWALK" || status=$?
  echo "exit status: $status"
  [ "$status" -eq 0 ] || fail "linewalk exited with status $status"
  echo
  echo "Inside, linewalk's own do_line fetched these token codes; linewalk-trace stands between its"
  echo "functions and shows each code, the bytes that get_token moved over, and its kind:"
  shown "linewalk-trace < script"
  printf '%s' "$script" | "$LINEWALK_TRACE" || fail "linewalk-trace exited with status $?"
}

paramdump_part() {
  header "paramdump: each argument as the program receives it, quotes gone, nothing split"
  shown "paramdump 'two words' '' '100%s' 'tab	inside' 'new
line'"
  # Started under the name shown, as a shell would start it from PATH.
  "$EXEC_ARGV" "$PARAMDUMP" paramdump 'two words' '' '100%s' 'tab	inside' 'new
line' || fail "paramdump exited with status $?"
  echo
  echo "The entry with a newline takes two lines of output. A program can also be started with no"
  echo "entries at all, which no shell does; experiments/exec-argv does it:"
  shown "exec-argv paramdump"
  out=$("$EXEC_ARGV" "$PARAMDUMP") || fail "exec-argv exited with status $?"
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    echo "  this kernel handed paramdump one empty entry in place of none (Linux does from 5.18 on)"
  else
    echo "  (nothing: this kernel handed paramdump no entries at all)"
  fi
}

[ "$#" -gt 0 ] || fail "usage: demo.sh PART..."
for part in "$@"; do
  case $part in
    snapback | lastwords | linewalk | paramdump) "${part}_part" ;;
    *) fail "no part named $part" ;;
  esac
done
