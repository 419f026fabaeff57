#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Vantrel's own CPU in the steady state beside the usual process viewers, measured side
# by side in one run: Vantrel's window visible and idle under Xvfb with openbox (or on
# the current display), `top -d 2`, and htop and btop where installed, each refreshing
# every 2 seconds in a terminal of its own, all running at the same time, in three
# conditions:
#   own     1,000 extra sleeping processes of the user running the benchmark
#   other   1,000 extra sleeping processes of another user (a child that drops to an
#           unprivileged uid starts them; needs root, skipped otherwise)
#   none    no extra processes
#
#   bench/vantrel_idle_cpu.sh [PROGRAM[:OTHER_PROGRAM]] [SECONDS] [CONDITIONS]
#
# Defaults: build-bench/bin/vantrel (else build/bin/vantrel), 60 seconds, "own other none".
# With a second program (another build of Vantrel, say main's, to see a change), both
# windows run side by side in the same run, the second listed as "vantrel 2".
# Prints, per condition, each program's CPU over the interval in percent of one core and
# as a ratio to Vantrel's (above 1: the peer costs more than Vantrel), Vantrel's split
# into its sampling thread and the rest, and the scene graph's renderer. Extra
# environment (for instance QT_QUICK_BACKEND=software) is passed on to Vantrel.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-}"
if [ -z "$program" ]; then
  program="$root/build-bench/bin/vantrel"
  [ -x "$program" ] || program="$root/build/bin/vantrel"
fi
seconds="${2:-60}"
conditions="${3:-own other none}"
for p in ${program//:/ }; do
  [ -x "$p" ] || { echo "no program at $p" >&2; exit 1; }
done
command -v script >/dev/null || { echo "the peers need script(1) for their terminals" >&2; exit 1; }

work="$(mktemp -d /tmp/vantrel-idle-XXXXXX)"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT INT TERM

cat >"$work/measure.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
program="$1" seconds="$2" work="$3" conditions="$4"
extra=1000
otherUid=65534
hz="$(getconf CLK_TCK)"

# The peers keep their settings in a home of their own, refreshing every 2 s.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/btop"
printf 'update_ms = 2000\n' >"$XDG_CONFIG_HOME/btop/btop.conf"

peers=("top -d 2")
command -v htop >/dev/null && peers+=("htop -d 20")
command -v btop >/dev/null && peers+=("btop --utf-force")

sleepers=()
holder=""
started=()
endAll() {
  local pids=("${started[@]}" "${sleepers[@]}")
  if [ -n "$holder" ]; then
    pids+=($(cat "/proc/$holder/task/$holder/children" 2>/dev/null) "$holder")
  fi
  if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  sleepers=() holder="" started=()
}
trap endAll EXIT INT TERM

startExtra() {
  case "$1" in
  own)
    for ((i = 0; i < extra; ++i)); do
      sleep 100000 &
      sleepers+=($!)
    done ;;
  other)
    # One child drops to the unprivileged user and starts the sleepers there; they are
    # found again as its children.
    setpriv --reuid="$otherUid" --regid="$otherUid" --clear-groups -- \
      bash -c "for ((i = 0; i < $extra; ++i)); do sleep 100000 & done; wait" &
    holder=$!
    for _ in $(seq 100); do
      [ "$(wc -w <"/proc/$holder/task/$holder/children")" -ge "$extra" ] && break
      sleep 0.1
    done ;;
  esac
}

# A terminal program in a pseudo-terminal of 160×48 that nobody reads; its own pid is
# the child of script(1), left in peerPid.
startPeer() {
  TERM=xterm-256color LANG=C.UTF-8 script -qfec "stty rows 48 cols 160; exec $1" /dev/null \
    </dev/null >/dev/null 2>&1 &
  started+=($!)
  local child=""
  for _ in $(seq 50); do
    child="$(cat "/proc/$!/task/$!/children" 2>/dev/null || true)"
    child="${child%% *}"
    [ -n "$child" ] && break
    sleep 0.1
  done
  started+=($child)
  peerPid="$child"
}

