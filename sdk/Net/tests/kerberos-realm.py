#!/usr/bin/env python3
"""The Kerberos realm of the proxy sign-in tests: an MIT KDC on a free loopback port.

  kerberos-realm.py start STATE_DIR    a fresh realm QUORVAN.TEST in STATE_DIR: the database, the
                                       user alice (password alice-secret) with a ticket in
                                       STATE_DIR/ccache, the proxy's service HTTP/127.0.0.1 in
                                       STATE_DIR/http.keytab (readable by Squid's own user), and
                                       the KDC in the background
  kerberos-realm.py stop STATE_DIR     ends the KDC and removes STATE_DIR

The tests find the realm through KRB5_CONFIG=STATE_DIR/krb5.conf and
KRB5CCNAME=FILE:STATE_DIR/ccache (GSSAPI on Linux, Wine's Kerberos under Windows), and the keytab
through TOVRA_KERBEROS_REALM=STATE_DIR. The KDC ends by itself after MAX_LIFETIME seconds, so a
forgotten one goes away.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

REALM = "QUORVAN.TEST"
USER, PASSWORD = "alice", "alice-secret"
SERVICE = "HTTP/127.0.0.1"
MAX_LIFETIME = 3600
STEP_SECONDS = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def run(env, *argv, stdin=None):
    subprocess.run(argv, env=env, input=stdin, check=True, timeout=STEP_SECONDS, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, text=True)


def start(state):
    stop(state)
    os.makedirs(state)
    # Squid, started as root, reads the keytab as its own user.
    os.chmod(state, 0o755)
    port = free_port()
    with open(os.path.join(state, "krb5.conf"), "w") as f:
        f.write(f"[libdefaults]\n default_realm = {REALM}\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                f" dns_canonicalize_hostname = false\n rdns = false\n"
                f"[realms]\n {REALM} = {{\n  kdc = 127.0.0.1:{port}\n }}\n")
    with open(os.path.join(state, "kdc.conf"), "w") as f:
        f.write(f"[kdcdefaults]\n kdc_ports = {port}\n kdc_tcp_ports = {port}\n"
                f"[realms]\n {REALM} = {{\n  database_name = {state}/principal\n  key_stash_file = {state}/stash\n"
                f"  acl_file = {state}/kadm5.acl\n }}\n[logging]\n kdc = FILE:{state}/kdc.log\n")
    open(os.path.join(state, "kadm5.acl"), "w").close()
    env = dict(os.environ, KRB5_CONFIG=f"{state}/krb5.conf", KRB5_KDC_PROFILE=f"{state}/kdc.conf",
               KRB5CCNAME=f"FILE:{state}/ccache")
    run(env, "kdb5_util", "create", "-s", "-r", REALM, "-P", "master-secret")
    run(env, "kadmin.local", "-q", f"addprinc -pw {PASSWORD} {USER}")
    run(env, "kadmin.local", "-q", f"addprinc -randkey {SERVICE}")
    run(env, "kadmin.local", "-q", f"ktadd -k {state}/http.keytab {SERVICE}")
    os.chmod(os.path.join(state, "http.keytab"), 0o644)
    # In the foreground of a process of its own, so that its pid is known and a timeout ends it.
    kdc = subprocess.Popen(["timeout", str(MAX_LIFETIME), "krb5kdc", "-n", "-r", REALM], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    with open(os.path.join(state, "kdc.pid"), "w") as f:
        f.write(str(kdc.pid))
    deadline = time.monotonic() + STEP_SECONDS
    while not accepts(port):
        if kdc.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("kerberos-realm: the KDC did not start")
        time.sleep(0.05)
    run(env, "kinit", USER, stdin=PASSWORD + "\n")
    return 0


def stop(state):
    try:
        with open(os.path.join(state, "kdc.pid")) as f:
            os.killpg(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    shutil.rmtree(state, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    state = os.path.abspath(sys.argv[2])
    return start(state) if sys.argv[1] == "start" else stop(state)


if __name__ == "__main__":
    sys.exit(main())
