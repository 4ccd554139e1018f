#!/usr/bin/env bash
# Installs everything the build, the tests and the run script need, from Debian 12 packages.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qttranslations5-l10n
  libsqlite3-dev libsqlitecpp-dev sqlite3
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libboost-dev
  libcrypt-dev
  libpng-dev
  qtkeychain-qt5-dev
  libxcb-shm0-dev
  dbus-bin dbus-daemon dbus-user-session gnome-keyring libsecret-1-0
  libopencv-dev libisal-dev
  nlohmann-json3-dev
  python3 python3-ezdxf librsvg2-bin librecad poppler-utils
  python3-pil imagemagick
  xvfb xauth openbox fonts-noto-cjk fonts-noto-color-emoji
  clang-14 libfuzzer-14-dev lld clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
