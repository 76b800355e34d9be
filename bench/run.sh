#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Measures each program against its floor, side by side in one run, and
# prints one table. The CMake targets `bench` and `bench_quick` (small
# inputs, one pair: it only proves the benchmark still works) set the
# programs' paths in the environment.
set -euo pipefail

quick=${BENCH_QUICK:-0}
mkdir -p "$WORK_DIR"
trap 'rm -f "$WORK_DIR"/input-*' EXIT

if ((quick)); then
  script_bytes=1000000 pairs=1 callgrind_bytes=100000 big_bytes=10000000 big_name="10 MB"
  growth_runs=1
else
  script_bytes=100000000 pairs=7 callgrind_bytes=10000000 big_bytes=1000000000 big_name="1 GB"
  growth_runs=7
fi

# Stops the benchmark with the reason, so no step fails unseen.
die() {
  echo "bench: $*" >&2
  exit 1
}

# Instructions the whole process executes, counted by callgrind: the same
# for the same binary and input, however busy the machine is.
instructions() {
  local input=$1 log="$WORK_DIR/input-callgrind.log" status=0 count
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" "$@" \
    <"$input" >/dev/null || status=$?
  count=$(awk '/Collected :/ { print $NF }' "$log" 2>/dev/null || true)
  if ((status != 0)) || [[ -z $count ]]; then
    cat "$log" >&2 2>/dev/null || true
    die "valgrind failed (status $status) on: $*"
  fi
  echo "$count"
}

# Wall seconds of one run, standard input from a file, output discarded.
seconds() {
  local input=$1 start end
  shift
  start=$EPOCHREALTIME
  "$@" <"$input" >/dev/null || die "exit status $? from: $*"
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "holds" : "MISSED" }'; }

echo "machine: $(nproc) cores, $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC')"
((quick)) && echo "quick mode: small inputs, one pair; the figures prove only that it runs"
echo

echo "Start-up and output: instructions of the whole process (callgrind)"
printf '%-10s %12s %12s %7s  %s\n' program instructions floor ratio "target <= 1.05"
: >"$WORK_DIR/input-empty"
args=(alpha 'two words' '' '%s')
names=(snapback lastwords paramdump)
programs=("$SNAPBACK" "$LASTWORDS" "$PARAMDUMP")
floors=("$FLOOR_SNAPBACK" "$FLOOR_LASTWORDS" "$FLOOR_PARAMDUMP")
for i in "${!names[@]}"; do
  name=${names[i]} program=${programs[i]} floor=${floors[i]}
  extra=()
  [[ $name == paramdump ]] && extra=("${args[@]}")
  mine=$(instructions "$WORK_DIR/input-empty" "$program" "${extra[@]}")
  base=$(instructions "$WORK_DIR/input-empty" "$floor" "${extra[@]}")
  r=$(ratio "$mine" "$base")
  printf '%-10s %12s %12s %7s  %s\n' "$name" "$mine" "$base" "$r" "$(verdict "$r" 1.05)"
done
echo

echo "linewalk throughput: $((script_bytes / 1000000)) MB of interpreter lines, against a bare fgets loop"
script="$WORK_DIR/input-script"
"$MAKE_SCRIPT" "$script_bytes" 1 >"$script" || die "make_script failed"
size=$(stat -c %s "$script")
: >"$WORK_DIR/input-walk" && : >"$WORK_DIR/input-floor"
for ((i = 0; i < pairs; i++)); do
  seconds "$script" "$FLOOR_LINEWALK" >>"$WORK_DIR/input-floor"
  seconds "$script" "$LINEWALK" >>"$WORK_DIR/input-walk"
