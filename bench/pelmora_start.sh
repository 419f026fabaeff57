#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pelmora's start to its window mapped, with an archive of 30,000 records and its
# streams, beside the Qt Quick floor (one Window, one Text) and, given one, an earlier
# build, taken in turn round after round on a private Xvfb with openbox and a tray host.
#
#   bench/pelmora_start.sh [PROGRAM] [EARLIER_PROGRAM] [ROUNDS]
#
# Defaults: build/bin/pelmora, none, 5 rounds. Prints each start and each program's
# median, and the ratio of the medians to the floor's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/bin/pelmora}"
earlier="${2:-}"
rounds="${3:-5}"
bench="$(cd "$(dirname "$program")/../bench" 2>/dev/null && pwd || echo "$root/build/bench")"
for tool in pelmora_bench_data qtquick_floor x11_window; do
  [ -x "$bench/$tool" ] || { echo "no $bench/$tool (build with -DSUITE_BENCH=ON)" >&2; exit 1; }
done
work="$(mktemp -d /tmp/pelmora-start-XXXXXX)"
export program earlier rounds bench work
unset DISPLAY WAYLAND_DISPLAY
exec "$root/scripts/with-display.sh" bash -c '
set -euo pipefail
trap "rm -rf \"\$work\"" EXIT
"$bench/pelmora_bench_data" "$work/set" 30000 30 >/dev/null
once() { # name, command... → seconds to the mapped window
  local h="$work/run-$1"; shift
  rm -rf "$h"; mkdir -p "$h/home" "$h/config" "$h/cache" "$h/data" "$h/runtime"; chmod 700 "$h/runtime"
  cp -r "$work/set/Pelmora" "$h/data/"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$h/runtime/no-bus" HOME="$h/home" \
    XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_DATA_HOME="$h/data" \
    XDG_RUNTIME_DIR="$h/runtime" "$bench/x11_window" launch "$@" >"$h/launch" &
  local launcher=$!
  while [ "$(wc -l <"$h/launch")" -lt 2 ] && [ -e "/proc/$launcher" ]; do sleep 0.05; done
  local pid; pid=$(sed -n 2p "$h/launch")
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  wait "$launcher" || true
  sed -n 1p "$h/launch"
}
declare -A all
names=(floor after)
[ -n "$earlier" ] && names+=(before)
for ((r = 1; r <= rounds; ++r)); do
  for name in "${names[@]}"; do
    case $name in
    floor) t=$(once floor "$bench/qtquick_floor") ;;
    after) t=$(once after "$program") ;;
    before) t=$(once before "$earlier") ;;
    esac
    all[$name]+="$t "
    printf "round %d %-7s %s s\n" "$r" "$name" "$t"
  done
done
median() { tr " " "\n" <<<"$1" | grep . | sort -n | awk "{v[NR]=\$1} END {print v[int((NR+1)/2)]}"; }
floor=$(median "${all[floor]}")
for name in "${names[@]}"; do
  m=$(median "${all[$name]}")
  printf "median %-7s %s s  (%.2fx the floor)\n" "$name" "$m" "$(echo "$m / $floor" | bc -l)"
done
'
