#!/usr/bin/env python3
"""The TLS peer of the NetSSL tests: one loopback listener per kind of server the tests meet.

  tls-peer.py start STATE_DIR          certificates (made once, reused for a day), then a
                                       background server; STATE_DIR/peers.txt names the ports
  tls-peer.py stop STATE_DIR           ends that server
  tls-peer.py run STATE_DIR -- CMD...  start, CMD with TOVRA_TLS_PEERS set, stop; CMD's status

peers.txt holds key=value lines: ca and other_ca (absolute paths of the test CA and of a CA the
tests never trust), and one port per mode (see MODES). It appears, atomically, only once every
listener is up. The server ends by itself after MAX_LIFETIME seconds, so a forgotten one goes away.

After the handshake the plain modes read lines: "CLOSE" sends the close notification and closes,
"DROP" closes the TCP connection without one, "ALTER" sends one application-data record with a
flipped ciphertext byte, "BIG <n>" sends n bytes where byte i is i % 251, and any other line comes
back as it is. Every connection runs on a memory-BIO TLS object, so the peer always holds the
bytes that go to the wire and can damage or withhold them. The mode "ws" is a WebSocket echo
server instead; "wshead" is the same server, but its first frame (binary) carries the opening
request's head exactly as it arrived, so a test can see what reached the server inside TLS.
"plainws" is "wshead" without TLS, and answers a request without an upgrade with 200 and the
head as its body. The "proxy" modes are an HTTP proxy behind TLS (their certificates: good,
wronghost, untrusted): every request must carry Basic credentials "user" / "password" (else
407, and the next request on the same connection); CONNECT opens a tunnel to a port of the
loopback, a request in absolute form to "http://127.0.0.1:PORT/..." goes there in origin form
without the Proxy- fields. Only the standard library and the openssl command-line tool are
needed.
"""

import base64
import hashlib
import os
import select
import selectors
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import warnings

MAX_LIFETIME = 30 * 60
CERT_MAX_AGE = 24 * 3600
IO_TIMEOUT = 60
START_TIMEOUT = 30
STOP_TIMEOUT = 10

# Leaf certificates: file stem -> (issuing CA, subject CN, subjectAltName, validity).
# "past" is wholly in the past; None means the next 30 days.
LEAVES = {
    "good": ("ca", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", None),
    "expired": ("ca", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", "past"),
    "wronghost": ("ca", "other.invalid", "DNS:other.invalid", None),
    # No DNS name and a common name that is no host name: only the address can match.
    "ipaddr": ("ca", "Tovra test address-only server", "IP:127.0.0.1", None),
    "wildcard": ("ca", "*.tls.test", "DNS:*.tls.test", None),
    "untrusted": ("other_ca", "localhost", "DNS:localhost,IP:127.0.0.1", None),
}

# Mode -> certificate stem; the behaviour beyond the certificate is chosen by name in make_context.
MODES = {
    "good": "good",
    "expired": "expired",
    "wronghost": "wronghost",
    "ipaddr": "ipaddr",
    "wildcard": "wildcard",
    "selfsigned": "selfsigned",
    "untrusted": "untrusted",
    "clientcert": "good",
    "tls10": "good",
    "tls11": "good",
    "ws": "good",
    "wshead": "good",
    "plainws": None,
    "proxy": "good",
    "proxywronghost": "wronghost",
    "proxyuntrusted": "untrusted",
}

PROXY_CREDENTIALS = "Basic " + base64.b64encode(b"user:password").decode("ascii")
MAX_HEAD = 65536

WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
PATTERN_PERIOD = 251


def log(*args):
    print(time.strftime("%H:%M:%S"), *args, flush=True)


# ---------------------------------------------------------------------------------------------
# Certificates


def openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr.strip()))


CA_CONFIG = """[ca]
default_ca = this_ca
[this_ca]
dir = {dir}
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
default_md = sha256
policy = any_subject
unique_subject = no
copy_extensions = none
[any_subject]
commonName = supplied
[req]
distinguished_name = dn
[dn]
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
"""

LEAF_EXT = """[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = {san}
"""


