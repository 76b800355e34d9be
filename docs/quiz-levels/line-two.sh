#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# How well snapback's levels tell understanding from copying: for seeds
# 1 to 30 of each level, a student who writes line 2's value for every
# variable (what the handout prints) is graded by the real grader, and the
# average and best scores are printed, with how many distinct answers the
# level's seeds have. Run with the process-demos to measure as $1, or the
# one on PATH.
set -euo pipefail
kit=${1:-process-demos}
seeds=1-30
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-6s %14s %10s %17s\n' level "line 2 average" "line 2 best" "distinct answers"
for level in 1 2 3; do
  folder="$work/level-$level"
  mkdir -p "$folder"
  "$kit" quiz --key snapback --seeds "$seeds" --level "$level" >"$work/key-$level"
  for seed in $(seq 1 30); do
    # The handout's line 2, "globval = 37, autoval = 81, ...", as the form.
    {
      printf 'seed: %s\nlevel: %s\n' "$seed" "$level"
      "$kit" quiz snapback --seed "$seed" --level "$level" |
        sed -n '/Line 2 of its output reads:$/{n;s/ = /: /g;s/, /\n/g;p;q;}'
    } >"$folder/$seed.txt"
  done
  "$kit" quiz --grade snapback "$folder" --level "$level" --csv >"$work/grades-$level"
  # The answers of the key: each seed's five values, one line a seed.
  distinct=$(awk '/^(globval|autoval|regival|volaval|statval): /{answer = answer " " $2}
                  /^statval: /{print answer; answer = ""}' "$work/key-$level" | sort -u | wc -l)
  awk -F, -v level="$level" -v distinct="$distinct" '
    NR > 1 { total += $2; maximum += $3; if ($2 / $3 > best) best = $2 / $3 }
    END { printf "%-6s %13.0f%% %9.0f%% %17d\n", level, 100 * total / maximum, 100 * best, distinct }
  ' "$work/grades-$level"
done
