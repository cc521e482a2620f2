#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <unistd.h>

#include "algorithms.h"
#include "fuzz_settings.h"
#include "owners.h"
#include "settings.h"

namespace {

// As keyprint sets itself up: no terminal (nothing may prompt), the
// library's providers, an error sink. Printed output is thrown away.
struct fuzz_process {
  bio_ptr error_sink{BIO_new_fp(stderr, BIO_NOCLOSE)};

  fuzz_process() {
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
    read(stream.get());
    ERR_clear_error();
  }
}
