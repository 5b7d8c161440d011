#!/usr/bin/env python3
"""Turns the dialog templates, the string table, the icons and the combo box items (DLGINIT) of a
.rc file into a C++ source that registers them as tables with the dialog layer
(Tovra/UI/DialogTemplate.h), for the dialog back ends that cannot read Win32 resources.

Win32 style names become what they mean to every back end (ControlFlag, DialogFlag). A label
that stands right before a field in the template, on the field's row and left of it, is linked
to it (labelFor), as the Win32 dialog manager links them for mnemonics and screen readers.

Usage: rc2table.py <file.rc> <output.cpp>
       rc2table.py --text <file> <output.cpp> <symbol>

The .rc is read as our resource files are written: one statement per line inside BEGIN/END,
symbols from the #include'd headers beside it (plain #defines) and the Win32 names below. With
--text, a file (the defaults) is written out byte for byte as the C++ constants <symbol> and
<symbol>Size.
"""
import os
import re
import sys

WIN32 = {
    "IDOK": 1, "IDCANCEL": 2, "IDC_STATIC": -1,
}

# Control styles the tables keep, by the name used in .rc files, as ControlFlag names.
CONTROL_STYLES = {
    "ES_READONLY": "ReadOnly", "ES_PASSWORD": "Password", "ES_NUMBER": "DigitsOnly",
    "ES_UPPERCASE": "UpperCase", "WS_DISABLED": "Disabled", "SS_ENDELLIPSIS": "EndEllipsis",
    "SS_NOPREFIX": "NoPrefix", "WS_GROUP": "GroupStart", "WS_TABSTOP": "TabStop",
    "ES_AUTOHSCROLL": "AutoScroll",
}
# Styles of the window system that change nothing the tables describe. A combo box must be a
# drop-down list (checked in control()); its list's scroll bar is the window system's affair.
IGNORED_STYLES = {"WS_BORDER", "SS_LEFT", "BS_AUTOCHECKBOX", "WS_VISIBLE_CONTROL", "WS_VSCROLL", "CBS_DROPDOWNLIST"}

DIALOG_STYLES = {"WS_SYSMENU": "CloseBox", "WS_MINIMIZEBOX": "MinimizeBox", "WS_EX_APPWINDOW": "ShowInTaskbar"}
IGNORED_DIALOG_STYLES = {"DS_SETFONT", "DS_FIXEDSYS", "DS_SHELLFONT", "WS_POPUP", "WS_CAPTION", "WS_VISIBLE",
                         "DS_MODALFRAME"}

# Statement -> (kind, has text, flags the resource compiler adds by default).
CONTROLS = {
    "LTEXT": ("Static", True, {"GroupStart"}),
    "EDITTEXT": ("Edit", False, {"TabStop"}),
    "PUSHBUTTON": ("Button", True, {"TabStop"}),
    "DEFPUSHBUTTON": ("Button", True, {"TabStop", "DefaultButton"}),
    "AUTOCHECKBOX": ("CheckBox", True, {"TabStop"}),
    "GROUPBOX": ("GroupBox", True, set()),
    "COMBOBOX": ("ComboBox", False, {"TabStop"}),
    "ICON": ("Icon", "icon", set()),
}
# The kinds a label can name.
FIELDS = {"Edit", "ComboBox"}

TOKEN = re.compile(r'\s*(?:("(?:[^"]|"")*")|([A-Za-z_][A-Za-z0-9_]*)|(-?(?:0[xX][0-9a-fA-F]+|\d+)L?)|(\||,))')


class RcError(Exception):
    pass


def rc_string(token):
    body = token[1:-1].replace('""', '"')
    out, i = "", 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            i += 2
            if n == "0":
                break
            out += {"n": "\n", "t": "\t", "\\": "\\", '"': '"'}.get(n, "\\" + n)
            continue
        out += c
        i += 1
    return out


def tokens(line):
    result, pos = [], 0
    line = line.split("//")[0].rstrip()
    while pos < len(line):
        m = TOKEN.match(line, pos)
        if not m:
            raise RcError("cannot read: " + line[pos:])
        pos = m.end()
        if m.group(1) is not None:
            result.append(("str", rc_string(m.group(1))))
        elif m.group(2) is not None:
            result.append(("name", m.group(2)))
        elif m.group(3) is not None:
            result.append(("num", int(m.group(3).rstrip("L"), 0)))
        else:
            result.append(("punct", m.group(4)))
        while pos < len(line) and line[pos].isspace():
            pos += 1
    return result


