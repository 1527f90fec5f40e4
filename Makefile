# Thin wrapper over CMake: `make demo` and `make test` are the two set-up commands.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Extra CMake settings, e.g. CMAKE_FLAGS=-DKESTRAIL_WERROR=ON (CI turns warnings into errors).
CMAKE_FLAGS ?=

CONFIGURE = cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
CONFIGURE_ASAN = cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRAIL_SANITIZE=ON $(CMAKE_FLAGS)
# Runs a build quietly into DIR/build.log, which is shown only when the build fails.
quiet_build = mkdir -p $(1) && { $(2) >/dev/null && cmake --build $(1) -j $(JOBS); } >$(1)/build.log 2>&1 || \
  { cat $(1)/build.log; echo "make: the build in $(1) failed (log above)"; exit 1; }

.PHONY: all build build-asan build-tsan test test-tsan test-systemd demo package bench clean format check

all: build

build:
	$(CONFIGURE) >/dev/null
	cmake --build build -j $(JOBS)

build-asan:
	$(CONFIGURE_ASAN) >/dev/null
	cmake --build build-asan -j $(JOBS)

# Quiet: the builds show their log only when they fail, and each test run prints one summary
# line, the output of failing tests and why a test did not run (tools/quiet-ctest.sh; the whole
# ctest output stays in build/ctest.log and build-asan/ctest.log).
test:
	@$(call quiet_build,build,$(CONFIGURE))
	@$(call quiet_build,build-asan,$(CONFIGURE_ASAN))
	@bash tools/quiet-ctest.sh build -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 bash tools/quiet-ctest.sh build-asan -j $(JOBS)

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
	@$(call quiet_build,build,$(CONFIGURE))
	@bash demo/run-demo.sh build

# The Debian package, build/kestrail_<version>_<arch>.deb, built by dpkg-buildpackage (debian/)
# from a copy of the sources in build/package, then checked by lintian and dist/package_test.sh.
package:
	JOBS=$(JOBS) bash tools/package.sh build

# The package installed in a Debian container booted with systemd-nspawn (cached in
# build/systemd-root): the units answer every request exactly once. Needs root; skipped with
# one line where no container can be booted.
test-systemd: package
	timeout -k 60 1200 bash tools/systemd/test-systemd.sh build

# The include, format and clang-tidy checks that CI runs.
check: build
	bash tools/check-layers.sh
	bash tools/check-statics.sh build
	bash tools/check-format.sh
	bash tools/tidy.sh build

# Not part of `make test`: lays out build/bench (1 GB and more at full scale) and runs for minutes.
bench: build
	bash tools/bench/bench.sh build

format:
	cmake --build build --target format

clean:
	rm -rf build build-asan build-tsan
