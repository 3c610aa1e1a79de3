#!/usr/bin/env bash
# Creates the development backend's TLS certificate, signed by a local mkcert
# CA that is placed in the system trust store. Safe to run any number of times.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cert_dir="$repo_root/dev-backend/certs"
cert_file="$cert_dir/localhost.pem"
key_file="$cert_dir/localhost-key.pem"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if ! command -v mkcert >/dev/null 2>&1 || ! command -v certutil >/dev/null 2>&1; then
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y mkcert libnss3-tools
fi

# Creates the CA on first use; afterwards it only re-checks the trust stores.
mkcert -install

ca_file="$(mkcert -CAROOT)/rootCA.pem"

# A certificate left from an earlier CA (say, a machine set up anew) or close to
# expiry would fail verification, so it is replaced like a missing one.
cert_usable() {
    [ -s "$cert_file" ] && [ -s "$key_file" ] || return 1
    command -v openssl >/dev/null 2>&1 || return 0
    openssl verify -CAfile "$ca_file" "$cert_file" >/dev/null 2>&1 &&
        openssl x509 -checkend 86400 -noout -in "$cert_file" >/dev/null 2>&1
}

if ! cert_usable; then
    mkdir -p "$cert_dir"
    mkcert -cert-file "$cert_file" -key-file "$key_file" localhost 127.0.0.1 ::1
    chmod 600 "$key_file"
fi

echo "CA:          $ca_file"
echo "certificate: $cert_file"
