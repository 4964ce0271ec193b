# Two entry points for a fresh Debian 12 machine:
#   make run   builds and starts Felvaro in single-user mode on its SQLite file
#   make test  builds and runs the whole test suite
BUILD ?= build
JOBS  ?= $(shell nproc)
TYPE  ?= Debug

.PHONY: deps configure build run test bench fuzz-rtf fuzz-mail clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	FELVARO_SYSTEM_CONFIG_DIR=$(abspath $(BUILD))/run/system $(BUILD)/bin/felvaro NOCS

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

bench:
	@$(MAKE) --no-print-directory build BUILD=build-release TYPE=Release
	@for b in build-release/bin/bench_*; do echo "== $$b"; "$$b" || exit 1; done

# Ten minutes of libFuzzer on the RTF codec (clang); findings become corpus files.
fuzz-rtf: deps
	@cmake -S platform/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz
	build-fuzz/fuzz_rtf -max_total_time=600 -artifact_prefix=build-fuzz/ build-fuzz/corpus \
	  platform/tests/data/rtf platform/tests/data/rtf-corpus

# Ten minutes of libFuzzer on the IMAP and POP3 parsers and the MIME import (clang).
fuzz-mail: deps
	@cmake -S mail/fuzz -B build-fuzz-mail -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz-mail
	build-fuzz-mail/fuzz_mail -max_total_time=600 -artifact_prefix=build-fuzz-mail/ build-fuzz-mail/corpus mail/tests/data

clean:
	rm -rf $(BUILD) build-release build-fuzz build-fuzz-mail
