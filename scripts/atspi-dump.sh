#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts one of the programs on a private display and session bus with its accessibility
# bridge on, and prints its AT-SPI tree (scripts/atspi-dump.py) once it has shown its
# window. Usage: scripts/atspi-dump.sh build/bin/vantrel [ARGS...]
# Needs the optional set of scripts/setup.sh --accessibility (python3-pyatspi).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "${ATSPI_DUMP_INNER:-}" != 1 ]; then
  DISPLAY= WAYLAND_DISPLAY= DBUS_SESSION_BUS_ADDRESS= ATSPI_DUMP_INNER=1 \
    exec "$here/with-display.sh" "$0" "$@"
fi
program="$1"; shift
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill "$app" "$launcher" 2>/dev/null; wait 2>/dev/null' EXIT
sleep 1
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$program" "$@" >/dev/null 2>&1 &
app=$!
sleep "${ATSPI_DUMP_WAIT:-4}"
/usr/bin/python3 "$here/atspi-dump.py" "$(basename "$program")"
