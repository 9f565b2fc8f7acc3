# make build: the program at build/zxreel (tests and benchmarks beside it)
# make run:   build and start zxreel in this terminal
# make test:  build and run every test, then again under ASan and UBSan
# make bench: build and run the benchmarks
# make install: build, then install the program and its manual page under
#             PREFIX (default /usr/local); DESTDIR is put in front, for packaging
# Each target first installs whatever Debian packages are missing.

PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Warnings are errors in CI; said both ways, since CMake remembers the choice.
CMAKE_FLAGS += -DZXREEL_WERROR=$(if $(CI),ON,OFF)

.PHONY: all deps build run test test-plain test-sanitize bench install clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	@cd "$(CURDIR)" && ./build/zxreel

test: test-plain test-sanitize

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZXREEL_SANITIZE=ON -DZXREEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench: build
	./build/zxreel_bench

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

clean:
	rm -rf build build-asan
