// SPDX-License-Identifier: GPL-3.0-or-later
// What one iteration of each key derivation a file can ask for costs on
// this machine, measured with the library's own derivations, for keyprint's
// derivation budget: nanoseconds per iteration per output block of the
// hash (PBKDF2, the PKCS#12 derivation, PKCS#5 v1), and per salt byte per
// output block; for scrypt, per unit of N * r * p, per unit of r * p, and
// per salt byte per unit of r * p. Each figure is the median of several
// runs, in the process's CPU time, as the tests measure keyprint's.
//
//   derivation_costs

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int runs = 9;

double cpu_ns() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Nanoseconds of the median of `runs` derivations of `bytes` bytes.
double fastest_ns(const char* kdf_name, std::vector<OSSL_PARAM> params, size_t bytes) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, kdf_name, nullptr);
  if (kdf == nullptr) {
    return -1;
  }
  EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
  params.push_back(OSSL_PARAM_construct_end());
  unsigned char out[64];
  std::vector<double> spent;
  for (int i = 0; i < runs; ++i) {
    double start = cpu_ns();
    if (EVP_KDF_derive(context, out, bytes, params.data()) != 1) {
      break;
    }
    spent.push_back(cpu_ns() - start);
  }
  EVP_KDF_CTX_free(context);
  EVP_KDF_free(kdf);
  if (spent.size() < runs) {
    return -1;
  }
  std::sort(spent.begin(), spent.end());
  return spent[runs / 2];
}

char password[] = "password";
unsigned char salt[] = "saltsalt";
// A salt far longer than real ones, whose hashing outweighs the rest.
constexpr size_t long_salt_bytes = 1 << 16;
std::vector<unsigned char> long_salt(long_salt_bytes, 's');

std::vector<OSSL_PARAM> common(const char* digest, bool long_one = false) {
  return {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST,
                                           const_cast<char*>(digest), 0),
          OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, password, 8),
          long_one ? OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                       long_salt.data(), long_salt_bytes)
                   : OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, 8)};
}

std::vector<OSSL_PARAM> scrypt_params(uint64_t& n, unsigned int& r, unsigned int& p,
                                      bool long_one) {
  return {OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, password, 8),
          long_one ? OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                       long_salt.data(), long_salt_bytes)
                   : OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, 8),
          OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
          OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_SCRYPT_R, &r),
          OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_SCRYPT_P, &p)};
}

void row(const char* derivation, const char* digest, double ns) {
  if (ns < 0) {
    printf("%-10s %-12s %12s\n", derivation, digest, "unavailable");
  } else {
    printf("%-10s %-12s %12.1f\n", derivation, digest, ns);
  }
}

}  // namespace

int main() {
  OSSL_PROVIDER_load(nullptr, "default");
  OSSL_PROVIDER_load(nullptr, "legacy");
  const char* digests[] = {
      "SHA1",       "SHA224",    "SHA256",   "SHA384",    "SHA512",   "SHA512-224",
      "SHA512-256", "SHA3-224",  "SHA3-256", "SHA3-384",  "SHA3-512", "MD5",
      "SM3",        "RIPEMD160", "MD4",      "WHIRLPOOL", "MD2",      "MDC2"};
  // Enough iterations to take a good part of a second where they are dear.
  unsigned int iterations = 100000;
  printf("%-10s %-12s %12s\n", "derivation", "hash", "ns/iteration");
  for (const char* digest : digests) {
    EVP_MD* md = EVP_MD_fetch(nullptr, digest, nullptr);
    size_t block = md != nullptr ? static_cast<size_t>(EVP_MD_get_size(md)) : 16;
    EVP_MD_free(md);
    auto params = common(digest);
    params.push_back(OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations));
    row("PBKDF2", digest, fastest_ns("PBKDF2", params, block) / iterations);
    auto pkcs12 = params;
    int id = 1;  // the key
    pkcs12.push_back(OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS12_ID, &id));
    row("PKCS12KDF", digest, fastest_ns("PKCS12KDF", pkcs12, block) / iterations);
    row("PBKDF1", digest,
        fastest_ns("PBKDF1", params, std::min<size_t>(block, 16)) / iterations);
    // One iteration over the long salt: what the salt adds, per byte.
    unsigned int once = 1;
    auto salted = common(digest, true);
    salted.push_back(OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &once));
    row("PBKDF2/s", digest, fastest_ns("PBKDF2", salted, block) / long_salt_bytes);
    salted.push_back(OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS12_ID, &id));
    row("PKCS12/s", digest, fastest_ns("PKCS12KDF", salted, block) / long_salt_bytes);
  }
  uint64_t n = 16384;
  unsigned int r = 8, p = 1;
  row("scrypt", "N*r*p",
      fastest_ns("SCRYPT", scrypt_params(n, r, p, false), 32) /
          static_cast<double>(n * r * p));
  // The least N, and many r * p: what each unit of r * p costs beside N,
  // for the longest key (64 bytes); then what a salt byte adds to it.
  uint64_t least_n = 2;
  unsigned int one = 1, many = 4096, some = 64;
  double per_rp =
      fastest_ns("SCRYPT", scrypt_params(least_n, one, many, false), 64) / many;
  row("scrypt", "r*p", per_rp);
  row("scrypt", "r*p*salt",
      (fastest_ns("SCRYPT", scrypt_params(least_n, one, some, true), 64) / some -
       per_rp) /
          long_salt_bytes);
  return 0;
}