class Reader:
    def __init__(self, path):
        self.defines = dict(WIN32)
        self.lines = []
        self.load(path)

    def load(self, path):
        directory = os.path.dirname(path)
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                stripped = line.strip()
                m = re.match(r'#include\s+"([^"]+)"', stripped)
                if m:
                    self.load_header(os.path.join(directory, m.group(1)))
                    continue
                m = re.match(r'#define\s+(\w+)\s+(.+)', stripped)
                if m:
                    self.define(m.group(1), m.group(2))
                    continue
                if stripped.startswith("#") or stripped.startswith("//") or not stripped:
                    continue
                self.lines.append((path, number, stripped))

    def load_header(self, path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r'\s*#define\s+(\w+)\s+(.+)', line)
                if m:
                    self.define(m.group(1), m.group(2))

    def define(self, name, value):
        value = value.split("//")[0].strip()
        try:
            self.defines[name] = int(value, 0)
        except ValueError:
            pass  # texts and lists are not ids

    def value(self, token):
        kind, v = token
        if kind == "num":
            return v
        if kind == "name" and v in self.defines:
            return self.defines[v]
        raise RcError("unknown symbol %r" % (v,))


def split_args(toks):
    """Splits tokens at commas; each argument is a list of tokens."""
    args, cur = [], []
    for t in toks:
        if t == ("punct", ","):
            args.append(cur)
            cur = []
        else:
            cur.append(t)
    if cur:
        args.append(cur)
    return args


def style_flags(arg, table, ignored, defaults):
    flags = set(defaults)
    negate = False
    for kind, v in arg:
        if kind == "punct":
            continue
        if kind == "name" and v == "NOT":
            negate = True
            continue
        if kind != "name":
            raise RcError("numeric style %r" % (v,))
        if v in table:
            (flags.discard if negate else flags.add)(table[v])
        elif v not in ignored:
            raise RcError("style %s is not known to the generator" % v)
        negate = False
    return flags


def parse(reader):
    dialogs, strings, items, icons = {}, {}, {}, {}
    lines = reader.lines
    i = 0

    def block(start):
        if lines[start][2] != "BEGIN":
            raise RcError("BEGIN expected")
        end = start + 1
        while lines[end][2] != "END":
            end += 1
        return lines[start + 1:end], end + 1

    while i < len(lines):
        path, number, text = lines[i]
        try:
            toks = tokens(text)
            words = [v for k, v in toks if k == "name"]
            if toks and toks[0] == ("name", "STRINGTABLE"):
                body, i = block(i + 1)
                for _, _, line in body:
                    t = tokens(line)
                    strings[reader.value(t[0])] = t[-1][1]
                continue
            if len(toks) >= 2 and toks[1] == ("name", "DIALOGEX"):
                dialog = {"id": reader.value(toks[0]), "style": set(), "caption": "", "font": ("", 0)}
                nums = [reader.value(a[0]) for a in split_args(toks[2:])]
                dialog["rect"] = nums[:4]
                i += 1
                while lines[i][2] != "BEGIN":
                    t = tokens(lines[i][2])
                    head = t[0][1]
                    if head in ("STYLE", "EXSTYLE"):
                        dialog["style"] |= style_flags(t[1:], DIALOG_STYLES, IGNORED_DIALOG_STYLES, set())
                    elif head == "CAPTION":
                        dialog["caption"] = t[1][1]
                    elif head == "FONT":
                        a = split_args(t[1:])
                        dialog["font"] = (a[1][0][1], reader.value(a[0][0]))
                    i += 1
                body, i = block(i)
                dialog["controls"] = [control(reader, tokens(line)) for _, _, line in body]
                dialogs[dialog["id"]] = dialog
                continue
            if len(toks) == 3 and toks[1] == ("name", "ICON") and toks[2][0] == "str":
                icons[reader.value(toks[0])] = os.path.join(os.path.dirname(path), toks[2][1])
                i += 1
                continue
            if len(toks) == 2 and toks[1] in (("name", "DLGINIT"), ("num", 240)):
                owner = reader.value(toks[0])
                body, i = block(i + 1)
                data = []
                for _, _, line in body:
                    data += tokens(line)
                args = split_args(data)
                j = 0
                while j < len(args) and reader.value(args[j][0]) != 0:
                    cid, msg = reader.value(args[j][0]), reader.value(args[j + 1][0])
                    if msg != 0x403:
                        raise RcError("only CB_ADDSTRING initialisation data is known")
                    items.setdefault((owner, cid), []).append(args[j + 4][0][1])
                    j += 5
                continue
            if len(toks) >= 2 and toks[1][0] == "name" and toks[1][1] in ("VERSIONINFO",):
                # Skip nested blocks.
                depth, i = 0, i + 1
                while True:
                    if lines[i][2] == "BEGIN":
                        depth += 1
                    elif lines[i][2] == "END":
                        depth -= 1
                        if depth == 0:
                            i += 1
                            break
                    i += 1
                continue
            i += 1
        except (RcError, IndexError, KeyError) as e:
            raise SystemExit("%s:%d: %s" % (os.path.basename(path), number, e))
    for (owner, cid), texts in items.items():
        for c in dialogs[owner]["controls"]:
            if c["id"] == cid:
                c["items"] = texts
    for dialog in dialogs.values():
        link_labels(dialog["controls"])
    return dialogs, strings, icons


