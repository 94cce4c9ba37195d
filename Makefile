# Front door: `make demo` and `make test` do all the set-up on a fresh machine.
BUILD      ?= build
BUILD_SAN  ?= build-san
JOBS       ?= $(shell nproc)
OUT        ?= out

# libpq-dev: the PostgreSQL backend; postgresql: the server test_pg runs for
# itself (as the current user, or as "nobody" when the tests run as root);
# gettext: msgfmt and xgettext, for the message catalogue.
DEB_PACKAGES := build-essential cmake pkg-config libsqlite3-dev libicu-dev \
  libcairo2-dev libharfbuzz-dev libfreetype-dev zlib1g-dev nlohmann-json3-dev \
  libgtest-dev fonts-dejavu-core qpdf poppler-utils libpq-dev postgresql \
  libpng-dev libjpeg-dev icc-profiles-free dpkg-dev file strace \
  libcpp-httplib-dev libzip-dev chromium gettext

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps deps-bench deps-fuzz build test test-fast test-san demo bench fuzz clean install package \
  serve-browser-deps serve-screenshot

BENCH_PACKAGES := python3-reportlab time
FUZZ_PACKAGES  := clang-14 libclang-rt-14-dev
BUILD_FUZZ     ?= build-fuzz
FUZZ_SECONDS   ?= 60
# Report definitions are fuzzed up to 1 MB, deep nesting included.
FUZZ_DEFINITION_MAX_LEN ?= 1048576

define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

deps-fuzz:
	$(call install_missing,$(FUZZ_PACKAGES))

deps:
	$(call install_missing,$(DEB_PACKAGES))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program, its library, plug-in, report definitions, fonts and SQL texts
# under PREFIX (bin/, lib/, lib/nrw/plugins/, share/nrw/); the tree can be
# moved as a whole afterwards.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package $(BUILD)/nrw-report_<version>_<arch>.deb (CPack; its
# dependencies from dpkg-shlibdeps). make test builds it too.
package: build
	cmake --build $(BUILD) --target package

# The driver of the parameter screen's browser tests (puppeteer-core, at the
# versions of tests/serve/package-lock.json), installed with npm ci into the
# build folder; the sanitizer build's tests use the same.
BROWSER_MODULES := $(abspath $(BUILD))/serve-browser
export NRW_BROWSER_MODULES := $(BROWSER_MODULES)/node_modules
$(BROWSER_MODULES)/node_modules/.installed: tests/serve/package.json tests/serve/package-lock.json
	@command -v npm >/dev/null || { echo "npm (Node.js) is needed for the browser tests"; exit 1; }
	mkdir -p $(BROWSER_MODULES)
	cp tests/serve/package.json tests/serve/package-lock.json $(BROWSER_MODULES)/
	cd $(BROWSER_MODULES) && npm ci --no-audit --no-fund
	touch $@
serve-browser-deps: $(BROWSER_MODULES)/node_modules/.installed

# The suites, then the same suites under AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own.
test: build serve-browser-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-san

test-fast: build serve-browser-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The screenshot of the parameter screen in docs/, taken by its browser test.
serve-screenshot: build serve-browser-deps
	cd $(BUILD) && NRW_SCREENSHOT=$(abspath docs/serve.png) ctest --output-on-failure -R '^serve_browser$$'

$(BUILD_SAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DNRW_SANITIZE=ON

test-san: deps serve-browser-deps $(BUILD_SAN)/CMakeCache.txt
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

demo: build
	@mkdir -p $(OUT)
	rm -rf $(OUT)/demo.db $(OUT)/png
	$(BUILD)/bin/nrw-report demo-db $(OUT)/demo.db
	$(BUILD)/bin/nrw-report print --db $(OUT)/demo.db --out $(OUT)/recibos-ferias.pdf \
	  --png $(OUT)/png --trace $(OUT)/recibos-ferias.jsonl
	@echo
	@echo "Receipts:           $(OUT)/recibos-ferias.pdf"
	@echo "First page as PNG:  $(OUT)/png/page-0001.png"
	@echo "Trace of the bands: $(OUT)/recibos-ferias.jsonl"

bench: build deps-bench
	cmake --build $(BUILD) -j $(JOBS) --target nrw-bench-floor nrw-bench-draw nrw-bench-pg-server
	bench/run.sh $(BUILD)

# Byte identity of this tree's program against REF: the demo databases, PDFs,
# traces, pages dumps and split files of both compared (bench/identity.sh).
# REF is checked out in a temporary folder and built in IDENTITY_REF_BUILD.
REF                ?= HEAD
IDENTITY_REF_BUILD ?= build-identity-ref
.PHONY: identity
identity: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target nrw-report
	bench/identity.sh --rev '$(REF)' --ref-build $(IDENTITY_REF_BUILD) --jobs $(JOBS) $(BUILD)

fuzz: deps deps-fuzz
	CXX=clang++-14 CC=clang-14 cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DNRW_FUZZ=ON -DNRW_BUILD_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz-targets
	@for t in interval mask extenso variant definition; do \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$t $(BUILD_FUZZ)/artifacts; \
	  echo "== fuzz $$t ($(FUZZ_SECONDS) s)"; \
	  max_len=; [ $$t = definition ] && max_len=-max_len=$(FUZZ_DEFINITION_MAX_LEN); \
	  $(BUILD_FUZZ)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $$max_len \
	    -artifact_prefix=$(BUILD_FUZZ)/artifacts/$$t- $(BUILD_FUZZ)/corpus/$$t fuzz/corpus/$$t \
	    2>$(BUILD_FUZZ)/fuzz-$$t.log || { tail -30 $(BUILD_FUZZ)/fuzz-$$t.log; exit 1; }; \
	  tail -1 $(BUILD_FUZZ)/fuzz-$$t.log; \
	done

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(OUT)
