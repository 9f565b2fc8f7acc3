#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing zxreel need,
# and only those that are missing. As root it uses apt-get; otherwise it prints
# the command to run and stops.
set -euo pipefail

packages=(
  build-essential    # g++ and make
  cmake
  pkg-config
  libncurses-dev     # ncursesw: the screen and the keys
  libgtest-dev       # GoogleTest and GoogleMock
  libgmock-dev
  libbenchmark-dev   # Google Benchmark, for make bench
  libspectrum-dev    # reads the tape images back in the tests
  tmux               # the terminal emulator the end-to-end tests drive
  locales            # C.UTF-8 for the end-to-end tests
  groff-base         # checks the manual page's markup in the tests
  fuse-emulator-utils  # scl2trd, an independent reader of SCL disk images, for the tests
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "zxreel needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
