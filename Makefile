# Norvik Control Panel — build, test and run.
BUILD   ?= build
PREFIX  ?= $(HOME)/Norvik
JOBS    ?= $(shell nproc)

.PHONY: deps run-deps build run-build test run demo install desktop-entry clean fuzz fuzz-build fuzz-smoke fuzz-coverage

# `make run` installs only what the program and its demo receiver need;
# `make test` adds the test peers, yardsticks and fuzzing tools.
run-deps:
	bash tools/install-deps.sh run

deps:
	bash tools/install-deps.sh test

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DNORVIK_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

run-build: run-deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS) --target Norvik norvik-receiver-login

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

# The share of lines of ftp/ and telnet/ that the seeds, the kept corpus and
# the grown corpora reach, measured in a build of its own.
FUZZ_COVERAGE_BUILD ?= build-fuzz-coverage
fuzz-coverage: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_COVERAGE_BUILD) -G Ninja -DNORVIK_FUZZ=ON -DNORVIK_FUZZ_COVERAGE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_COVERAGE_BUILD) -j $(JOBS)
	bash tools/fuzz-coverage.sh $(FUZZ_COVERAGE_BUILD) $(FUZZ_BUILD)

# The program keeps Norvik.ini and its backup folders beside the executable, so
# it runs from a program folder outside the build tree; an existing Norvik.ini
# is never replaced. The demo receiver's tree is made there on its first start.
DESKTOP_DATA ?= $(HOME)/.local/share

install: run-build desktop-entry
	install -d $(PREFIX)
	install -m 755 $(BUILD)/app/Norvik $(PREFIX)/Norvik
	install -m 755 $(BUILD)/demo/shell/norvik-receiver-login demo/norvik-demo-receiver demo/norvik-ssh-receiver \
	  demo/norvik-control-panel $(PREFIX)/
	rm -rf $(PREFIX)/demo-sample $(PREFIX)/guide
	cp -r demo/sample $(PREFIX)/demo-sample
	cp -r docs/guide $(PREFIX)/guide
	[ -f $(PREFIX)/Norvik.ini ] || install -m 600 resources/Norvik.ini $(PREFIX)/Norvik.ini

desktop-entry:
	install -d $(DESKTOP_DATA)/applications $(DESKTOP_DATA)/icons/hicolor/64x64/apps
	install -m 644 resources/icon.png $(DESKTOP_DATA)/icons/hicolor/64x64/apps/norvik-control-panel.png
	sed 's|@FOLDER@|$(abspath $(PREFIX))|g' demo/norvik-control-panel.desktop.in \
	  > $(DESKTOP_DATA)/applications/norvik-control-panel.desktop

# Starts the demo receiver first while Norvik.ini points at it (127.0.0.1).
run: install
	$(PREFIX)/norvik-control-panel

# The demo receiver alone, in the foreground, for any FTP, Telnet or SSH client
# (NORVIK_DEMO_SSH_ONLY=1 leaves FTP and Telnet off, here and in `make run`).
demo: install
	$(PREFIX)/norvik-demo-receiver

clean:
	rm -rf $(BUILD)