def make_ca(work, name, cn):
    ca_dir = os.path.join(work, name + ".d")
    os.makedirs(os.path.join(ca_dir, "issued"))
    open(os.path.join(ca_dir, "index.txt"), "w").close()
    with open(os.path.join(ca_dir, "serial"), "w") as f:
        f.write("%016X\n" % int.from_bytes(os.urandom(8), "big"))
    config = os.path.join(ca_dir, "ca.cnf")
    with open(config, "w") as f:
        f.write(CA_CONFIG.format(dir=ca_dir))
    openssl("req", "-config", config, "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
            "-out", name + ".pem", "-days", "3650", "-subj", "/CN=" + cn, "-extensions", "ca_ext", cwd=work)


def make_leaf(work, stem, ca, cn, san, validity):
    ext = os.path.join(work, stem + ".ext")
    with open(ext, "w") as f:
        f.write(LEAF_EXT.format(san=san))
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", stem + ".key", "-out", stem + ".csr",
            "-subj", "/CN=" + cn, cwd=work)
    # "openssl ca" is the tool of OpenSSL 3.0 that takes explicit start and end dates.
    dates = ["-startdate", "20200101000000Z", "-enddate", "20200201000000Z"] if validity == "past" else ["-days", "30"]
    openssl("ca", "-batch", "-notext", "-config", os.path.join(work, ca + ".d", "ca.cnf"), "-cert", ca + ".pem",
            "-keyfile", ca + ".key", "-in", stem + ".csr", "-out", stem + ".pem", "-extfile", ext,
            "-extensions", "leaf", *dates, cwd=work)


def make_selfsigned(work):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "selfsigned.key", "-out", "selfsigned.pem",
            "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
            "-addext", "basicConstraints=critical,CA:FALSE", "-addext", "extendedKeyUsage=serverAuth", cwd=work)


def ensure_certificates(state_dir):
    """Returns the certificate directory, making it when absent or older than CERT_MAX_AGE."""
    certs = os.path.join(state_dir, "certs")
    stamp = os.path.join(certs, "complete")
    if os.path.exists(stamp) and time.time() - os.path.getmtime(stamp) < CERT_MAX_AGE:
        return certs
    work = tempfile.mkdtemp(prefix="certs.", dir=state_dir)
    make_ca(work, "ca", "Tovra Test CA")
    make_ca(work, "other_ca", "Tovra Untrusted Test CA")
    for stem, (ca, cn, san, validity) in LEAVES.items():
        make_leaf(work, stem, ca, cn, san, validity)
    make_selfsigned(work)
    open(os.path.join(work, "complete"), "w").close()
    if os.path.exists(certs):
        old = certs + ".old.%d" % os.getpid()
        os.rename(certs, old)
        subprocess.run(["rm", "-rf", old], check=False)
    os.rename(work, certs)
    return certs


# ---------------------------------------------------------------------------------------------
# One TLS connection over memory BIOs


class PeerClosed(Exception):
    pass


