"""The Linux program as a user meets it on a desktop, through its real GTK windows.

linux-desktop: `quorvex --install` for the user (its settings window closed again), then a browser
(Debian's Chromium, in a profile of its own) opens a page of the test, and a click on its
quorvan+wss link reaches the program through the desktop's handler (xdg-open and the installed
quorvex.desktop). The question about a server not used before is answered Yes, the login window
must show the link's values and is filled in, the tunnel runs over wss to `porthaul relay`, and the
real ssh runs in a terminal stand-in that detaches (as GNOME Terminal hands its window to a server)
against a loopback sshd. The status window must show ready, connected and disconnected; closing
it asks for confirmation (No keeps it, Yes ends it), and then nothing of the program is left.
Screenshots of the windows met go to BUILD_DIR/screenshots/linux-flow-*.png.

linux-figures: the start-up time to the login window against an empty GTK window program started
the same way, and the memory of the program while its status window shows an idle tunnel.

The windows are driven from outside, as assistive technology does (atspi-driver.py). Run with an X
display and a D-Bus session, e.g.
    xvfb-run -a dbus-run-session -- python3 quorvex-flow.py linux-desktop build/linux
"""
import http.server
import json
import os
import pwd
import shutil
import statistics
import subprocess
import threading
import time

PRODUCT = "Quorvan Helper"
LOGIN_CAPTION = "Quorvan SSH Connection"
SETTINGS_CAPTION = "Quorvan Helper - Settings"
STATUS_CAPTION = "Quorvan Helper"
WAIT = 60  # seconds for a window of the program to appear, generous for a loaded machine
DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi-driver.py")

# A terminal that hands the command to a server of its own and returns at once, as GNOME Terminal
# does: the program must follow the client, not this process. What the client prints goes to a
# file beside it.
DETACHING_TERMINAL = """\
#!/bin/sh
[ "$1" = "-T" ] || exit 64
printf '%s\\n' "$2" > "$(dirname "$0")/terminal-title"
[ "$3" = "-e" ] || exit 64
shift 3
setsid "$@" < /dev/null > "$(dirname "$0")/terminal-output" 2>&1 &
exit 0
"""

PAGE = """<!doctype html>
<html><head><title>Quorvan portal</title></head>
<body style="margin:0">
<a id="connect" href="{link}"
   style="display:block;width:100vw;height:100vh;font:32px sans-serif">Connect to the device</a>
</body></html>
"""


