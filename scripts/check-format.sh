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
