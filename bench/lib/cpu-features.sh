# cpu_features prints one line with the processor features that decide how
# fast SHA-256 and AES run here, so that figures from different machines are
# not mixed up: "cpu: MODEL; SHA extensions yes|no; AES yes|no". The SHA
# extensions count as absent when OPENSSL_ia32cap hides them (bit 29 of the
# mask's second word) from libcrypto, which then uses its next-best code.
# Source it; needs bash.
cpu_features() {
  local flags model sha=no aes=no hidden=${OPENSSL_ia32cap:-}
  flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
  model=$(grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//' || true)
  [[ " ${flags#*:} " == *" sha_ni "* ]] && sha=yes
  [[ " ${flags#*:} " == *" aes "* ]] && aes=yes
  if [ "$sha" = yes ] && [[ "${OPENSSL_ia32cap:-}" == *:~0x* ]] && hidden=${hidden#*:~} && ((hidden & 0x20000000)); then
    sha="no (hidden from libcrypto by OPENSSL_ia32cap)"
  fi
  echo "cpu: ${model:-unknown}; SHA extensions $sha; AES $aes"
}

# machine_notes copies its input to its output and ends each comparison line
# ("NAME: ours ...") with the processor, its SHA extensions and the load:
# "[MODEL; SHA extensions yes|no; load A-B]", A the one-minute load average
# given (the run's start), B the one at the line (its last minute).
machine_notes() {
  local start=$1 features model sha line
  features=$(cpu_features)
  model=${features#cpu: }
  model=${model%%;*}
  sha=${features#*SHA extensions }
  sha=${sha%; AES*}
  while IFS= read -r line; do
    if [[ "$line" =~ ^[a-z0-9-]+:\ ours\  ]]; then
      line="$line [$model; SHA extensions $sha; load $start-$(cut -d' ' -f1 /proc/loadavg)]"
    fi
    printf '%s\n' "$line"
  done
}
