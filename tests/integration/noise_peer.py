#!/usr/bin/python3
"""A second, independent speaker of the peer wire protocol, for the interoperability test.

Frames: kind (1 byte: control 1, video 2, audio 3, handshake 4), body length (4 bytes
big-endian), body. The Noise_XX_25519_AESGCM_SHA256 handshake with the prologue
"Orvelline/2" runs in three clear handshake frames with empty payloads; after it every
frame body is AES-256-GCM sealed with a counter nonce (4 zero bytes, then the counter as
8 bytes big-endian) and the 5 header bytes as associated data.

    noise_peer.py connect PORT   dial 127.0.0.1:PORT as the initiator
    noise_peer.py listen         accept one connection as the responder; prints "port N"

Either way it then prints "binding <hex>" and "remote <hex>" (the handshake hash and the
other side's static key), sends {"ping":{"_0":1.5}}, expects {"pong":{"_0":1.5}}, sends
{"reject":{"reason":"Grüße aus Python"}} and {"bye":{}}, prints "ok" and ends with 0.
Anything unexpected ends it with 1 and a line on stderr.
"""

import hashlib
import hmac
import json
import socket
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PROTOCOL = b"Noise_XX_25519_AESGCM_SHA256"
PROLOGUE = b"Orvelline/2"
CONTROL, HANDSHAKE = 1, 4


def fail(why):
    print(why, file=sys.stderr, flush=True)
    sys.exit(1)


def raw_public(private_key):
    return private_key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def dh(private_key, public_bytes):
    secret = private_key.exchange(X25519PublicKey.from_public_bytes(public_bytes))
    if secret == bytes(32):
        fail("all-zero key agreement")
    return secret


def hkdf2(chaining_key, ikm):
    temp = hmac.new(chaining_key, ikm, hashlib.sha256).digest()
    out1 = hmac.new(temp, b"\x01", hashlib.sha256).digest()
    out2 = hmac.new(temp, out1 + b"\x02", hashlib.sha256).digest()
    return out1, out2


def nonce(n):
    return bytes(4) + struct.pack(">Q", n)


class CipherState:
    def __init__(self, key):
        self.aead = AESGCM(key)
        self.n = 0

    def seal(self, plaintext, ad):
        out = self.aead.encrypt(nonce(self.n), plaintext, ad)
        self.n += 1
        return out

    def open(self, sealed, ad):
        out = self.aead.decrypt(nonce(self.n), sealed, ad)
        self.n += 1
        return out


class Handshake:
    """The symmetric and handshake state of the Noise framework, XX only."""

    def __init__(self, initiator):
        self.initiator = initiator
        self.s = X25519PrivateKey.generate()
        self.e = X25519PrivateKey.generate()
        self.h = PROTOCOL + bytes(32 - len(PROTOCOL))
        self.ck = self.h
        self.cipher = None
        self.re = None
        self.rs = None
        self.mix_hash(PROLOGUE)

    def mix_hash(self, data):
        self.h = hashlib.sha256(self.h + data).digest()

    def mix_key(self, ikm):
        self.ck, k = hkdf2(self.ck, ikm)
        self.cipher = CipherState(k)

    def encrypt_and_hash(self, plaintext):
        c = self.cipher.seal(plaintext, self.h) if self.cipher else plaintext
        self.mix_hash(c)
        return c

    def decrypt_and_hash(self, c):
        p = self.cipher.open(c, self.h) if self.cipher else c
        self.mix_hash(c)
        return p

    # -> e
    def write1(self):
        e = raw_public(self.e)
        self.mix_hash(e)
        return e + self.encrypt_and_hash(b"")

    def read1(self, m):
        self.re = m[:32]
        self.mix_hash(self.re)
        self.decrypt_and_hash(m[32:])

    # <- e, ee, s, es
    def write2(self):
        e = raw_public(self.e)
        self.mix_hash(e)
        self.mix_key(dh(self.e, self.re))
        s = self.encrypt_and_hash(raw_public(self.s))
        self.mix_key(dh(self.s, self.re))
        return e + s + self.encrypt_and_hash(b"")

    def read2(self, m):
        self.re = m[:32]
        self.mix_hash(self.re)
        self.mix_key(dh(self.e, self.re))
        self.rs = self.decrypt_and_hash(m[32:80])
        self.mix_key(dh(self.e, self.rs))
        self.decrypt_and_hash(m[80:])

    # -> s, se
    def write3(self):
        s = self.encrypt_and_hash(raw_public(self.s))
        self.mix_key(dh(self.s, self.re))
        return s + self.encrypt_and_hash(b"")

    def read3(self, m):
        self.rs = self.decrypt_and_hash(m[:48])
        self.mix_key(dh(self.e, self.rs))
        self.decrypt_and_hash(m[48:])

    def split(self):
        k1, k2 = hkdf2(self.ck, b"")
        c1, c2 = CipherState(k1), CipherState(k2)
        return (c1, c2) if self.initiator else (c2, c1)


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            fail("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_frame(sock):
    header = read_exactly(sock, 5)
    kind, length = header[0], struct.unpack(">I", header[1:])[0]
    if length > 1 << 20:
        fail("frame of %d bytes" % length)
    return header, kind, read_exactly(sock, length)


def send_frame(sock, kind, body):
    sock.sendall(struct.pack(">BI", kind, len(body)) + body)


def send_sealed(sock, tx, kind, plaintext):
    header = struct.pack(">BI", kind, len(plaintext) + 16)
    sock.sendall(header + tx.seal(plaintext, header))


def send_control(sock, tx, message):
    text = json.dumps(message, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    send_sealed(sock, tx, CONTROL, text)


def read_control(sock, rx):
    header, kind, body = read_frame(sock)
    if kind != CONTROL:
        fail("expected a control frame, got kind %d" % kind)
    return json.loads(rx.open(body, header).decode("utf-8"))


def expect_handshake_frame(sock):
    _, kind, body = read_frame(sock)
    if kind != HANDSHAKE:
        fail("expected a handshake frame, got kind %d" % kind)
    return body


def run(sock, initiator):
    hs = Handshake(initiator)
    if initiator:
        send_frame(sock, HANDSHAKE, hs.write1())
        hs.read2(expect_handshake_frame(sock))
        send_frame(sock, HANDSHAKE, hs.write3())
    else:
        hs.read1(expect_handshake_frame(sock))
        send_frame(sock, HANDSHAKE, hs.write2())
        hs.read3(expect_handshake_frame(sock))
    tx, rx = hs.split()
    print("binding", hs.h.hex(), flush=True)
    print("remote", hs.rs.hex(), flush=True)

    send_control(sock, tx, {"ping": {"_0": 1.5}})
    answer = read_control(sock, rx)
    if answer != {"pong": {"_0": 1.5}}:
        fail("unexpected answer %r" % (answer,))
    send_control(sock, tx, {"reject": {"reason": "Grüße aus Python"}})
    send_control(sock, tx, {"bye": {}})
    print("ok", flush=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "connect":
        sock = socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=20)
        run(sock, True)
    elif len(sys.argv) == 2 and sys.argv[1] == "listen":
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(20)
        print("port", server.getsockname()[1], flush=True)
        sock, _ = server.accept()
        sock.settimeout(20)
        run(sock, False)
    else:
        fail(__doc__)
    sock.close()


if __name__ == "__main__":
    main()