def link_labels(controls):
    """Links each label to the field that follows it in the template when the field is on the
    label's row and right of it."""
    for label, field in zip(controls, controls[1:]):
        if label["kind"] != "Static" or field["kind"] not in FIELDS:
            continue
        lx, ly, lcx, lcy = label["rect"]
        fx, fy, fcx, fcy = field["rect"]
        if fx >= lx + lcx and ly < fy + fcy and fy < ly + lcy:
            label["labelFor"] = field["id"]


def control(reader, toks):
    statement = toks[0][1]
    if statement not in CONTROLS:
        raise RcError("control statement %s is not known to the generator" % statement)
    kind, has_text, defaults = CONTROLS[statement]
    args = split_args(toks[1:])
    text = ""
    if has_text == "icon":
        text = str(reader.value(args[0][0]))
        args = args[1:]
    elif has_text:
        text = args[0][0][1]
        args = args[1:]
    cid = reader.value(args[0][0])
    rect = [reader.value(a[0]) for a in args[1:5]]
    style_tokens = args[5] if len(args) > 5 else []
    if statement == "COMBOBOX" and ("name", "CBS_DROPDOWNLIST") not in style_tokens:
        raise RcError("a combo box must be CBS_DROPDOWNLIST: the other back ends know no typing into one")
    style = style_flags(style_tokens, CONTROL_STYLES, IGNORED_STYLES, defaults)
    return {"id": cid, "kind": kind, "text": text, "rect": rect, "style": style, "items": [], "labelFor": 0}


def cpp_string(s):
    out = '"'
    for ch in s.encode("utf-8"):
        c = chr(ch)
        if c in '"\\':
            out += "\\" + c
        elif 32 <= ch < 127 and c != "?":
            out += c
        else:
            out += "\\%03o" % ch
    return out + '"'


def flags(names, scope):
    return " | ".join(scope + "::" + n for n in sorted(names)) if names else "0"


def emit_tables(dialogs, strings, icons, source):
    out = ["// Generated from %s by cmake/rc2table.py; edit the .rc file instead." % source,
           '#include "GeneratedResources.h"', "",
           '#include "Tovra/UI/DialogTemplate.h"', "",
           "using namespace Tovra::UI;", "",
           "void registerGeneratedResources()", "{"]
    for did in sorted(dialogs):
        d = dialogs[did]
        out.append("    {")
        out.append("        DialogTemplate t;")
        out.append("        t.id = %d;" % did)
        out.append("        t.caption = %s;" % cpp_string(d["caption"]))
        out.append("        t.fontName = %s;" % cpp_string(d["font"][0]))
        out.append("        t.fontSize = %d;" % d["font"][1])
        out.append("        t.x = %d; t.y = %d; t.cx = %d; t.cy = %d;" % tuple(d["rect"]))
        out.append("        t.flags = %s;" % flags(d["style"], "DialogFlag"))
        out.append("        t.controls = {")
        for c in d["controls"]:
            items = ", ".join(cpp_string(s) for s in c["items"])
            out.append("            {%d, ControlKind::%s, %s, %d, %d, %d, %d, %s, {%s}, %d}," % (
                c["id"], c["kind"], cpp_string(c["text"]), *c["rect"], flags(c["style"], "ControlFlag"), items,
                c["labelFor"]))
        out.append("        };")
        out.append("        registerDialogTemplate(std::move(t));")
        out.append("    }")
    for sid in sorted(strings):
        out.append("    registerString(%d, %s);" % (sid, cpp_string(strings[sid])))
    for iid in sorted(icons):
        with open(icons[iid], "rb") as f:
            data = f.read()
        out.append("    {")
        out.append("        static const char data[] = %s;" % cpp_bytes(data))
        out.append("        registerIcon(%d, std::string(data, sizeof data - 1));" % iid)
        out.append("    }")
    out.append("}")
    return "\n".join(out) + "\n"


def cpp_bytes(data):
    """A string literal of any bytes, in lines of a readable length."""
    chunks = []
    for start in range(0, len(data), 32):
        chunks.append('"' + "".join("\\%03o" % b for b in data[start:start + 32]) + '"')
    return "\n            ".join(chunks) if chunks else '""'


def emit_text(path, symbol):
    with open(path, "rb") as f:
        data = f.read()
    body = "".join("\\%03o" % b if not (32 <= b < 127) or chr(b) in '"\\?' else chr(b) for b in data)
    return ("// Generated from %s by cmake/rc2table.py; edit that file instead.\n"
            "extern const char %s[];\n"
            "extern const unsigned %sSize;\n"
            'const char %s[] = "%s";\n'
            "const unsigned %sSize = %d;\n") % (os.path.basename(path), symbol, symbol, symbol, body, symbol, len(data))


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main(argv):
    if len(argv) == 5 and argv[1] == "--text":
        write_if_changed(argv[3], emit_text(argv[2], argv[4]))
        return
    if len(argv) != 3:
        raise SystemExit(__doc__)
    reader = Reader(argv[1])
    dialogs, strings, icons = parse(reader)
    write_if_changed(argv[2], emit_tables(dialogs, strings, icons, os.path.basename(argv[1])))


if __name__ == "__main__":
    main(sys.argv)
