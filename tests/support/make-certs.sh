#!/usr/bin/env bash
# Makes a throw-away certificate authority and certificates for 127.0.0.1 in the given folder:
#   ca.pem                          the authority the launcher is told to trust
#   server.pem server.key           signed by it, for 127.0.0.1 and localhost
#   rogue.pem rogue.key             self-signed, trusted by nobody
#   wrong-host.pem wrong-host.key   signed by it, for another host name only
#   expired.pem expired.key         signed by it, for 127.0.0.1, valid only on 2020-01-01
set -euo pipefail
out=${1:?usage: make-certs.sh OUT_DIR}
mkdir -p "$out"
cd "$out"
[ -s server.pem ] && [ -s rogue.pem ] && [ -s wrong-host.pem ] && [ -s expired.pem ] && exit 0

subject_names="subjectAltName=IP:127.0.0.1,DNS:localhost"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 -keyout ca.key -out ca.pem \
  -subj "/CN=VelmorOT Local Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$subject_names" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -sha256 \
  -extfile server.ext -out server.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 -keyout rogue.key -out rogue.pem \
  -subj "/CN=127.0.0.1" -addext "$subject_names" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -keyout wrong-host.key -out wrong-host.csr \
  -subj "/CN=wrong-host.example" 2>/dev/null
printf 'subjectAltName=DNS:wrong-host.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > wrong-host.ext
openssl x509 -req -in wrong-host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -sha256 \
  -extfile wrong-host.ext -out wrong-host.pem 2>/dev/null

# `openssl x509 -req` only counts days from now; `openssl ca` takes both dates.
openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/CN=127.0.0.1" 2>/dev/null
mkdir -p expired-ca
: > expired-ca/index.txt
printf '[ca]\ndefault_ca=past\n[past]\ndatabase=expired-ca/index.txt\nnew_certs_dir=expired-ca\nserial=expired-ca/serial\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n' > expired-ca/ca.cnf
echo 01 > expired-ca/serial
openssl ca -batch -config expired-ca/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr \
  -out expired.pem -startdate 20200101000000Z -enddate 20200102000000Z -extfile server.ext -notext 2>/dev/null
rm -rf server.csr server.ext ca.srl wrong-host.csr wrong-host.ext expired.csr expired-ca
