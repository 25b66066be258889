#!/usr/bin/env bash
# Re-creates the stand-in test CA and the server certificate it signs. The results are checked in;
# run this only to replace them (for example when they are about to expire).
set -euo pipefail
cd "$(dirname "$0")"
days=7300
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -subj "/O=Vudizuv stand-in/CN=Vudizuv stand-in test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/O=Vudizuv stand-in/CN=localhost" \
  -keyout server.key -out server.csr
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:vudizuv.test,DNS:*.vudizuv.test,DNS:derivud.test,DNS:*.derivud.test
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days "$days" \
  -extfile server.ext -out server.pem
rm -f server.csr server.ext ca.srl
chmod 600 ca.key server.key
