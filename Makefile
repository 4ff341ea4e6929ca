# Two commands for a newcomer: `make demo` and `make test`. The rest are steps.
BUILD_DIR ?= build
INSTALLER_CONFIG ?= $(CURDIR)/config/settings.json
JOBS ?= $(shell nproc)
export INSTALLER_CONFIG

.PHONY: demo test deps build page native loopback test-native test-web test-e2e bench screenshots clean

demo: loopback
	scripts/demo.sh

test: build
	$(MAKE) --no-print-directory test-native test-web test-e2e

deps:
	scripts/install-deps.sh

build: deps
	$(MAKE) --no-print-directory page native

page:
	cd web && npm run --silent build

native:
	cmake -S . -B $(BUILD_DIR) -DINSTALLER_CONFIG=$(INSTALLER_CONFIG) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-native:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-web:
	cd web && npm test --silent

# The installer built against servers on 127.0.0.1 (config/loopback.json):
# what the demo and the end-to-end tests run.
LOOPBACK_DIR = $(BUILD_DIR)/loopback
loopback: deps
	cd web && INSTALLER_CONFIG=$(CURDIR)/config/loopback.json INSTALLER_PAGE_OUT=$(CURDIR)/$(LOOPBACK_DIR)/page npm run --silent build
	cmake -S . -B $(LOOPBACK_DIR) -DINSTALLER_CONFIG=$(CURDIR)/config/loopback.json \
	  -DINSTALLER_PAGE_DIR=$(CURDIR)/$(LOOPBACK_DIR)/page -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(LOOPBACK_DIR) -j $(JOBS) --target installer

test-e2e: loopback
	tests/e2e/run.sh

screenshots: build
	@command -v chromium >/dev/null || apt-get install -y chromium fonts-noto-cjk
	node scripts/screenshots.mjs
	scripts/screenshots-window.sh

bench: build
	bench/run.sh

clean:
	rm -rf $(BUILD_DIR) web/dist
