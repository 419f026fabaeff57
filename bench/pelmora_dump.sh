#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `pelmora --dump-json` over a generated stream set of about 64 MB (one delivery and one
# interaction file a day for 30 days, some 540,000 events), beside `cat` of the same JSON,
# in one run: output throughput, the ratio to cat's, and peak RSS against the largest
# stream file. With a second program (an earlier build) both are run in turn, and their
# outputs compared (apart from the read's time, firstSeenAt).
#
#   bench/pelmora_dump.sh [PROGRAM] [EARLIER_PROGRAM] [EVENTS] [ROUNDS]
#
# Defaults: build/bin/pelmora, none, 540000 events, 3 rounds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/bin/pelmora}"
earlier="${2:-}"
events="${3:-540000}"
rounds="${4:-3}"
data_tool="$(dirname "$program")/../bench/pelmora_bench_data"
[ -x "$data_tool" ] || data_tool="$root/build/bench/pelmora_bench_data"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -x "$data_tool" ] || { echo "no pelmora_bench_data (build with -DSUITE_BENCH=ON)" >&2; exit 1; }

work="$(mktemp -d /tmp/pelmora-dump-XXXXXX)"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home"
"$data_tool" "$work/data" "$events" 30 >/dev/null
streams="$work/data/Pelmora/streams"
stream_bytes=$(du -cb "$streams"/*/local/* | tail -1 | cut -f1)
largest=$(find "$streams" -type f -printf '%s\n' | sort -n | tail -1)
printf 'streams: %.1f MB in %d files, largest %.2f MB\n' "$(echo "$stream_bytes / 1048576" | bc -l)" \
  "$(find "$streams" -type f | wc -l)" "$(echo "$largest / 1048576" | bc -l)"

now() { date +%s.%N; }
dump() { # program, output → "seconds peakKB"
  local start end
  start=$(now)
  HOME="$work/home" XDG_DATA_HOME="$work/data" /usr/bin/time -f '%M' -o "$work/rss" "$1" --dump-json >"$2"
  end=$(now)
  echo "$(echo "$end - $start" | bc -l) $(cat "$work/rss")"
}

printf '%-8s %-10s %10s %10s %12s %14s\n' round program seconds 'MB/s' 'x cat' 'peak RSS MB'
for ((r = 1; r <= rounds; ++r)); do
  progs=("$program")
  [ -n "$earlier" ] && progs+=("$earlier")
  for p in "${progs[@]}"; do
    name=after; [ "$p" = "$earlier" ] && name=before
    read -r seconds peak < <(dump "$p" "$work/$name.json")
    bytes=$(stat -c %s "$work/$name.json")
    start=$(now); cat "$work/$name.json" >/dev/null; end=$(now)
    cat_seconds=$(echo "$end - $start" | bc -l)
    printf '%-8s %-10s %10.2f %10.1f %12.1f %14.1f\n' "$r" "$name" "$seconds" \
      "$(echo "$bytes / 1048576 / $seconds" | bc -l)" "$(echo "$seconds / $cat_seconds" | bc -l)" \
      "$(echo "$peak / 1024" | bc -l)"
    printf '%-8s %-10s %10.2f %10.1f\n' "$r" cat "$cat_seconds" "$(echo "$bytes / 1048576 / $cat_seconds" | bc -l)"
  done
done
printf 'peak RSS goal (2x the largest stream file): %.1f MB\n' "$(echo "2 * $largest / 1048576" | bc -l)"
if [ -n "$earlier" ]; then
  if cmp -s <(grep -v '"firstSeenAt"' "$work/after.json") <(grep -v '"firstSeenAt"' "$work/before.json"); then
    echo "outputs: the same apart from firstSeenAt"
  else
    echo "outputs: DIFFER"; exit 1
  fi
fi
