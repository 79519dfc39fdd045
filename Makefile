# Developer entry points: `make demo` and `make check` set up everything
# they need on a fresh Debian machine (apt-get, as root or through sudo).
BUILD ?= build
JOBS ?= 2
PACKAGES = g++ cmake make pkg-config ca-certificates python3 \
           libcurl4-openssl-dev libutf8proc-dev libgtest-dev \
           libbenchmark-dev libyaml-dev curl
SUDO = $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps build demo check check-bench bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	python3 demo/run.py $(BUILD)/varnokc web01

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The benchmarks once, at their smallest sizes: they must build and run.
# No timing is judged here; `make bench` takes the figures.
check: check-bench
check-bench: build
	cmake -S . -B $(BUILD) -DVARNOK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target throughput docgen_tool measure
	$(BUILD)/bench/throughput --smoke
	python3 bench/run.py $(BUILD) --smoke

BENCH_BUILD ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVARNOK_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	python3 bench/run.py $(BENCH_BUILD)

# Install from source (PREFIX and DESTDIR honoured) or build the Debian
# package; `check` makes sure the package passes lintian, unpacks and runs.
PREFIX ?= /usr/local
PACKAGES += dpkg-dev file lintian groff-base
.PHONY: install package check-package
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
package: build
	cd $(BUILD) && cpack -G DEB
check: check-package
check-package: package
	tests/package_test.sh $(BUILD)

clean:
	rm -rf $(BUILD)
