#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every tracked C++ file is formatted as .clang-format asks, without
# changing any, and that every tracked source file (C++, QML, CMake, shell, Python, and
# scripts with a shebang) starts with the licence's SPDX line (after its shebang line,
# where it has one): prints each difference and exits non-zero when there is one.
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

spdx='SPDX-License-Identifier: GPL-3.0-or-later'
mapfile -d '' sources < <(git ls-files -z -- '*.cpp' '*.h' '*.qml' '*CMakeLists.txt' '*.cmake' \
  '*.sh' '*.py')
# Extensionless scripts (./suite, .ci/run) are known by their shebang.
while IFS= read -r -d '' file; do
  case "${file##*/}" in
    *.*) ;;
    *) if [ "$(head -c 2 "$file" 2>/dev/null | tr -d '\0')" = '#!' ]; then sources+=("$file"); fi ;;
  esac
done < <(git ls-files -z)
unlicensed=0
for file in "${sources[@]}"; do
  [ -f "$file" ] || continue # deleted in the working tree
  first="$(head -n 2 "$file")"
  case "$first" in '#!'*) line="$(sed -n 2p <<<"$first")" ;; *) line="$(head -n 1 <<<"$first")" ;; esac
  if [ "$line" != "// $spdx" ] && [ "$line" != "# $spdx" ]; then
    echo "$file: the first line (after a shebang) is not '// $spdx' or '# $spdx'" >&2
    unlicensed=$((unlicensed + 1))
  fi
done
if ((unlicensed)); then
  echo "check-format: $unlicensed source files lack the SPDX licence line" >&2
  exit 1
fi
echo "check-format: ${#sources[@]} source files carry the SPDX licence line"
# qmllint needs the built QML modules' type files: scripts/check-qml.sh runs it as the
# QmlLint test after the build.
