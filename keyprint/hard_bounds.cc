// SPDX-License-Identifier: GPL-3.0-or-later
#include "hard_bounds.h"

#include <openssl/crypto.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "run_limits.h"
#include "secret_prompt.h"
#include "settings.h"

namespace {

// Each block carries its size in front, so that freeing it can give the
// bytes back; the front keeps the block aligned for any type.
constexpr size_t front = alignof(std::max_align_t);
size_t held = 0;
bool exhausted = false;
int cpu_signal = 0;

// What a block of `bytes` takes of the heap: with its front, in the C
// library's 16-byte units, and that library's own header; so millions of
// tiny items count as much as they take.
size_t charge(size_t bytes) {
  return ((front + bytes + 15) & ~size_t{15}) + 16;
}

bool take(size_t bytes) {
  if (bytes > max_crypto_memory || charge(bytes) > max_crypto_memory - held) {
    exhausted = true;
    return false;
  }
  held += charge(bytes);
  return true;
}

void give_back(size_t bytes) {
  held -= charge(bytes);
}

char* block_of(void* user) {
  return static_cast<char*>(user) - front;
}

size_t size_of(void* user) {
  size_t bytes = 0;
  memcpy(&bytes, block_of(user), sizeof bytes);
  return bytes;
}

void* user_of(void* block, size_t bytes) {
  memcpy(block, &bytes, sizeof bytes);
  return static_cast<char*>(block) + front;
}

void* bounded_malloc(size_t bytes, const char*, int) {
  if (!take(bytes)) {
    return nullptr;
  }
  void* block = malloc(front + bytes);
  if (block == nullptr) {
    give_back(bytes);
    return nullptr;
  }
  return user_of(block, bytes);
}

void bounded_free(void* user, const char*, int) {
  if (user != nullptr) {
    give_back(size_of(user));
    free(block_of(user));
  }
}

void* bounded_realloc(void* user, size_t bytes, const char* file, int line) {
  if (user == nullptr) {
    return bounded_malloc(bytes, file, line);
  }
  if (bytes == 0) {
    bounded_free(user, file, line);
    return nullptr;
  }
  // The new size is taken before the old is given back: both are held
  // while the block moves.
  const size_t old = size_of(user);
  if (!take(bytes)) {
    return nullptr;
  }
  void* block = realloc(block_of(user), front + bytes);
  if (block == nullptr) {
    give_back(bytes);
    return nullptr;
  }
  give_back(old);
  return user_of(block, bytes);
}

static_assert(max_cpu_seconds == 3, "the message below names the bound");
constexpr char cpu_limit_message[] = "Error more than 3 seconds of CPU time\n";

void write_text(const char* text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

// Only what is safe in a signal handler: the terminal, write and _exit.
// What the printers wrote and stdio still holds is not written. The same
// signal sent by a process has its default effect, with echo back on.
void on_cpu_limit(int signal_number, siginfo_t* info, void*) {
  restore_echo();
  if (info->si_code <= 0) {
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  if (settings.current_file != nullptr) {
    write_text(settings.current_file);
    write_text(": ");
  }
  write_text(cpu_limit_message);
  _exit(1);
}

}  // namespace

void bound_crypto_memory() {
  CRYPTO_set_mem_functions(bounded_malloc, bounded_realloc, bounded_free);
}

bool crypto_memory_exhausted() {
  return exhausted;
}

// Under valgrind or the address sanitizer, which take many times as long
// for each instruction or allocation, the bound would end real runs.
void bound_cpu_time() {
#ifdef __SANITIZE_ADDRESS__
  return;
#endif
  if (RUNNING_ON_VALGRIND) {
    return;
  }
  struct sigaction action {};
  action.sa_sigaction = on_cpu_limit;
  action.sa_flags = SA_SIGINFO;
  sigfillset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  cpu_signal = SIGPROF;
  itimerval limit{};
  limit.it_value.tv_sec = max_cpu_seconds;
  setitimer(ITIMER_PROF, &limit, nullptr);
}

int cpu_bound_signal() {
  return cpu_signal;
}
