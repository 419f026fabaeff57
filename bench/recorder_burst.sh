#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The recorder's CPU per notification in a burst (RecorderBench), this build beside
# another one (for instance main's, to see a change), in one run: the two executables
# take turns, ROUNDS times, and each figure is the median of its rounds.
#
#   bench/recorder_burst.sh [BENCH] [OTHER_BENCH] [ROUNDS]
#
# BENCH defaults to build/bench/RecorderBench. Prints, per executable, the CPU per
# notification in microseconds for bursts of 1,000, 10,000 and 30,000 notifications in one
# day's file (an older executable may know only the 10,000 one), for 1,000 spaced ones,
# and for the rules alone, with the burst's ratio to the rules alone of the same round.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${1:-$root/build/bench/RecorderBench}"
other="${2:-}"
rounds="${3:-3}"
[ -x "$bench" ] || { echo "no benchmark at $bench" >&2; exit 1; }
[ -z "$other" ] || [ -x "$other" ] || { echo "no benchmark at $other" >&2; exit 1; }

work="$(mktemp -d /tmp/recorder-burst-XXXXXX)"
trap 'rm -rf "$work"' EXIT INT TERM
filter='BM_RecorderBurst|BM_RecorderSpaced|BM_RulesOnly'
for ((round = 0; round < rounds; ++round)); do
  for which in this other; do
    program="$bench"
    [ "$which" = other ] && program="$other"
    [ -n "$program" ] || continue
    "$program" --benchmark_filter="$filter" --benchmark_format=json \
      >"$work/$which.$round.json" 2>/dev/null
  done
done

python3 - "$work" "$rounds" "$bench" "$other" <<'EOF'
import json, statistics, sys
work, rounds, names = sys.argv[1], int(sys.argv[2]), {"this": sys.argv[3], "other": sys.argv[4]}
for which in ("this", "other"):
    if not names[which]:
        continue
    perRound = []
    for r in range(rounds):
        with open(f"{work}/{which}.{r}.json") as f:
            figures = {}
            for b in json.load(f)["benchmarks"]:
                items = b.get("items_per_second")
                if items:
                    figures[b["name"].split("/process_time")[0]] = 1e6 / items
            perRound.append(figures)
    print(f"{names[which]}")
    print(f"  {'benchmark':<28} {'µs/notification':>16} {'÷ rules alone':>14}")
    for name in perRound[0]:
        values = [f[name] for f in perRound if name in f]
        ratios = [f[name] / f["BM_RulesOnly"] for f in perRound if name in f and "BM_RulesOnly" in f]
        ratio = f"{statistics.median(ratios):.1f}" if ratios else "-"
        print(f"  {name:<28} {statistics.median(values):>16.1f} {ratio:>14}")
EOF
