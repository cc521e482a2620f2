# SPDX-License-Identifier: GPL-3.0-or-later
# Front door: `make demo`, `make check`. The real build is CMake's. Only
# deps, demo and the test targets install packages; build, install and deb
# need the build dependencies alone.
BUILD ?= build
CHECK_BUILD ?= build-check
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
RELEASE_BUILD ?= build-release
I386_BUILD ?= build-i386
JOBS ?= $(shell nproc)
# Warnings are errors in make check, in build directories of its own; a
# plain build leaves the setting as it is, which in a fresh build directory
# is off.
check check-i386: WERROR = ON
# BUILD_TESTING=OFF builds the programs alone, without GoogleTest.
CONFIGURE = cmake $(if $(WERROR),-DKEYTOOLS_WERROR=$(WERROR)) \
  $(if $(BUILD_TESTING),-DBUILD_TESTING=$(BUILD_TESTING))

.PHONY: all deps deps-i386 build demo check check-build check-i386 test sanitize release-test \
  fuzz fuzz-smoke memcheck install deb dist deb-repro bench derivation-costs clean ctest-in-make

all: build

deps:
	@./scripts/install-deps

build:
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Only the programs and the sample maker; the build's output goes to a log,
# shown when the build fails.
DEMO_LOG = $(BUILD)/demo-build.log
demo: deps
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo && \
	  cmake --build $(BUILD) -j $(JOBS) --target keyprint kvstow make_fixtures; } \
	  > $(DEMO_LOG) 2>&1 || { cat $(DEMO_LOG); exit 1; }
	@./scripts/demo $(BUILD)

# The whole suite in a warnings-as-errors build of its own.
check-build: deps
	$(CONFIGURE) -S . -B $(CHECK_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	@$(MAKE) --no-print-directory -j2 ctest-in-make CTEST_BUILD=$(CHECK_BUILD)

# ctest as a packaging helper runs it, inside make -j2 with the job server's
# flags and descriptors (the + hands them on); the tests must leave the
# checkout as they found it.
TREE_STATE = git status --porcelain --ignored 2>/dev/null
ctest-in-make:
	@$(TREE_STATE) > $(CTEST_BUILD)/tree-before
	+@cd $(CTEST_BUILD) && ctest --output-on-failure -j $(JOBS); status=$$?; cd $(CURDIR) && \
	  $(TREE_STATE) | diff -u $(CTEST_BUILD)/tree-before - || \
	  { echo "the tests changed the checkout (git status above)"; exit 1; }; exit $$status

# The whole suite again in a 32-bit x86 build: the machine's compiler with
# -m32 and Debian's i386 libraries (make deps-i386 installs them).
check-i386: deps-i386
	$(CONFIGURE) -S . -B $(I386_BUILD) --toolchain cmake/i386-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(I386_BUILD) -j $(JOBS)
	$(if $(I386_EMULATED),@echo "$(I386_EMULATED_NOTE)")
	cd $(I386_BUILD) && $(if $(I386_EMULATED),KEYTOOLS_TEST_TIME_LIMIT=240) \
	  ctest --output-on-failure -j $(JOBS) $(if $(I386_EMULATED),-E '$(I386_NOT_EMULATED)')

# Where the kernel runs no i386 program itself, an emulator does, several
# times slower: programs get the time limit of a run under valgrind, and the
# tests of what the emulator cannot do are left out.
I386_EMULATED = $(wildcard /proc/sys/fs/binfmt_misc/qemu-i386)
I386_NOT_EMULATED = Prompt.InterruptLeavesEchoOn|Prompt.KeyReadFromAStalledPipe|SharedMachine|fakeroot|ProducerFiles|HostileInput.RealCostsOpen|Kvstow.FailedLoadKeepsTheOldTable
I386_EMULATED_NOTE = i386 programs run through an emulator here, which cannot deliver every \
  signal to a program, run one given as a close-on-exec descriptor nor load fakeroot's 64-bit library, \
  takes several times the CPU that keyprint's 3 s bound leaves real bundles, and aborts by itself \
  under a memory limit: left out $(I386_NOT_EMULATED)

deps-i386:
	@./scripts/install-deps --i386

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run.
sanitize: deps
	$(CONFIGURE) -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEYTOOLS_SANITIZE=ON \
	  >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The whole suite again in a Release build, the optimised and hardened one
# that users and packagers make.
release-test: deps
	$(CONFIGURE) -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DKEYTOOLS_SLOW_TESTS=OFF \
	  >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	cd $(RELEASE_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS (default 300) over its corpus.
FUZZ_SECONDS ?= 300
fuzz: deps
	./scripts/fuzz $(FUZZ_SECONDS) $(FUZZ_BUILD)

# A few seconds each, over the seeds and every input that once crashed.
fuzz-smoke: deps
	WERROR=$(WERROR) ./scripts/fuzz 5 $(FUZZ_BUILD)

# The end-to-end tests with both programs under valgrind: any memory error
# or definite or indirect leak fails the run.
VALGRIND = valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --error-exitcode=99
memcheck: build
	cd $(BUILD) && KEYTOOLS_TEST_WRAPPER="$(VALGRIND)" ctest --output-on-failure -j $(JOBS) \
	  --timeout 300

check: check-build sanitize release-test fuzz-smoke

# cmake --install under PREFIX; DESTDIR, when given, is put in front.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian package, into build/, its timestamps those of the last commit:
# as a source tarball records it, or as git tells.
RECORDED_DATE = $(shell grep -x '[0-9]*' packaging/source-date-epoch)
SOURCE_DATE_EPOCH ?= $(or $(RECORDED_DATE),$(shell git log -1 --format=%ct 2>/dev/null))
deb: build
	cd $(BUILD) && $(if $(SOURCE_DATE_EPOCH),SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH)) cpack -G DEB
	@ls $(BUILD)/*.deb

# The source tarball of the release tag (of the last commit while the tag
# is missing), into build/.
dist:
	@mkdir -p $(BUILD)
	./scripts/dist $(BUILD)

# Builds the package twice, from a fresh clone of what make dist archives
# and from its tarball, at two different times, and compares the two byte
# for byte.
deb-repro: deps
	./scripts/deb-repro

# Benchmarks against the bare library and the tools users would use instead;
# BENCH_ARGS may give line counts and --runs N. Times nothing in make check.
BENCH_ARGS ?=
bench: build
	@./scripts/install-deps python3 python3-gdbm gdbmtool openssl time
	/usr/bin/python3 bench/run.py --build $(BUILD) $(BENCH_ARGS)

# What one iteration of each key derivation costs here, for keyprint's budget.
derivation-costs: build
	$(BUILD)/bench/derivation_costs

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(RELEASE_BUILD) $(I386_BUILD) \
	  fuzz-findings