class TlsConnection:
    def __init__(self, sock, context):
        self.sock = sock
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)

    def flush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def fill(self):
        data = self.sock.recv(262144)
        if not data:
            self.incoming.write_eof()
            return False
        self.incoming.write(data)
        return True

    def _run(self, operation):
        while True:
            try:
                result = operation()
                self.flush()
                return result
            except ssl.SSLWantReadError:
                self.flush()
                # At the end of input the next attempt raises what fits (SSLZeroReturnError,
                # SSLEOFError).
                self.fill()

    def handshake(self):
        self._run(self.tls.do_handshake)

    def read(self, size=262144):
        """Plaintext; b"" at the peer's close notification or at the end of the TCP stream."""
        try:
            return self._run(lambda: self.tls.read(size))
        except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
            return b""

    def write(self, data):
        view = memoryview(data)
        for offset in range(0, len(view), 65536):
            self.tls.write(view[offset:offset + 65536])
            self.flush()

    def write_altered(self, data):
        """Sends data as one record whose ciphertext has one bit flipped in the middle."""
        self.flush()
        self.tls.write(data)
        wire = bytearray(self.outgoing.read())
        # The record just written is the last one; anything before it (a session ticket) stays.
        offset = 0
        last = 0
        while offset + 5 <= len(wire):
            last = offset
            offset += 5 + int.from_bytes(wire[offset + 3:offset + 5], "big")
        length = int.from_bytes(wire[last + 3:last + 5], "big")
        wire[last + 5 + length // 2] ^= 0x01
        self.sock.sendall(wire)

    def close_notify(self):
        try:
            self.tls.unwrap()
        except (ssl.SSLWantReadError, ssl.SSLError):
            pass
        self.flush()
        self.linger()

    def drop(self):
        self.linger()

    def linger(self):
        # Half-close first and read what is still coming, so that the peer never meets a reset
        # that could destroy the bytes it has not read yet.
        try:
            self.sock.shutdown(socket.SHUT_WR)
            self.sock.settimeout(5)
            while self.sock.recv(65536):
                pass
        except OSError:
            pass
        self.sock.close()


class PlainConnection:
    """The TlsConnection interface over a plain TCP connection."""

    def __init__(self, sock):
        self.sock = sock

    def read(self, size=262144):
        return self.sock.recv(size)

    def write(self, data):
        self.sock.sendall(data)

    def close_notify(self):
        TlsConnection.linger(self)

    def linger(self):
        TlsConnection.linger(self)


# ---------------------------------------------------------------------------------------------
# Behaviours


def pattern_bytes(count):
    block = bytes(range(PATTERN_PERIOD)) * (262144 // PATTERN_PERIOD + 2)
    sent = 0
    while sent < count:
        n = min(262144, count - sent)
        start = sent % PATTERN_PERIOD
        yield block[start:start + n]
        sent += n


def serve_lines(conn):
    pending = b""
    while True:
        data = conn.read()
        if not data:
            conn.linger()
            return
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            command = line.strip()
            if command == b"CLOSE":
                conn.close_notify()
                return
            if command == b"DROP":
                conn.drop()
                return
            if command == b"ALTER":
                conn.write_altered(b"this record was altered on the way " * 8)
            elif command.startswith(b"BIG "):
                for chunk in pattern_bytes(int(command[4:])):
                    conn.write(chunk)
            else:
                conn.write(line + b"\n")


class WsReader:
    def __init__(self, conn):
        self.conn = conn
        self.buffer = bytearray()

    def need(self, count):
        while len(self.buffer) < count:
            data = self.conn.read()
            if not data:
                raise PeerClosed()
            self.buffer += data

    def take(self, count):
        self.need(count)
        data = bytes(self.buffer[:count])
        del self.buffer[:count]
        return data


def ws_frame(first_byte, payload):
    length = len(payload)
    if length < 126:
        header = bytes([first_byte, length])
    elif length < 65536:
        header = bytes([first_byte, 126]) + length.to_bytes(2, "big")
    else:
        header = bytes([first_byte, 127]) + length.to_bytes(8, "big")
    return header + payload


def unmask(payload, key):
    if not payload:
        return payload
    repeated = (key * (len(payload) // 4 + 1))[:len(payload)]
    return (int.from_bytes(payload, "little") ^ int.from_bytes(repeated, "little")).to_bytes(len(payload), "little")


def read_head(reader):
    """The request head without its blank line, and its fields as (lower-case name, value)."""
    while b"\r\n\r\n" not in reader.buffer:
        if len(reader.buffer) > MAX_HEAD:
            raise PeerClosed()
        reader.need(len(reader.buffer) + 1)
    head, _, rest = bytes(reader.buffer).partition(b"\r\n\r\n")
    reader.buffer = bytearray(rest)
    fields = []
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        fields.append((name.strip().lower().decode("latin-1"), value.strip().decode("latin-1")))
    return head, fields


def serve_websocket(conn, echo_head=False, answer_plain=False):
    reader = WsReader(conn)
    head, fields = read_head(reader)
    key = dict(fields).get("sec-websocket-key")
    if key is None and answer_plain:
        body = head + b"\r\n\r\n"
        conn.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
        conn.close_notify()
        return
    if key is None:
        conn.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        conn.close_notify()
        return
    accept = base64.b64encode(hashlib.sha1((key + WS_GUID).encode("ascii")).digest()).decode("ascii")
    conn.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode("ascii"))
    if echo_head:
        conn.write(ws_frame(0x82, head + b"\r\n\r\n"))
    while True:
        first, second = reader.take(2)
        length = second & 0x7F
        if length == 126:
            length = int.from_bytes(reader.take(2), "big")
        elif length == 127:
            length = int.from_bytes(reader.take(8), "big")
        key = reader.take(4) if second & 0x80 else b""
        payload = reader.take(length)
        if key:
            payload = unmask(payload, key)
        opcode = first & 0x0F
        if opcode == 0x8:
            conn.write(ws_frame(0x88, payload[:2]))
            conn.close_notify()
            return
        if opcode == 0x9:
            conn.write(ws_frame(0x8A, payload))
        elif opcode != 0xA:
            conn.write(ws_frame(first, payload))


def loopback_port(authority):
    """The port of "127.0.0.1:PORT" (or localhost, [::1]); None for any other host."""
    host, _, port = authority.rpartition(":")
    if host not in ("127.0.0.1", "localhost", "[::1]") or not port.isdigit():
        return None
    return int(port)


def pump(conn, target):
    """Carries bytes both ways between the client's TLS and the target until either side ends."""
    while True:
        while True:
            try:
                data = conn.tls.read(262144)
            except ssl.SSLWantReadError:
                break
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                data = b""
            conn.flush()
            if not data:
                return
            target.sendall(data)
        ready, _, _ = select.select([conn.sock, target], [], [], IO_TIMEOUT)
        if not ready:
            return
        if conn.sock in ready:
            conn.fill()
        if target in ready:
            data = target.recv(262144)
            if not data:
                conn.close_notify()
                return
            conn.write(data)


def serve_proxy(conn):
    reader = WsReader(conn)
    while True:
        head, fields = read_head(reader)
        method, target, version = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ", 2)
        if dict(fields).get("proxy-authorization") != PROXY_CREDENTIALS:
            conn.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                       b"Proxy-Authenticate: Basic realm=\"tls-proxy\"\r\nContent-Length: 0\r\n\r\n")
            continue
        if method == "CONNECT":
            port, path = loopback_port(target), None
        elif target.startswith("http://"):
            authority, slash, rest = target[len("http://"):].partition("/")
            port, path = loopback_port(authority), slash + rest
        else:
            port = None
        if port is None:
            conn.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            conn.close_notify()
            return
        with socket.create_connection(("127.0.0.1", port), timeout=IO_TIMEOUT) as upstream:
            if method == "CONNECT":
                conn.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            else:
                lines = ["%s %s %s" % (method, path, version)]
                lines += ["%s: %s" % (name, value) for name, value in fields if not name.startswith("proxy-")]
                upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
            upstream.sendall(bytes(reader.buffer))
            pump(conn, upstream)
        return


def make_context(mode, certs):
    stem = MODES[mode]
    if stem is None:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certs, stem + ".pem"), os.path.join(certs, stem + ".key"))
    if mode in ("tls10", "tls11"):
        version = ssl.TLSVersion.TLSv1 if mode == "tls10" else ssl.TLSVersion.TLSv1_1
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = version
            context.maximum_version = version
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    else:
        context.minimum_version = ssl.TLSVersion.TLSv1_2
    if mode == "clientcert":
        context.verify_mode = ssl.CERT_OPTIONAL
        context.load_verify_locations(os.path.join(certs, "ca.pem"))
    return context


