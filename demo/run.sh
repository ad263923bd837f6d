#!/usr/bin/env bash
# The demo behind the README's first command: builds Norvane, serves a small
# package site over HTTPS with nginx on 127.0.0.1, its index signed with a
# key made for the demo, and lists it with "-list" against a demo Mac whose
# bundle carries that key. Everything lives in one temporary folder, removed with
# the server stopped when the script ends, however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. demo/lib.sh
. demo/site.sh

demo=$(mktemp -d "${TMPDIR:-/tmp}/norvane-demo.XXXXXX")
trap 'stop_nginx; rm -rf "$demo"' EXIT

echo "Building Norvane..." >&2
if ! scripts/build.sh >"$demo/build.log" 2>&1; then
  cat "$demo/build.log" >&2
  exit 1
fi

make_certificates "$demo/certs"
make_demo_images "$demo/site"
make_demo_mac "$demo/mac" "$demo/mac/Users/demo"
start_nginx "$demo/nginx" "$demo/site" "$demo/certs/server.pem" "$demo/certs/server.key"
base="https://127.0.0.1:$NGINX_PORT"
write_demo_index "$demo/site" "$base"
public_key=$(build/norvane-sign keygen "$demo/site.key")
build/norvane-sign sign "$demo/site.key" "$demo/site/packages.json"
trusting_bundle build/Norvane.app "$demo/Norvane.app" "$demo/certs/ca.pem"
carry_index_key "$demo/Norvane.app" "$public_key"

NORVANE_ROOT="$demo/mac" HOME="$demo/mac/Users/demo" \
  "$demo/Norvane.app/Contents/MacOS/Norvane" -list "$base/packages.json"
