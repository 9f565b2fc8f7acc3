# make build: the program at build/zxreel, and nothing else
# make run:   build and start zxreel in this terminal
# make test:  build and run every test, then again under ASan and UBSan
# make bench: build and run the benchmarks
# make install: build, then install the program and its manual page under
#             PREFIX (default /usr/local, which needs root; for example
#             PREFIX=~/.local for your own); DESTDIR is put in front, for packaging
# Each target first installs whatever Debian packages it is missing, and only
# those it needs (scripts/install-deps.sh): the program's for build, run and
# install; the tests' or the benchmarks' besides for test and bench.

PREFIX ?= /usr/local
# A PREFIX given as ~/... (a shell that does not expand it there) is the home's.
override PREFIX := $(patsubst ~/%,$(HOME)/%,$(patsubst ~,$(HOME),$(PREFIX)))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Warnings are errors in CI; said both ways, since CMake remembers the choice.
CMAKE_FLAGS += -DZXREEL_WERROR=$(if $(CI),ON,OFF)
CONFIGURE = cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

.PHONY: all deps build run test test-plain test-sanitize bench install clean

all: build

deps:
	@scripts/install-deps.sh program

# The tests and benchmarks are configured only once asked for (CMake keeps
# them on from then), and built only by their own targets.
build: deps
	$(CONFIGURE)
	cmake --build build -j $(JOBS) --target zxreel

run: build
	@cd "$(CURDIR)" && ./build/zxreel

test: test-plain test-sanitize

test-plain:
	@scripts/install-deps.sh test
	$(CONFIGURE) -DZXREEL_TESTS=ON
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	@scripts/install-deps.sh test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZXREEL_SANITIZE=ON -DZXREEL_TESTS=ON -DZXREEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps.sh bench
	$(CONFIGURE) -DZXREEL_BENCH=ON
	cmake --build build -j $(JOBS) --target zxreel_bench
	./build/zxreel_bench

# Where the program and its page go must be writable: said before anything is
# copied, rather than as the copy's "Permission denied".
install: build
	@for dir in "$(DESTDIR)$(PREFIX)/bin" "$(DESTDIR)$(PREFIX)/share/man/man1"; do \
	  while [ ! -e "$$dir" ]; do dir=$$(dirname "$$dir"); done; \
	  if [ ! -w "$$dir" ]; then \
	    echo "zxreel: make install puts zxreel under $(DESTDIR)$(PREFIX), but you may not write in $$dir." >&2; \
	    if [ "$(PREFIX)" = /usr/local ]; then \
	      echo "The default place needs root: run it as root, or choose another place with PREFIX," >&2; \
	    else \
	      echo "Run it as a user who may, or choose another place with PREFIX," >&2; \
	    fi; \
	    echo "for example: make install PREFIX=~/.local" >&2; \
	    exit 1; \
	  fi; \
	done
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

clean:
	rm -rf build build-asan
