# Two commands for a newcomer: `make demo` and `make test`. The rest are steps.
BUILD_DIR ?= build
INSTALLER_CONFIG ?= $(CURDIR)/config/settings.json
JOBS ?= $(shell nproc)
export INSTALLER_CONFIG

.PHONY: demo test deps build page native test-native test-web test-e2e bench screenshots clean

demo: build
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

test-e2e:
	tests/e2e/run.sh

screenshots: build
	@command -v chromium >/dev/null || apt-get install -y chromium fonts-noto-cjk
	node scripts/screenshots.mjs
	scripts/screenshots-window.sh

bench: build
	bench/run.sh

clean:
	rm -rf $(BUILD_DIR) web/dist
