#!/usr/bin/env bash
# SMTP sink for the tests (smtpsink.py), one per ctest run: a self-signed
# certificate for localhost/127.0.0.1, a login, three free ports, a mailbox
# folder. Writes the data to an info file.
#   smtpfixture.sh start <infofile>    smtpfixture.sh stop <infofile>
set -euo pipefail
cmd=$1; info=$2
here=$(cd "$(dirname "$0")" && pwd)
# Debian's own python3: one earlier on PATH may lack aiosmtpd.
py=/usr/bin/python3

case "$cmd" in
start)
  [ -f "$info" ] && "$0" stop "$info" || true
  mkdir -p "$(dirname "$info")"
  dir=$(mktemp -d /tmp/felvaro-smtp.XXXXXX)
  mkdir "$dir/mail"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1
  pw=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
  read -r p1 p2 p3 < <($py -c '
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')
  setsid $py "$here/smtpsink.py" "$dir/mail" "$dir/cert.pem" "$dir/key.pem" sender "$pw" "$p1" "$p2" "$p3" \
    >"$dir/sink.log" 2>&1 < /dev/null &
  pid=$!
  for _ in $(seq 1 100); do
    grep -q ready "$dir/sink.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$dir/sink.log" >&2; exit 1; }
    sleep 0.1
  done
  grep -q ready "$dir/sink.log" || { cat "$dir/sink.log" >&2; kill "$pid"; exit 1; }
  cat > "$info" <<INI
[smtp]
host=127.0.0.1
starttls=$p1
ssl=$p2
plain=$p3
user=sender
password=$pw
cert=$dir/cert.pem
mail=$dir/mail
dir=$dir
pid=$pid
INI
  echo "smtpfixture: sink on 127.0.0.1:$p1/$p2/$p3 (pid $pid)"
  ;;
stop)
  [ -f "$info" ] || exit 0
  dir=$(sed -n 's/^dir=//p' "$info"); pid=$(sed -n 's/^pid=//p' "$info")
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  case "$dir" in /tmp/felvaro-smtp.*) rm -rf "$dir" ;; esac
  rm -f "$info"
  ;;
esac
