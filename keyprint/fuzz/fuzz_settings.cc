// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <sanitizer/allocator_interface.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "algorithms.h"
#include "fuzz_settings.h"
#include "owners.h"
#include "settings.h"

namespace {

// keyprint's promise for any one file: about two seconds, and little
// memory (its tests hold a run to 64 MiB of resident memory). Each input is
// read in several modes, so the promise is held to each read, where the time
// and the memory are spent, not to the whole input. Most of the time is the
// crypto library's own, which is not instrumented; the margin of half the
// time is for the sanitizers' checks in keyprint's code and allocations.
constexpr double read_cpu_seconds_limit = 3.0;
constexpr long read_heap_limit = 64L << 20;  // live heap bytes a read adds

// The heap's live bytes, counted by the sanitizer's allocation hooks, and
// the most of them since the last reset.
std::atomic<long> live_bytes{0};
std::atomic<long> peak_bytes{0};

void count_allocation(const volatile void*, size_t size) {
  long live = live_bytes += static_cast<long>(size);
  long peak = peak_bytes.load();
  while (live > peak && !peak_bytes.compare_exchange_weak(peak, live)) {
  }
}

void count_free(const volatile void* block) {
  live_bytes -=
      static_cast<long>(__sanitizer_get_allocated_size(const_cast<void*>(block)));
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `read` and aborts, so that the fuzzer keeps the input, when it took
// more time or memory than keyprint may.
void within_limits(const std::function<void(BIO*)>& read, BIO* stream) {
  const long heap_before = live_bytes.load();
  peak_bytes = heap_before;
  const double start = thread_cpu_seconds();
  read(stream);
  const double seconds = thread_cpu_seconds() - start;
  const long heap_added = peak_bytes.load() - heap_before;
  if (seconds > read_cpu_seconds_limit || heap_added > read_heap_limit) {
    fprintf(stderr,
            "keyprint's limits passed: %.2f s of CPU (at most %.1f), %ld heap bytes "
            "(at most %ld)\n",
            seconds, read_cpu_seconds_limit, heap_added, read_heap_limit);
    abort();
  }
}

// As keyprint sets itself up: no terminal (nothing may prompt), the
// library's providers, an error sink. Printed output is thrown away.
struct fuzz_process {
  bio_ptr error_sink{BIO_new_fp(stderr, BIO_NOCLOSE)};

  fuzz_process() {
    __sanitizer_install_malloc_and_free_hooks(count_allocation, count_free);
    load_legacy_algorithms();
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    close(null_fd);
    settings.interactive = false;
    settings.current_file = "fuzz-input";
    settings.error_sink = error_sink.get();
  }
};

struct output_mode {
  int mode;
  const char* side;
  bool raw;
};

constexpr output_mode modes[] = {
    {output_certificate, "", false},
    {output_key, "", false},
    {output_certificate | output_key, "left", false},
    {output_certificate, "right", true},
};

}  // namespace

void for_each_output_mode(const uint8_t* data, size_t size,
                          const std::function<void(BIO*)>& read) {
  static fuzz_process process;
  for (const output_mode& m : modes) {
    settings.output_mode = m.mode;
    settings.side_prefix = m.side;
    settings.raw_output = m.raw;
    bio_ptr stream(BIO_new_mem_buf(data, static_cast<int>(size)));
    within_limits(read, stream.get());
    ERR_clear_error();
  }
}
