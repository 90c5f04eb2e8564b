#!/usr/bin/env bash
# Installs every Debian package that the two builds and the test suites need.
# Idempotent: does nothing when everything is present. Runs as root or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake make pkg-config python3
  gcc-multilib g++-multilib
  zlib1g-dev:i386 libdeflate-dev:i386 libjpeg62-turbo-dev:i386 libpng-dev:i386
  libgtest-dev:i386 libbenchmark-dev:i386
  g++-mingw-w64-i686-posix libz-mingw-w64-dev binutils-mingw-w64-i686
  wine wine32:i386
  clang libclang-rt-14-dev
  chromium
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  name="${p%%:*}"; arch="${p#*:}"; [ "$arch" = "$p" ] && arch=""
  q="$name"; [ -n "$arch" ] && q="$name:$arch"
  status=$(dpkg-query -W -f='${Status}' "$q" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