class LinuxDesktop:
    """The user's own home for the run, the accessibility bus, the window driver, screenshots."""

    def __init__(self, flow, build, work):
        self.flow = flow
        self.build = build
        self.work = work
        self.home = os.path.join(work, "home")
        self.bin_dir = os.path.join(work, "bin")
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.bin_dir, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items()
                    if "proxy" not in k.lower() and k not in ("QUORVEX_UI_SCRIPT", "QUORVEX_FLOW_PASSWORD",
                                                              "NO_AT_BRIDGE", "GTK_A11Y")}
        self.env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                        PATH=f"{self.bin_dir}:{self.env.get('PATH', '/usr/bin:/bin')}")
        self.screenshots = os.path.join(build, "screenshots")
        os.makedirs(self.screenshots, exist_ok=True)
        self.installed = os.path.join(self.home, ".local", "bin", "quorvex")

    def start_accessibility(self, children):
        if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise self.flow.Failed("run under an X display and a D-Bus session (see this file's docstring)")
        children.start("a11y-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env)

    def drive(self, *args, seconds=30, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        try:
            done = subprocess.run(["/usr/bin/python3", DRIVER, *map(str, args)], env=env, capture_output=True,
                                  text=True, timeout=seconds + 30)
        except subprocess.TimeoutExpired:
            raise self.flow.Failed(f"the window driver did not finish: {args}")
        if done.returncode != 0:
            raise self.flow.Failed(done.stderr.strip() or f"the window driver failed: {args}")
        return done.stdout

    def start_driver(self, children, name, *args):
        return children.start(name, ["/usr/bin/python3", DRIVER, *map(str, args)], env=self.env)

    def screenshot(self, caption, name):
        self.drive("screenshot", caption, os.path.join(self.screenshots, f"linux-flow-{name}.png"))

    def programs(self):
        found = subprocess.run(["pgrep", "-f", self.installed], capture_output=True, text=True, timeout=10).stdout
        return [int(pid) for pid in found.split()]

    def wait_until_no_program(self, seconds, what):
        self.flow.wait_until(lambda: not self.programs(), seconds, what)


def install(desktop, children):
    """--install from where a user saved the program: the settings window of the installed copy
    opens, and the link's scheme is the installed entry's."""
    shutil.copy(f"{desktop.build}/app/quorvex", f"{desktop.bin_dir}/quorvex")
    code = desktop.flow.run_program(children, "install", [f"{desktop.bin_dir}/quorvex", "--install"], desktop.env,
                                    desktop.work)
    if code != 0:
        raise desktop.flow.Failed(f"--install exited with {code}: {children.output('install', 'err')[-2000:]}")
    desktop.drive("wait-window", SETTINGS_CAPTION, WAIT, seconds=WAIT)
    desktop.screenshot(SETTINGS_CAPTION, "1-settings")
    desktop.drive("click", SETTINGS_CAPTION, 2)
    desktop.drive("gone", SETTINGS_CAPTION, 30)
    desktop.wait_until_no_program(WAIT, "the settings window's end")
    handler = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/quorvan+wss"], env=desktop.env,
                             capture_output=True, text=True, timeout=30).stdout.strip()
    if handler != "quorvex.desktop" or not os.path.exists(desktop.installed):
        raise desktop.flow.Failed(f"after --install the scheme's handler is {handler!r}")


def configure(desktop, work, ssh_port):
    with open(desktop.installed + ".properties", "w") as f:
        f.write(f"tls.caFile = {work}/ca.pem\nporthaul.connectTimeout = 10\n")
    with open(f"{desktop.bin_dir}/x-terminal-emulator", "w") as f:
        f.write(DETACHING_TERMINAL)
    os.chmod(f"{desktop.bin_dir}/x-terminal-emulator", 0o755)
    return (f"-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -F /dev/null "
            f"-i {work}/user_key echo tunnel-ok")


def serve_page(link):
    page = PAGE.format(link=link).encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def open_browser(desktop, children, origin):
    """Chromium in a profile of its own, in which the user has already said "always allow" for the
    scheme on this page's origin (what the browser asks before handing a link to another program)."""
    profile = os.path.join(desktop.work, "chromium-profile")
    os.makedirs(os.path.join(profile, "Default"))
    with open(os.path.join(profile, "Default", "Preferences"), "w") as f:
        json.dump({"protocol_handler": {"allowed_origin_protocol_pairs": {origin: {"quorvan+wss": True}}}}, f)
    argv = ["chromium", f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
            "--disable-gpu", "--window-position=0,0", "--window-size=900,700", f"{origin}/portal.html"]
    if os.geteuid() == 0:
        argv.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
    children.start("chromium", argv, env=desktop.env)


def click_link(desktop, children):
    """Clicks the page's link (it fills the window) with the real pointer until the program starts
    (a click before the page is drawn does nothing), then waits for its first window."""
    deadline = time.monotonic() + WAIT
    while not desktop.programs():
        if time.monotonic() >= deadline:
            raise desktop.flow.Failed("clicking the link in the browser did not start the program; the browser "
                                      "said:\n" + children.output("chromium", "err")[-3000:])
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "chromium"], capture_output=True,
                                 text=True, timeout=10, env=desktop.env).stdout.split()
        if not windows:
            time.sleep(0.1)
            continue
        subprocess.run(["xdotool", "mousemove", "450", "350", "click", "1"], timeout=10, env=desktop.env,
                       capture_output=True)
        try:
            desktop.flow.wait_until(desktop.programs, 2, "the program's start")
        except desktop.flow.Failed:
            pass
    desktop.drive("wait-window", PRODUCT, WAIT, seconds=WAIT)
    if len(desktop.programs()) != 1:
        raise desktop.flow.Failed(f"one click started {len(desktop.programs())} programs")


def first_use_question(desktop, server):
    text = desktop.drive("box-text", PRODUCT, WAIT, seconds=WAIT)
    wanted = desktop.flow.FIRST_USE_QUESTION.format(server=server)
    if wanted not in text:
        raise desktop.flow.Failed(f"the first message box said {text!r}")
    buttons = desktop.drive("buttons", PRODUCT).split("\n")[:-1]
    if buttons != ["Yes", "No"] and buttons != ["No", "Yes"]:
        raise desktop.flow.Failed(f"the question offers {buttons}")
    desktop.screenshot(PRODUCT, "2-first-use")
    desktop.drive("press", PRODUCT, "Yes", 10)


