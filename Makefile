# The two commands of the README: `make run` and `make test`. Both set everything up first.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
SERVICE_DATA ?= $(HOME)/.local/share/tavu-service

.PHONY: bootstrap ui build test fuzz run bench clean

bootstrap:
	scripts/bootstrap

ui: bootstrap
	npm run build

build: ui
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	npm test
	npm run test:browser
	TAVU_SERVICE=$(BUILD)/service/tavu-service npm run e2e
	$(MAKE) --no-print-directory fuzz
	host/tests/smoke/run $(BUILD)/host/tavu
	tests/e2e/desktop/run $(BUILD)/host/tavu

# A short libFuzzer run of each target: proves they build and hold for a bounded number of inputs.
fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DTAVU_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	host/tests/fuzz/run $(BUILD)-fuzz

run: build
	scripts/run

bench: build
	bench/run

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz dist
