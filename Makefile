# Two entry points for a fresh Debian machine:
#   make run   installs the dependencies, builds in release mode, starts the editor
#   make test  installs the dependencies, builds, runs every test
PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps configure build run test asan bench clean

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

asan:
	$(MAKE) test PRESET=asan

bench: build
	bash scripts/run-bench.sh $(BUILD_DIR)

clean:
	rm -rf build
