#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as .clang-format asks, without
# changing any: prints each difference and exits non-zero when there is one.
# clang-format-14 is pinned because another version formats some constructs differently,
# and the checked-in files must not flip with whoever's tools run the check.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#files[@]} == 0)); then
  echo "check-format: no C++ files are tracked" >&2
  exit 2
fi
# --dry-run -Werror reports each drift as an error and fails, but writes nothing.
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$formatter" --dry-run -Werror --style=file; then
  echo "check-format: files differ from .clang-format (run $formatter -i on them)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"

# The product QML checked against the C++ types by qmllint, with the QML modules of a
# build tree (SUITE_BUILD_DIR, by default build/) on its import path. Opt-in with
# SUITE_QMLLINT=1 while views still read the tray application's untyped actions and
# two lists draw delegates that Qt 6.4 cannot bind to their file (see the QML files).
if [[ "${SUITE_QMLLINT:-0}" == 1 ]]; then
  qmllint=/usr/lib/qt6/bin/qmllint
  build="${SUITE_BUILD_DIR:-build}"
  if [[ ! -x "$qmllint" || ! -f "$build/KestrumUI/qmldir" ]]; then
    echo "check-format: qmllint needs $qmllint and a built tree in $build" >&2
    exit 2
  fi
  mapfile -d '' qml < <(git ls-files -z -- '*.qml' ':!:*/tests/*')
  report=$("$qmllint" -I "$build" "${qml[@]}" 2>&1 || true)
  warnings=$(grep -c '^Warning' <<<"$report" || true)
  if ((warnings > 0)); then
    echo "$report" | grep -A2 '^Warning' >&2
    echo "check-format: qmllint reports $warnings warnings over ${#qml[@]} QML files" >&2
    exit 1
  fi
  echo "check-format: qmllint finds nothing in ${#qml[@]} QML files"
fi