def serve_connection(sock, mode, context):
    sock.settimeout(IO_TIMEOUT)
    try:
        if mode == "plainws":
            serve_websocket(PlainConnection(sock), echo_head=True, answer_plain=True)
            return
        conn = TlsConnection(sock, context)
        conn.handshake()
        if mode.startswith("proxy"):
            serve_proxy(conn)
        elif mode in ("ws", "wshead"):
            serve_websocket(conn, echo_head=mode == "wshead")
        else:
            serve_lines(conn)
    except (PeerClosed, OSError, ssl.SSLError, ValueError) as error:
        log(mode, "connection ended:", repr(error))
    finally:
        sock.close()


def serve(state_dir, certs):
    listeners = {}
    selector = selectors.DefaultSelector()
    for mode in MODES:
        context = make_context(mode, certs)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        listeners[mode] = listener
        selector.register(listener, selectors.EVENT_READ, (mode, context))
    lines = ["ca=" + os.path.join(certs, "ca.pem"), "other_ca=" + os.path.join(certs, "other_ca.pem")]
    lines += ["%s=%d" % (mode, listener.getsockname()[1]) for mode, listener in listeners.items()]
    temporary = os.path.join(state_dir, "peers.txt.tmp")
    with open(temporary, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temporary, os.path.join(state_dir, "peers.txt"))
    log("listening:", ", ".join(lines))
    deadline = time.monotonic() + MAX_LIFETIME
    while time.monotonic() < deadline:
        for key, _ in selector.select(timeout=1.0):
            mode, context = key.data
            try:
                sock, _ = key.fileobj.accept()
            except OSError:
                continue
            threading.Thread(target=serve_connection, args=(sock, mode, context), daemon=True).start()
    log("lifetime over")


