// SPDX-License-Identifier: GPL-3.0-or-later
// The RSA key reader on arbitrary bytes, as PEM and as DER.

#include "fuzz_settings.h"
#include "rsa_key.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int format : {format_pem, format_der}) {
    for_each_output_mode(data, size,
                         [format](BIO* stream) { print_rsa_key_file(stream, format); });
  }
  return 0;
}
