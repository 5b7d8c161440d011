"""Quorvex.exe under Wine as a user meets it, through its real Win32 windows.

windows-desktop: the install question, the installation (its registry entries value by value, the
program file, the shortcut), the settings dialog of the installed copy, a link opened through the
registered scheme, the login dialog, the tunnel over TLS to the relay with the test client, the status
window and its exit confirmation, and the uninstallation from the installed copy; then nothing of
the program may be left. Screenshots of the windows met go to BUILD_DIR/screenshots/flow-*.png.

windows-figures: the start-up time to the login dialog against an empty dialog program started the
same way, and the memory of the program while its status window shows an idle tunnel.

Both run in a Wine prefix of their own, made fresh for each run (BUILD_DIR/desktop-flow/wineprefix):
installing changes the machine-wide registry and Program Files, and uninstalling removes the user's
settings, which the other Wine tests in the shared prefix rely on. The prefix also draws the window
frames itself (no window manager runs under Xvfb), so that screenshots show the captions.

Run under an X display, e.g. xvfb-run -a python3 quorvex-flow.py windows-desktop build/windows.
"""
import filecmp
import os
import re
import shutil
import statistics
import struct
import subprocess
import time

PRODUCT = "Quorvan Helper"
INSTALL_PATH = r"C:\Program Files\Quorvan Helper\Quorvex.exe"
SCHEME_KEY = r"HKEY_CLASSES_ROOT\quorvan+wss"
UNINSTALL_ROOT = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\"
SETTINGS_KEY = r"HKEY_CURRENT_USER\Software\Quorvan\Quorvex"
LOGIN_CAPTION = "Quorvan SSH Connection"
SETTINGS_CAPTION = "Quorvan Helper - Settings"
STATUS_CAPTION = "Quorvan Helper"
WAIT = 60  # seconds for a window of the program to appear, generous for a loaded machine


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WineDesktop:
    """The flow's own Wine prefix and server, Wine commands in it, and the window driver."""

    def __init__(self, flow, build, work):
        self.flow = flow
        self.build = build
        self.work = work
        self.prefix = os.path.join(build, "desktop-flow", "wineprefix")
        self.driver_exe = os.path.join(build, "app", "tests", "windows", "QuorvexWindowDriver.exe")
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items()
                    if "proxy" not in k.lower() and k not in ("QUORVEX_UI_SCRIPT", "QUORVEX_FLOW_PASSWORD")}
        # The menu builder would turn the Start-menu shortcut into a desktop entry of the real user.
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", HOME=home,
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.screenshots = os.path.join(build, "screenshots")

    def create(self):
        if not os.environ.get("DISPLAY"):
            raise self.flow.Failed("no X display: run the flow under xvfb-run")
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.makedirs(self.prefix)
        self.run(["wineboot", "-i"], timeout=180)
        # One server for the whole run (until stop): otherwise it and the desktop end and start
        # again between steps. The one wineboot started must end first.
        self.run(["wineserver", "-w"], timeout=60)
        self.run(["wineserver", "-p"], timeout=30)
        self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f")
        os.makedirs(self.screenshots, exist_ok=True)
        for name in os.listdir(self.screenshots):
            if name.startswith("flow-") and name.endswith(".png"):
                os.remove(os.path.join(self.screenshots, name))

    def stop(self, remove_prefix):
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass
        if remove_prefix:
            shutil.rmtree(os.path.dirname(self.prefix), ignore_errors=True)

    def run(self, argv, timeout=60, check=True, extra_env=None):
        """Runs a command to its end; returns (exit code, standard output)."""
        env = dict(self.env, **(extra_env or {}))
        # Files, not pipes: a Wine service that the command happens to start (the desktop, the
        # server) inherits its standard handles and would hold a pipe open long after it ended.
        with open(os.path.join(self.work, "step.out"), "w+b") as out, \
                open(os.path.join(self.work, "step.err"), "w+b") as err:
            try:
                code = subprocess.run(argv, env=env, timeout=timeout, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=err).returncode
            except subprocess.TimeoutExpired:
                raise self.flow.Failed(f"{' '.join(argv[:4])} did not end within {timeout} s")
            out.seek(0)
            err.seek(0)
            text = out.read().decode("utf-8", "replace")
            if check and code != 0:
                raise self.flow.Failed(f"{' '.join(argv[:4])} exited with {code}: {text[-1500:]}"
                                       f"{err.read().decode('utf-8', 'replace')[-1500:]}")
        return code, text

    def wine(self, *args, timeout=60, check=True):
        return self.run(["wine"] + list(args), timeout=timeout, check=check)

    def drive(self, *args, seconds=10, extra_env=None):
        """One step of the window driver; returns what it printed."""
        argv = ["wine", self.driver_exe] + [str(a) for a in args]
        return self.run(argv, timeout=seconds + 60, extra_env=extra_env)[1]

    def start_driver(self, children, name, *args):
        """A driver step that runs while the flow goes on (a watch)."""
        return children.start(name, ["wine", self.driver_exe] + [str(a) for a in args], env=self.env)

    def screenshot(self, caption, name):
        self.drive("screenshot", caption, windows_path(os.path.join(self.screenshots, f"flow-{name}.png")))

    def message_box(self, caption, seconds=WAIT):
        """The box's buttons, whether it has an icon, and its text."""
        out = self.drive("message-box", caption, seconds, seconds=seconds)
        fields = dict(line.split(": ", 1) for line in out.split("\n") if line.startswith(("buttons: ", "icon: ")))
        text = out.split("text: ", 1)[1].rstrip("\n") if "text: " in out else ""
        return fields.get("buttons", "").split(), fields.get("icon") == "yes", text

    def windows_path_in_prefix(self, path):
        """A C: path as a path of this machine."""
        assert path[:3].upper() == "C:\\"
        return os.path.join(self.prefix, "drive_c", *path[3:].split("\\"))

    def processes(self, marker="Quorvex"):
        """Processes of this prefix running a program of ours (not the driver), as (pid, command)."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"WINEPREFIX={self.prefix}".encode() not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            except OSError:
                continue
            if marker in command and "QuorvexWindowDriver" not in command:
                found.append((int(pid), command.strip()))
        return found

    def wait_until_no_program(self, seconds, what):
        self.flow.wait_until(lambda: not self.processes(), seconds, what)


# --- the registry, as reg.exe exports it ---------------------------------------------------------

def parse_reg_export(data):
    """{key path in lower case: {value name ("@" for the default): (type, data)}}."""
    text = data.decode("utf-16")
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].lower(), {})
        elif current is not None and line and not line.startswith(";"):
            match = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
            if not match:
                raise ValueError(f"unexpected line in the registry export: {line!r}")
            name = "@" if match.group(1) == "@" else unescape(match.group(1)[1:-1])
            current[name] = reg_value(match.group(2))
    return keys


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def reg_value(text):
    if text.startswith('"') and text.endswith('"'):
        return ("REG_SZ", unescape(text[1:-1]))
    if text.startswith("dword:"):
        return ("REG_DWORD", int(text[6:], 16))
    return ("other", text)


def expected_registry(source):
    """The entries an installation must write, from the product's own version and defaults files."""
    version = open(os.path.join(source, "app", "res", "version.h")).read()
    defaults = open(os.path.join(source, "app", "res", "defaults.properties")).read()
    define = lambda name: re.search(rf'#define {name}\s+"([^"]*)"', version).group(1)
    prop = lambda name: re.search(rf"^{re.escape(name)}=(.*)$", defaults, re.M).group(1).strip()
    sz = lambda value: ("REG_SZ", value)
    guid, url, company = prop("product.guid"), prop("product.url"), define("QV_COMPANY_NAME")
    quoted = f'"{INSTALL_PATH}"'
    return guid, {
        SCHEME_KEY: {"@": sz("URL:Quorvan Helper"), "URL Protocol": sz("")},
        SCHEME_KEY + r"\DefaultIcon": {"@": sz(quoted + ",1")},
        SCHEME_KEY + r"\shell": {"@": sz("")},
        SCHEME_KEY + r"\shell\open": {"@": sz("")},
        SCHEME_KEY + r"\shell\open\command": {"@": sz(quoted + ' "%1"')},
        UNINSTALL_ROOT + guid: {
            "Contact": sz(company), "DisplayIcon": sz(quoted), "DisplayName": sz(PRODUCT),
            "DisplayVersion": sz(define("QV_PRODUCT_VERSION")), "HelpLink": sz(url),
            "InstallLocation": sz("C:\\Program Files\\Quorvan Helper\\"), "NoModify": ("REG_DWORD", 1),
            "NoRepair": ("REG_DWORD", 1), "Publisher": sz(company),
            "UninstallString": sz(quoted + " /uninstall"), "URLInfoAbout": sz(url)},
    }


