#!/usr/bin/env bash
# The demo behind the README's first command: builds Norvane, serves a small
# package site over HTTPS with nginx on 127.0.0.1, its index signed with a
# key made for the demo, and makes a demo Mac; the demo's bundle carries that
# key. With a display (DISPLAY set) it opens the window on them, where packages
# can be ticked and installed. Without one it prints "-list", installs two
# packages with norvane-install, prints "-list" again, and writes a
# screenshot of the window, made under Xvfb, to a file whose path it prints.
# Everything else lives in one temporary folder, removed with the servers
# stopped when the script ends, however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. demo/lib.sh
. demo/site.sh

demo=$(mktemp -d "${TMPDIR:-/tmp}/norvane-demo.XXXXXX")
XVFB_PID=
PROGRAM_PID=
stop_window() {
  if [ -n "$PROGRAM_PID" ]; then kill "$PROGRAM_PID" 2>/dev/null || true; wait "$PROGRAM_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  PROGRAM_PID= XVFB_PID=
}
trap 'stop_window; stop_nginx; rm -rf "$demo"' EXIT

echo "Building Norvane..." >&2
if ! scripts/build.sh >"$demo/build.log" 2>&1; then
  cat "$demo/build.log" >&2
  exit 1
fi

make_certificates "$demo/certs"
make_demo_images "$demo/site"
make_demo_icons "$demo/site"
make_demo_mac "$demo/mac" "$demo/mac/Users/demo"
start_nginx "$demo/nginx" "$demo/site" "$demo/certs/server.pem" "$demo/certs/server.key"
base="https://127.0.0.1:$NGINX_PORT"
write_demo_index "$demo/site" "$base"
public_key=$(build/norvane-sign keygen "$demo/site.key")
build/norvane-sign sign "$demo/site.key" "$demo/site/packages.json"
trusting_bundle build/Norvane.app "$demo/Norvane.app" "$demo/certs/ca.pem"
carry_index_key "$demo/Norvane.app" "$public_key"

export NORVANE_ROOT="$demo/mac" HOME="$demo/mac/Users/demo"
write_plist "$HOME/Library/Preferences/org.example.norvane.plist" IndexURL "$base/packages.json"
program="$demo/Norvane.app/Contents/MacOS"

if [ -n "${DISPLAY:-}" ]; then
  echo "The window is open on $base; quit it to end the demo." >&2
  "$program/Norvane"
  exit 0
fi

"$program/Norvane" -list "$base/packages.json"
echo
echo "Installing Painter and Clipper with norvane-install..."
"$program/norvane-install" painter clipper
echo
"$program/Norvane" -list "$base/packages.json"

# The window on a display of its own: Xvfb on the first free display number.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1000x760x24 -nolisten tcp >"$demo/xvfb.log" 2>&1 &
XVFB_PID=$!
read -r -t 30 display <&"$displayfd" || { cat "$demo/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
"$program/Norvane" >"$demo/window.log" 2>&1 &
PROGRAM_PID=$!
screenshot="${TMPDIR:-/tmp}/norvane-demo-window.png"
grab="build/tests/ui/grab_screen"
# The list is on screen once the picture stops changing (the spinner has stopped).
previous= same=0
for attempt in $(seq 600); do
  sleep 0.2
  id=$(xdotool search --onlyvisible --name '^Norvane$' 2>/dev/null | head -n1) || true
  [ -n "$id" ] || continue
  eval "$(xdotool getwindowgeometry --shell "$id")"
  "$grab" "$demo/now.png" "$X" "$Y" "$WIDTH" "$HEIGHT" 2>/dev/null || continue
  current=$(sha256sum <"$demo/now.png")
  if [ "$current" = "$previous" ]; then same=$((same + 1)); else same=0; fi
  previous=$current
  [ "$same" -ge 3 ] && break
done
cp "$demo/now.png" "$screenshot"
echo
echo "The window, made under Xvfb: $screenshot"
