#!/usr/bin/env bash
# Throwaway PostgreSQL cluster for the tests: initdb into a temporary folder,
# run as an unprivileged user (CI runs as root), socket in the cluster folder,
# a free port on loopback. Writes the connection data to an info file.
#   pgfixture.sh start <infofile>    pgfixture.sh stop <infofile>
#   pgfixture.sh halt <infofile>     pgfixture.sh resume <infofile>
# (halt stops the server and keeps its data; resume starts it on the same port)
set -euo pipefail
cmd=$1; info=$2
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bindir/initdb" ] || { echo "pgfixture: PostgreSQL server binaries not found" >&2; exit 1; }

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  [ -f "$info" ] && "$0" stop "$info" || true
  mkdir -p "$(dirname "$info")"
  dir=$(mktemp -d /tmp/felvaro-pg.XXXXXX)
  chmod 755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  pw=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  printf '%s\n' "$pw" > "$dir/pw"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pw"
  as_pg "$bindir/initdb" -D "$dir/data" -U felvaro --pwfile="$dir/pw" -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$dir/sock"; [ "$(id -u)" -eq 0 ] && chown postgres "$dir/sock"
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir/sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  pid=$(head -1 "$dir/data/postmaster.pid")
  cat > "$info" <<INI
[postgres]
host=127.0.0.1
port=$port
user=felvaro
password=$pw
socket=$dir/sock
dir=$dir
pid=$pid
INI
  echo "pgfixture: server on 127.0.0.1:$port (pid $pid)"
  ;;
halt)
  dir=$(sed -n 's/^dir=//p' "$info")
  as_pg "$bindir/pg_ctl" -D "$dir/data" -w -t 60 -m fast stop >/dev/null
  ;;
resume)
  dir=$(sed -n 's/^dir=//p' "$info"); port=$(sed -n 's/^port=//p' "$info")
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir/sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  pid=$(head -1 "$dir/data/postmaster.pid")
  sed -i "s/^pid=.*/pid=$pid/" "$info"
  ;;
stop)
  [ -f "$info" ] || exit 0
  dir=$(sed -n 's/^dir=//p' "$info"); pid=$(sed -n 's/^pid=//p' "$info")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  case "$dir" in /tmp/felvaro-pg.*) rm -rf "$dir" ;; esac
  rm -f "$info"
  ;;
*) echo "usage: pgfixture.sh start|stop|halt|resume <infofile>" >&2; exit 2 ;;
esac
