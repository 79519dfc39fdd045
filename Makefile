# Developer entry points: `make demo` and `make check` set up everything
# they need on a fresh Debian machine (apt-get, as root or through sudo).
BUILD ?= build
JOBS ?= 2
PACKAGES = g++ cmake make pkg-config ca-certificates python3 \
           libcurl4-openssl-dev libutf8proc-dev libgtest-dev
SUDO = $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps build demo check clean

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

clean:
	rm -rf $(BUILD)