def export_key(desktop, key):
    """The key with its subkeys, or None when it does not exist."""
    out = os.path.join(desktop.work, "export.reg")
    if os.path.exists(out):
        os.remove(out)
    if desktop.wine("reg", "export", key, windows_path(out), "/y", check=False)[0] != 0:
        return None
    with open(out, "rb") as f:
        return parse_reg_export(f.read())


def check_registry(desktop, source):
    guid, expected = expected_registry(source)
    found = {}
    for root in (SCHEME_KEY, UNINSTALL_ROOT + guid):
        exported = export_key(desktop, root)
        if exported is None:
            raise desktop.flow.Failed(f"the installation wrote no key {root}")
        found.update(exported)
    wanted = {k.lower(): v for k, v in expected.items()}
    for key in sorted(set(wanted) | set(found)):
        if found.get(key) != wanted.get(key):
            raise desktop.flow.Failed(f"registry key {key}: found {found.get(key)}, wanted {wanted.get(key)}")
    return guid, sum(len(v) for v in expected.values())


# --- the steps ------------------------------------------------------------------------------------

def expect_box(desktop, caption, buttons, text, name):
    seen_buttons, icon, seen_text = desktop.message_box(caption)
    if seen_buttons != buttons or not icon or seen_text != text:
        raise desktop.flow.Failed(f"message box {caption!r}: buttons {seen_buttons}, icon {icon}, text {seen_text!r}; "
                                  f"wanted buttons {buttons} with an icon and {text!r}")
    desktop.screenshot(caption, name)


