#!/usr/bin/env python3
"""The program as a user meets it, end to end on loopback, every step bounded in time.

    quorvex (a tunnel link) --wss--> porthaul relay --> device

Linux:   the device is a loopback sshd with a key made here; the login dialog (scripted back end)
         is filled in, the launcher starts the real OpenSSH ssh in BatchMode, which runs a command
         on the device through the tunnel and ends.
Windows: Quorvex.exe under Wine; the device is an echo service and a small client program of the
         tests stands in for ssh (it sends a line through the tunnel and checks the echo).

In both, the status window must show ready, connected and disconnected on successive ticks, and
closing it (with the confirmation) must end the program with nothing of it left running.

Usage: quorvex-flow.py linux BUILD_DIR | windows BUILD_DIR
"""
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

START_SECONDS = 20
RUN_SECONDS = 120


class Failed(Exception):
    pass


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise Failed(f"{what} did not happen within {seconds} s")


class Children:
    """Everything started here, stopped on the way out whatever happens."""

    def __init__(self, work):
        self.work = work
        self.started = []

    def start(self, name, argv, env=None, stdin=subprocess.DEVNULL):
        out = open(os.path.join(self.work, f"{name}.out"), "wb")
        err = open(os.path.join(self.work, f"{name}.err"), "wb")
        process = subprocess.Popen(argv, stdin=stdin, stdout=out, stderr=err, env=env, start_new_session=True)
        self.started.append((name, process))
        return process

    def output(self, name, stream="out"):
        with open(os.path.join(self.work, f"{name}.{stream}"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_line(self, name, process, prefix):
        found = []

        def ready():
            for line in self.output(name).splitlines():
                if line.startswith(prefix):
                    found.append(line)
                    return True
            if process.poll() is not None:
                raise Failed(f"{name} exited: {self.output(name, 'err')[-2000:]}")
            return False
        wait_until(ready, START_SECONDS, f"{name} start")
        return found[0]

    def stop_all(self):
        for _, process in reversed(self.started):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for _, process in reversed(self.started):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(5)


def make_certificates(work):
    def run(*argv):
        subprocess.run(argv, check=True, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
        "-subj", "/CN=Quorvex Flow CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", f"{work}/ca.key", "-out", f"{work}/ca.pem")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=localhost",
        "-keyout", f"{work}/relay.key", "-out", f"{work}/relay.csr")
    with open(f"{work}/relay.ext", "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", f"{work}/relay.csr", "-CA", f"{work}/ca.pem", "-CAkey", f"{work}/ca.key",
        "-CAcreateserial", "-days", "1", "-extfile", f"{work}/relay.ext", "-out", f"{work}/relay.pem")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


SSHD_CONFIG = """\
ListenAddress 127.0.0.1
Port {port}
HostKey {dir}/host_key
AuthorizedKeysFile {dir}/authorized_keys
PidFile {dir}/sshd.pid
StrictModes no
UsePAM no
PermitRootLogin {root}
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PrintMotd no
"""


def start_sshd(children, work):
    for name in ("host_key", "user_key"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "quorvex-flow", "-f",
                        f"{work}/{name}"], check=True, timeout=30)
    shutil.copy(f"{work}/user_key.pub", f"{work}/authorized_keys")
    if os.geteuid() == 0:
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    port = free_port()
    with open(f"{work}/sshd_config", "w") as f:
        f.write(SSHD_CONFIG.format(port=port, dir=work, root="yes" if os.geteuid() == 0 else "no"))
    sshd = children.start("sshd", ["/usr/sbin/sshd", "-D", "-e", "-f", f"{work}/sshd_config"])
    wait_until(lambda: "Server listening on" in children.output("sshd", "err") or sshd.poll() is not None,
               START_SECONDS, "sshd start")
    if sshd.poll() is not None:
        raise Failed("sshd exited: " + children.output("sshd", "err")[-2000:])
    return port


def start_echo_device():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)

    def serve():
        while True:
            try:
                connection, _ = server.accept()
            except OSError:
                return

            def echo(c=connection):
                with c:
                    while data := c.recv(65536):
                        c.sendall(data)
            threading.Thread(target=echo, daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()
    return server


def start_relay(children, build, device_port, env):
    relay = children.start("relay", [f"{build}/tools/porthaul/porthaul", "relay", "--user", "demo",
                                     "--password-env", "QUORVEX_FLOW_PASSWORD", "--allow-ports", str(device_port),
                                     "--tls-cert", "relay.pem", "--tls-key", "relay.key"], env=env)
    line = children.wait_for_line("relay", relay, "listening on ")
    return relay, int(line.rsplit(":", 1)[1])


def check_status_sequence(output):
    """The status texts the scripted back end printed, in the order they appeared."""
    shown = [line.split("=", 1)[1].strip() for line in output.splitlines() if line.startswith("status 1006=")]
    wanted = ["initializing", "ready", "connected", "disconnected"]
    if [s for s in shown if s in wanted] != wanted:
        raise Failed(f"status texts {shown}, wanted {wanted} in this order")
    errors = [s for s in shown if s.startswith("error")]
    if errors:
        raise Failed(f"the status window showed {errors}")
