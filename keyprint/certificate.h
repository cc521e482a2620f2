// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bio.h>
#include <openssl/x509.h>

// Checks a certificate and, with certificate output, writes its identity
// and public key lines. Returns 0, or 1 on a failure that counts.
int print_certificate(X509* cert);

// Reads one certificate (format_pem or format_der) and prints it.
int print_x509_file(BIO* stream, int format);