done
paste "$WORK_DIR/input-walk" "$WORK_DIR/input-floor" | awk '{ print $1 / $2 }' >"$WORK_DIR/input-ratios"
walk=$(median <"$WORK_DIR/input-walk")
floor=$(median <"$WORK_DIR/input-floor")
r=$(median <"$WORK_DIR/input-ratios")
awk -v s="$size" -v w="$walk" -v f="$floor" -v p="$pairs" 'BEGIN {
  printf "  medians of %d alternated pairs: linewalk %.1f MB/s, fgets loop %.1f MB/s\n", p, s / w / 1e6, s / f / 1e6 }'
printf '  median time ratio %.2f  (target <= 4.0: %s)\n' "$r" "$(verdict "$r" 4.0)"
small="$WORK_DIR/input-small"
head -c "$callgrind_bytes" "$script" >"$small"
mine=$(instructions "$small" "$LINEWALK")
base=$(instructions "$small" "$FLOOR_LINEWALK")
printf '  instructions over %d bytes: linewalk %s, fgets loop %s, ratio %s\n' \
  "$callgrind_bytes" "$mine" "$base" "$(ratio "$mine" "$base")"
rm -f "$script" "$small"
echo

echo "linewalk peak resident memory (KiB)"
peak() {
  local figure
  figure=$("$PEAK_RSS" "$LINEWALK" <"$1" 3>&1 >/dev/null) || die "peak_rss failed on $1"
  [[ $figure -gt 0 ]] || die "peak_rss gave no figure for $1"
  echo "$figure"
}
printf '  %-11s %10s %10s %10s  %s\n' input "1 MB" "$big_name" difference "target: within 256"
for shape in lines one-line; do
  "$MAKE_SCRIPT" 1000000 2 "$shape" >"$WORK_DIR/input-1mb" || die "make_script failed"
  "$MAKE_SCRIPT" "$big_bytes" 2 "$shape" >"$WORK_DIR/input-big" || die "make_script failed"
  a=$(peak "$WORK_DIR/input-1mb")
  b=$(peak "$WORK_DIR/input-big")
  d=$((b > a ? b - a : a - b))
  printf '  %-11s %10s %10s %10s  %s\n' "$shape" "$a" "$b" "$d" "$( ((d <= 256)) && echo holds || echo MISSED)"
  rm -f "$WORK_DIR/input-1mb" "$WORK_DIR/input-big"
done
echo

echo "paramdump against the number of arguments: growth is linear when each step costs the same per added argument"
printf '  %9s %14s %12s %22s %20s\n' arguments instructions "median ms" "added instr/argument" "added us/argument"
previous_count=0 previous_n=0 previous_t=0
for count in 10 1000 100000; do
  mapfile -t many < <(seq "$count")
  n=$(instructions "$WORK_DIR/input-empty" "$PARAMDUMP" "${many[@]}")
  : >"$WORK_DIR/input-times"
  for ((i = 0; i < growth_runs; i++)); do
    seconds "$WORK_DIR/input-empty" "$PARAMDUMP" "${many[@]}" >>"$WORK_DIR/input-times"
  done
  t=$(median <"$WORK_DIR/input-times")
  if ((previous_count)); then
    awk -v c="$count" -v n="$n" -v t="$t" -v pc="$previous_count" -v pn="$previous_n" -v pt="$previous_t" 'BEGIN {
      printf "  %9d %14d %12.3f %22.1f %20.3f\n", c, n, t * 1000, (n - pn) / (c - pc), (t - pt) * 1e6 / (c - pc) }'
  else
    awk -v c="$count" -v n="$n" -v t="$t" 'BEGIN { printf "  %9d %14d %12.3f %22s %20s\n", c, n, t * 1000, "", "" }'
  fi
  previous_count=$count previous_n=$n previous_t=$t
done
echo

echo "The builder's facts of one variant (debug information, symbols, relocations) against its compile at -O0, medians"
for compiler in g++ clang++; do
  command -v "$compiler" >/dev/null || continue
  echo "  $("$JUDGE_FACTS" "$compiler" "$SNAPBACK_SOURCE" "$WORK_DIR" "$SNAPBACK_TRACE")" || die "judge_facts failed with $compiler"
done
