// SPDX-License-Identifier: GPL-3.0-or-later
// keyprint: prints an RSA private key block, or the ipsec.conf identity and
// public key lines of a certificate, from a key, certificate or bundle file.

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "certificate.h"
#include "command_line.h"
#include "hard_bounds.h"
#include "owners.h"
#include "pkcs12.h"
#include "report_error.h"
#include "rsa_key.h"
#include "secret_source.h"
#include "settings.h"
#include "std_descriptors.h"

namespace {

// The library's error texts, without its configuration file; algorithms load
// as they are needed.
void set_up_crypto_library() {
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                      nullptr);
}

int print_file(const command_line& line) {
  settings.current_file = line.file;
  bound_cpu_time();
  keep_secrets_out_of_core_dumps();
  if (check_secret_source() != 0) {
    return 1;
  }
  bio_ptr stream(BIO_new_file(line.file, "rb"));
  if (!stream) {
    perror(line.file);
    ERR_clear_error();
    return 1;
  }
  switch (line.input_type) {
    case type_rsa:
      return print_rsa_key_file(stream.get(), line.input_format);
    case type_pkcs12:
      return print_pkcs12_file(stream.get());
    default:
      return print_x509_file(stream.get(), line.input_format);
  }
}

// Exit 0 only when everything written to standard output got there.
int check_output(const char* program, int status) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "%s: writing standard output: %s\n", program, strerror(errno));
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bound_crypto_memory();
#ifdef KEYPRINT_ONLY_HARD_BOUNDS
  settings.only_hard_bounds = true;
#endif
  occupy_standard_descriptors();
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "keyprint";
  settings.interactive = isatty(0) && isatty(1);
  command_line line = parse_command_line(argc, argv);
  if (line.step == next_step::version) {
    printf("%s " KEYPRINT_VERSION "\n", program);
    return check_output(program, 0);
  }
  if (line.step == next_step::usage) {
    print_usage(program);
    return line.status;
  }
  if (settings.quiet) {
    dup2(1, 2);
  }
  set_up_crypto_library();
  bio_ptr error_sink(BIO_new_fp(stderr, BIO_NOCLOSE));
  settings.error_sink = error_sink.get();
  int status = line.status | print_file(line);
  if (crypto_memory_exhausted()) {
    report_memory_bound();
    status = 1;
  }
  settings.error_sink = nullptr;
  return check_output(program, status);
}