def install_from_question(desktop, children, bin_dir):
    """A copy started without arguments asks; Yes leads to /install and the installed copy's settings."""
    first = children.start("first-start", ["wine", f"{bin_dir}/Quorvex.exe"], env=desktop.env)
    expect_box(desktop, PRODUCT, ["yes", "no"],
               f"{PRODUCT} needs to be installed on this computer.\nDo you want to install it now?",
               "1-install-question")
    desktop.drive("answer", PRODUCT, "yes", WAIT, seconds=WAIT)
    try:
        first.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise desktop.flow.Failed("the program that asked to install did not end after the answer")
    desktop.drive("wait-dialog", SETTINGS_CAPTION, WAIT, seconds=WAIT)
    desktop.screenshot(SETTINGS_CAPTION, "2-settings")


def check_installation(desktop, source, bin_dir):
    installed = desktop.windows_path_in_prefix(INSTALL_PATH)
    if not filecmp.cmp(installed, f"{bin_dir}/Quorvex.exe", shallow=False):
        raise desktop.flow.Failed(f"{INSTALL_PATH} is not a copy of the program")
    guid, values = check_registry(desktop, source)
    shortcut = desktop.windows_path_in_prefix(
        rf"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\{PRODUCT}.lnk")
    return guid, values, shortcut if os.path.exists(shortcut) else None


