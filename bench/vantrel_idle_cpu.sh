#!/usr/bin/env bash
# Vantrel's own CPU in the steady state on a real display: the window visible and idle
# under Xvfb with openbox (or on the current display), one sample every 2 seconds, with
# the machine's process table filled up to about PROCESSES entries by idle sleepers.
#
#   bench/vantrel_idle_cpu.sh [PROGRAM] [SECONDS] [PROCESSES]
#
# Defaults: build-bench/bin/vantrel (else build/bin/vantrel), 60 seconds, 1400 processes.
# Prints the process count, the scene graph's renderer and the CPU used by the program
# over the interval, in percent of one core. Extra environment (for instance
# QT_QUICK_BACKEND=software) is passed on to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-}"
if [ -z "$program" ]; then
  program="$root/build-bench/bin/vantrel"
  [ -x "$program" ] || program="$root/build/bin/vantrel"
fi
seconds="${2:-60}"
target="${3:-1400}"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

work="$(mktemp -d /tmp/vantrel-idle-XXXXXX)"
sleepers=()
cleanup() {
  if ((${#sleepers[@]})); then kill "${sleepers[@]}" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

current="$(ps -e --no-headers | wc -l)"
for ((i = current; i < target - 8; ++i)); do
  sleep 100000 &
  sleepers+=($!)
done

cat >"$work/measure.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
program="$1" seconds="$2" work="$3"
QSG_INFO=1 "$program" 2>"$work/stderr" &
pid=$!
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# CPU ticks of the sampling thread (Qt's pooled thread); the command name holds a space.
sampling() {
  local total=0 line
  for f in /proc/"$pid"/task/*/stat; do
    line="$(cat "$f" 2>/dev/null)" || continue
    case "$line" in *"(Thread (pooled))"*)
      total=$((total + $(echo "${line##*) }" | awk '{ print $12 + $13 }')))
    esac
  done
  echo "$total"
}
# Let the window appear, the icons load and the trend fill a little.
sleep 10
kill -0 "$pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/stderr" >&2; exit 1; }
processes="$(ps -e --no-headers | wc -l)"
start="$(ticks)"
samplingStart="$(sampling)"
started="$(date +%s.%N)"
sleep "$seconds"
end="$(ticks)"
samplingEnd="$(sampling)"
ended="$(date +%s.%N)"
processesAfter="$(ps -e --no-headers | wc -l)"
kill "$pid"
wait "$pid" 2>/dev/null || true
hz="$(getconf CLK_TCK)"
echo "processes on the machine: $processes at the start, $processesAfter at the end"
# QSG_INFO names the scene graph backend ("Loading backend software") or, for OpenGL, the
# driver ("RENDERER: llvmpipe …").
renderer="$(grep -hoE 'Loading backend .*|RENDERER: .*VERSION' "$work/stderr" | head -n1 || true)"
echo "renderer: ${renderer:-the default OpenGL backend}"
awk -v a="$start" -v b="$end" -v sa="$samplingStart" -v sb="$samplingEnd" \
  -v t0="$started" -v t1="$ended" -v hz="$hz" 'BEGIN {
    span = t1 - t0
    printf "vantrel CPU: %.2f %% of one core over %.0f s\n", 100 * (b - a) / hz / span, span
    printf "  sampling thread: %.2f %%, window (GUI and rendering): %.2f %%\n",
      100 * (sb - sa) / hz / span, 100 * ((b - a) - (sb - sa)) / hz / span }'
EOF
chmod +x "$work/measure.sh"
"$root/scripts/with-display.sh" "$work/measure.sh" "$program" "$seconds" "$work"
