# Front door: `make demo` and `make test` do all the set-up on a fresh machine.
BUILD      ?= build
BUILD_SAN  ?= build-san
JOBS       ?= $(shell nproc)
OUT        ?= out

DEB_PACKAGES := build-essential cmake pkg-config libsqlite3-dev libicu-dev \
  libcairo2-dev libharfbuzz-dev libfreetype-dev zlib1g-dev nlohmann-json3-dev \
  libgtest-dev fonts-dejavu-core qpdf poppler-utils

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build test test-fast demo bench fuzz clean

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@mkdir -p $(OUT)
	rm -f $(OUT)/demo.db
	$(BUILD)/bin/nrw-report demo-db $(OUT)/demo.db
	$(BUILD)/bin/nrw-report print --db $(OUT)/demo.db --trace $(OUT)/recibos-ferias.jsonl
	@echo "Trace: $(OUT)/recibos-ferias.jsonl"

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(OUT)