def close_settings(desktop):
    desktop.drive("click", SETTINGS_CAPTION, 2)
    desktop.drive("gone", SETTINGS_CAPTION, 30, seconds=30)
    desktop.wait_until_no_program(WAIT, "the end of the installing and the installed program")


def configure_for_tunnel(desktop, work, bin_dir):
    desktop.wine("reg", "add", r"HKCU\Software\Quorvan\Quorvex", "/v", "sshPath", "/d",
                 windows_path(f"{bin_dir}/QuorvexTestClient.exe"), "/f")
    ca = windows_path(f"{work}/ca.pem").replace("\\", "\\\\")
    with open(os.path.join(os.path.dirname(desktop.windows_path_in_prefix(INSTALL_PATH)), "Quorvex.properties"),
              "w") as f:
        f.write(f"tls.caFile = {ca}\nporthaul.connectTimeout = 10\n")


def first_use_question(server):
    return (f"You have not signed in at the server {server} before.\n\nAny web page can start {PRODUCT} with a "
            f"link to any server. Sign in only if you trust {server} and expected this link.\n\n"
            f"Do you want to sign in at {server}?")


def log_in(desktop, children, link, password_env):
    """Opens the link as a browser would, says Yes to the question about a server not used before
    and fills in the login dialog; returns the status watch."""
    children.start("wine-start", ["wine", "start", link], env=desktop.env)
    authority = desktop.flow.link_server(link)
    expect_box(desktop, PRODUCT, ["yes", "no"], first_use_question(authority), "3-first-use")
    desktop.drive("answer", PRODUCT, "yes", WAIT, seconds=WAIT)
    desktop.drive("wait-dialog", LOGIN_CAPTION, WAIT, seconds=WAIT)
    for control, text in ((1018, f"Connecting to {authority}."), (1017, "demo")):
        shown = desktop.drive("text", LOGIN_CAPTION, control).rstrip("\n")
        if shown != text:
            raise desktop.flow.Failed(f"login dialog control {control} shows {shown!r}, wanted {text!r}")
    desktop.drive("set-env", LOGIN_CAPTION, 1016, "QUORVEX_FLOW_PASSWORD", extra_env=password_env)
    desktop.drive("set", LOGIN_CAPTION, 1019, "tester")
    desktop.drive("set", LOGIN_CAPTION, 1023, "--expect-echo tunnel-ok")
    desktop.screenshot(LOGIN_CAPTION, "3-login")
    # The states follow each other at 500 ms ticks: the watch starts before Connect is clicked.
    watch = desktop.start_driver(children, "status-watch", "watch", STATUS_CAPTION, 1006, WAIT * 2,
                                 "ready", "connected", "disconnected")
    desktop.drive("click", LOGIN_CAPTION, 1)
    return watch


def close_with_confirmation(desktop):
    question = "Exit Quorvan Helper and close the tunnel connection?"
    desktop.drive("close", STATUS_CAPTION)
    expect_box(desktop, "Confirm Exit", ["yes", "no"], question, "5-confirm-exit")
    desktop.drive("answer", "Confirm Exit", "no", 10)
    if desktop.drive("text", STATUS_CAPTION, 1006).rstrip("\n") != "disconnected" or not desktop.processes():
        raise desktop.flow.Failed("answering No did not keep the status window")
    desktop.drive("close", STATUS_CAPTION)
    desktop.drive("answer", "Confirm Exit", "yes", WAIT, seconds=WAIT)
    desktop.drive("gone", STATUS_CAPTION, 30, seconds=30)
    desktop.wait_until_no_program(WAIT, "the program's end after Yes")


POLICY_KEY = r"HKLM\Software\Policies\Quorvan\Quorvex"