# The user's processes started and ended over SECONDS, compared every 2 s: "started ended".
# Only bash built-ins run in the loop, so the watching itself starts no processes that
# Vantrel would list.
watchChurn() {
  local end=$((SECONDS + $1)) started=0 ended=0 d pid fd
  local -A before after
  [ -p "$work/never" ] || mkfifo "$work/never"
  exec {fd}<>"$work/never"
  for d in /proc/[0-9]*; do [ -O "$d" ] && before[${d#/proc/}]=1; done
  while ((SECONDS < end)); do
    read -rt 2 -u "$fd" _ || true
    after=()
    for d in /proc/[0-9]*; do [ -O "$d" ] && after[${d#/proc/}]=1; done
    for pid in "${!after[@]}"; do [ -n "${before[$pid]:-}" ] || started=$((started + 1)); done
    for pid in "${!before[@]}"; do [ -n "${after[$pid]:-}" ] || ended=$((ended + 1)); done
    before=()
    for pid in "${!after[@]}"; do before[$pid]=1; done
  done
  echo "$started $ended"
}

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo -1; }
# CPU ticks of Vantrel's sampling thread (Qt's pooled thread); the name holds a space.
sampling() {
  local total=0 line
  for f in /proc/"$1"/task/*/stat; do
    line="$(cat "$f" 2>/dev/null)" || continue
    case "$line" in *"(Thread (pooled))"*)
      total=$((total + $(echo "${line##*) }" | awk '{ print $12 + $13 }')))
    esac
  done
  echo "$total"
}

printf '%-8s %-18s %9s %10s\n' condition program "% core" "÷ vantrel"
for condition in $conditions; do
  if [ "$condition" = other ] && [ "$(id -u)" -ne 0 ]; then
    echo "$condition: skipped (only root can start processes of another user)"
    continue
  fi
  startExtra "$condition"
  names=() pids=()
  for p in ${program//:/ }; do
    if ((${#pids[@]} == 0)); then
      QSG_INFO=1 "$p" 2>"$work/stderr" &
      names+=(vantrel)
    else
      "$p" 2>/dev/null &
      names+=("vantrel $((${#pids[@]} + 1))")
    fi
    pids+=($!)
    started+=($!)
  done
  vantrel="${pids[0]}"
  for peer in "${peers[@]}"; do
    names+=("${peer%% *}")
    startPeer "$peer"
    pids+=("$peerPid")
  done
  # Let the window appear, the icons load and everyone's first samples pass.
  sleep 10
  kill -0 "$vantrel" 2>/dev/null || { echo "vantrel ended early:" >&2; cat "$work/stderr" >&2; exit 1; }
  processes="$(ps -e --no-headers | wc -l)"
  mine="$(ps -u "$(id -u)" --no-headers | wc -l)"
  before=() after=()
  for p in "${pids[@]}"; do before+=("$(ticks "$p")"); done
  samplingBefore="$(sampling "$vantrel")"
  t0="$(date +%s.%N)"
  # How many of the user's processes start and end while measured, seen every refresh:
  # each one adds or removes a row of every viewer's table, so a busy machine costs more
  # than a quiet one.
  watchChurn "$seconds" >"$work/churn" &
  watcher=$!
  sleep "$seconds"
  wait "$watcher" || true
  for p in "${pids[@]}"; do after+=("$(ticks "$p")"); done
  samplingAfter="$(sampling "$vantrel")"
  t1="$(date +%s.%N)"
  base=""
  for i in "${!pids[@]}"; do
    share="$(awk -v a="${before[$i]}" -v b="${after[$i]}" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
      'BEGIN { if (a < 0 || b < 0) print "gone"; else printf "%.2f", 100 * (b - a) / hz / (t1 - t0) }')"
    [ -z "$base" ] && base="$share"
    ratio="$(awk -v s="$share" -v v="$base" 'BEGIN { if (s == "gone" || v <= 0) print "-"; else printf "%.2f", s / v }')"
    printf '%-8s %-18s %9s %10s\n' "$condition" "${names[$i]}" "$share" "$ratio"
  done
  read -r churnStarted churnEnded <"$work/churn" || true
  awk -v a="$samplingBefore" -v b="$samplingAfter" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    -v n="$processes" -v m="$mine" -v s="${churnStarted:-0}" -v e="${churnEnded:-0}" 'BEGIN {
      printf "%-8s   (%d processes, %d of the user; vantrel sampling thread %.2f %%;\n", "", n, m,
        100 * (b - a) / hz / (t1 - t0)
      printf "%-8s    user processes started %d, ended %d while measured)\n", "", s, e }'
  endAll
done
# QSG_INFO names the scene graph backend ("Loading backend software") or, for OpenGL,
# the driver ("RENDERER: llvmpipe …").
renderer="$(grep -hoE 'Loading backend .*|RENDERER: .*VERSION' "$work/stderr" | head -n1 || true)"
echo "vantrel renderer: ${renderer:-the default OpenGL backend}"
EOF
chmod +x "$work/measure.sh"
"$root/scripts/with-display.sh" "$work/measure.sh" "$program" "$seconds" "$work" "$conditions"
