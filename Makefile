# Norvik Control Panel — build, test and run.
BUILD   ?= build
PREFIX  ?= $(HOME)/Norvik
JOBS    ?= $(shell nproc)

.PHONY: deps build test run install clean fuzz fuzz-build fuzz-smoke

deps:
	bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build fuzz-smoke
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Every fuzz target runs briefly in `make test` and as long as asked in `make fuzz`
# (FUZZ_SECONDS each); findings land in build-fuzz/findings.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 10

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DNORVIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-smoke: fuzz-build
	bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

FUZZ_LONG ?= 600
fuzz:
	$(MAKE) fuzz-smoke FUZZ_SECONDS=$(FUZZ_LONG)

# The program keeps Norvik.ini and its backup folders beside the executable, so
# it runs from a program folder outside the build tree; an existing Norvik.ini
# is never replaced.
install: build
	install -d $(PREFIX)
	install -m 755 $(BUILD)/app/Norvik $(PREFIX)/Norvik
	[ -f $(PREFIX)/Norvik.ini ] || install -m 600 resources/Norvik.ini $(PREFIX)/Norvik.ini

run: install
	cd $(PREFIX) && ./Norvik

clean:
	rm -rf $(BUILD)
