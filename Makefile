# Two commands for a newcomer: `make demo` and `make test`. The rest are steps.
BUILD_DIR ?= build
INSTALLER_CONFIG ?= $(CURDIR)/config/settings.json
# Both halves are built from other folders: a relative settings path is taken
# from where make runs.
override INSTALLER_CONFIG := $(abspath $(INSTALLER_CONFIG))
JOBS ?= $(shell nproc)
export INSTALLER_CONFIG

.PHONY: demo test deps build page native installer loopback funnel format check-format test-lint test-layers test-native test-web test-page-chromium test-e2e test-libcxx test-sanitized test-asan test-tsan fuzz-build test-fuzz fuzz bench screenshots clean

demo: loopback
	scripts/demo.sh

test: build
	$(MAKE) --no-print-directory test-lint test-layers test-native test-web test-page-chromium test-e2e test-libcxx test-sanitized test-fuzz

deps:
	scripts/install-deps.sh

# The native side stores the built page, so the page comes first even under make -j.
build: deps
	$(MAKE) --no-print-directory page
	$(MAKE) --no-print-directory native

page:
	cd web && npm run --silent build

native:
	cmake -S . -B $(BUILD_DIR) -DINSTALLER_CONFIG=$(INSTALLER_CONFIG) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every file as the formatters leave it (check-format), the page's types (tsc)
# and the lint rules of the page and the scripts (eslint with the TypeScript
# and React hooks rules, web/eslint.config.js).
test-lint: check-format
	cd web && npm run --silent lint

# The house style: clang-format for the C++ (.clang-format), prettier for the
# page and the scripts (.prettierrc.json). `format` rewrites the tree in it,
# `check-format` fails on any file that differs. The tools come from
# scripts/apt-packages.txt and web/package.json.
CLANG_FORMAT ?= clang-format-16
PRETTIER = web/node_modules/.bin/prettier
native_sources = find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0
format:
	$(native_sources) | xargs -0 $(CLANG_FORMAT) -i
	$(PRETTIER) --write --log-level warn .

check-format:
	$(native_sources) | xargs -0 $(CLANG_FORMAT) --dry-run --Werror
	$(PRETTIER) --check --log-level warn .

# No include or import points from a lower layer to a higher one.
test-layers:
	node scripts/check-layers.mjs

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

# The installer alone, for a maker's own settings: the page and the native
# executable with what its bundle carries, built for release and stripped.
# Every setting is checked by config/settings-rules.json in both halves. The
# release scripts' reader (build/release-facts-tool) is built too.
#   make installer CONFIG=my-settings.json
CONFIG ?= $(INSTALLER_CONFIG)
INSTALLER_DIR = $(BUILD_DIR)/installer
INSTALLER_BUNDLE = $(INSTALLER_DIR)/Marlow Sonara Installer.app
installer: deps
	@test -f "$(abspath $(CONFIG))" || { echo "make installer: no settings file at $(abspath $(CONFIG))" >&2; exit 2; }
	cd web && INSTALLER_CONFIG="$(abspath $(CONFIG))" INSTALLER_PAGE_OUT="$(abspath $(INSTALLER_DIR))/page" npm run --silent build
	cmake -S . -B "$(INSTALLER_DIR)/native" -DINSTALLER_CONFIG="$(abspath $(CONFIG))" \
	  -DINSTALLER_PAGE_DIR="$(abspath $(INSTALLER_DIR))/page" -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build "$(INSTALLER_DIR)/native" -j $(JOBS) --target installer
	rm -rf "$(INSTALLER_BUNDLE)"
	cp -a "$(INSTALLER_DIR)/native/Marlow Sonara Installer.app" "$(INSTALLER_BUNDLE)"
	find "$(INSTALLER_BUNDLE)" -type f -exec sh -c 'head -c 4 "$$1" | grep -q ELF' _ {} \; -exec strip --strip-unneeded {} +
	@node scripts/release-feed.mjs tool >/dev/null
	@echo "The installer for $(abspath $(CONFIG)) is in $(abspath $(INSTALLER_DIR))/Marlow Sonara Installer.app"

# The parsers of outside input under libFuzzer (tests/fuzz, build/fuzz):
# `test-fuzz` replays the committed seeds and reproducers, then fuzzes about
# five minutes in all; `fuzz` gives every harness FUZZ_SECONDS.
FUZZ_DIR = $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 600
fuzz-build:
	cmake -S . -B $(FUZZ_DIR) -DINSTALLER_FUZZ=ON -DINSTALLER_CONFIG=$(INSTALLER_CONFIG) \
	  -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS)

test-fuzz: fuzz-build
	tests/fuzz/run.sh $(FUZZ_DIR) --in-all 300

fuzz: fuzz-build
	tests/fuzz/run.sh $(FUZZ_DIR) --each $(FUZZ_SECONDS)

# The installer built against servers on 127.0.0.1 (config/loopback.json):
# what the demo and the end-to-end tests run.
LOOPBACK_DIR = $(BUILD_DIR)/loopback
loopback: deps
	cd web && INSTALLER_CONFIG=$(CURDIR)/config/loopback.json INSTALLER_PAGE_OUT=$(CURDIR)/$(LOOPBACK_DIR)/page npm run --silent build
	cmake -S . -B $(LOOPBACK_DIR) -DINSTALLER_CONFIG=$(CURDIR)/config/loopback.json \
	  -DINSTALLER_PAGE_DIR=$(CURDIR)/$(LOOPBACK_DIR)/page -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(LOOPBACK_DIR) -j $(JOBS) --target installer
	@node scripts/release-feed.mjs tool >/dev/null

test-e2e: loopback
	tests/e2e/run.sh

screenshots: build loopback
	@command -v chromium >/dev/null || apt-get install -y chromium fonts-noto-cjk
	node scripts/screenshots.mjs
	scripts/screenshots-window.sh

bench: build
	bench/run.sh

# The install funnel from the analytics server's usage events: a Markdown
# table on standard output and an SVG picture (FUNNEL_SVG). PARSE_URL, APP_ID
# and MASTER_KEY (or REST_API_KEY) come from the environment; the first two
# default to the build settings. SINCE and UNTIL (YYYY-MM-DD) narrow it.
FUNNEL_SVG ?= funnel.svg
funnel:
	@node scripts/funnel.mjs --svg "$(FUNNEL_SVG)" $(if $(SINCE),--since "$(SINCE)") $(if $(UNTIL),--until "$(UNTIL)")

clean:
	rm -rf $(BUILD_DIR) web/dist
