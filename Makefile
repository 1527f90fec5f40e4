# Thin wrapper over CMake: `make demo` and `make test` are the two set-up commands.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Extra CMake settings, e.g. CMAKE_FLAGS=-DKESTRAIL_WERROR=ON (CI turns warnings into errors).
CMAKE_FLAGS ?=

CONFIGURE = cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

.PHONY: all build build-asan build-tsan test test-tsan demo package bench clean format check

all: build

build:
	$(CONFIGURE) >/dev/null
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRAIL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)

test: build build-asan
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# samd's tests (and the samd they start) under ThreadSanitizer: only they and what they need are
# built. Every report also goes to build-tsan/tsan-report.<pid>, so a race in a samd process that
# a test stops by signal fails the run as well.
build-tsan:
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAIL_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target samd_tests

test-tsan: build-tsan
	rm -f build-tsan/tsan-report.*
	cd build-tsan && TSAN_OPTIONS="log_path=$(CURDIR)/build-tsan/tsan-report second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -L samd
	@if ls build-tsan/tsan-report.* >/dev/null 2>&1; then \
	  cat build-tsan/tsan-report.*; echo "make test-tsan: ThreadSanitizer reports above"; exit 1; fi

# The build runs quietly; its log is shown only when it fails.
demo:
	@mkdir -p build
	@{ $(CONFIGURE) && cmake --build build -j $(JOBS); } >build/demo-build.log 2>&1 || \
	  { cat build/demo-build.log; echo "make demo: the build failed (log above)"; exit 1; }
	@bash demo/run-demo.sh build

# The Debian package, build/kestrail_<version>_<arch>.deb.
package: build
	cd build && cpack -G DEB

# The include, format and clang-tidy checks that CI runs.
check: build
	bash tools/check-layers.sh
	bash tools/check-format.sh
	bash tools/tidy.sh build

# Not part of `make test`: lays out build/bench (1 GB and more at full scale) and runs for minutes.
bench: build
	bash tools/bench/bench.sh build

format:
	cmake --build build --target format

clean:
	rm -rf build build-asan build-tsan
