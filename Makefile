# make run          install the build's dependencies, build the library and the sample client
#                   brel-run (no test), run it
# make test         install dependencies, build every test configuration, run them all
# make test-native  the native configurations only (no cross lane)
# make test-tsan    ThreadSanitizer build of the concurrency tests (ctest label "concurrency")
# make test-cross   the AArch64 cross build, tests run under qemu-aarch64-static
# make test-clang   the clang lanes: native build and tests, and the AArch64 clang build
# make fuzz         the fuzz build (clang, libFuzzer, ASan, UBSan), each target for FUZZ_SECONDS
# make test-fuzz    the fuzz build, each target 20 s from its seed corpus
# make bench        build and run the benchmarks
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_COMMON = -DBREL_WERROR=$(WERROR)
FUZZ_SECONDS ?= 60

.PHONY: deps deps-run build-run build run test test-native test-release test-asan test-tsan \
	test-cross test-clang test-clang-native test-clang-cross fuzz-build fuzz test-fuzz bench clean

deps:
	bash scripts/install-deps.sh

deps-run:
	bash scripts/install-deps.sh --run

# The release tree serves both make run (the library and brel-run only) and make test (all).
CONFIGURE_RELEASE = cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release $(CMAKE_COMMON)

build-run: deps-run
	$(CONFIGURE_RELEASE)
	cmake --build build/release -j $(JOBS) --target brel-run

build: deps
	$(CONFIGURE_RELEASE)
	cmake --build build/release -j $(JOBS)

run: build-run
	./build/release/bin/brel-run

test-release: build
	cd build/release && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREL_SANITIZE=ON $(CMAKE_COMMON)
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

test-native: test-release test-asan

# Only the tests that run threads are built and run here.
test-tsan: deps
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREL_TSAN=ON $(CMAKE_COMMON)
	cmake --build build/tsan -j $(JOBS) --target brel_concurrency_tests
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L concurrency

test-cross: deps
	cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_BUILD_TYPE=Release $(CMAKE_COMMON)
	cmake --build build/aarch64 -j $(JOBS)
	cd build/aarch64 && ctest --output-on-failure -j $(JOBS)

# Android's compiler: the whole suite built by clang natively, and the AArch64 build by clang.
test-clang-native: deps
	cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-14 \
	    -DCMAKE_CXX_COMPILER=clang++-14 $(CMAKE_COMMON)
	cmake --build build/clang -j $(JOBS)
	cd build/clang && ctest --output-on-failure -j $(JOBS)

test-clang-cross: deps
	cmake -S . -B build/aarch64-clang \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu-clang.cmake \
	    -DCMAKE_BUILD_TYPE=Release $(CMAKE_COMMON)
	cmake --build build/aarch64-clang -j $(JOBS)

test-clang: test-clang-native test-clang-cross

fuzz-build: deps
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
	    -DCMAKE_CXX_COMPILER=clang++-14 -DBREL_FUZZ=ON -DBREL_BUILD_TESTS=OFF $(CMAKE_COMMON)
	cmake --build build/fuzz -j $(JOBS)

fuzz: fuzz-build
	bash scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	bash scripts/run-fuzz.sh build/fuzz 20

# The ThreadSanitizer, cross, clang and fuzz lanes run after the native ones, one after the
# other, also under make -j.
test: test-native
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory test-cross
	$(MAKE) --no-print-directory test-clang
	$(MAKE) --no-print-directory test-fuzz

bench: 
	bash scripts/install-deps.sh --bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBREL_BUILD_BENCH=ON $(CMAKE_COMMON)
	cmake --build build/bench -j $(JOBS)
	@if [ -x scripts/run-bench.sh ]; then bash scripts/run-bench.sh build/bench; else echo "no benchmarks yet"; fi

clean:
	rm -rf build
