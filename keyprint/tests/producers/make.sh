#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the keys and bundles of this folder with the programs that write
# such files in the wild, each with its default or common settings, and
# each file's expected output with expected.py, which reads the files with
# python3-cryptography, not with keyprint. Run where those programs are:
#   apt-get install openssl gnutls-bin libnss3-tools default-jdk-headless \
#     openssh-client python3-cryptography
#   sh make.sh
# One key and certificate go into every file. The password of every bundle
# and key is the first line of "password".
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=s3cretpw
printf '%s\n' "$pass" > password

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/C=CH/O=Example/CN=gateway.example.org" -days 7300 2>/dev/null
key="-inkey $work/key.pem -in $work/cert.pem -name gateway -passout pass:$pass"

# openssl 3
openssl pkcs12 -export $key -out openssl-default.p12
openssl pkcs12 -export -legacy $key -out openssl-legacy.p12
openssl pkcs12 -export -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -iter 600000 $key \
  -out openssl-3des-600k.p12
openssl pkcs12 -export -legacy -keypbe PBE-SHA1-RC2-40 -certpbe PBE-SHA1-RC2-40 \
  -iter 600000 $key -out openssl-rc2-40-600k.p12
openssl pkcs12 -export -iter 1000000 -maciter $key -out openssl-1m.p12
openssl pkcs8 -topk8 -in "$work/key.pem" -passout pass:$pass -out openssl-pkcs8.pem
openssl pkcs8 -topk8 -in "$work/key.pem" -passout pass: -out openssl-pkcs8-empty.pem
openssl rsa -in "$work/key.pem" -traditional -aes256 -passout pass:$pass \
  -out openssl-traditional.pem 2>/dev/null
# The other ciphers of traditional keys, the same key. Without the legacy
# provider, -des writes the key in clear.
for cipher in des des3 aes128 aes192; do
  openssl rsa -provider legacy -provider default -in openssl-traditional.pem \
    -passin pass:$pass -traditional -$cipher -passout pass:$pass \
    -out "openssl-traditional-$cipher.pem" 2>/dev/null
done
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
  -pkeyopt rsa_keygen_primes:3 -out openssl-3-primes.pem
openssl req -x509 -key openssl-3-primes.pem -subj "/CN=three" -out "$work/three.pem" 2>/dev/null
openssl pkcs12 -export -inkey openssl-3-primes.pem -in "$work/three.pem" \
  -passout pass:$pass -out openssl-3-primes.p12
# A key of its own whose PKCS#8 form names RSA-PSS as its algorithm.
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -aes256 -pass pass:$pass \
  -out openssl-rsa-pss.pem 2>/dev/null

# GnuTLS
for cipher in default 3des-pkcs12 rc2-40 aes-128; do
  option=""
  [ "$cipher" = default ] || option="--pkcs-cipher $cipher"
  certtool --load-privkey "$work/key.pem" --load-certificate "$work/cert.pem" --to-p12 \
    --outder --p12-name gateway --password "$pass" $option --outfile "gnutls-$cipher.p12" \
    >/dev/null 2>&1
done
certtool --load-privkey "$work/key.pem" --to-p8 --password "$pass" \
  --outfile gnutls-pkcs8.pem >/dev/null 2>&1

# NSS
mkdir "$work/nss"
certutil -N -d "sql:$work/nss" --empty-password
pk12util -i openssl-default.p12 -d "sql:$work/nss" -W "$pass" >/dev/null
pk12util -o nss-default.p12 -n gateway -d "sql:$work/nss" -W "$pass" >/dev/null
des="PKCS #12 V2 PBE With SHA-1 And 3KEY Triple DES-CBC"
pk12util -o nss-3des.p12 -n gateway -d "sql:$work/nss" -W "$pass" -c "$des" -C "$des" \
  >/dev/null

# Java
for kind in default legacy; do
  option=""
  [ "$kind" = default ] || option="-J-Dkeystore.pkcs12.legacy"
  keytool $option -importkeystore -srckeystore openssl-default.p12 -srcstoretype PKCS12 \
    -srcstorepass "$pass" -destkeystore "java-$kind.p12" -deststoretype PKCS12 \
    -deststorepass "$pass" -noprompt >/dev/null 2>&1
done

# OpenSSH
for form in PEM PKCS8; do
  cp "$work/key.pem" "$work/ssh"
  chmod 600 "$work/ssh"
  ssh-keygen -p -q -N "$pass" -m "$form" -f "$work/ssh" >/dev/null
  cp "$work/ssh" "ssh-keygen-$(echo $form | tr A-Z a-z).pem"
done

# python-cryptography
/usr/bin/python3 - "$work" "$pass" <<'PY'
import sys
from cryptography import x509
from cryptography.hazmat.primitives.serialization import (
    BestAvailableEncryption, PrivateFormat, load_pem_private_key, pkcs12)
work, password = sys.argv[1], sys.argv[2].encode()
key = load_pem_private_key(open(work + "/key.pem", "rb").read(), None)
cert = x509.load_pem_x509_certificate(open(work + "/cert.pem", "rb").read())
def write(name, encryption):
    data = pkcs12.serialize_key_and_certificates(b"gateway", key, cert, None, encryption)
    open(name, "wb").write(data)
write("python-best.p12", BestAvailableEncryption(password))
write("python-3des.p12", PrivateFormat.PKCS12.encryption_builder()
      .key_cert_algorithm(pkcs12.PBES.PBESv1SHA1And3KeyTripleDESCBC).build(password))
PY

chmod 644 ./*.p12 ./*.pem
/usr/bin/python3 expected.py "$pass" ./*.p12 ./*.pem
