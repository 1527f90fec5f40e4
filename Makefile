# Thin wrapper over CMake: `make demo` and `make test` are the two set-up commands.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Extra CMake settings, e.g. CMAKE_FLAGS=-DKESTRAIL_WERROR=ON (CI turns warnings into errors).
CMAKE_FLAGS ?=

CONFIGURE = cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

.PHONY: all build build-asan test test-systemd demo package bench clean format check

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

# The build runs quietly; its log is shown only when it fails.
demo:
	@mkdir -p build
	@{ $(CONFIGURE) && cmake --build build -j $(JOBS); } >build/demo-build.log 2>&1 || \
	  { cat build/demo-build.log; echo "make demo: the build failed (log above)"; exit 1; }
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
	bash tools/check-format.sh
	bash tools/tidy.sh build

# Not part of `make test`: lays out build/bench (1 GB and more at full scale) and runs for minutes.
bench: build
	bash tools/bench/bench.sh build

format:
	cmake --build build --target format

clean:
	rm -rf build build-asan
