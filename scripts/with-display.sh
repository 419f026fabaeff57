#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on the user's display, or, where there is none, on a private Xvfb
# with the openbox window manager and a tray host, which are stopped afterwards.
# Headless modes of the programs (--dump-json, subcommands, --snapshot) need no
# display, but get one harmlessly here.
set -uo pipefail
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$@"
fi
runtime="$(mktemp -d /tmp/suite-run-XXXXXX)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$runtime}"
exec 3<> "$runtime/displayfd"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
display=""
for _ in $(seq 100); do
  display="$(head -n1 "$runtime/displayfd" 2>/dev/null || true)"
  [ -n "$display" ] && break
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "with-display: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null; rm -rf "$runtime"; exit 1
fi
export DISPLAY=":$display"
echo "with-display: running on a private Xvfb at $DISPLAY" >&2
openbox --sm-disable >/dev/null 2>&1 & wm=$!
sleep 0.5
trayer --edge top --align right --height 24 >/dev/null 2>&1 & tray=$!
cleanup() { kill "$tray" "$wm" "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$runtime"; }
trap cleanup EXIT INT TERM
if command -v dbus-run-session >/dev/null && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$@"
else
  "$@"
fi
