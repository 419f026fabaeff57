#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and checks the install tree as a desktop
# would use it: every program answers --version and --help from there, vantrel takes a
# snapshot, every desktop entry is valid and names a program, an icon and a man page
# that were installed, and the installed vantrel opens its window on a private X
# server with the window class its entry promises and its icon.
#
#   install-test.sh BUILD-DIR SOURCE-DIR VERSION
set -uo pipefail
build="$1" source="$2" version="$3"
programs=(pelmora sorvane vantrel)
commands=("${programs[@]}" pelmora-recorder)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The tools of the checks and of the private display (scripts/with-display.sh): a missing
# one skips the test by name (CTest's SKIP_RETURN_CODE), as every test of the suite does.
missing=()
for tool in desktop-file-validate Xvfb openbox trayer xwininfo xprop; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "SKIP: needs ${missing[*]} (not on the PATH)"
  exit 77
fi

work="$(mktemp -d /tmp/kestrum-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
# A private home, so nothing the programs might write lands in the real one.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# Only the install tree: no build folder on the way.
export PATH="$prefix/bin:/usr/bin:/bin"
for p in "${commands[@]}"; do
  out="$(cd "$work" && "$p" --version 2>"$work/err")"; status=$?
  [ "$status" = 0 ] || fail "$p --version exited $status: $(cat "$work/err")"
  [ "$out" = "$p $version" ] || fail "$p --version printed '$out', not '$p $version'"
  out="$("$p" --help 2>"$work/err")"; status=$?
  [ "$status" = 0 ] || fail "$p --help exited $status"
  grep -q "$p" <<<"$out" || fail "$p --help does not show the command: $out"
  [ -s "$work/err" ] && fail "$p --help wrote to standard error: $(cat "$work/err")"
done

# The installed vantrel reads the process table: this script's own shell is in it.
json="$(vantrel --snapshot --interval 0.2 --json 2>"$work/err")"; status=$?
[ "$status" = 0 ] || fail "vantrel --snapshot exited $status: $(cat "$work/err")"
grep -q "\"pid\":$$," <<<"$json" || fail "vantrel --snapshot does not list this shell (pid $$)"
table="$(vantrel --snapshot --interval 0.2 2>&1)" || fail "vantrel --snapshot (table) failed: $table"

# Desktop entries: valid, and pointing at what was installed with them.
# Recording is each user's choice (pelmora-recorder --enable): nothing starts it for everyone.
[ -e "$prefix/etc/xdg/autostart/pelmora-recorder.desktop" ] && fail "an autostart entry for every user is installed"
entries=("$prefix"/share/applications/*.desktop)
[ "${#entries[@]}" = 3 ] || fail "expected 3 application entries: ${entries[*]}"
key() { sed -n "s/^$2=//p" "$1" | head -n1; }
for entry in "${entries[@]}"; do
  [ -f "$entry" ] || { fail "missing $entry"; continue; }
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  exec_name="$(key "$entry" Exec | cut -d' ' -f1)"
  [ -x "$prefix/bin/$exec_name" ] || fail "$(basename "$entry"): Exec=$exec_name is not installed"
done
for p in "${programs[@]}"; do
  entry="$prefix/share/applications/$p.desktop"
  [ "$(key "$entry" Icon)" = "$p" ] || fail "$p.desktop: Icon is not $p"
  [ "$(key "$entry" StartupWMClass)" = "$p" ] || fail "$p.desktop: StartupWMClass is not $p"
  [ -n "$(key "$entry" 'Name\[zh_CN\]')" ] || fail "$p.desktop has no Chinese name"
  for icon in scalable/apps/$p.svg 48x48/apps/$p.png 256x256/apps/$p.png; do
    [ -s "$prefix/share/icons/hicolor/$icon" ] || fail "icon $icon is not installed"
  done
  file="$prefix/share/icons/hicolor/48x48/apps/$p.png"
  [ "$(od -An -tx1 -j16 -N8 "$file" 2>/dev/null | tr -d ' ')" = "0000003000000030" ] ||
    fail "$file is not a 48 x 48 PNG"
done

# Man pages: one per program, and man reads them without a complaint.
for page in pelmora sorvane vantrel pelmora-recorder; do
  file="$prefix/share/man/man1/$page.1.gz"
  [ -s "$file" ] || { fail "man page $page.1 is not installed"; continue; }
  if command -v man >/dev/null; then # man-db: scripts/setup.sh
    warnings="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man $page.1: $warnings"
    zcat "$file" | grep -q "Kestrum Utilities $version" || fail "$page.1 does not carry version $version"
  fi
done

# The installed window: its QML is compiled into the binary, so it opens from the
# install tree alone. Its class is what the entry's StartupWMClass says, and it carries
# the program's icon.
window_check() {
  # Under AddressSanitizer: libxkbcommon-x11 hands strndup a bounded name without a
  # terminator, which strict string checks take for an overflow; Qt's X11 start-up
  # always goes through it.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" vantrel >"$work/vantrel.log" 2>&1 &
  local pid=$! id="" title
  # The window is looked up by the entry's Chinese name: the menu and the title agree.
  title="$(sed -n 's/^Name\[zh_CN\]=//p' "$prefix/share/applications/vantrel.desktop")"
  for _ in $(seq 150); do
    id="$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\": (" 'index($0, t) { print $1; exit }')"
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "FAIL: the installed vantrel opened no window titled '$title':" >&2
    cat "$work/vantrel.log" >&2
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    return 1
  fi
  local status=0 class icons
  class="$(xprop -id "$id" WM_CLASS)"
  [ "$class" = 'WM_CLASS(STRING) = "vantrel", "vantrel"' ] || { echo "FAIL: $class" >&2; status=1; }
  icons="$(xprop -id "$id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')"
  grep -q 'Icon (48 x 48)' <<<"$icons" || { echo "FAIL: no 48 x 48 window icon: $icons" >&2; status=1; }
  kill "$pid"; wait "$pid" 2>/dev/null
  return "$status"
}
export -f window_check
export work prefix
if ! env -u DISPLAY -u WAYLAND_DISPLAY "$source/scripts/with-display.sh" bash -c window_check 2>"$work/display.log"; then
  grep -v '^with-display:' "$work/display.log" >&2
  fail "the installed window"
fi

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree at a temporary prefix: all checks passed"
