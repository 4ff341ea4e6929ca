# Two commands for a newcomer: `make demo` and `make test`. The rest are steps.
BUILD_DIR ?= build
INSTALLER_CONFIG ?= $(CURDIR)/config/settings.json
JOBS ?= $(shell nproc)
export INSTALLER_CONFIG

.PHONY: demo test deps build page native loopback test-native test-web test-page-chromium test-e2e test-libcxx test-sanitized test-asan test-tsan bench screenshots clean

demo: loopback
	scripts/demo.sh

test: build
	$(MAKE) --no-print-directory test-native test-web test-page-chromium test-e2e test-libcxx test-sanitized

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

# The built pages in Chromium, every page and dialog in the five languages:
# axe-core's rules with contrast measured on the background picture, the
# focus rings, and reduced motion.
test-page-chromium:
	node scripts/accessibility-check.mjs

# Everything but the GTK backend, compiled by the toolchain family macOS uses.
LIBCXX_DIR = $(BUILD_DIR)/libcxx
test-libcxx:
	cmake -S . -B $(LIBCXX_DIR) -DINSTALLER_PORTABLE_CORE_ONLY=ON -DINSTALLER_CONFIG=$(INSTALLER_CONFIG) \
	  -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(LIBCXX_DIR) -j $(JOBS)

# The native suites again, instrumented: every suite under AddressSanitizer
# with UndefinedBehaviorSanitizer, and under ThreadSanitizer the suites that
# run work on other threads (CMakeLists.txt names them). The first report
# fails the test.
comma = ,
checking_suites = cmake -S . -B $(BUILD_DIR)/$(1) -DINSTALLER_SANITIZE=$(2) -DINSTALLER_CONFIG=$(INSTALLER_CONFIG) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build $(BUILD_DIR)/$(1) -j $(JOBS) --target native_tests && \
	  cd $(BUILD_DIR)/$(1) && ctest --output-on-failure -j $(JOBS)
test-sanitized: test-asan test-tsan

test-asan:
	$(call checking_suites,asan,address$(comma)undefined)

test-tsan:
	$(call checking_suites,tsan,thread)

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

screenshots: build loopback
	@command -v chromium >/dev/null || apt-get install -y chromium fonts-noto-cjk
	node scripts/screenshots.mjs
	scripts/screenshots-window.sh

bench: build
	bench/run.sh

clean:
	rm -rf $(BUILD_DIR) web/dist
