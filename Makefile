# Norvik Control Panel — build, test and run.
BUILD   ?= build
PREFIX  ?= $(HOME)/Norvik
JOBS    ?= $(shell nproc)

.PHONY: deps build test run install clean

deps:
	bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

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