def check_server_trust(desktop, children, link):
    """A second link to the same server goes straight to the login dialog; with an administrator's
    allow-list that does not name the server, the link is refused with a message and no dialog."""
    children.start("second-link", ["wine", "start", link], env=desktop.env)
    desktop.drive("wait-dialog", LOGIN_CAPTION, WAIT, seconds=WAIT)
    desktop.drive("click", LOGIN_CAPTION, 2)
    desktop.wait_until_no_program(WAIT, "the end after the second login dialog's Cancel")
    desktop.wine("reg", "add", POLICY_KEY, "/v", "AllowedServers", "/t", "REG_MULTI_SZ", "/d", "*.corp.example.com",
                  "/f")
    try:
        children.start("unlisted-link", ["wine", "start", link], env=desktop.env)
        server = desktop.flow.link_server(link)
        expect_box(desktop, PRODUCT, ["ok"],
                   f"The server {server} is not one of the servers your administrator allows.\n\n"
                   "The link was not used.", "3b-not-allowed")
        desktop.drive("answer", PRODUCT, "ok", WAIT, seconds=WAIT)
        desktop.wait_until_no_program(WAIT, "the end after the refusal")
    finally:
        desktop.wine("reg", "delete", POLICY_KEY, "/f", check=False)


def uninstall(desktop, children):
    """/uninstall from the installed copy, which hands the work to a temporary copy and ends; any
    box the program shows is noted, shot and answered."""
    installed = children.start("uninstall", ["wine", INSTALL_PATH, "/uninstall"], env=desktop.env)
    boxes = []
    deadline = time.monotonic() + WAIT * 2

    def answer_boxes():
        if time.monotonic() > deadline:
            raise desktop.flow.Failed(f"the uninstallation did not end: {desktop.processes()}")
        if PRODUCT in desktop.drive("list").split("\n"):
            boxes.append(desktop.message_box(PRODUCT, 5)[2])
            desktop.screenshot(PRODUCT, f"6-uninstall-box-{len(boxes)}")
            desktop.drive("answer", PRODUCT, "ok", 10)

    # The installed copy has started the temporary one when it ends, so from then on the work is
    # seen as a running process until it is done (a look at the processes alone might fall into
    # the moment before the first one runs).
    while installed.poll() is None:
        answer_boxes()
    while desktop.processes():
        answer_boxes()
    return boxes


def what_is_left(desktop, guid, shortcut):
    """What of ours is still there (keys, files, processes), and whether the temporary copy that
    did the work is marked to go at the next restart, as the system allows; empty when all is
    well."""
    left = [key for key in (SCHEME_KEY, UNINSTALL_ROOT + guid, SETTINGS_KEY) if export_key(desktop, key) is not None]
    installed_dir = os.path.dirname(desktop.windows_path_in_prefix(INSTALL_PATH))
    left += [path for path in (installed_dir, shortcut) if path and os.path.exists(path)]
    left += [command for _, command in desktop.processes()]
    code, pending = desktop.wine("reg", "query", r"HKLM\System\CurrentControlSet\Control\Session Manager", "/v",
                                 "PendingFileRenameOperations", check=False)
    if "QuorvexUninstaller.exe" not in pending:
        users = desktop.windows_path_in_prefix(r"C:\users")
        copies = [os.path.join(d, f) for d, _, files in os.walk(users) for f in files if "Uninstaller" in f]
        left.append(f"no restart mark for the uninstaller copy (reg query exited with {code} and printed "
                    f"{pending.strip()!r}; copies: {copies})")
    return left


def check_nothing_left(desktop, guid, shortcut):
    """Waits for the end state of the uninstallation: a new Wine process shows its program's name
    only once it runs, so a look at the processes alone can fall between the installed copy's end
    and the temporary copy's start."""
    left = []

    def nothing_left():
        left[:] = what_is_left(desktop, guid, shortcut)
        return not left
    try:
        desktop.flow.wait_until(nothing_left, WAIT, "the uninstallation's end")
    except desktop.flow.Failed:
        raise desktop.flow.Failed(f"left after the uninstallation: {left}")


