# The two commands a user needs: `make run` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
# How long each fuzz target runs on new inputs: in `make fuzz`, and in `make test`.
FUZZ_SECONDS      ?= 60
FUZZ_TEST_SECONDS ?= 3
RUN_DIR    ?= run
JOBS       ?= $(shell nproc)
CTEST_ARGS ?= --output-on-failure -j $(JOBS)

.PHONY: all deps build build-sanitize build-fuzz run studio test fuzz bench bench-page screenshots lint package clean

all: build

deps:
	@scripts/deps.sh

# Installed under /usr, where the Debian package puts it (the manual pages
# name the paths): `make package`, or cmake --install with --prefix.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(SAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBRO_SANITIZE=ON -DTAMBRO_BENCH=OFF

build-sanitize: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The fuzz targets need clang's libFuzzer.
$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTAMBRO_FUZZ=ON -DTAMBRO_TESTS=OFF -DTAMBRO_BENCH=OFF

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

# Runs tambro in a working folder of its own, seeded once from the example,
# so that saving never changes the tracked example file.
run: build
	@mkdir -p $(RUN_DIR)
	@[ -f $(RUN_DIR)/DIGESTER.DEF ] || cp examples/DIGESTER.DEF $(RUN_DIR)/DIGESTER.DEF
	cd $(RUN_DIR) && ../$(BUILD)/bin/tambro

# The web studio on the same working folder's case; Ctrl-C ends it.
studio: build
	@mkdir -p $(RUN_DIR)
	@[ -f $(RUN_DIR)/DIGESTER.DEF ] || cp examples/DIGESTER.DEF $(RUN_DIR)/DIGESTER.DEF
	cd $(RUN_DIR) && ../$(BUILD)/bin/tambro-studio DIGESTER.DEF

# The whole suite: the lint checks, the tests built plainly and again with
# the address and undefined behaviour sanitizers (the plain run includes the
# format check, the golden outputs and the reference scripts); then each fuzz
# target over its corpus and a few seconds of new inputs.
test: build build-sanitize build-fuzz
	$(MAKE) --no-print-directory lint
	cd $(BUILD) && ctest $(CTEST_ARGS)
	cd $(SAN_BUILD) && ctest $(CTEST_ARGS)
	tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS)

fuzz: build-fuzz
	tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The checks of .clang-tidy over the sources of the programs, each file again
# only when it, a header of the programs, .clang-tidy or the compile commands
# changed since it last passed.
LINT_DIRS    = platform format casedata psychro simulation run_screens studies report editors shell splash tambro tambro-report studio
LINT_FILES   = $(wildcard $(addsuffix /*.cpp,$(LINT_DIRS)))
LINT_HEADERS = $(wildcard $(addsuffix /*.h,$(LINT_DIRS)))
LINT_STAMPS  = $(patsubst %.cpp,$(BUILD)/lint/%.passed,$(LINT_FILES))
lint: build
	@$(MAKE) --no-print-directory -s -j $(JOBS) $(LINT_STAMPS)
	@echo "lint: clean"

$(BUILD)/lint/%.passed: %.cpp $(LINT_HEADERS) .clang-tidy $(BUILD)/compile_commands.json
	@mkdir -p $(dir $@)
	@clang-tidy -p $(BUILD) --quiet --extra-arg=-Wno-unknown-warning-option $< > $@.log 2>&1 || \
	  { grep -E 'warning:|error:' $@.log; exit 1; }
	@touch $@

# The Debian package of the Release build, written here: tambro_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB -B $(CURDIR)/$(BUILD)/package
	mv $(BUILD)/package/tambro_*.deb .
	@ls tambro_*.deb

bench: build
	$(BUILD)/bin/tambro_bench

# What the page's scripts are told: the programs, the example case and the
# page's npm packages, of the Release build.
PAGE_ENV = TAMBRO_STUDIO=$(abspath $(BUILD))/bin/tambro-studio \
	TAMBRO_REPORT=$(abspath $(BUILD))/bin/tambro-report \
	TAMBRO_EXAMPLE_DEF=$(CURDIR)/examples/DIGESTER.DEF \
	TAMBRO_NODE_MODULES=$(abspath $(BUILD))/web/node_modules

# The page in headless Chromium: a keystroke to its results, opening it, and
# a 10^6-run Monte Carlo beside tambro-report's.
bench-page: build
	$(PAGE_ENV) node bench/page_bench.mjs

# The screenshots of the page in docs/, drawn anew.
screenshots: build
	$(PAGE_ENV) node tests/studio/browser/screenshots.mjs $(CURDIR)/docs

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
