#!/usr/bin/env bash
# Makes a throw-away certificate authority and certificates for 127.0.0.1 in the given folder:
#   ca.pem                 the authority the launcher is told to trust
#   server.pem server.key  signed by it, for 127.0.0.1 and localhost
#   rogue.pem rogue.key    self-signed, trusted by nobody
set -euo pipefail
out=${1:?usage: make-certs.sh OUT_DIR}
mkdir -p "$out"
cd "$out"
[ -s server.pem ] && [ -s rogue.pem ] && exit 0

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
rm -f server.csr server.ext ca.srl
