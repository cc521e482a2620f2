// SPDX-License-Identifier: GPL-3.0-or-later
#include "pkcs12.h"

#include <openssl/objects.h>

#include <cstring>
#include <string_view>

#include "algorithms.h"
#include "bounded_read.h"
#include "certificate.h"
#include "der_items.h"
#include "derivation_budget.h"
#include "owners.h"
#include "report_error.h"
#include "rsa_block.h"
#include "rsa_key.h"
#include "sealed_content.h"
#include "secret_source.h"
#include "settings.h"

namespace {

// Only an RSA key within bounds is built from the key information, and
// only for key output: building it is most of the cost of a bag, and a key
// within bounds builds.
int print_key(const PKCS8_PRIV_KEY_INFO* info, const char* not_rsa_message,
              derivation_budget& budget) {
  // Every key is counted against the bundle's decode budget before any work is done on it.
  if (!budget.spend_decodes()) {
    return 1;
  }
  refusal why = refusal::unreadable;
  // Without key output the key is only checked, never built; a key that passes prints nothing and
  // gives 0.
  if ((settings.output_mode & output_key) == 0) {
    // A null info is refused as unreadable without a call.
    why = info != nullptr ? check_pkcs8_key(info) : refusal::unreadable;
    return why == refusal::none
               ? 0
               : report_refusal(why, not_rsa_message, "grabbing private key");
  }
  // why is passed by reference, so a failed build can be reported with its cause.
  pkey_ptr key = rsa_key_from_pkcs8(info, why);
  if (!key) {
    return report_refusal(why, not_rsa_message, "grabbing private key");
  }
  return print_rsa_private_key(key.get());
}

int print_shrouded_key_bag(const PKCS12_SAFEBAG* bag, const std::string_view& password,
                           derivation_budget& budget) {
  // When the bag holds no X509_SIG, algorithm and sealed stay null.
  const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* sealed = nullptr;
  if (shrouded != nullptr) {
    X509_SIG_get0(shrouded, &algorithm, &sealed);
  }
  refusal why = refusal::unreadable;
  // The decrypted bytes are decoded as key information, and this owner frees them on every return.
  p8_info_ptr info(static_cast<PKCS8_PRIV_KEY_INFO*>(
      decrypt_and_decode(budget, algorithm, sealed, known_password(password),
                         ASN1_ITEM_rptr(PKCS8_PRIV_KEY_INFO), why)));
  if (!info) {
    return report_refusal(why, "decrypting private key", "decrypting private key");
  }
  // A shrouded key's refusal uses a different not-RSA message from a plain key bag's.
  return print_key(info.get(), "getting RSA private key", budget);
}

int print_key_bag(const PKCS12_SAFEBAG* bag, derivation_budget& budget) {
  return print_key(PKCS12_SAFEBAG_get0_p8inf(bag), "getting RSA key", budget);
}

int print_cert_bag(const PKCS12_SAFEBAG* bag, derivation_budget& budget) {
  // Any other certificate type stops the whole walk with 1 rather than being passed over.
  if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) {
    report_error(false, "not an X.509 certificate");
    return 1;
  }
  // Only a certificate that a local key identifier ties to a key is printed.
  if (PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID) == nullptr) {
    return 0;
  }
  if (!budget.spend_decodes()) {
    return 1;
  }
  // get1 returns a certificate the caller owns, so it is held by x509_ptr.
  x509_ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
  if (!cert) {
    report_error(true, "grabbing certificate");
    return 1;
  }
  return print_certificate(cert.get());
}

