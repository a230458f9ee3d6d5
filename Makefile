# Two entry points for a fresh Debian machine:
#   make run   installs the dependencies, builds in release mode, starts the editor
#   make test  installs the dependencies, builds, runs every test
PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps configure build run test package check-package asan asan-engine ci bench bench-suite translations clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@bash scripts/run-editor.sh $(BUILD_DIR)

test: build
	QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET) -j $(JOBS)

# The Debian package build/release/selvane_<version>_amd64.deb (cpack).
package: build
	cmake --build --preset $(PRESET) --target package

# Installs that package, checks the installed programs, removes it (root).
check-package:
	bash scripts/check-package.sh

asan:
	$(MAKE) test PRESET=asan

# The engine, ops and CLI tests (no editor) under the sanitizers, as CI runs them.
asan-engine: deps
	cmake --preset asan-engine
	cmake --build --preset asan-engine -j $(JOBS)
	ctest --preset asan-engine -j $(JOBS)

# What CI runs: every test in release mode, then the sanitizer stage.
ci: test asan-engine

bench: build
	bash scripts/run-bench.sh $(BUILD_DIR)

# The timed suite with its targets (about 15 minutes; BENCH_ARGS=--quick).
bench-suite:
	bench/run $(BENCH_ARGS)

# Refreshes translations/*.ts from the texts marked in the sources; new texts
# come in unfinished until they are translated (Qt Linguist or by hand).
translations: configure
	cmake --build --preset $(PRESET) --target translations

clean:
	rm -rf build
