# The two quick-start commands are `make run` and `make test`; each one
# installs what is missing, configures and builds first. Where a target
# configures, builds and tests in one, a workflow preset of
# CMakePresets.json does it (cmake --workflow --preset <name>).
.PHONY: all deps build run test integration-deps test-integration browser-deps test-browser asan test-asan fuzz fuzz-ci lint-deps lint format-check tidy coverage-deps coverage bench-deps bench mutate install package-deps package test-package format clean soak

FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

all: build

deps:
	@bash scripts/install-deps.sh

build/build.ninja: | deps
	cmake --preset default

build: deps build/build.ninja
	cmake --build --preset default

run: build
	./build/bin/vrxmtrk -i -d -a -p

test: deps
	cmake --workflow --preset default

# vrxmemstat with the real monitoring components: promtool, node_exporter's
# textfile collector, a Prometheus server and an Alertmanager (with amtool),
# installed for this target only.
integration-deps:
	@VRX_EXTRA_DEPS="prometheus prometheus-node-exporter prometheus-alertmanager" bash scripts/install-deps.sh

test-integration: integration-deps build
	ctest --preset integration

# vrxmemstat's HTML report in Debian's Chromium, headless and offline,
# installed for this target only. VRX_WRITE_SCREENSHOT=1 also renews
# docs/html-report.png.
browser-deps:
	@VRX_EXTRA_DEPS="chromium fonts-dejavu-core" bash scripts/install-deps.sh

test-browser: browser-deps build
	ctest --preset browser

# The exporter under load for a minute: 16 scrapers, instance.json replaced,
# engine faults switched; prints the figures and fails on a missed target.
soak: build
	python3 scripts/soak.py --build build

build-asan/build.ninja: | deps
	cmake --preset asan

asan: deps build-asan/build.ninja
	cmake --build --preset asan

test-asan: deps
	cmake --workflow --preset asan

build-fuzz/build.ninja: | deps
	cmake --preset fuzz

fuzz: deps build-fuzz/build.ninja
	cmake --build --preset fuzz

# Runs every fuzz harness for FUZZ_SECONDS each; fails on any finding.
fuzz-ci: fuzz
	bash scripts/run-fuzzers.sh $(FUZZ_SECONDS)

# clang-format and clang-tidy serve the lint gate only.
lint-deps:
	@VRX_EXTRA_DEPS="clang-format clang-tidy" bash scripts/install-deps.sh

# The style and static-analysis gate: every tracked C++ file as clang-format
# lays it out, and no clang-tidy warning in the program or vrxmemstat (their .clang-tidy).
lint: format-check tidy

format-check: lint-deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# The compile database of a clang configuration (configured, not built: the
# program has no generated sources). One clang-tidy process per file, as
# clang-tidy 14 carries analyzer state from one file to the next and then
# reports va_list misuse that is not there.
build-lint/build.ninja: | deps
	cmake --preset lint

tidy: lint-deps build-lint/build.ninja
	git ls-files 'sqo/*.cpp' 'memstat/*.cpp' | xargs -n 1 -P 2 clang-tidy -p build-lint --quiet --warnings-as-errors='*'

# gcovr is needed for the coverage report only, so only this target asks for it.
coverage-deps:
	@VRX_EXTRA_DEPS=gcovr bash scripts/install-deps.sh

# Line and branch coverage of the program's own code (sqo/) over the whole
# suite, the end-to-end runs of the instrumented executable included; fails
# below 98% of lines or 95% of branches. Counts of earlier runs are cleared
# (ctest does it before the suite, tests/CMakeLists.txt).
COVERAGE_FLAGS = --root . --filter 'sqo/' --exclude-unreachable-branches --exclude-throw-branches

coverage: coverage-deps
	cmake --workflow --preset coverage
	gcovr $(COVERAGE_FLAGS) build-coverage
	gcovr $(COVERAGE_FLAGS) --branches --print-summary \
	      --fail-under-line 98 --fail-under-branch 95 build-coverage

# Google Benchmark, GNU time and strace serve the measurements only.
bench-deps:
	@VRX_EXTRA_DEPS="libbenchmark-dev time strace" bash scripts/install-deps.sh

build-bench/build.ninja: | bench-deps
	cmake --preset bench

# Benchmarks of the program's own work and of the engine's read and
# encoding, then whole runs of every mode on generated instances of 1,000 to
# 100,000 applications (BENCH_LARGE=1 adds 1,000,000) with the floor of
# their work; prints one table and the targets, each holding or missing
# (docs/performance.md).
bench: bench-deps build-bench/build.ninja
	cmake --build --preset bench
	bash scripts/bench.sh build-bench

# The mutation score of the suite over the fixed mutants of
# scripts/mutants.txt, one at a time, in a copy of the committed tree
# (build-mutate/); MUTATE_ARGS passes --list, --only, --ref and the like.
mutate: deps
	python3 scripts/mutate.py $(MUTATE_ARGS)

install: build
	cmake --install build --prefix $(PREFIX)

# dpkg-dev (dpkg-shlibdeps, dpkg-buildflags), file and lintian serve the
# package only; locales provides the German locale that its test runs in;
# adduser and acl are the package's own dependencies, which dpkg -i does not
# fetch; systemd (systemd-analyze), strace and curl check its services.
package-deps:
	@VRX_EXTRA_DEPS="dpkg-dev file lintian locales bash-completion adduser acl systemd strace curl" bash scripts/install-deps.sh

# Debian's build flags, hardening included, as a package built by
# dpkg-buildpackage gets them.
build-package/build.ninja: | package-deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" cmake --preset package

# The Debian package in build-package/, checked by lintian (which fails on an
# error; the warnings it may print are listed in docs/packaging.md).
package: package-deps build-package/build.ninja
	cmake --build --preset package
	cd build-package && cpack -G DEB
	lintian --fail-on error --info build-package/vrxmtrk_*.deb

# Installs the package on this machine, runs the commands from /usr/bin,
# and purges it again; as root, with no vrxmtrk package installed before.
# The test is registered in build/, which is configured for it (not built).
test-package: package
	locale -a | grep -qx de_DE.utf8 || localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
	cmake --preset default
	ctest --preset package

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz build-lint build-coverage build-bench build-package