# ---------------------------------------------------------------------------------------------
# Process control


def pid_file(state_dir):
    return os.path.join(state_dir, "peer.pid")


def running_pid(state_dir):
    """The server's pid when the pid file names a live process of this script, else None."""
    try:
        with open(pid_file(state_dir)) as f:
            pid = int(f.read().strip())
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            cmdline = f.read()
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, ValueError):
        return None
    if b"tls-peer.py" not in cmdline or state == "Z":
        return None
    return pid


def daemonise(state_dir, certs):
    if os.fork() != 0:
        return
    os.setsid()
    if os.fork() != 0:
        os._exit(0)
    try:
        log_fd = os.open(os.path.join(state_dir, "peer.log"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        null_fd = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null_fd, 0)
        os.dup2(log_fd, 1)
        os.dup2(log_fd, 2)
        # Whoever started us (ctest) waits for the pipes it gave us to close.
        os.closerange(3, 65536)
        with open(pid_file(state_dir), "w") as f:
            f.write("%d\n" % os.getpid())
        serve(state_dir, certs)
    except BaseException as error:  # the daemon's top: report, never raise further
        log("server failed:", repr(error))
    finally:
        os._exit(0)


def start(state_dir):
    os.makedirs(state_dir, exist_ok=True)
    state_dir = os.path.abspath(state_dir)
    stop(state_dir)
    certs = ensure_certificates(state_dir)
    daemonise(state_dir, certs)
    peers = os.path.join(state_dir, "peers.txt")
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if os.path.exists(peers):
            print("tls-peer: listening, ports in", peers)
            return 0
        time.sleep(0.05)
    print("tls-peer: the server did not come up; see", os.path.join(state_dir, "peer.log"), file=sys.stderr)
    stop(state_dir)
    return 1


def stop(state_dir):
    pid = running_pid(state_dir)
    if pid is not None:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_TIMEOUT
        while running_pid(state_dir) == pid and time.monotonic() < deadline:
            time.sleep(0.05)
        if running_pid(state_dir) == pid:
            os.kill(pid, signal.SIGKILL)
    for name in ("peer.pid", "peers.txt", "peers.txt.tmp"):
        try:
            os.remove(os.path.join(state_dir, name))
        except FileNotFoundError:
            pass
    return 0


def run(state_dir, command):
    if start(state_dir) != 0:
        return 1
    try:
        env = dict(os.environ, TOVRA_TLS_PEERS=os.path.join(os.path.abspath(state_dir), "peers.txt"))
        return subprocess.run(command, env=env).returncode
    finally:
        stop(state_dir)


def main(argv):
    if len(argv) >= 3 and argv[1] == "start":
        return start(argv[2])
    if len(argv) >= 3 and argv[1] == "stop":
        return stop(os.path.abspath(argv[2]))
    if len(argv) >= 5 and argv[1] == "run" and argv[3] == "--":
        return run(argv[2], argv[4:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
