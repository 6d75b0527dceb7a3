#!/usr/bin/env python3
"""A keyboard of the X server's own, not XTEST: presses keys through the socket of the
X.Org "inputtest" input driver, as a keyboard on the desk would.

  keyboard.py <socket>    reads lines of keycodes from stdin; for each, presses the keys in
                          order and releases them in reverse (a chord; one key is a plain
                          press), waits until the server has handled them and answers "ok"

The driver takes one connection for the server's life, so one process types everything.
Keycodes are the server's (evdev's plus 8): 37 Control_L, 64 Alt_L, 133 Super_L,
36 Return, 53 x, 29 y, 52 z.
"""
import socket
import struct
import sys

CLIENT_VERSION, WAIT_FOR_SYNC, KEY = 0, 1, 5
SYNC_FINISHED = 1


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        part = conn.recv(size - len(data))
        if not part:
            sys.exit("the X server closed the keyboard's socket")
        data += part
    return data


def answer(conn):
    """One answer of the server: its type (the body is read and dropped)."""
    length, kind = struct.unpack("=II", read_exactly(conn, 8))
    read_exactly(conn, length - 8)
    return kind


def main():
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.connect(sys.argv[1])
    # Each message: its length in bytes (with this header) and its type, then the body.
    conn.sendall(struct.pack("=IIHH", 12, CLIENT_VERSION, 1, 1))
    answer(conn)  # the server's version
    for line in sys.stdin:
        codes = [int(c) for c in line.split()]
        for code in codes:
            conn.sendall(struct.pack("=IIiI", 16, KEY, code, 1))
        for code in reversed(codes):
            conn.sendall(struct.pack("=IIiI", 16, KEY, code, 0))
        conn.sendall(struct.pack("=II", 8, WAIT_FOR_SYNC))
        if answer(conn) != SYNC_FINISHED:
            sys.exit("the X server did not confirm the keys")
        print("ok", flush=True)


if __name__ == "__main__":
    main()