# The libraries Windows always takes from System32 (the KnownDLLs, and ntdll). Any other import
# the loader resolves before the program runs, looking in the program's directory first, where
# the elevated install runs from the user's download folder; such libraries are delay-loaded.
KNOWN_DLLS = {"advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32", "gdiplus", "imagehlp",
              "imm32", "kernel32", "msctf", "msvcrt", "normaliz", "nsi", "ntdll", "ole32", "oleaut32", "psapi",
              "rpcrt4", "sechost", "setupapi", "shcore", "shell32", "shlwapi", "user32", "wldap32", "ws2_32"}


def check_program_file(desktop, program):
    """Quorvex.exe is a GUI program (no console window of its own) and one file: every DLL it
    imports is one of the KnownDLLs, none of the compiler's or of a library's."""
    with open(program, "rb") as f:
        data = f.read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise desktop.flow.Failed(f"{program} is not a PE file")
    optional = header + 24
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    if struct.unpack_from("<H", data, optional)[0] != 0x20B or subsystem != 2:  # PE32+, Windows GUI
        raise desktop.flow.Failed(f"{program} is not a 64-bit GUI program (subsystem {subsystem})")
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", program], capture_output=True, text=True,
                          timeout=60, check=True).stdout
    imported = re.findall(r"DLL Name: (\S+)", dump)
    foreign = [name for name in imported if os.path.splitext(name.lower())[0] not in KNOWN_DLLS]
    if not imported or foreign:
        raise desktop.flow.Failed(f"{program} imports DLLs that are not KnownDLLs: {foreign or 'none found'}")


def prepare(flow, children, build, work, device):
    """Certificates, the relay for the device, and the program where a user downloaded it."""
    flow.make_certificates(work)
    env = flow.base_environment(work)
    password = {"QUORVEX_FLOW_PASSWORD": env["QUORVEX_FLOW_PASSWORD"]}
    relay, relay_port = flow.start_relay(children, f"{build}/../linux", device.getsockname()[1], dict(env))
    bin_dir = f"{work}/bin"
    os.makedirs(bin_dir)
    for name in ("Quorvex.exe", "QuorvexTestClient.exe"):
        shutil.copy(f"{build}/app/{name}", f"{bin_dir}/{name}")
    link = f"quorvan+wss://127.0.0.1:{relay_port}/?app=ssh&port={device.getsockname()[1]}&user=demo"
    return relay, password, bin_dir, link


def desktop_flow(flow, build, work):
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
    children = flow.Children(work)
    received = []
    device = flow.start_echo_device(received)
    desktop = WineDesktop(flow, build, work)
    clean = False
    try:
        desktop.create()
        check_program_file(desktop, f"{build}/app/Quorvex.exe")
        relay, password, bin_dir, link = prepare(flow, children, build, work, device)
        install_from_question(desktop, children, bin_dir)
        guid, values, shortcut = check_installation(desktop, source, bin_dir)
        close_settings(desktop)
        configure_for_tunnel(desktop, work, bin_dir)
        watch = log_in(desktop, children, link, password)
        flow.check_watched_statuses(desktop, children, watch)
        # The client checks the echo itself, in a console of its own that the flow cannot read;
        # the device sees its line arrive through the tunnel and sends it back.
        if b"".join(received) != b"hello through the tunnel\n":
            raise flow.Failed(f"the device received {b''.join(received)!r}, not the test client's line")
        close_with_confirmation(desktop)
        check_server_trust(desktop, children, link)
        boxes = uninstall(desktop, children)
        check_nothing_left(desktop, guid, shortcut)
        if relay.poll() is not None:
            raise flow.Failed("the relay died")
        clean = True
        print(f"windows desktop flow: install question, {values} registry values, the program file"
              f"{', the shortcut' if shortcut else ' (Wine made no shortcut)'}, settings of the installed copy; "
              "the link through the scheme, the question about a new server, the login dialog, ready, connected, "
              "disconnected, No then Yes to exit; a second link without the question, an unlisted server refused; "
              f"uninstalled from the installed copy{f' after the boxes {boxes}' if boxes else ''}, "
              f"nothing left. Screenshots in {desktop.screenshots}")
        if password["QUORVEX_FLOW_PASSWORD"] in "".join(children.output(n) for n, _ in children.started):
            raise flow.Failed("the password appeared in an output")
    finally:
        device.close()
        children.stop_all()
        desktop.stop(remove_prefix=clean)