// Bags of one content info: in clear, or encrypted with the password.
// Other kinds of content are passed over (an empty list). Returns 0, or
// writes the error line and returns 1.
int unpack_bags(PKCS7* info, const std::string_view& password, derivation_budget& budget,
                safe_bags_ptr& bags) {
  refusal why = refusal::unreadable;
  // Content of another type returns 0 with bags still null; the number of elements in a null stack
  // is -1, so the caller's loop over its bags runs no times.
  switch (OBJ_obj2nid(info->type)) {
    case NID_pkcs7_data:
      bags.reset(PKCS12_unpack_p7data(info));
      break;
    case NID_pkcs7_encrypted: {
      const PKCS7_ENC_CONTENT* sealed =
          info->d.encrypted != nullptr ? info->d.encrypted->enc_data : nullptr;
      // Encrypted content without data leaves bags null, which ends in the unpacking error with
      // why still unreadable.
      if (sealed != nullptr) {
        bags.reset(static_cast<STACK_OF(PKCS12_SAFEBAG)*>(decrypt_and_decode(
            budget, sealed->algorithm, sealed->enc_data, known_password(password),
            ASN1_ITEM_rptr(PKCS12_SAFEBAGS), why)));
      }
      break;
    }
    default:
      return 0;
  }
  return bags ? 0 : report_refusal(why, "unpacking PKCS12 file", "unpacking PKCS12 file");
}

// The empty text first, then the given or typed password, once. Sets
// `password` and returns 0, or writes the error line and returns 1.
int establish_password(PKCS12* bundle, derivation_budget& budget, secret& other,
                       const char*& password) {
  // The MAC checks are counted once, before either attempt below.
  if (!budget.spend_mac_checks(bundle)) {
    return 1;
  }
  // The empty text is tried first, so a bundle without a password never asks for one.
  if (PKCS12_verify_mac(bundle, "", 0) == 1) {
    password = "";
    return 0;
  }
  secret_found found = find_secret(other, secret_fallback::terminal_prompt);
  if (found == secret_found::failed) {
    return 1;
  }
  if (found == secret_found::read) {
    const char* text = other.text();
    // A password that was read but fails the MAC ends in the same wrong-password line as having
    // none.
    if (PKCS12_verify_mac(bundle, text, static_cast<int>(strlen(text))) == 1) {
      // password points into other, which walk_bundle keeps alive until the contents are printed.
      password = text;
      return 0;
    }
  }
  report_error(true, "verifying MAC: wrong password?");
  return 1;
}

int walk_bundle(BIO* stream) {
  derivation_budget budget;
  // The read is bounded by max_bundle_bytes, and the copy's items are checked before d2i parses
  // it.
  bio_ptr copy = read_bounded(stream, max_bundle_bytes);
  if (!copy || !within_item_limit(copy.get(), budget)) {
    return 1;
  }
  pkcs12_ptr bundle(d2i_PKCS12_bio(copy.get(), nullptr));
  if (!bundle) {
    report_error(true, "reading PKCS12 file");
    return 1;
  }
  secret other;
  const char* password = nullptr;
  if (establish_password(bundle.get(), budget, other, password) != 0) {
    return 1;
  }
  return print_pkcs12_contents(bundle.get(), password, budget);
}

}  // namespace

int print_pkcs12_contents(const PKCS12* bundle, const char* password,
                          derivation_budget& budget) {
  // password must not be null; an empty text gives an empty view.
  const std::string_view text(password);
  content_infos_ptr infos(PKCS12_unpack_authsafes(bundle));
  if (!infos) {
    report_error(true, "unpacking PKCS12 file");
    return 1;
  }
  // The first content info or bag that fails ends the walk with 1, and what was printed before it
  // stays written.
  for (int i = 0; i < sk_PKCS7_num(infos.get()); ++i) {
    safe_bags_ptr bags;
    if (unpack_bags(sk_PKCS7_value(infos.get(), i), text, budget, bags) != 0) {
      return 1;
    }
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
      if (print_safe_bag(sk_PKCS12_SAFEBAG_value(bags.get(), j), text, budget) != 0) {
        return 1;
      }
    }
  }
  return 0;
}

int print_safe_bag(const PKCS12_SAFEBAG* bag, std::string_view password,
                   derivation_budget& budget) {
  // Bags of any other type are passed over with 0.
  switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_pkcs8ShroudedKeyBag:
      return print_shrouded_key_bag(bag, password, budget);
    case NID_keyBag:
      return print_key_bag(bag, budget);
    case NID_certBag:
      return print_cert_bag(bag, budget);
    default:
      return 0;
  }
}

int print_pkcs12_file(BIO* stream) {
  // Loaded before anything is read, so that no decryption in the bundle finds them missing.
  load_legacy_algorithms();
  return walk_bundle(stream);
}
