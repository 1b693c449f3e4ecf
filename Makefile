# The two commands a user needs: `make run` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
RUN_DIR    ?= run
JOBS       ?= $(shell nproc)
CTEST_ARGS ?= --output-on-failure -j $(JOBS)

.PHONY: all deps build build-sanitize run test bench clean

all: build

deps:
	@scripts/deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(SAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBRO_SANITIZE=ON -DTAMBRO_BENCH=OFF

build-sanitize: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)

# Runs tambro in a working folder of its own, seeded once from the example,
# so that saving never changes the tracked example file.
run: build
	@mkdir -p $(RUN_DIR)
	@[ -f $(RUN_DIR)/DIGESTER.DEF ] || cp examples/DIGESTER.DEF $(RUN_DIR)/DIGESTER.DEF
	cd $(RUN_DIR) && ../$(BUILD)/bin/tambro

# The whole suite, built plainly and again with the address and undefined
# behaviour sanitizers.
test: build build-sanitize
	cd $(BUILD) && ctest $(CTEST_ARGS)
	cd $(SAN_BUILD) && ctest $(CTEST_ARGS)

bench: build
	$(BUILD)/bin/tambro_bench

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
