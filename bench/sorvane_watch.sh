#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `sorvane watch` measured on a private home folder:
#   latency  from a file's close (written by another process) to its arrival in its
#            category folder, over ROUNDS files written one at a time
#   idle     the watcher's own CPU time over SECONDS with nothing arriving, in percent
#            of one core (from /proc/<pid>/stat, so the machine's load does not count)
#   burst    1,000 files renamed into the folder at once: time until the folder holds
#            only the output folder, and how many batches the journal got
#
#   bench/sorvane_watch.sh [PROGRAM] [SECONDS] [ROUNDS]
#
# Defaults: build/bin/sorvane, 60 seconds, 20 rounds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/bin/sorvane}"
seconds="${2:-60}"
rounds="${3:-20}"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

work="$(mktemp -d /tmp/sorvane-watch-XXXXXX)"
watcher=""
cleanup() {
  [ -n "$watcher" ] && kill -TERM "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" LANG=C.UTF-8
mkdir -p "$HOME" "$work/Desk" "$work/staging"
desk="$work/Desk"

now() { date +%s%N; }
cpuTicks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

"$program" watch "$desk" >"$work/watch.log" 2>&1 &
watcher=$!
sleep 1

# latency
total=0 worst=0
for i in $(seq 1 "$rounds"); do
  start=$(now)
  printf 'round %s\n' "$i" >"$desk/latency-$i.txt"
  until [ -e "$desk/桌面分类/文档/latency-$i.txt" ]; do :; done
  took=$(( ($(now) - start) / 1000000 ))
  total=$((total + took))
  (( took > worst )) && worst=$took
done
echo "latency: mean $((total / rounds)) ms, worst $worst ms over $rounds files (settle time 300 ms)"

# idle
ticks=$(getconf CLK_TCK)
before=$(cpuTicks "$watcher")
sleep "$seconds"
after=$(cpuTicks "$watcher")
awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" \
  'BEGIN { printf "idle: %.4f %% of one core over %d s (%d ticks)\n", t / hz / s * 100, s, t }'

# burst
for i in $(seq -w 1 1000); do printf '%s' "$i" >"$work/staging/burst-$i.dat"; done
batchesBefore=$("$program" history --json | grep -o '"id"' | wc -l)
start=$(now)
mv "$work/staging/"* "$desk/"
until [ "$(ls -A "$desk" | grep -c '^burst-')" = 0 ]; do sleep 0.01; done
took=$(( ($(now) - start) / 1000000 ))
moved=$(ls "$desk/桌面分类/其他" | grep -c '^burst-')
batchesAfter=$("$program" history --json | grep -o '"id"' | wc -l)
echo "burst: 1000 files settled in $took ms; $moved moved into 其他; journal batches for the burst: $((batchesAfter - batchesBefore)) (new) — the latency files' batch is joined while it is under a minute old"

kill -TERM "$watcher"
start=$(now)
wait "$watcher" && status=0 || status=$?
watcher=""
echo "stop: exit status $status, $(( ($(now) - start) / 1000000 )) ms after SIGTERM"
