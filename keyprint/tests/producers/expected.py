#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes NAME.expected beside each key or bundle named: what keyprint must
# print for it, computed with python3-cryptography and the openssl command,
# never with keyprint. For a bundle, its key block (-k) and then its
# certificate lines (-c); for a key file, its key block. A key of more than
# two primes gets the error line instead, a leading "@" standing for the
# file's path.
# A file whose name ends in "-empty.pem" has the empty pass phrase.
#   expected.py PASSWORD FILE...
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives.serialization import (Encoding, load_pem_private_key,
                                                          pkcs12)

LABELS = ["Modulus:        ", "PublicExponent: ", "PrivateExponent:", "Prime1:         ",
          "Prime2:         ", "Exponent1:      ", "Exponent2:      ", "Coefficient:    "]


def whole_bytes(n):
    digits = "%X" % n
    return "0" + digits if len(digits) % 2 else digits


def key_block(key):
    private = key.private_numbers()
    numbers = [private.public_numbers.n, private.public_numbers.e, private.d, private.p,
               private.q, private.dmp1, private.dmq1, private.iqmp]
    lines = ["\t%s 0x%s\n" % (label, whole_bytes(n)) for label, n in zip(LABELS, numbers)]
    return ": RSA {\n" + "".join(lines) + "  }\n"


def cert_lines(cert):
    public = cert.public_key().public_numbers()
    subject = cert.subject.public_bytes().hex().upper()
    exponent_bytes = (public.e.bit_length() + 7) // 8
    return "\tid=@~%s\n\trsasigkey=0x%02X%s%s\n" % (
        subject, exponent_bytes, whole_bytes(public.e), whole_bytes(public.n))


def primes(path, password, bundle):
    if bundle:
        pem = subprocess.run(["openssl", "pkcs12", "-legacy", "-in", path, "-nocerts", "-nodes",
                              "-passin", "pass:" + password],
                             check=True, capture_output=True).stdout
        text = subprocess.run(["openssl", "pkey", "-text", "-noout"], input=pem,
                              check=True, capture_output=True).stdout
    else:
        text = subprocess.run(["openssl", "pkey", "-provider", "legacy", "-provider", "default",
                               "-in", path, "-passin", "pass:" + password, "-text", "-noout"],
                              check=True, capture_output=True).stdout
    return 2 + text.count(b"\nprime3:") + text.count(b"\nprime4:") + text.count(b"\nprime5:")


def expected(path, password):
    bundle = path.endswith(".p12")
    if primes(path, password, bundle) > 2:
        return "@: Error RSA key with more than two primes\n"
    data = open(path, "rb").read()
    if bundle:
        key, cert, _ = pkcs12.load_key_and_certificates(data, password.encode())
        return key_block(key) + cert_lines(cert)
    return key_block(load_pem_private_key(data, password.encode()))


def main():
    for path in sys.argv[2:]:
        password = "" if path.endswith("-empty.pem") else sys.argv[1]
        with open(path + ".expected", "w") as out:
            out.write(expected(path, password))


main()
