#!/usr/bin/python3
# SMTP sink for the tests: three servers on loopback sharing one mailbox
# folder. "starttls" offers STARTTLS and AUTH PLAIN/LOGIN/CRAM-MD5 (after TLS),
# "ssl" speaks TLS from the start, "plain" offers neither. Every message is
# stored as <n>.eml (the bytes received) and <n>.env (MAIL FROM, then one
# RCPT TO per line). RCPT rules: "bad..." gets 501, "deny..." gets 554.
#   smtpsink.py <folder> <cert> <key> <user> <password> <port1> <port2> <port3>
import asyncio, hmac, itertools, os, secrets, signal, ssl, sys, threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

folder, cert, key, user, password = sys.argv[1:6]
ports = [int(p) for p in sys.argv[6:9]]
counter = itertools.count(1)
lock = threading.Lock()


class Sink:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split('@')[0].lower()
        if local.startswith('bad'):
            return '501 5.1.3 Bad recipient address syntax'
        if local.startswith('deny'):
            return '554 5.7.1 Relay access denied'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        with lock:
            n = next(counter)
        base = os.path.join(folder, '%04d' % n)
        with open(base + '.eml.part', 'wb') as f:
            f.write(envelope.original_content)
        with open(base + '.env', 'w') as f:
            f.write('\n'.join([envelope.mail_from] + list(envelope.rcpt_tos)) + '\n')
        os.rename(base + '.eml.part', base + '.eml')
        return '250 Message accepted'

    # CRAM-MD5, which aiosmtpd does not bring itself.
    async def auth_CRAM__MD5(self, server, args):
        challenge = ('<%s@felvaro-sink>' % secrets.token_hex(8)).encode()
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b' ' not in answer:
            return AuthResult(success=False, handled=False)
        login, digest = answer.rsplit(b' ', 1)
        expected = hmac.new(password.encode(), challenge, 'md5').hexdigest().encode()
        ok = login.decode() == user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=login)


def authenticator(server, session, envelope, mechanism, auth_data):
    # handled=False on failure, or aiosmtpd sends no 535.
    if isinstance(auth_data, LoginPassword):
        ok = auth_data.login.decode() == user and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False)
    return AuthResult(success=False, handled=False)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
common = dict(authenticator=authenticator, auth_required=False, auth_require_tls=True)
controllers = [
    Controller(Sink(), hostname='127.0.0.1', port=ports[0], tls_context=context, **common),
    Controller(Sink(), hostname='127.0.0.1', port=ports[1], ssl_context=context, server_hostname='localhost',
               authenticator=authenticator, auth_required=False, auth_require_tls=False),
    Controller(Sink(), hostname='127.0.0.1', port=ports[2], authenticator=authenticator, auth_required=False,
               auth_require_tls=False),
]
for c in controllers:
    c.start()
print('ready', flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
signal.signal(signal.SIGINT, lambda *a: stop.set())
stop.wait()
for c in controllers:
    c.stop()
