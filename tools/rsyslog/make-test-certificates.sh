#!/bin/sh
# Makes a certificate authority and, signed by it, the certificates of a collector and of an
# edge, for trying the shipping pipelines or testing them; a fleet's own authority signs the
# certificates it deploys.
#   make-test-certificates.sh DIR [COLLECTOR-NAME...]
# DIR gets ca.pem (the authority's certificate, the ca-file of both sides), ca.key,
# collector.pem and collector.key, edge.pem and edge.key. The edges check the collector's
# certificate against the name or address they connect to: COLLECTOR-NAME is each host
# name or IP address the collector is reached by (default: localhost and 127.0.0.1).
# Keys are P-256, not encrypted (rsyslog reads them unattended), readable by the owner
# only; the certificates are valid for 30 days.
set -eu
if [ $# -lt 1 ]; then
    echo "usage: make-test-certificates.sh DIR [COLLECTOR-NAME...]" >&2
    exit 2
fi
dir=$1
shift
[ $# -gt 0 ] || set -- localhost 127.0.0.1
names=""
for name in "$@"; do
    case "$name" in
        *:*) entry="IP:$name" ;;         # an IPv6 address
        *[!0-9.]*) entry="DNS:$name" ;;  # a host name
        *) entry="IP:$name" ;;           # an IPv4 address
    esac
    names="${names:+$names,}$entry"
done

mkdir -p "$dir"
umask 077
key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -noenc"
# shellcheck disable=SC2086 # the key options
openssl req -x509 $key -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 30 \
    -subj "/CN=NdvnQvDevTools test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
# sign <name> <subject> <extensions>: a key and a certificate signed by the authority.
sign() {
    # shellcheck disable=SC2086 # the key options
    openssl req $key -keyout "$dir/$1.key" -out "$dir/$1.csr" -subj "$2" 2>/dev/null
    printf '%s\n' "$3" >"$dir/$1.ext"
    openssl x509 -req -in "$dir/$1.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 30 -extfile "$dir/$1.ext" -out "$dir/$1.pem" 2>/dev/null
    rm -f "$dir/$1.csr" "$dir/$1.ext"
}
sign collector "/CN=$1" "subjectAltName=$names
extendedKeyUsage=serverAuth
keyUsage=critical,digitalSignature"
sign edge "/CN=ndvnqv-edge" "extendedKeyUsage=clientAuth
keyUsage=critical,digitalSignature"
rm -f "$dir/ca.srl"
chmod 644 "$dir/ca.pem" "$dir/collector.pem" "$dir/edge.pem"
echo "made in $dir: ca.pem, collector.pem/.key for $names, edge.pem/.key"