def log_in(desktop, children, server, login, options, password):
    desktop.drive("wait-window", LOGIN_CAPTION, WAIT, seconds=WAIT)
    for control, text in ((1018, f"Connecting to {server}."), (1017, "demo")):
        shown = desktop.drive("text", LOGIN_CAPTION, control).rstrip("\n")
        if shown != text:
            raise desktop.flow.Failed(f"login window control {control} shows {shown!r}, wanted {text!r}")
    desktop.drive("set-env", LOGIN_CAPTION, 1016, "QUORVEX_FLOW_PASSWORD", extra_env=password)
    desktop.drive("set", LOGIN_CAPTION, 1019, login)
    desktop.drive("set", LOGIN_CAPTION, 1023, options)
    desktop.screenshot(LOGIN_CAPTION, "3-login")
    watch = desktop.start_driver(children, "status-watch", "watch", STATUS_CAPTION, 1006, WAIT * 2,
                                 "ready", "connected", "disconnected")
    desktop.drive("click", LOGIN_CAPTION, 1)
    return watch


def close_with_confirmation(desktop):
    question = "Exit Quorvan Helper and close the tunnel connection?"
    desktop.drive("close", STATUS_CAPTION)
    if question not in desktop.drive("box-text", "Confirm Exit", WAIT, seconds=WAIT):
        raise desktop.flow.Failed("closing the status window did not ask for confirmation")
    desktop.screenshot("Confirm Exit", "5-confirm-exit")
    desktop.drive("press", "Confirm Exit", "No", 10)
    desktop.drive("gone", "Confirm Exit", 30)
    if desktop.drive("text", STATUS_CAPTION, 1006).rstrip("\n") != "disconnected" or not desktop.programs():
        raise desktop.flow.Failed("answering No did not keep the status window")
    desktop.drive("close", STATUS_CAPTION)
    desktop.drive("press", "Confirm Exit", "Yes", WAIT)
    desktop.drive("gone", STATUS_CAPTION, 30)
    desktop.wait_until_no_program(WAIT, "the program's end after Yes")


def prepare(flow, children, build, work):
    flow.make_certificates(work)
    ssh_port = flow.start_sshd(children, work)
    env = flow.base_environment(work)
    relay, relay_port = flow.start_relay(children, build, ssh_port, dict(env))
    link = f"quorvan+wss://127.0.0.1:{relay_port}/?app=ssh&port={ssh_port}&user=demo"
    return relay, {"QUORVEX_FLOW_PASSWORD": env["QUORVEX_FLOW_PASSWORD"]}, ssh_port, link


def desktop_flow(flow, build, work):
    children = flow.Children(work)
    desktop = LinuxDesktop(flow, build, work)
    page = None
    try:
        desktop.start_accessibility(children)
        relay, password, ssh_port, link = prepare(flow, children, build, work)
        install(desktop, children)
        options = configure(desktop, work, ssh_port)
        page = serve_page(link)
        origin = f"http://127.0.0.1:{page.server_address[1]}"
        open_browser(desktop, children, origin)
        click_link(desktop, children)
        server = flow.link_server(link)
        first_use_question(desktop, server)
        watch = log_in(desktop, children, server, pwd.getpwuid(os.geteuid()).pw_name, options, password)
        flow.check_watched_statuses(desktop, children, watch)
        with open(f"{desktop.bin_dir}/terminal-output") as f:
            if "tunnel-ok" not in f.read():
                raise flow.Failed("ssh's command did not run through the tunnel")
        close_with_confirmation(desktop)
        if flow.leftovers(f"{work}/user_key"):
            raise flow.Failed("ssh is still running after the status window closed")
        if relay.poll() is not None:
            raise flow.Failed("the relay died")
        outputs = "".join(children.output(n) + children.output(n, "err") for n, _ in children.started)
        if password["QUORVEX_FLOW_PASSWORD"] in outputs:
            raise flow.Failed("the password appeared in an output")
        print("linux desktop flow: --install and its settings window; a click in Chromium reached the program "
              "through xdg-open; the question about a new server, the login window with the link's values, "
              "ready, connected, disconnected while ssh ran in a detaching terminal, No then Yes to exit, "
              f"nothing left. Screenshots in {desktop.screenshots}")
    finally:
        if page is not None:
            page.shutdown()
        children.stop_all()
        for pid in desktop.programs():
            os.kill(pid, 9)


