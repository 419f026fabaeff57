#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks every tracked product QML file with qmllint against the C++ types, with the QML
# modules of a built tree (the first argument, by default build/) on its import path:
# prints each warning and exits non-zero when there is one. The modules' type files are
# made by the build, so CTest runs this after it (the QmlLint test) rather than
# scripts/check-format.sh, which CI runs before anything is built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

qmllint=/usr/lib/qt6/bin/qmllint
build="${1:-build}"
if [[ ! -x "$qmllint" ]]; then
  echo "check-qml: $qmllint is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi
if [[ ! -f "$build/KestrumUI/KestrumUI.qmltypes" ]]; then
  echo "check-qml: no built QML modules in $build" >&2
  exit 2
fi
mapfile -d '' qml < <(git ls-files -z -- '*.qml' ':!:*/tests/*')
report=$("$qmllint" -I "$build" "${qml[@]}" 2>&1 || true)
warnings=$(grep -c '^Warning' <<<"$report" || true)
if ((warnings > 0)); then
  echo "$report" | grep -A2 '^Warning' >&2
  echo "check-qml: qmllint reports $warnings warnings over ${#qml[@]} QML files" >&2
  exit 1
fi
echo "check-qml: qmllint finds nothing in ${#qml[@]} QML files"
