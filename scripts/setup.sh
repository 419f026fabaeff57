#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the suite needs to build, run and test.
# Idempotent and non-interactive: it asks apt only for what is missing,
# and refreshes the package lists only when something is.
#   bash scripts/setup.sh              what building and testing need
#   bash scripts/setup.sh --packaging  also what checking the Debian package needs
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev clang-format-14
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev-tools libqt6svg6 qt6-svg-dev libqt6opengl6-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qtqml qml6-module-qtqml-models
  qt6-qpa-plugins qt6-translations-l10n
  breeze-icon-theme fonts-noto-cjk shared-mime-info
  libboost-json1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox fluxbox trayer dbus dbus-x11 x11-utils
  # A headless Wayland session for Vantrel's tests (sway refuses to run as root).
  qt6-wayland weston
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-res0-dev
  procps
  libdbus-1-dev dunst libnotify-bin
  libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas dconf-service dconf-gsettings-backend
  xfconf libxfconf-0-3 libkf5config-bin
  desktop-file-utils man-db
  locales gvfs
)
# locales and gvfs are there because the users' machines have them: the tests must pass
# under the zh_CN.UTF-8 locale (generated below) with gvfs's daemons activatable on a bus.
# Only `./suite package` checks the built package; the tests never need lintian.
if [ "${1:-}" = "--packaging" ]; then
  packages+=(lintian)
fi
# The AT-SPI tree dump (scripts/atspi-dump.sh), by hand only: no test needs it.
if [ "${1:-}" = "--accessibility" ]; then
  packages+=(python3-pyatspi at-spi2-core)
fi

# Only for the benchmarks: the peers that bench/vantrel_idle_cpu.sh measures Vantrel's
# idle cost against (top comes with procps). None of the programs needs them.
benchmark_packages=(
  htop btop
)
packages+=("${benchmark_packages[@]}")
# Only for scripts/update-screenshots.sh: the README's screenshots are kept small.
packages+=(pngquant)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q </dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# The suite runs its tests under zh_CN.UTF-8, the locale of the people it is written for.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  echo "setup: generating the zh_CN.UTF-8 locale" >&2
  $SUDO sed -i 's/^# *\(zh_CN\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'zh_CN\.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
