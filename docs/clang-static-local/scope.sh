#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Finds how far the fault reaches: builds one small program per kind of
# object of static storage with every g++ and clang++ on PATH, at each
# optimising level, as C++ and (for clang and gcc) as C, runs it, and prints
# one line per build: compiler, version, language, level, variant, and
# "keeps" or "LOSES" the value stored after setjmp.
#
# A variant is linkage-users-address-qualifier:
#   linkage   internal (file-scope static), anonymous (in an unnamed
#             namespace, C++ only), external (file scope), none (a static
#             local of main)
#   users     main (only main names it), other (a second function, which
#             the compiler may inline into main, reads it), apart (the same,
#             kept out of line with noinline)
#   address   no, kept (main stores &v in an internal pointer), passed
#             (main passes &v to an external function)
#   qualifier plain or volatile
#
# Usage: scope.sh [LEVEL...]   (default -O1 -O2 -O3 -Os -Og)
set -euo pipefail
export LC_ALL=C
levels=("$@")
((${#levels[@]})) || levels=(-O1 -O2 -O3 -Os -Og)
work=$(mktemp -d "${TMPDIR:-/tmp}/scope.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The program for one variant, in C or C++.
program() {
  local language=$1 linkage=$2 users=$3 address=$4 qualifier=$5
  local type=int
  [[ $qualifier == volatile ]] && type="volatile int"
  echo '#include <setjmp.h>'
  echo '#include <stdio.h>'
  case $linkage in
    internal) echo "static $type v;" ;;
    anonymous) echo "namespace { $type v; }" ;;
    external) echo "$type v;" ;;
  esac
  echo 'static jmp_buf buf;'
  [[ $address == kept ]] && echo "static $type *where;"
  [[ $users == other ]] && echo 'static void show(void) { printf("show %d\n", v); }'
  [[ $users == apart ]] &&
    echo '__attribute__((noinline)) static void show(void) { printf("show %d\n", v); }'
  echo 'static void jump(void) { longjmp(buf, 1); }'
  echo 'int main(void) {'
  [[ $linkage == none ]] && echo "  static $type v;"
  echo '  v = 1;'
  [[ $address == kept ]] && echo '  where = &v;'
  [[ $address == passed ]] && echo '  fprintf(stderr, "%p\n", (void *)&v);'
  [[ $users != main ]] && echo '  show();'
  echo '  if (setjmp(buf) != 0) {'
  echo '    printf("%d\n", v);'
  echo '    return 0;'
  echo '  }'
  echo '  v = 2;'
  echo '  jump();'
  echo '}'
}

# Every g++, gcc, clang++ and clang on PATH, one per real program.
compilers() {
  local -A seen=()
  local dir name real
  local IFS=:
  for dir in $PATH; do
    for name in "$dir"/g++ "$dir"/g++-[0-9]* "$dir"/clang++ "$dir"/clang++-[0-9]*; do
      [[ -x $name ]] || continue
      real=$(readlink -f "$name")
      [[ -n ${seen[$real]:-} ]] && continue
      seen[$real]=1
      echo "$name"
    done
  done
}

# The C driver beside a C++ one: gcc-12 for g++-12, clang-15 for clang++-15.
c_driver() {
  case ${1##*/} in
    clang++*) echo "${1%clang++*}clang${1##*clang++}" ;;
    *) echo "${1%g++*}gcc${1##*g++}" ;;
  esac
}

one() {
  local cxx=$1 language=$2 level=$3 variant=$4 dir
  local IFS=-
  # shellcheck disable=SC2086
  set -- $variant
  IFS=$' \t\n'
  dir=$(mktemp -d "$work/b.XXXXXX")
  local driver=$cxx flag=-xc++
  if [[ $language == C ]]; then driver=$(c_driver "$cxx") flag=-xc; fi
  program "$language" "$@" >"$dir/p.src"
  local version
  version=$("$driver" -dumpfullversion 2>/dev/null || "$driver" -dumpversion)
  if ! "$driver" $flag "$level" -o "$dir/p" "$dir/p.src" 2>"$dir/err"; then
    echo "${cxx##*/} $version $language $level $variant BUILD-FAILED $(head -n 1 "$dir/err")"
    return
  fi
  local out
  out=$("$dir/p" 2>/dev/null | tail -n 1)
  local verdict=keeps
  [[ $out == 2 ]] || verdict=LOSES
  echo "${cxx##*/} $version $language $level $variant $verdict"
}
export -f one program c_driver
export work

variants() {
  local language=$1 linkage users address qualifier
  for linkage in internal anonymous external none; do
    [[ $language == C && $linkage == anonymous ]] && continue
    for users in main other apart; do
      # Only main can name its static local.
      [[ $linkage == none && $users != main ]] && continue
      for address in no kept passed; do
        for qualifier in plain volatile; do
          echo "$linkage-$users-$address-$qualifier"
        done
      done
    done
  done
}

{
  for cxx in $(compilers); do
    for level in "${levels[@]}"; do
      for v in $(variants C++); do echo "$cxx C++ $level $v"; done
      for v in $(variants C); do echo "$cxx C $level $v"; done
    done
  done
} | xargs -P "$(nproc)" -L 1 bash -c 'one "$@"' one | sort
