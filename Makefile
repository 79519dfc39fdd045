# Developer entry points: `make demo` and `make check` set up everything
# they need on a fresh Debian machine (apt-get, as root or through sudo).
# `make demo` installs only what building needs; `make install` and `make test`
# install none.
BUILD ?= build
JOBS ?= 2
PREFIX ?= /usr/local
SUDO = $(if $(filter 0,$(shell id -u)),,sudo)

BUILD_PACKAGES = g++ cmake make pkg-config ca-certificates python3 \
                 libcurl4-openssl-dev libutf8proc-dev libyaml-dev
# Only checking needs these: the tests (Puppet reads the program's answers),
# the package's build and judge, the sanitizer, fuzzing and lint tools.
TEST_PACKAGES = libgtest-dev python3-yaml ruby jruby puppet puppetserver curl openssl \
                apache2 libapache2-mod-wsgi-py3
PACKAGE_PACKAGES = dpkg-dev file lintian groff-base
# Debian 12 proves the documents on Debian 13's Puppet too, in a chroot.
RELEASE := $(shell . /etc/os-release 2>/dev/null && echo $$VERSION_ID)
DEBIAN13_PACKAGES = $(if $(filter 12,$(RELEASE)),mmdebstrap)
TOOL_PACKAGES = clang-$(CLANG) libclang-rt-$(CLANG)-dev clang-tidy-$(CLANG) cppcheck
CHECK_PACKAGES = $(TEST_PACKAGES) $(PACKAGE_PACKAGES) $(TOOL_PACKAGES) $(DEBIAN13_PACKAGES)

# The newest clang from 16 up in this release's packages (Debian 12 and 13:
# 19), for fuzzing and lint, whatever an earlier run installed: apt's lists
# decide, refreshed first when they hold none; an installed one only where
# apt knows of none. Found once, when first needed.
CLANG_VERSIONS = 21 20 19 18 17 16
find_clang = newest() { for v in $(CLANG_VERSIONS); do \
    apt-cache show clang-$$v 2>/dev/null | grep -q '^Package:' && { echo $$v; return; }; done; }; \
  found=$$(newest); [ -n "$$found" ] || { $(SUDO) apt-get update -qq >/dev/null 2>&1; found=$$(newest); }; \
  [ -n "$$found" ] || for v in $(CLANG_VERSIONS); do command -v clang++-$$v >/dev/null && { found=$$v; break; }; done; \
  echo $$found
