# The two everyday commands: `make run` and `make test`. Both install what is missing first.
PROGRAM ?= thin
ARGS ?=
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps build run test test-release test-asan bench bench-python fuzz clean

# Builds folder $(1) (extra cmake --build arguments in $(2)) with its output in a log,
# shown only when the build fails, so that a run starts with the program's own output.
quiet_build = echo "building $(1) (log: $(1)/build.log)"; \
  cmake --build $(1) -j$(JOBS) $(2) > $(1)/build.log 2>&1 || { tail -60 $(1)/build.log; exit 1; }

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(call quiet_build,$(RELEASE))

run: build
	@scripts/run-program $(RELEASE)/bin $(PROGRAM) $(ARGS)

test-release: build
	ctest --test-dir $(RELEASE) --output-on-failure -j$(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DTHINLAB_SANITIZE=ON -DTHINLAB_BENCH=OFF >/dev/null
	@$(call quiet_build,$(ASAN))
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS)

test: test-release test-asan
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30

bench: deps
	@scripts/install-deps --bench
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS)
	@for b in $(RELEASE)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# The Python module's thin beside scikit-image's skeletonize and thin, in one process.
bench-python: deps
	@scripts/install-deps --bench
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS) --target bench_python

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTHINLAB_FUZZ=ON -DTHINLAB_BENCH=OFF >/dev/null
	@$(call quiet_build,$(FUZZ_BUILD),--target fuzzers)
	@scripts/run-fuzzers $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# Installs the thinlab command, libraries, headers, CMake package and thinlab.pc under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install $(RELEASE) --prefix $(PREFIX)

# Draws the bundled sample images again (samples/TEST.TIF, samples/test1.tif).
.PHONY: samples
samples: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) --target make_samples -j$(JOBS)
	$(RELEASE)/bin/make_samples samples

clean:
	rm -rf build
