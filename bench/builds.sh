#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times `process-demos builds --all` on two cores against its floor: the
# same compiles and runs of the shipped source, by hand, two at a time.
# Once as the machine is, once with idle processes started here (and ended
# after), since finding what a build left running must not cost more for
# the machine's other processes. The CMake target `bench_builds` sets the
# paths in the environment.
set -euo pipefail

runs=${BENCH_RUNS:-5}
idle_count=${BENCH_IDLE:-2000}
levels=(-O0 -O1 -O2 -O3 -Os)
target=1.3

die() {
  echo "bench: $*" >&2
  exit 1
}

mkdir -p "$WORK_DIR"
floor_dir=$(mktemp -d "$WORK_DIR/builds-floor.XXXXXX")
idle=()
end_idle() {
  ((${#idle[@]})) && kill "${idle[@]}" 2>/dev/null
  wait 2>/dev/null || true
  idle=()
}
trap 'end_idle; rm -rf "$floor_dir"' EXIT

# The first two cores this shell may use.
cores=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' | head -n 2 | paste -sd,)
[[ $cores == *,* ]] || die "needs two cores, has: $cores"

# One line per build, as builds --all makes them: each compiler on PATH
# that the builder lists, at each level.
jobs="$floor_dir/jobs"
"$PROCESS_DEMOS" builds --list | cut -f2 | while read -r compiler; do
  for level in "${levels[@]}"; do printf '%s %s\n' "$compiler" "$level"; done
done >"$jobs"
[[ -s $jobs ]] || die "no compiler listed by: $PROCESS_DEMOS builds --list"

# One build by hand: compile the source, run the binary.
one_build='binary=$(mktemp "$floor_dir/binary.XXXXXX") &&
  "$0" -std=c++20 "$1" -x c++ "$SNAPBACK_SOURCE" -o "$binary" && "$binary" >/dev/null;
  status=$?; rm -f "$binary"; exit $status'
export PROCESS_DEMOS SNAPBACK_SOURCE floor_dir jobs one_build
floor() { xargs -P 2 -L 1 sh -c "$one_build" <"$jobs"; }
builds() { "$PROCESS_DEMOS" builds --all >/dev/null; }

# Wall, user and system seconds of one run on the two cores.
timed() {
  local log="$floor_dir/time"
  /usr/bin/time -o "$log" -f '%e %U %S' taskset -c "$cores" bash -c "$(declare -f "$1"); $1" ||
    die "$1 failed"
  cat "$log"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$target" 'BEGIN { print (r <= t) ? "holds" : "MISSED" }'; }

# Medians of runs alternated pair by pair, so that a change in the
# machine's load falls on both.
measure() {
  local label=$1 pair b f
  local -a bw bu bs fw fu fs
  for ((pair = 0; pair < runs; ++pair)); do
    read -r b_wall b_user b_sys < <(timed builds)
    read -r f_wall f_user f_sys < <(timed floor)
    bw+=("$b_wall") bu+=("$b_user") bs+=("$b_sys") fw+=("$f_wall") fu+=("$f_user") fs+=("$f_sys")
  done
  b=$(printf '%s\n' "${bw[@]}" | median)
  f=$(printf '%s\n' "${fw[@]}" | median)
  printf '%-28s %6.2f %6.2f %6.2f   %6.2f %6.2f %6.2f   %5s  %s\n' "$label" "$b" \
    "$(printf '%s\n' "${bu[@]}" | median)" "$(printf '%s\n' "${bs[@]}" | median)" "$f" \
    "$(printf '%s\n' "${fu[@]}" | median)" "$(printf '%s\n' "${fs[@]}" | median)" \
    "$(ratio "$b" "$f")" "$(verdict "$(ratio "$b" "$f")")"
}

echo "machine: $(nproc) cores, $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC'); on cores $cores"
echo "$(wc -l <"$jobs") builds; medians of $runs runs each, seconds"
# Warm: the compilers, headers and libraries in the page cache.
builds
floor
printf '%-28s %20s   %20s   %5s  %s\n' "" "builds --all" "floor (xargs -P 2)" ratio "target <= $target"
printf '%-28s %6s %6s %6s   %6s %6s %6s\n' "" wall user sys wall user sys
measure "as the machine is"
for ((i = 0; i < idle_count; ++i)); do
  sleep 86400 &
  idle+=($!)
done
measure "with $idle_count idle processes"
end_idle
