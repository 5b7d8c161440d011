#!/usr/bin/env python3
"""An NTLM helper for Squid in the tests: speaks Squid's stateful helper protocol
("YR <type 1>" -> "TT <type 2>", "KK <type 3>" -> "AF <user>" or "NA <reason>") and checks the
client's NTLMv2 answer against the one account it knows, "user" with password "password" (any
domain, also as "user@domain"). Squid's own ntlm_fake_auth sends a challenge whose fields point outside the message,
which real NTLM clients rightly refuse, and it accepts any password."""
import base64
import hmac
import os
import struct
import sys

USER = "user"
PASSWORD = "password"


def md4(data):
    # OpenSSL 3 keeps MD4 in its legacy provider, which Python's hashlib may not reach.
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rot(v, s): return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    message = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for offset in range(0, len(message), 64):
        x = struct.unpack("<16I", message[offset:offset + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in range(16):
            k, s = i, (3, 7, 11, 19)[i % 4]
            a, b, c, d = d, rot((a + f(b, c, d) + x[k]) & 0xFFFFFFFF, s), b, c
        for i in range(16):
            k, s = (i % 4) * 4 + i // 4, (3, 5, 9, 13)[i % 4]
            a, b, c, d = d, rot((a + g(b, c, d) + x[k] + 0x5A827999) & 0xFFFFFFFF, s), b, c
        for i in range(16):
            k, s = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i], (3, 9, 11, 15)[i % 4]
            a, b, c, d = d, rot((a + h(b, c, d) + x[k] + 0x6ED9EBA1) & 0xFFFFFFFF, s), b, c
        a, b, c, d = (a + aa) & 0xFFFFFFFF, (b + bb) & 0xFFFFFFFF, (c + cc) & 0xFFFFFFFF, (d + dd) & 0xFFFFFFFF
    return struct.pack("<4I", a, b, c, d)


def utf16(text):
    return text.encode("utf-16-le")


def challenge_message(server_challenge):
    domain = utf16("WORKGROUP")
    info = (struct.pack("<HH", 2, len(domain)) + domain + struct.pack("<HH", 1, len(utf16("SQUID"))) +
            utf16("SQUID") + struct.pack("<HH", 0, 0))
    # Unicode, request target, NTLM, always sign, target type domain, extended session security,
    # target info, 128-bit, 56-bit.
    flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000 | 0x00800000 | \
        0x20000000 | 0x80000000
    header_length = 48
    return (b"NTLMSSP\x00" + struct.pack("<I", 2) +
            struct.pack("<HHI", len(domain), len(domain), header_length) + struct.pack("<I", flags) +
            server_challenge + b"\x00" * 8 +
            struct.pack("<HHI", len(info), len(info), header_length + len(domain)) + domain + info)


def field(message, offset):
    length, _, start = struct.unpack("<HHI", message[offset:offset + 8])
    if start + length > len(message):
        raise ValueError("field outside the message")
    return message[start:start + length]


def check(message, server_challenge):
    if message[:8] != b"NTLMSSP\x00" or struct.unpack("<I", message[8:12])[0] != 3:
        return None, "not an NTLM AUTHENTICATE message"
    nt = field(message, 20)
    domain = field(message, 28).decode("utf-16-le")
    user = field(message, 36).decode("utf-16-le")
    if len(nt) <= 24:
        return None, "only NTLMv2 is accepted"
    key = hmac.new(md4(utf16(PASSWORD)), utf16(user.upper() + domain), "md5").digest()
    proof = hmac.new(key, server_challenge + nt[16:], "md5").digest()
    # "user@domain" may come whole, as a user name without a domain (Windows sends it so).
    if user.split("@")[0].lower() != USER or not hmac.compare_digest(proof, nt[:16]):
        return None, "wrong user or password"
    return (domain + "\\" + user) if domain else user, None


def main():
    server_challenge = None
    for line in sys.stdin:
        parts = line.strip().split(" ", 1)
        try:
            data = base64.b64decode(parts[1]) if len(parts) > 1 else b""
            if parts[0] == "YR":
                server_challenge = os.urandom(8)
                reply = "TT " + base64.b64encode(challenge_message(server_challenge)).decode()
            elif parts[0] == "KK" and server_challenge is not None:
                user, why = check(data, server_challenge)
                reply = "AF " + user if user else "NA " + why
            else:
                reply = "BH unexpected request"
        except Exception as e:  # a malformed message must not end the helper
            reply = "BH " + type(e).__name__
        sys.stdout.write(reply + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
