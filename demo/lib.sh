# Shell helpers shared by the demo and the benchmarks: test certificates, an
# nginx of our own on 127.0.0.1, a copy of the bundle that trusts the demo
# authority, and small property lists. Source it; needs bash.

# Makes in $1 a certificate authority (ca.pem) and a server chain for
# localhost and 127.0.0.1 (server.pem, leaf first) with its key (server.key).
make_certificates() {
  local dir=$1
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=Norvane Demo Authority" -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -subj "/CN=127.0.0.1" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 30 -extfile "$dir/server.ext" -out "$dir/leaf.pem" 2>/dev/null
  cat "$dir/leaf.pem" "$dir/ca.pem" >"$dir/server.pem"
}

# Copies the built bundle $1 to $2 and appends the PEM file $3 to its
# cacert.pem, so that the copy trusts that authority too.
trusting_bundle() {
  cp -a "$1" "$2"
  cat "$3" >>"$2/Contents/Resources/cacert.pem"
}

# Lists the Base64 public key $2 under NVIndexKeys in the Info.plist of the
# bundle $1, so that the bundle reads only an index signed with that key.
carry_index_key() {
  sed -i "/<key>NVIndexKeys<\/key>/{n;s|<array>|<array>\n\t\t<string>$2</string>|}" \
    "$1/Contents/Info.plist"
  grep -q "<string>$2</string>" "$1/Contents/Info.plist"
}

# Starts nginx over HTTPS on 127.0.0.1 serving the folder $2, with the chain
# $3 and key $4; its configuration, logs and temporary files live in $1.
# Sets NGINX_PID and NGINX_PORT. It runs as one foreground process of ours
# (no master, no daemon), so stop_nginx ends exactly it.
start_nginx() {
  local dir=$1 root=$2 chain=$3 key=$4 attempt
  mkdir -p "$dir/tmp"
  for attempt in 1 2 3 4 5; do
    NGINX_PORT=$((20000 + RANDOM % 40000))
    write_nginx_config "$dir" "$root" "$chain" "$key" >"$dir/nginx.conf"
    nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
    NGINX_PID=$!
    local wait
    for wait in $(seq 100); do
      kill -0 "$NGINX_PID" 2>/dev/null || break
      if (exec 3<>"/dev/tcp/127.0.0.1/$NGINX_PORT") 2>/dev/null; then return 0; fi
      sleep 0.05
    done
    stop_nginx
  done
  echo "nginx did not start:" >&2
  cat "$dir/error.log" >&2
  return 1
}

write_nginx_config() {
  local dir=$1 root=$2 chain=$3 key=$4 temp
  cat <<CONF
daemon off;
master_process off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  types { application/json json; application/octet-stream dmg; }
  access_log off;
CONF
  for temp in client_body proxy fastcgi uwsgi scgi; do
    echo "  ${temp}_temp_path $dir/tmp/$temp;"
  done
  cat <<CONF
  gzip on;
  gzip_types application/json;
  server {
    listen 127.0.0.1:$NGINX_PORT ssl;
    server_name localhost;
    ssl_certificate $chain;
    ssl_certificate_key $key;
    root $root;
  }
}
CONF
}

# Stops the nginx that start_nginx started, if it still runs.
stop_nginx() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}

# Writes the property list $1 holding a dictionary of the string pairs that
# follow (key value key value ...).
write_plist() {
  local path=$1
  shift
  mkdir -p "$(dirname "$path")"
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
    while [ $# -ge 2 ]; do
      printf '\t<key>%s</key>\n\t<string>%s</string>\n' "$1" "$2"
      shift 2
    done
    printf '</dict>\n</plist>\n'
  } >"$path"
}

# Makes the application bundle $1 with the bundle identifier $2 and the
# version $3 (none when empty); its executable prints its name.
make_app() {
  local app=$1 name
  name=$(basename "$app" .app)
  if [ -n "$3" ]; then
    write_plist "$app/Contents/Info.plist" CFBundleIdentifier "$2" CFBundleExecutable "$name" \
      CFBundleShortVersionString "$3"
  else
    write_plist "$app/Contents/Info.plist" CFBundleIdentifier "$2" CFBundleExecutable "$name"
  fi
  mkdir -p "$app/Contents/MacOS"
  printf '#!/bin/sh\necho %s\n' "$name" >"$app/Contents/MacOS/$name"
  chmod 755 "$app/Contents/MacOS/$name"
}