# --- figures --------------------------------------------------------------------------------------

def start_up_ms(desktop, children, name, argv, caption):
    """From the start of the process until its window is on the accessibility bus."""
    started = time.monotonic()
    process = children.start(name, argv, env=desktop.env)
    desktop.drive("wait-window", caption, WAIT, seconds=WAIT, extra_env={"QUORVEX_DRIVER_PID": str(process.pid)})
    elapsed = int((time.monotonic() - started) * 1000)
    return elapsed, process


def figures(flow, build, work, runs=5):
    children = flow.Children(work)
    desktop = LinuxDesktop(flow, build, work)
    try:
        desktop.start_accessibility(children)
        relay, password, ssh_port, link = prepare(flow, children, build, work)
        shutil.copy(f"{build}/app/quorvex", f"{desktop.bin_dir}/quorvex")
        desktop.installed = f"{desktop.bin_dir}/quorvex"
        options = configure(desktop, work, ssh_port)
        empty = f"{build}/app/tests/e2e/quorvex-empty-window"
        # Xvfb's only GL is Mesa's software renderer, which GDK loads (LLVM and all, some 45 MB) at
        # a moment of its own choosing; a desktop with a graphics driver does not. Both programs
        # run without GL, so that the figures compare what they take themselves.
        desktop.env["GDK_GL"] = "disable"

        # The yardstick is up during the whole run below and measured with the program, so that
        # both have drawn their windows (the first frames load the display's GL driver).
        empty_process = children.start("empty", [empty], env=desktop.env)
        desktop.drive("wait-window", "Quorvex Empty Window", WAIT, seconds=WAIT,
                      extra_env={"QUORVEX_DRIVER_PID": str(empty_process.pid)})
        # A whole run first, which also remembers the server, so that the timed runs meet the
        # login window first, as a returning user does.
        process = children.start("quorvex", [desktop.installed, link], env=desktop.env)
        desktop.drive("press", PRODUCT, "Yes", WAIT)
        desktop.drive("wait-window", LOGIN_CAPTION, WAIT, seconds=WAIT)
        desktop.drive("set-env", LOGIN_CAPTION, 1016, "QUORVEX_FLOW_PASSWORD", extra_env=password)
        desktop.drive("set", LOGIN_CAPTION, 1019, pwd.getpwuid(os.geteuid()).pw_name)
        desktop.drive("set", LOGIN_CAPTION, 1023, options)
        desktop.drive("click", LOGIN_CAPTION, 1)
        desktop.drive("watch", STATUS_CAPTION, 1006, WAIT, "disconnected", seconds=WAIT)
        quorvex_memory = flow.memory_kib(process.pid)
        empty_memory = flow.memory_kib(empty_process.pid)
        desktop.drive("close", STATUS_CAPTION)
        desktop.drive("press", "Confirm Exit", "Yes", WAIT)
        process.wait(WAIT)
        empty_process.terminate()
        empty_process.wait(WAIT)

        program, yardstick = [], []
        for i in range(runs):  # interleaved, so that a slow spell of the machine hits both
            ms, process = start_up_ms(desktop, children, f"quorvex-{i}", [desktop.installed, link], LOGIN_CAPTION)
            desktop.drive("click", LOGIN_CAPTION, 2)
            process.wait(WAIT)
            program.append(ms)
            ms, process = start_up_ms(desktop, children, f"empty-{i}", [empty], "Quorvex Empty Window")
            process.terminate()
            process.wait(WAIT)
            yardstick.append(ms)
        print(f"start-up to the login window, median of {runs}: {statistics.median(program)} ms (runs {program}); "
              f"an empty GTK window program: {statistics.median(yardstick)} ms (runs {yardstick}); "
              f"ratio {statistics.median(program) / statistics.median(yardstick):.2f}")
        print(f"memory of quorvex with an idle tunnel (status disconnected): {flow.memory_text([quorvex_memory])}; "
              f"of the empty GTK window program: {flow.memory_text([empty_memory])}")
    finally:
        children.stop_all()