# --- figures --------------------------------------------------------------------------------------

def start_up_ms(desktop, caption, program, argument=None):
    args = ["time-dialog", caption, WAIT, windows_path(program)] + ([argument] if argument else [])
    return int(desktop.drive(*args, seconds=WAIT * 2).split()[0])


def figures(flow, build, work, runs=5):
    children = flow.Children(work)
    device = flow.start_echo_device()
    desktop = WineDesktop(flow, build, work)
    try:
        desktop.create()
        relay, password, bin_dir, link = prepare(flow, children, build, work, device)
        desktop.wine("reg", "add", r"HKCU\Software\Quorvan\Quorvex", "/v", "sshPath", "/d",
                     windows_path(f"{bin_dir}/QuorvexTestClient.exe"), "/f")
        # The server counts as used before: the figures are about start-up, not the question.
        desktop.wine("reg", "add", r"HKCU\Software\Quorvan\Quorvex\Servers", "/v",
                     desktop.flow.link_server(link).replace(".", "_"), "/d", "true", "/f")
        ca = windows_path(f"{work}/ca.pem").replace("\\", "\\\\")
        with open(f"{bin_dir}/Quorvex.properties", "w") as f:
            f.write(f"tls.caFile = {ca}\nporthaul.connectTimeout = 10\n")
        empty = f"{build}/app/tests/windows/QuorvexEmptyDialog.exe"
        program, yardstick = [], []
        for _ in range(runs):  # interleaved, so that a slow spell of the machine hits both
            program.append(start_up_ms(desktop, LOGIN_CAPTION, f"{bin_dir}/Quorvex.exe", link))
            yardstick.append(start_up_ms(desktop, "Quorvex Empty Dialog", empty))

        children.start("empty", ["wine", empty], env=desktop.env)
        desktop.drive("wait-dialog", "Quorvex Empty Dialog", WAIT, seconds=WAIT)
        empty_memory = [flow.memory_kib(pid) for pid, _ in desktop.processes("QuorvexEmptyDialog")]
        desktop.drive("click", "Quorvex Empty Dialog", 2)

        children.start("quorvex", ["wine", f"{bin_dir}/Quorvex.exe", link], env=desktop.env)
        desktop.drive("wait-dialog", LOGIN_CAPTION, WAIT, seconds=WAIT)
        desktop.drive("set-env", LOGIN_CAPTION, 1016, "QUORVEX_FLOW_PASSWORD", extra_env=password)
        desktop.drive("set", LOGIN_CAPTION, 1023, "--expect-echo tunnel-ok")
        desktop.drive("click", LOGIN_CAPTION, 1)
        desktop.drive("wait-text", STATUS_CAPTION, 1006, "disconnected", WAIT, seconds=WAIT)
        quorvex_memory = [flow.memory_kib(pid) for pid, command in desktop.processes("Quorvex.exe")]
        desktop.drive("close", STATUS_CAPTION)
        desktop.drive("answer", "Confirm Exit", "yes", WAIT, seconds=WAIT)
        desktop.wait_until_no_program(WAIT, "the program's end")

        print(f"start-up to the login dialog, median of {runs}: {statistics.median(program)} ms "
              f"(runs {program}); an empty dialog program: {statistics.median(yardstick)} ms (runs {yardstick}); "
              f"ratio {statistics.median(program) / statistics.median(yardstick):.2f}")
        print(f"memory of Quorvex.exe with an idle tunnel (status disconnected): {flow.memory_text(quorvex_memory)}; "
              f"of the empty dialog program: {flow.memory_text(empty_memory)}")
    finally:
        device.close()
        children.stop_all()
        desktop.stop(remove_prefix=True)
