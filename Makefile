# make run   - install what is missing, build, start the meter on simulated hardware
# make test  - install what is missing, build the sanitized test build, run every test
# make build - build the release executable only
# make bench - build the executable and the benchmark programs (build/bench), run every
#              benchmark of bench/ and print one table of ratios (ARGS=--long for longer runs)
JOBS    ?= $(shell nproc)
# The tests mostly wait (on simulated devices, on their meters' answers): twice as many at once as
# cores, twelve at the least. On two cores eight at once kept the processors under 60 % busy and
# took 27 minutes; twelve, 72 % and 18.
TEST_JOBS ?= $(shell n=$$(( $$(nproc) * 2 )); [ $$n -lt 12 ] && n=12; echo $$n)
ARGS    ?=
RELEASE := build/release
TESTB   := build/test
TSANB   := build/tsan
CMAKE_GEN := -G Ninja
# The compiler cache hashes paths relative to the tree, so a fresh clone elsewhere hits it.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_MAXSIZE ?= 40G
# The test executables' sources include the precompiled GoogleTest header: cacheable with these.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps build run test tsan bench clean

all: build

deps:
	@tools/deps.sh

$(RELEASE)/build.ninja: | deps
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESS_TESTS=OFF

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	@tools/rpcbind.sh
	$(RELEASE)/src/main/tessaline --data-dir build/data --bench-port 5030 $(ARGS)

$(TESTB)/build.ninja: | deps
	cmake -S . -B $(TESTB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTESS_SANITIZE=address,undefined

$(TSANB)/build.ninja: | deps
	cmake -S . -B $(TSANB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTESS_SANITIZE=thread

# The address/undefined build runs every test; the thread build builds those whose threads meet
# (their names start with tsan:); one CTest run over both trees keeps every core busy;
# the release tree (no tests) is configured too, so a fault in what `make run` builds fails here.
test: deps $(TESTB)/build.ninja $(TSANB)/build.ninja $(RELEASE)/build.ninja
	@tools/rpcbind.sh
	cmake --build $(TESTB) -j $(JOBS)
	cmake --build $(TSANB) -j $(JOBS) --target tess_threads_tests
	@printf 'subdirs("$(notdir $(TESTB))" "$(notdir $(TSANB))")\n' > build/CTestTestfile.cmake
	cd build && ctest -j $(TEST_JOBS) --resource-spec-file test/ctest_resources.json --no-tests=error --output-on-failure

# Its own tree: the release options, with the tests' libraries that two benchmark programs need.
bench: deps
	@[ -f build/bench/build.ninja ] || cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESS_TESTS=ON
	cmake --build build/bench -j $(JOBS) --target $$(/usr/bin/python3 bench/run_all.py --targets)
	/usr/bin/python3 bench/run_all.py --build build/bench $(ARGS)

clean:
	rm -rf build
