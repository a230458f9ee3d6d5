#!/usr/bin/env bash
# Installs every Debian package needed to build, test, benchmark and run
# Selvane, and any further packages named on the command line (fuzz/ asks
# for clang this way). Safe to run repeatedly: only missing packages are
# installed.
set -euo pipefail

PKGS=(
  build-essential g++ cmake ninja-build make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libgl-dev
  zlib1g-dev libdeflate-dev nettle-dev
  libgif-dev libwebp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps imagemagick
  fonts-wqy-microhei
  help2man man-db
  dpkg-dev file
  desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
  "$@"
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and not root; install them as root" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