CLANG = $(eval CLANG := $(or $(shell $(find_clang)),$(error no clang 16 or later in this release's packages, nor installed (did apt-get update fail?))))$(CLANG)

# $(call missing,PACKAGES): a shell command printing those not installed.
missing = for p in $(1); do \
  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done
# $(call apt,PACKAGES): installs those missing.
define apt
@missing=$$($(call missing,$(1))); \
if [ -n "$$missing" ]; then \
  echo "installing:" $$missing; \
  $(SUDO) apt-get update -qq && \
  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
fi
endef

# The program alone builds from BUILD_PACKAGES: cmake leaves out the tests
# whose tools are missing and names those. The developer builds (and CI)
# make every warning an error; `make check` asks for every test, so that a
# missing tool fails the configure step rather than skip tests unseen.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
DEVELOP = -DVARNOK_WERROR=ON -DBUILD_TESTING=ON -DVARNOK_REQUIRE_ALL_TESTS=$(ALL_TESTS)
ALL_TESTS = OFF
check check-asan: ALL_TESTS = ON

.PHONY: all deps deps-build deps-check deps-package deps-tools deps-bench \
        build demo test check check-bench check-debian13 bench install package check-package clean

all: build

deps-build:
	$(call apt,$(BUILD_PACKAGES))
deps-check:
	$(call apt,$(BUILD_PACKAGES) $(CHECK_PACKAGES))
deps-package:
	$(call apt,$(BUILD_PACKAGES) $(PACKAGE_PACKAGES))
deps-tools:
	$(call apt,$(BUILD_PACKAGES) $(TOOL_PACKAGES))
deps-bench:
	$(call apt,$(BUILD_PACKAGES) curl)
deps: deps-check

build: deps-build
	$(CONFIGURE) $(DEVELOP)
	cmake --build $(BUILD) -j $(JOBS)

# The sample node as the default reading carries it, then a node with lists,
# class parameters and types as VARNOK_DATA=yaml carries it.
demo: build
	python3 demo/run.py $(BUILD)/varnokc web01
	VARNOK_DATA=yaml python3 demo/run.py $(BUILD)/varnokc db01

# The developers' quick loop, with what is installed: no apt-get, and the
# tests whose tools are missing left out. The chroot, the sanitizers,
# fuzzing, lint and the package are `make check`'s.
test:
	$(CONFIGURE) $(DEVELOP)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# deps-check comes first, so that `build` configures the tests.
check: deps-check build
	@tests/peer_versions.sh
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# On Debian 12, the peer tests again in a Debian 13 chroot: Puppet 8 and
# Puppet Server 8. On Debian 13 the tests above are those.
check: check-debian13
check-debian13: deps-check
	tests/debian13.sh $(JOBS)

# The benchmark once at toy sizes: it must build and run. No timing is
# judged here; `make bench` takes the figures.
check: check-bench
check-bench: deps-bench build
	cmake -S . -B $(BUILD) -DVARNOK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target varnokc docgen_tool measure
	python3 bench/run.py $(BUILD) --smoke

# Release at the shipped build's -O2, so the figures are those of the program
# operators run.
BENCH_BUILD ?= build-bench
bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DVARNOK_BENCH=ON -DBUILD_TESTING=OFF -DVARNOK_WERROR=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target varnokc docgen_tool measure
	python3 bench/run.py $(BENCH_BUILD)

# Install from source (PREFIX and DESTDIR honoured), with what is already
# on the machine: no apt-get here. Or build the Debian package; `check`
# makes sure the package passes lintian, unpacks and runs. Both are
# hardened as lintian asks of Debian packages (VARNOK_HARDEN, on by default).
install:
	[ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
package: deps-package build
	rm -f $(BUILD)/varnokc_*.deb
	cd $(BUILD) && cpack -G DEB
check: check-package
check-package: package
	tests/package_test.sh $(BUILD)

# Robustness: libFuzzer targets (clang), the whole test suite under ASan and
# UBSan, and static analysis. `make fuzz FUZZ_SECONDS=600` searches longer;
# `check` replays the seeds and runs each target briefly.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = parse roundtrip quote trim yaml bound bound_yaml
LINT_SOURCES = $(filter-out %_test.cpp,$(wildcard src/*.cpp))
# libstdc++ 12 shows std::expected only to compilers that claim C++20's
# conditionally trivial special members; clang 16 has them but does not say so.
CLANG_EXPECTED = $(if $(filter 16,$(CLANG)),-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
# clang-tidy 16's optional-access check has no bound on its solver and was
# seen to spin for over ten minutes on this tree; 17 and later bound it.
CLANG_TIDY_CHECKS = $(if $(filter 16,$(CLANG)),--checks=-bugprone-unchecked-optional-access)
.PHONY: fuzz fuzz-build check-fuzz check-asan check-lint
fuzz-build: deps-tools
	cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-$(CLANG) -DVARNOK_WERROR=ON
	cmake --build build-fuzz -j $(JOBS)
fuzz: fuzz-build
	mkdir -p build-fuzz/artifacts
	for t in $(FUZZ_TARGETS); do mkdir -p build-fuzz/work/$$t && \
	  build-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
	    $$([ -f fuzz/$$t.dict ] && echo -dict=fuzz/$$t.dict) \
	    build-fuzz/work/$$t fuzz/corpus/$$t || exit 1; done
check: check-fuzz check-asan check-lint
check-fuzz: fuzz-build
	ctest --test-dir build-fuzz --output-on-failure -j $(JOBS)
check-asan: deps-check
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_SANITIZE=ON $(DEVELOP)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
check-lint: deps-tools
	cmake -S . -B build-tidy -DBUILD_TESTING=OFF > /dev/null
	clang-tidy-$(CLANG) -p build-tidy --quiet $(CLANG_TIDY_CHECKS) --extra-arg=-std=c++2b \
	  $(addprefix --extra-arg=,$(CLANG_EXPECTED)) $(LINT_SOURCES)
	# cppcheck 2.10 takes std::move(r.error()) for a move of a local; 2.17
	# notes each file where it limits its branch analysis, the level both
	# releases run.
	cppcheck --quiet --std=c++20 --language=c++ --enable=warning,performance,portability \
	  --error-exitcode=1 --inline-suppr --suppress=missingIncludeSystem \
	  --suppress=returnStdMoveLocal --suppress=normalCheckLevelMaxBranches -I src $(LINT_SOURCES)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) build-fuzz build-asan build-tidy
