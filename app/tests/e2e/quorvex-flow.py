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

Usage: quorvex-flow.py linux BUILD_DIR | windows BUILD_DIR | demo BUILD_DIR
                      | windows-desktop BUILD_DIR | windows-figures BUILD_DIR
                      | linux-desktop BUILD_DIR | linux-figures BUILD_DIR
(demo: the Linux run, printing what the program showed; windows-desktop and windows-figures: the
installed program through its real windows, see desktop_flow.py; linux-desktop and linux-figures:
the same on a Linux desktop, started by a click in a browser, see linux_desktop_flow.py)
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


def der_elements(data):
    """The (tag, content) pairs of a run of DER elements."""
    elements, at = [], 0
    while at < len(data):
        tag, length, at = data[at], data[at + 1], at + 2
        if length & 0x80:
            count = length & 0x7F
            length, at = int.from_bytes(data[at:at + count], "big"), at + count
        elements.append((tag, data[at:at + length]))
        at += length
    return elements


def ecdsa_integer_lengths(pem):
    """The byte lengths of r and s in the ECDSA signature of a PEM certificate, as unsigned numbers:
    without the zero byte that DER puts before a value whose top bit is set, and without leading
    zero bytes."""
    der = subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER"], check=True, timeout=30,
                         capture_output=True).stdout
    (_, certificate), = der_elements(der)
    _, _, (_, signature) = der_elements(certificate)  # to-be-signed, algorithm, BIT STRING
    (_, pair), = der_elements(signature[1:])  # past the count of unused bits
    return [len(value.lstrip(b"\0")) for _, value in der_elements(pair)]


def make_certificates(work):
    def run(*argv):
        subprocess.run(argv, check=True, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Wine's crypt32 rejects an ECDSA signature whose r or s is shorter than the curve's 32 bytes
    # (about one certificate in 64: a leading zero byte); Windows accepts them. The certificates are
    # signed again until neither signature has one, so the Windows runs under Wine do not fail at
    # random in the certificate check. The length is the number's own: a DER integer of 32 bytes
    # can be a sign byte before a number of 31, and Wine rejects that one too.
    for _ in range(50):
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
            "1", "-subj", "/CN=Quorvex Flow CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", f"{work}/ca.key", "-out", f"{work}/ca.pem")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
            "/CN=localhost", "-keyout", f"{work}/relay.key", "-out", f"{work}/relay.csr")
        with open(f"{work}/relay.ext", "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
                    "extendedKeyUsage=serverAuth\n")
        run("openssl", "x509", "-req", "-in", f"{work}/relay.csr", "-CA", f"{work}/ca.pem", "-CAkey",
            f"{work}/ca.key", "-CAcreateserial", "-days", "1", "-extfile", f"{work}/relay.ext", "-out",
            f"{work}/relay.pem")
        if all(n >= 32 for pem in ("ca.pem", "relay.pem") for n in ecdsa_integer_lengths(f"{work}/{pem}")):
            return
    raise Failed("no certificates with full-length ECDSA signatures in 50 tries")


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


