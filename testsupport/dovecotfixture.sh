#!/usr/bin/env bash
# Throwaway Dovecot (IMAP and POP3) for the mail tests: its own config,
# base_dir and mail homes in a temporary folder, run as an unprivileged user
# (CI runs as root: nobody), listening on free loopback ports, plain with
# STARTTLS/STLS and implicit TLS, with a certificate from a CA made here.
# Users user01..user40 share the password "geheim" (passwd-file, PLAIN).
#   dovecotfixture.sh start <infofile>    dovecotfixture.sh stop <infofile>
set -euo pipefail
cmd=$1; info=$2
[ -x /usr/sbin/dovecot ] || { echo "dovecotfixture: dovecot not installed (scripts/install-deps.sh)" >&2; exit 1; }

case "$cmd" in
start)
  [ -f "$info" ] && "$0" stop "$info" || true
  mkdir -p "$(dirname "$info")"
  dir=$(mktemp -d /tmp/felvaro-dovecot.XXXXXX)
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then runas=nobody; group=nogroup; else runas=$(id -un); group=$(id -gn); fi
  # A CA and a server certificate for 127.0.0.1/localhost; a second CA the client does not trust.
  openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj "/CN=Felvaro Test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.crt" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$dir/san.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -days 3 \
    -extfile "$dir/san.ext" -out "$dir/server.crt" >/dev/null 2>&1
  ports=$(python3 -c 'import socket
ss=[socket.socket() for _ in range(4)]
[s.bind(("127.0.0.1",0)) for s in ss]
print(" ".join(str(s.getsockname()[1]) for s in ss))')
  read -r imap imaps pop3 pop3s <<<"$ports"
  : > "$dir/passwd"
  for i in $(seq -w 1 40); do printf 'user%s:{PLAIN}geheim\n' "$i" >> "$dir/passwd"; done
  mkdir -p "$dir/run" "$dir/home"
  chmod 1777 "$dir/home"
  cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/run
log_path = $dir/dovecot.log
instance_name = felvaro-test-$$
protocols = imap pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/server.crt
ssl_key = <$dir/server.key
disable_plaintext_auth = no
auth_mechanisms = plain login cram-md5
auth_verbose = yes
auth_failure_delay = 0
verbose_ssl = yes
login_log_format_elements = user=<%u> method=%m rip=%r lip=%l mpid=%e %c
default_internal_user = $runas
default_internal_group = $group
default_login_user = $runas
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
}
userdb {
  driver = static
  args = uid=$runas gid=$group home=$dir/home/%u
}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xv%08Xu
service imap-login {
  chroot =
  inet_listener imap {
    port = $imap
  }
  inet_listener imaps {
    port = $imaps
    ssl = yes
  }
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = $pop3
  }
  inet_listener pop3s {
    port = $pop3s
    ssl = yes
  }
}
service anvil {
  chroot =
}
CONF
  chmod 644 "$dir"/*.crt "$dir/dovecot.conf" "$dir/passwd"
  chmod 600 "$dir"/*.key
  [ "$(id -u)" -eq 0 ] && chown -R "$runas:$group" "$dir/run" "$dir/server.key" "$dir/passwd" && touch "$dir/dovecot.log" && chown "$runas" "$dir/dovecot.log"
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$runas" -- /usr/sbin/dovecot -c "$dir/dovecot.conf" </dev/null >/dev/null 2>&1 || { cat "$dir/dovecot.log" >&2; exit 1; }
  else
    /usr/sbin/dovecot -c "$dir/dovecot.conf" </dev/null >/dev/null 2>&1 || { cat "$dir/dovecot.log" >&2; exit 1; }
  fi
  for _ in $(seq 1 100); do [ -s "$dir/run/master.pid" ] && break; sleep 0.1; done
  pid=$(cat "$dir/run/master.pid")
  cat > "$info" <<INI
[dovecot]
host=127.0.0.1
imap=$imap
imaps=$imaps
pop3=$pop3
pop3s=$pop3s
ca=$dir/ca.crt
home=$dir/home
log=$dir/dovecot.log
dir=$dir
pid=$pid
INI
  echo "dovecotfixture: imap $imap, imaps $imaps, pop3 $pop3, pop3s $pop3s (pid $pid)"
  ;;
stop)
  [ -f "$info" ] || exit 0
  dir=$(sed -n 's/^dir=//p' "$info"); pid=$(sed -n 's/^pid=//p' "$info")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  case "$dir" in /tmp/felvaro-dovecot.*) rm -rf "$dir" ;; esac
  rm -f "$info"
  ;;
*) echo "usage: dovecotfixture.sh start|stop <infofile>" >&2; exit 2 ;;
esac
