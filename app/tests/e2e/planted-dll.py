#!/usr/bin/env python3
"""A DLL planted beside Quorvex.exe under a system library's name must not be loaded.

The program is started elevated from wherever the user downloaded it (and, for the uninstall, as
a copy), so anything that can write to that folder could otherwise run code with the
administrator's rights. For each library name the program imports or loads by name, a copy of
the program and a DLL of that name whose start leaves a mark are put in a fresh directory, and
the program runs there (its dialogs from a script that answers No). Wine prefers its own builtin
libraries, so each run tells it to prefer a native one, as Windows does for any library outside
the KnownDLLs: the directory of the program comes first in its search.

Wine's own libraries import version.dll and Wine looks for their imports in the program's
directory as well (Windows takes the dependencies of the KnownDLLs from System32), so a planted
version.dll cannot be told apart there; that the program itself imports nothing outside the
KnownDLLs is checked in its import table instead.

Usage: planted-dll.py BUILD_DIR [PROGRAM]   (PROGRAM defaults to BUILD_DIR/app/Quorvex.exe)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAMES = ["crypt32", "iphlpapi", "bcrypt", "comctl32", "secur32"]
RUN_SECONDS = 60

# The libraries Windows always loads from System32, whatever the search order (the KnownDLLs of
# Windows 10 and 11, and ntdll).
KNOWN_DLLS = {"advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32", "gdiplus", "imagehlp",
              "imm32", "kernel32", "msctf", "msvcrt", "normaliz", "nsi", "ntdll", "ole32", "oleaut32", "psapi",
              "rpcrt4", "sechost", "setupapi", "shcore", "shell32", "shlwapi", "user32", "wldap32", "ws2_32"}


def foreign_imports(program):
    """The DLLs the program's import table names that are not KnownDLLs."""
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", program], capture_output=True, text=True,
                          timeout=60, check=True).stdout
    imported = re.findall(r"DLL Name: (\S+)", dump)
    if not imported:
        return ["(no import table found)"]
    return [name for name in imported if os.path.splitext(name.lower())[0] not in KNOWN_DLLS]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_planted(build, program, name, work):
    directory = os.path.join(work, name)
    os.makedirs(directory)
    shutil.copy(program, os.path.join(directory, "Quorvex.exe"))
    shutil.copy(os.path.join(build, "app", "PlantedDll.dll"), os.path.join(directory, name + ".dll"))
    script = os.path.join(work, "ui-script")
    with open(script, "w") as f:
        f.write("# no dialog is filled in: the install question is answered No\n")
    env = dict(os.environ, WINEPREFIX=os.path.join(build, "wineprefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES=f"mscoree,mshtml=;{name}=n,b", QUORVEX_UI_SCRIPT=windows_path(script))
    result = subprocess.run(["wine", os.path.join(directory, "Quorvex.exe")], env=env, timeout=RUN_SECONDS,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    output = result.stdout.decode("utf-8", "replace")
    if os.path.exists(os.path.join(directory, "planted-loaded.txt")):
        return f"{name}.dll beside the program was loaded (exit {result.returncode})"
    if "needs to be installed" not in output:
        return f"with {name}.dll planted the program did not get to its question (exit {result.returncode}):\n{output[-1500:]}"
    return None


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    program = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else os.path.join(build, "app", "Quorvex.exe")
    work = tempfile.mkdtemp(prefix="quorvex-planted-")
    try:
        failures = [f"the program imports {name}, which the loader looks for beside it first"
                    for name in foreign_imports(program)]
        failures += [f for f in (run_planted(build, program, name, work) for name in NAMES) if f]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    if not failures:
        print(f"planted DLLs: none of {', '.join(n + '.dll' for n in NAMES)} was loaded from the program's directory")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