def start_echo_device(received=None):
    """An echo service on loopback; when given a list, every chunk it receives is noted there."""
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
                        if received is not None:
                            received.append(data)
                        c.sendall(data)
            threading.Thread(target=echo, daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()
    return server


def start_relay(children, build, device_port, env):
    relay = children.start("relay", [f"{build}/tools/porthaul/porthaul", "relay", "--user", "demo",
                                     "--password-env", "QUORVEX_FLOW_PASSWORD", "--allow-ports", str(device_port),
                                     "--tls-cert", f"{children.work}/relay.pem", "--tls-key", f"{children.work}/relay.key"],
                           env=env)
    line = children.wait_for_line("relay", relay, "listening on ")
    return relay, int(line.rsplit(":", 1)[1])



# The scripted back end fills in the login dialog and watches the status window, which shows one
# notification per tick; closing it asks for confirmation, answered Yes.
# The first link to a server asks whether to sign in there; the answer comes before any dialog.
UI_SCRIPT = """\
answer yes
dialog 135
set 1017 demo
setenv 1016 QUORVEX_FLOW_PASSWORD
set 1019 {login}
set 1023 {options}
click 1
dialog 102
wait 30 1006 ready
wait 60 1006 connected
wait 60 1006 disconnected
answer yes
close
"""

# A terminal emulator for a session without one: it runs what follows "-e", as the real one
# would in its window, and notes the title it was given.
FAKE_TERMINAL = """\
#!/bin/sh
[ "$1" = "-T" ] || exit 64
printf '%s\\n' "$2" > "$(dirname "$0")/terminal-title"
[ "$3" = "-e" ] || exit 64
shift 3
exec "$@"
"""

# A terminal that hands its window to a server and returns at once, as GNOME Terminal does: the
# command runs in a session of its own with none of the program's descriptors, and what the
# window would show goes to a file beside it.
DETACHING_TERMINAL = """\
#!/bin/sh
[ "$1" = "-T" ] && [ "$3" = "-e" ] || exit 64
shift 3
setsid "$@" </dev/null >"$(dirname "$0")/terminal-window" 2>&1 &
"""


def status_lines(output):
    shown = []
    for line in output.splitlines():
        if "] 1006: " in line:
            shown.append(line.split("] 1006: ", 1)[1].strip())
    return shown


def check_statuses(output):
    shown = status_lines(output)
    wanted = ["initializing", "ready", "connected", "disconnected"]
    if shown != wanted:
        raise Failed(f"the status window showed {shown}, wanted {wanted}")


def check_watched_statuses(desktop, children, watch):
    """The status window's watch (a window driver run as "status-watch", started before Connect
    was clicked) must end having seen ready, connected and disconnected, after nothing or
    "initializing"; the status window is then photographed."""
    try:
        code = watch.wait(RUN_SECONDS + 60)  # beyond the watch's own deadline
    except subprocess.TimeoutExpired:
        raise Failed("the status watch did not end")
    shown = children.output("status-watch").split("\n")[:-1]
    if code != 0 or shown[-3:] != ["ready", "connected", "disconnected"] or shown[:-3] not in ([], ["initializing"]):
        raise Failed(f"the status window showed {shown}: {children.output('status-watch', 'err')}")
    desktop.screenshot("Quorvan Helper", "4-status")


def memory_kib(pid):
    """The process's resident memory in KiB: all of it, its own (heap, stacks) and the files it
    maps (the program and the libraries, shared with other processes)."""
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name = line.split(":")[0]
            if name in ("VmRSS", "RssAnon", "RssFile"):
                found[name] = int(line.split()[1])
    return found


def memory_text(processes):
    return "; ".join(f"VmRSS {m.get('VmRSS', 0)} KiB (own {m.get('RssAnon', 0)}, files {m.get('RssFile', 0)})"
                     for m in processes) or "no process"


def run_program(children, name, argv, env, cwd):
    out = open(os.path.join(children.work, f"{name}.out"), "wb")
    err = open(os.path.join(children.work, f"{name}.err"), "wb")
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env, cwd=cwd,
                               start_new_session=True)
    children.started.append((name, process))
    try:
        code = process.wait(RUN_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failed(f"{name} did not end within {RUN_SECONDS} s:\n{children.output(name)[-3000:]}"
                     f"\n{children.output(name, 'err')[-3000:]}")
    return code


def run_tunnel(children, argv, env, work, what):
    """Runs the program with a link; it must end well, with the status sequence and the client's
    "tunnel-ok" in its output, which is returned."""
    code = run_program(children, "quorvex", argv, env, work)
    output = children.output("quorvex")
    if code != 0:
        raise Failed(f"the program exited with {code}: {children.output('quorvex', 'err')[-3000:]}")
    check_statuses(output)
    if "tunnel-ok" not in output:
        raise Failed(f"{what} did not come through the tunnel:\n" + output[-3000:])
    return output


def base_environment(work):
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["QUORVEX_FLOW_PASSWORD"] = "flow-" + os.urandom(8).hex()
    env["QUORVEX_UI_SCRIPT"] = f"{work}/ui-script"
    return env


def leftovers(marker):
    found = subprocess.run(["pgrep", "-f", marker], capture_output=True, text=True, timeout=10).stdout.split()
    return [pid for pid in found if int(pid) != os.getpid()]


def linux_flow(build, work, show=False):
    children = Children(work)
    try:
        make_certificates(work)
        ssh_port = start_sshd(children, work)
        env = base_environment(work)
        relay, relay_port = start_relay(children, build, ssh_port, dict(env))
        bin_dir = f"{work}/bin"
        os.makedirs(bin_dir)
        shutil.copy(f"{build}/app/quorvex", f"{bin_dir}/quorvex")
        with open(f"{bin_dir}/quorvex.properties", "w") as f:
            f.write(f"tls.caFile = {work}/ca.pem\nporthaul.connectTimeout = 10\n")
        with open(f"{bin_dir}/x-terminal-emulator", "w") as f:
            f.write(FAKE_TERMINAL)
        os.chmod(f"{bin_dir}/x-terminal-emulator", 0o755)
        options = (f"-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -F /dev/null "
                   f"-i {work}/user_key echo tunnel-ok")
        with open(f"{work}/ui-script", "w") as f:
            f.write(UI_SCRIPT.format(login=pwd.getpwuid(os.geteuid()).pw_name, options=options))
        env.update(HOME=f"{work}/home", XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data",
                   PATH=f"{bin_dir}:{env.get('PATH', '/usr/bin:/bin')}")
        link = f"quorvan+wss://127.0.0.1:{relay_port}/?app=ssh&port={ssh_port}&user=demo"
        output = run_tunnel(children, [f"{bin_dir}/quorvex", link], env, work, "ssh's command")
        if "Application has terminated. You can close the window." not in output:
            raise Failed("the closing text did not reach the terminal")
        with open(f"{bin_dir}/terminal-title") as f:
            title = f.read().strip()
        if title != "Quorvan Helper - SSH Session [ssh]":
            raise Failed(f"terminal title {title!r}")
        if env["QUORVEX_FLOW_PASSWORD"] in output + children.output("quorvex", "err"):
            raise Failed("the password appeared in the program's output")
        if leftovers(f"{work}/user_key") or leftovers(f"{bin_dir}/quorvex"):
            raise Failed("a client or the program is still running after the status window closed")
        check_detaching_terminal(children, f"{bin_dir}/quorvex", link, options, env, work)
        server = f"127.0.0.1:{relay_port}"
        if FIRST_USE_QUESTION.format(server=server) not in output:
            raise Failed("the first link to the server did not ask whether to sign in there")
        check_server_trust(children, f"{bin_dir}/quorvex", link, server, env, work)
        check_token_concealed(children, f"{bin_dir}/quorvex", server, env, work)
        if relay.poll() is not None:
            raise Failed("the relay died")
        if show:
            print(f"sshd           127.0.0.1:{ssh_port}  (a key made for this run)")
            print(f"porthaul relay 127.0.0.1:{relay_port}  (wss with this run's own CA; user demo)")
            print(f"link           {link}")
            print("--- what quorvex showed (its dialogs run from a script) ---")
            print(output.rstrip())
            print("---")
        print("linux flow: ready, connected, disconnected; ssh ran its command through the tunnel, also in a "
              "terminal that detaches, where closing the status window ended it")
    finally:
        children.stop_all()


def check_detaching_terminal(children, program, link, options, env, work):
    """With a terminal that returns at once, the status follows ssh itself: "disconnected" with
    ssh's exit code only once ssh has ended, and closing the status window while ssh runs ends it."""
    bin_dir = os.path.dirname(program)
    with open(f"{bin_dir}/x-terminal-emulator", "w") as f:
        f.write(DETACHING_TERMINAL)

    def window():
        with open(f"{bin_dir}/terminal-window") as f:
            return f.read()
    login = pwd.getpwuid(os.geteuid()).pw_name
    ended = "disconnected (ssh exited with code 3)"
    with open(f"{work}/ui-script", "w") as f:
        f.write(UI_SCRIPT.format(login=login, options=options + "; exit 3")
                .replace("1006 disconnected", f"1006 {ended}"))
    if run_program(children, "detached", [program, link], env, work) != 0:
        raise Failed("the program with a detaching terminal failed: " + children.output("detached", "err")[-3000:])
    shown = status_lines(children.output("detached"))
    if shown != ["initializing", "ready", "connected", ended]:
        raise Failed(f"with a detaching terminal the status window showed {shown}")
    # ssh wrote its output before it ended, and only its end made the status say so.
    if "tunnel-ok" not in window():
        raise Failed("the status said disconnected before ssh had run its command")
    wait_until(lambda: "Application has terminated." in window(), START_SECONDS,
               "the closing text in the detached window")

    with open(f"{work}/ui-script", "w") as f:
        f.write(UI_SCRIPT.format(login=login, options=options + "; while echo; do sleep 0.2; done")
                .replace("wait 60 1006 disconnected\n", ""))
    if run_program(children, "detached-closed", [program, link], env, work) != 0:
        raise Failed("closing the status window failed: " + children.output("detached-closed", "err")[-3000:])
    if status_lines(children.output("detached-closed")) != ["initializing", "ready", "connected"]:
        raise Failed("the status window closed early: " + children.output("detached-closed")[-3000:])
    # The wrapper's command line names the key as ssh's does, so this waits for both.
    wait_until(lambda: not leftovers(f"{work}/user_key"), START_SECONDS,
               "the end of ssh in a detached terminal after the status window closed")
    # ssh would also end by itself once the tunnel is gone; hung up, it never gets to the closing text.
    if "Application has terminated." in window():
        raise Failed("closing the status window did not hang up ssh's window")


FIRST_USE_QUESTION = "You have not signed in at the server {server} before."


def link_server(link):
    """The link's whole authority names the server, its port included."""
    return link.split("//", 1)[1].split("/", 1)[0]
NOT_ALLOWED = "The server {server} is not one of the servers your administrator allows."


def write_allow_list(directory, patterns):
    """The administrator's list in the machine store of the Linux build (.reg text, REG_MULTI_SZ)."""
    os.makedirs(directory, exist_ok=True)
    data = ("\0".join(patterns) + "\0\0").encode("utf-16-le")
    with open(f"{directory}/HKEY_LOCAL_MACHINE.reg", "w") as f:
        f.write("Windows Registry Editor Version 5.00\n\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvan\\Quorvex]\n"
                f'"AllowedServers"=hex(7):{",".join(f"{b:02x}" for b in data)}\n')


def check_server_trust(children, program, link, server, env, work):
    """After a first link that asked and was answered Yes: a second link to the same server goes
    straight to the login dialog; with an administrator's allow-list that does not name the server,
    the link is refused before any dialog."""
    with open(f"{work}/ui-script", "w") as f:
        f.write("dialog 135\nescape\n")
    run_program(children, "second-link", [program, link], env, work)
    output = children.output("second-link")
    if FIRST_USE_QUESTION.format(server=server) in output or f"Connecting to {server}." not in output:
        raise Failed("the second link to a known server asked again or showed no login dialog:\n" + output)
    env = dict(env, QUORVAN_SYSTEM_CONFIG_DIR=f"{work}/machine")
    write_allow_list(f"{work}/machine", ["*.corp.example.com"])
    run_program(children, "unlisted", [program, link], env, work)
    output = children.output("unlisted")
    if NOT_ALLOWED.format(server=server) not in output or "Connecting to" in output:
        raise Failed("a server outside the allow-list was not refused before the login dialog:\n" + output)


def check_token_concealed(children, program, server, env, work):
    """While the tunnel runs, the link's token is not in the command line other users can read."""
    token = "tok-" + os.urandom(8).hex()
    with open(f"{work}/ui-script", "w") as f:
        f.write("dialog 135\nclick 1\ndialog 102\nwait 30 1006 ready\nwait 60 1006 never shown\n")
    process = children.start("token-link", [program, f"quorvan+wss://{server}/?port=22&jwt={token}&x=1"], env=env)
    wait_until(lambda: "1006: ready" in children.output("token-link") or process.poll() is not None,
               START_SECONDS, "the token link's tunnel")
    with open(f"/proc/{process.pid}/cmdline", "rb") as f:
        command_line = f.read().decode("utf-8", "replace")
    os.killpg(process.pid, signal.SIGTERM)
    if "1006: ready" not in children.output("token-link"):
        raise Failed("the token link's tunnel did not start:\n" + children.output("token-link"))
    if token in command_line or "jwt=" + "*" * len(token) + "&x=1" not in command_line:
        raise Failed(f"the token is readable in /proc/PID/cmdline: {command_line!r}")


def linux_cases(build, work):
    """Start-up choices and bad links, each answered with the message the user must see."""
    children = Children(work)
    try:
        env = base_environment(work)
        env.update(HOME=f"{work}/home", XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data")
        program = f"{build}/app/quorvex"
        installed = f"{work}/home/.local/bin/quorvex"
        # Without a script's answer, Yes/No questions are answered No; "yes" answers the question
        # about a server not used before.
        cases = [
            ([], 'message box "Quorvan Helper" (question): Quorvan Helper needs to be installed on this computer.', ""),
            (["--install", "--uninstall"], 'message box "Error" (error): Error initializing application.', ""),
            (["quorvan+wss://server/?app=ssh&port=0"],
             "The tunnel link names no valid device port (1 - 65535).", "yes"),
            (["quorvan+wss://[::1/?app=ssh&port=22"], "unterminated IPv6 address", ""),
            (["quorvan+wss://server/?app=ssh&port=%zz"], "URI encoding", ""),
            (["quorvan+wss://login.corp.example.com-----@evil.example/?app=ssh&port=22"],
             'The server it really names is "evil.example".', "yes"),
            (["quorvan+wss:///?app=ssh&port=22"], "This link cannot be used: it names no server.", "yes"),
            (["quorvan+wss://s/?app=ssh&port=22&jwt=t%0D%0AX-Injected:%201"],
             "This link cannot be used: its access token contains control characters.", "yes"),
            (["quorvan+wss://new.example/?app=ssh&port=22"],
             FIRST_USE_QUESTION.format(server="new.example"), ""),
        ]
        for number, (args, expected, answer) in enumerate(cases):
            with open(f"{work}/ui-script", "w") as f:
                f.write(f"answer {answer}\n" if answer else "# no answers\n")
            name = f"case{number}"
            code = run_program(children, name, [program] + args, env, work)
            output = children.output(name)
            if code not in (0, 1) or expected not in output:
                raise Failed(f"quorvex {args}: exit {code}, wanted {expected!r} in:\n{output[-2000:]}")
            if ("Connection" in output.split(expected)[0] or "Connecting to" in output) and args:
                raise Failed(f"quorvex {args}: the login dialog opened before the error")
            if os.path.exists(installed):
                raise Failed(f"quorvex {args} installed the program")
        # Installing for the user: the program, its desktop entry as the scheme's handler; with a
        # display, the installed copy then starts and opens its settings (closed at once by the
        # script).
        desktop = f"{work}/data/applications/quorvex.desktop"
        if run_program(children, "install", [program, "--install"], env, work) != 0:
            raise Failed("--install failed: " + children.output("install"))
        if not (os.access(installed, os.X_OK) and os.path.exists(desktop)):
            raise Failed("--install left no program or desktop entry:\n" + children.output("install"))
        wait_until(lambda: not leftovers(installed), START_SECONDS, "the installed copy's end")
        if run_program(children, "uninstall", [program, "--uninstall"], env, work) != 0:
            raise Failed("--uninstall failed: " + children.output("uninstall"))
        if os.path.exists(installed) or os.path.exists(desktop):
            raise Failed("--uninstall left the program or its desktop entry behind")
        check_without_display(children, program, installed, desktop, env, work)
        print(f"linux cases: {len(cases)} start-ups and bad links each showed their message; "
              "--install and --uninstall for the user; without a display a link is refused on standard "
              "error, --help, --install and --uninstall work")
    finally:
        children.stop_all()


def check_without_display(children, program, installed, desktop, env, work):
    """No desktop (a terminal over ssh): a link cannot be served and says why on standard error;
    the usage, installing and uninstalling need no window."""
    env = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUORVEX_UI_SCRIPT")}
    code = run_program(children, "no-display", [program, "quorvan+wss://server/?app=ssh&port=22"], env, work)
    said = children.output("no-display", "err")
    if code == 0 or "quorvex: Cannot show windows: there is no desktop display" not in said:
        raise Failed(f"a link without a display: exit {code}, standard error {said!r}")
    code = run_program(children, "help", [program, "--help"], env, work)
    if code != 0 or not children.output("help").startswith("Usage: quorvex LINK\n"):
        raise Failed(f"--help: exit {code}, {children.output('help')!r} {children.output('help', 'err')!r}")
    for action in ("install", "uninstall"):
        name = f"{action}-no-display"
        code = run_program(children, name, [program, f"--{action}"], env, work)
        if code != 0 or children.output(name, "err"):
            raise Failed(f"--{action} without a display: exit {code}, {children.output(name, 'err')!r}")
        if os.path.exists(desktop) != (action == "install"):
            raise Failed(f"--{action} without a display left the desktop entry {'out' if action == 'install' else 'in'}")


def windows_flow(build, work):
    children = Children(work)
    device = start_echo_device()
    try:
        make_certificates(work)
        env = base_environment(work)
        relay, relay_port = start_relay(children, f"{build}/../linux", device.getsockname()[1], dict(env))
        bin_dir = f"{work}/bin"
        os.makedirs(bin_dir)
        shutil.copy(f"{build}/app/Quorvex.exe", f"{bin_dir}/Quorvex.exe")
        shutil.copy(f"{build}/app/QuorvexTestClient.exe", f"{bin_dir}/QuorvexTestClient.exe")
        windows_path = lambda p: "Z:" + p.replace("/", "\\")
        with open(f"{bin_dir}/Quorvex.properties", "w") as f:
            f.write(f"tls.caFile = {windows_path(work + '/ca.pem').replace(chr(92), chr(92) * 2)}\n"
                    "porthaul.connectTimeout = 10\n")
        with open(f"{work}/ui-script", "w") as f:
            f.write(UI_SCRIPT.format(login="tester", options="--expect-echo tunnel-ok"))
        env["QUORVEX_UI_SCRIPT"] = windows_path(f"{work}/ui-script")
        env["WINEDEBUG"] = "-all"
        env["WINEPREFIX"] = f"{build}/wineprefix"
        wine = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/wine-run")]
        subprocess.run(wine + ["reg", "add", r"HKCU\Software\Quorvan\Quorvex", "/v", "sshPath", "/d",
                               windows_path(f"{bin_dir}/QuorvexTestClient.exe"), "/f"],
                       env=env, check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        link = f"quorvan+wss://127.0.0.1:{relay_port}/?app=ssh&port={device.getsockname()[1]}&user=demo"
        run_tunnel(children, wine + [f"{bin_dir}/Quorvex.exe", link], env, work, "the test client's echo")
        if relay.poll() is not None:
            raise Failed("the relay died")
        print("windows flow: ready, connected, disconnected; the client's line came back through the tunnel")
    finally:
        device.close()
        children.stop_all()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("linux", "windows", "demo", "windows-desktop", "windows-figures",
                                                 "linux-desktop", "linux-figures"):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="quorvex-flow-")
    try:
        if sys.argv[1].startswith("windows-"):
            sys.dont_write_bytecode = True  # no compiled module left in the source tree
            import desktop_flow
            run = desktop_flow.desktop_flow if sys.argv[1] == "windows-desktop" else desktop_flow.figures
            run(sys.modules[__name__], build, work)
        elif sys.argv[1].startswith("linux-"):
            sys.dont_write_bytecode = True
            import linux_desktop_flow
            run = linux_desktop_flow.desktop_flow if sys.argv[1] == "linux-desktop" else linux_desktop_flow.figures
            run(sys.modules[__name__], build, work)
        elif sys.argv[1] == "windows":
            windows_flow(build, work)
        else:
            linux_flow(build, work, show=sys.argv[1] == "demo")
            if sys.argv[1] == "linux":
                cases_work = tempfile.mkdtemp(prefix="quorvex-cases-")
                try:
                    linux_cases(build, cases_work)
                finally:
                    shutil.rmtree(cases_work, ignore_errors=True)
        return 0
    except Failed as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
