#!/usr/bin/env bash
# Installs the Debian packages that zxreel needs for what is asked, and only
# those that are missing:
#
#   scripts/install-deps.sh program   # build, run and install the program
#   scripts/install-deps.sh test      # the program and its tests (make test)
#   scripts/install-deps.sh bench     # the program and its benchmarks (make bench)
#   scripts/install-deps.sh ci        # the program, the tests and CI's own checks
#   scripts/install-deps.sh           # everything
#
# As root it uses apt-get; otherwise it prints the one command to run as root
# (through sudo where there is one, su -c where there is not) and stops.
set -euo pipefail

# The program: make build, make run and make install.
program=(
  build-essential    # g++ and make
  cmake
  pkg-config         # how CMake finds the libraries that come with a .pc file
  libncurses-dev     # ncursesw: the screen and the keys
  libxxhash-dev      # XXH3: the journal's hash of what an add writes
  nlohmann-json3-dev # writes the --json documents of list, info, add and convert
  libz80ex-dev       # the Z80 that traces machine-code loaders of disk images
  pasmo              # assembles the routine a traced loader calls on the tape
)

# The tests: make test.
test=(
  libgtest-dev       # GoogleTest and GoogleMock
  libgmock-dev
  libspectrum-dev    # reads the tape images back in the tests
  tmux               # the terminal emulator the end-to-end tests drive
  groff-base         # checks the manual page's markup in the tests
  jq                 # reads the --json documents back in the tests, a parser other than the writer
  fuse-emulator-utils  # scl2trd, an independent reader of SCL disk images, and listbasic,
                       # an independent BASIC lister, for the tests
  zmakebas           # an independent BASIC tokeniser: the expected loaders in the tests
  fuse-emulator-sdl  # a Spectrum emulator: the rewritten loaders run from tape in a test
  opense-basic       # the free 48K ROM that emulator runs
  xvfb               # an X server without a screen, for the emulator
  xdotool            # types LOAD "" into the emulator
  x11-apps           # xwd: the emulator's screen, read by the test
)
# The tests' C.UTF-8 locale comes with libc-bin; the locales package is not needed.

# The benchmarks: make bench.
bench=(
  libbenchmark-dev   # Google Benchmark
)

# CI's own checks, beside the tests (.ci/run).
ci=(
  clang-format       # CI checks that every source is formatted as .clang-format says
)

wanted=()
(($# == 0)) && set -- program test bench ci
for purpose in "$@"; do
  case "$purpose" in
    program) wanted+=("${program[@]}") ;;
    test) wanted+=("${program[@]}" "${test[@]}") ;;
    bench) wanted+=("${program[@]}" "${bench[@]}") ;;
    ci) wanted+=("${program[@]}" "${test[@]}" "${ci[@]}") ;;
    *)
      echo "usage: $0 [program | test | bench | ci]..." >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
  cmd="apt-get install -y --no-install-recommends ${missing[*]}"
  if command -v sudo >/dev/null 2>&1; then
    cmd="sudo $cmd"
  else
    cmd="su -c '$cmd'"
  fi
  echo "zxreel needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run make again:" >&2
  echo "  $cmd" >&2
  echo "(If apt-get cannot find a package, run apt-get update as root first.)" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
