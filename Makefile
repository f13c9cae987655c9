# Convenience targets over CMake. `make test` builds and runs every test; `make run` shows the
# program's main job on a bundled sample cockpit.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# ccache, when present, makes a fresh build of an unchanged tree (another clone, CI) cheap.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
FUZZ_SECONDS ?= 60
# WERROR=ON builds with warnings as errors (CI does); the choice stays in the build folder.
WERROR  ?=
ASAN_BUILD ?= $(BUILD)-asan

.PHONY: all build test test-plain test-asan run bench peers fuzz fuzz-build package windows test-windows clean

all: build

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) $(GEN) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
ifneq ($(WERROR),)
	$(CMAKE) -S . -B $(BUILD) -DVANTOREL_WERROR=$(WERROR)
endif
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests again with every processor-specific kernel off (picture/Kernels.h), on the same build:
# the plain code then runs everywhere, wide rows too. The tests of the kernels still try each set.
test-plain: build
	cd $(BUILD) && VANTOREL_KERNELS=plain ctest --output-on-failure -j $(JOBS)

# The unit, command-line and fuzz-replay tests built with the address and undefined-behaviour
# sanitizers (gcc), in a folder of their own. The window's tests stay in `make test`: Qt and the
# libraries under it are not instrumented, and what they keep until exit is not ours to report.
# -O1 keeps the build quick and the reports readable.
ASAN_FLAGS := -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

$(ASAN_BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(ASAN_BUILD) $(GEN) $(LAUNCHER) -DCMAKE_BUILD_TYPE=None \
	  -DVANTOREL_WINDOW=OFF -DVANTOREL_BENCH=OFF -DVANTOREL_HARDEN=OFF \
	  "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(ASAN_FLAGS)"

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The Debian package of a Release build, in $(PKG_BUILD)/package/, checked after it is made.
PKG_BUILD ?= $(BUILD)-release

package:
	$(CMAKE) -S . -B $(PKG_BUILD) $(GEN) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DVANTOREL_PACKAGE=ON -DVANTOREL_TESTS=OFF -DVANTOREL_BENCH=OFF
	$(CMAKE) --build $(PKG_BUILD) -j $(JOBS)
	rm -rf $(PKG_BUILD)/package
	cd $(PKG_BUILD) && cpack -G DEB
	tests/package/check_deb.sh $(PKG_BUILD)/package/vantorel_*.deb

run: build
	scripts/demo $(BUILD)

bench: build
	$(BUILD)/bench/vantorel-bench

# The picture pipeline beside Pillow, ImageMagick, stb_image_resize, netpbm, libvips and sharp on
# the same work (bench/peers.sh; PEERS_FLAGS=--quick for the preview sizes only), thumbnails of a
# folder, a fresh process's start, and the window's start. When npm is there, sharp is installed
# into $(BUILD)/bench/node_modules as bench/peers/package-lock.json pins it.
PEERS_FLAGS ?=
peers: build
	bench/peers.sh $(BUILD)/bench/vantorel-bench $(BUILD)/vantorel-cli $(BUILD)/vantorel $(PEERS_FLAGS)

# libFuzzer targets, built with clang and the address and undefined-behaviour sanitizers.
fuzz-build:
	CXX=clang++ $(CMAKE) -S . -B $(BUILD)-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTOREL_FUZZ=ON -DVANTOREL_TESTS=OFF -DVANTOREL_BENCH=OFF -DVANTOREL_WINDOW=OFF
	$(CMAKE) --build $(BUILD)-fuzz -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz $(BUILD)-fuzz $(FUZZ_SECONDS)

# Windows: cross-built with mingw-w64 (cmake/mingw-w64.cmake), the window on the platform's own
# API (win32/). The build leaves in $(WIN_BUILD)/dist the stripped programs, a zip of them with the README and the
# licence, and the installer (cmake/Packaging.cmake). The tests run under Wine in a private
# prefix inside the build folder, without a display (scripts/wine-env).
WIN_BUILD ?= $(BUILD)-win
WINE_ENV  := scripts/wine-env $(WIN_BUILD)/wine
MINGW     ?= x86_64-w64-mingw32

$(WIN_BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(WIN_BUILD) $(GEN) $(LAUNCHER) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_BENCH=OFF -DVANTOREL_WINDOW=OFF

windows: $(WIN_BUILD)/CMakeCache.txt
	$(CMAKE) --build $(WIN_BUILD) -j $(JOBS)

# One Wine server for the whole run: started, with the prefix's own services, before ctest (a
# first Wine program inside ctest would start them holding ctest's output open, and every test
# would wait seconds for the server to go), and stopped after it.
test-windows: windows
	mkdir -p $(WIN_BUILD)/wine
	$(WINE_ENV) wineserver -p
	$(WINE_ENV) wine wineboot -i </dev/null >/dev/null 2>&1
	# The first program a new prefix runs may end before it prints (the prefix still settling);
	# ctest lists the tests by running the program, so a first listing is made here and let go.
	$(WINE_ENV) wine $(WIN_BUILD)/tests/vantorel_tests.exe --gtest_list_tests </dev/null >/dev/null 2>&1 || true
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  $(WINE_ENV) wineserver -k; exit $$status

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(ASAN_BUILD) $(PKG_BUILD) $(WIN_BUILD)
