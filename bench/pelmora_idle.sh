#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pelmora idle: CPU (percent of one core) and memory (PSS) with its window shown and then
# hidden in the tray, side by side in one run with the Qt Quick floor (one Window, one
# Text) and, given one, an earlier build, on a private Xvfb with openbox and a tray host:
#   30k    an archive of 30,000 records and its streams (about 4 MB), and an empty archive
#   64mb   a 64 MB stream set (540,000 events) behind a full archive
# Each program runs with a home of its own and polls every 3 seconds.
#
#   bench/pelmora_idle.sh [PROGRAM] [EARLIER_PROGRAM] [SECONDS] [CONDITIONS]
#
# Defaults: build/bin/pelmora, none, 30 seconds per phase, "30k 64mb".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/bin/pelmora}"
earlier="${2:-}"
seconds="${3:-30}"
conditions="${4:-30k 64mb}"
bench="$(cd "$(dirname "$program")/../bench" 2>/dev/null && pwd || echo "$root/build/bench")"
for tool in pelmora_bench_data qtquick_floor x11_window; do
  [ -x "$bench/$tool" ] || { echo "no $bench/$tool (build with -DSUITE_BENCH=ON)" >&2; exit 1; }
done
work="$(mktemp -d /tmp/pelmora-idle-XXXXXX)"
export program earlier seconds conditions bench work
unset DISPLAY WAYLAND_DISPLAY
exec "$root/scripts/with-display.sh" bash -c '
set -euo pipefail
trap "rm -rf \"\$work\"" EXIT
hz=$(getconf CLK_TCK)
"$bench/pelmora_bench_data" "$work/set-30k" 30000 30 >/dev/null
cpu() { awk "{print \$14 + \$15}" "/proc/$1/stat" 2>/dev/null || echo 0; }
pss() { awk "/^Pss:/ {print \$2}" "/proc/$1/smaps_rollup"; }
pids=() names=()
start() { # name, data set or "", command...
  local name="$1" set="$2"; shift 2
  local h="$work/run-$name"
  mkdir -p "$h/home" "$h/config" "$h/cache" "$h/data" "$h/runtime"; chmod 700 "$h/runtime"
  [ -n "$set" ] && cp -r "$set/Pelmora" "$h/data/"
  # A session bus of nobody (not even one launched for the display): each instance is
  # the only one of its runtime folder.
  DBUS_SESSION_BUS_ADDRESS="unix:path=$h/runtime/no-bus" HOME="$h/home" XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_DATA_HOME="$h/data" \
    XDG_RUNTIME_DIR="$h/runtime" "$@" >"$h/out" 2>&1 &
  pids+=($!) names+=("$name")
}
measure() { # phase
  local before=() t0 t1 i
  for i in "${!pids[@]}"; do
    before[$i]=$(cpu "${pids[$i]}")
    if [ ! -e "/proc/${pids[$i]}" ]; then
      echo "${names[$i]} has ended:" >&2; tail -5 "$work/run-${names[$i]}/out" >&2
    fi
  done
  t0=$(date +%s.%N); sleep "$seconds"; t1=$(date +%s.%N)
  for i in "${!pids[@]}"; do
    if [ ! -e "/proc/${pids[$i]}" ]; then echo "${names[$i]} has ended" >&2; continue; fi
    local used=$(( $(cpu "${pids[$i]}") - before[$i] ))
    printf "%-8s %-7s %-14s %8.2f %% %10.1f MB\n" "$condition" "$1" "${names[$i]}" \
      "$(echo "100 * $used / $hz / ($t1 - $t0)" | bc -l)" "$(echo "$(pss "${pids[$i]}") / 1024" | bc -l)"
  done
}
printf "%-8s %-7s %-14s %10s %13s\n" condition window program CPU PSS
for condition in $conditions; do
  pids=() names=()
  case "$condition" in
  30k) set="$work/set-30k" ;;
  64mb) "$bench/pelmora_bench_data" "$work/set-64mb" 540000 30 >/dev/null; set="$work/set-64mb" ;;
  esac
  start floor "" "$bench/qtquick_floor"
  start after "$set" "$program"
  [ -n "$earlier" ] && start before "$set" "$earlier"
  [ "$condition" = 30k ] && start after-empty "" "$program"
  # Started, the first poll merged and the archive saved (the 64 MB set takes longer).
  if [ "$condition" = 64mb ]; then sleep 45; else sleep 15; fi
  measure shown
  for i in "${!pids[@]}"; do
    [ "${names[$i]}" = floor ] || "$bench/x11_window" close "${pids[$i]}" || echo "no window of ${names[$i]}" >&2
  done
  sleep 5
  measure hidden
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
done
'
