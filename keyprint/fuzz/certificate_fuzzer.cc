// SPDX-License-Identifier: GPL-3.0-or-later
// The certificate reader on arbitrary bytes, as PEM and as DER.

#include "certificate.h"
#include "fuzz_settings.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int format : {format_pem, format_der}) {
    for_each_output_mode(data, size,
                         [format](BIO* stream) { print_x509_file(stream, format); });
  }
  return 0;
}
