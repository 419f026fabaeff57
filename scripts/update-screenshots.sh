#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the screenshots the README shows: builds and runs the window tests that
# draw them (into BUILD/screenshots), then copies those into docs/screenshots, reduced
# to 256 colours with pngquant (scripts/setup.sh installs it) so that the repository
# stays small. Commit the result.
#   scripts/update-screenshots.sh [BUILD-DIR]    (default: build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"

# The pictures, and the tests that draw them.
shown=(vantrel-window vantrel-confirmation sorvane-preview sorvane-history pelmora-main
  pelmora-panel kestrum-gallery pelmora-first-run pelmora-tray-dark pelmora-tray-light
  pelmora-tray-sizes)
tests=(VantrelWindowTest SorvaneWindowTest PelmoraWindowTest PelmoraTrayTest
  KestrumUIUtilityViewsTest PelmoraFirstRunTest PelmoraTrayIconTest)

command -v pngquant >/dev/null || { echo "update-screenshots: needs pngquant (scripts/setup.sh)" >&2; exit 2; }
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
rm -rf "$build/screenshots"
# The tray tests are one CTest test per function (PelmoraTrayTest.name).
pattern="^($(IFS='|'; echo "${tests[*]}"))(\\.|\$)"
(cd "$build" && ctest -R "$pattern" -j 4 --output-on-failure)

mkdir -p docs/screenshots
for name in "${shown[@]}"; do
  picture="$build/screenshots/$name.png"
  [ -f "$picture" ] || { echo "update-screenshots: no test drew $picture" >&2; exit 1; }
  pngquant --force --strip --skip-if-larger --output "docs/screenshots/$name.png" -- "$picture" ||
    cp "$picture" "docs/screenshots/$name.png" # already as small as pngquant can make it
done
echo "update-screenshots: ${#shown[@]} pictures in docs/screenshots"
