#!/usr/bin/env python3
"""The editor test: the macros expand under rust-analyzer's proc-macro server as under rustc.

For every case of cases.txt, in both of the server's span modes, the input is lexed and encoded
the way rust-analyzer encodes a macro call (rustlex, flat), expanded by the built macro crate
inside the server, and compared token by token with the engine's own expansion of the same text
through `vantrel-expand --tokens`. Generated tokens must match exactly (text, kind, spacing,
span); user tokens written back must come back with the spacing the server handed the macro,
since that spacing is the server's business. The spans the server gives are checked against the
model in SPAN_MODEL below, so a change in either the server or the bridge shows.

Usage: client.py --all [--so PATH] [--expand PATH] [--case TEXT] [-v]
       client.py --dump MACRO [--args TEXT] [--mode Id|RustAnalyzer] < input.rs
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import flat  # noqa: E402
import rustlex  # noqa: E402
from server import ATTR, FUNC_LIKE, Server, ServerError, server_path  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))

# The macros and their kinds, from the engine's table (`vantrel-expand --macros`), which is what
# the server must list from the crate: set by load_macros before any case is read.
MACROS = []
MACRO_KIND = {}


def load_macros(expand):
    """Reads the engine's macro table through the command-line expander."""
    kinds = {"function": FUNC_LIKE, "attribute": ATTR}
    out = subprocess.run([expand, "--macros"], stdout=subprocess.PIPE, check=True,
                         universal_newlines=True).stdout
    MACROS[:] = [(name, kinds[kind]) for name, kind in (line.split() for line in out.splitlines())]
    MACRO_KIND.clear()
    MACRO_KIND.update(MACROS)
SPAN_MODES = ("Id", "RustAnalyzer")
PENDING_MARK = "is not available yet"

# What the server is known to give, by span mode, for the three kinds of output token:
#   generated: a token the macro made with the call-site span;
#   literal:   a literal the macro made with the call-site span (the bridge may make it from text);
#   user:      a token that carries a span of the input.
# A token whose span falls outside its row is a difference.
SPAN_MODEL = {
    "Id": {
        "generated": {"call"},
        "literal": {"call"},
        # Id mode has no span for a whole group; see Invocation._user_readings.
        "user": {"own", "whole-as-close"},
        # The call site located at a user token: a token id has no place of its own to keep.
        "located": {"call"},
    },
    "RustAnalyzer": {
        "generated": {"call"},
        # A literal parsed from text gets the call site's anchor with the range of the parsed
        # text (0..its length, "call-derived"), where rustc gives the plain call site; the
        # bridge sets the call site on every literal it makes, so none shows it.
        "literal": {"call"},
        # A user group's whole span, given to tokens the macro makes, is a new entry covering
        # both delimiters in this mode, and the closing delimiter's span in Id mode.
        "user": {"own", "cover"},
        # The call site located at a user token keeps the user token's place in this mode.
        "located": {"own", "cover"},
    },
}

# Spans the client gives the three global spans and the invisible root of the input.
ID_DEF, ID_CALL, ID_MIXED, ID_ROOT_OPEN, ID_ROOT_CLOSE = 0xFFFFF0, 0xFFFFF1, 0xFFFFF2, 0xFFFFF3, \
    0xFFFFF4
EDITION_2021 = 2
FILE_ID = 1 | EDITION_2021 << 23
AST_ROOT = 21 << 27
ANCHOR_USER, ANCHOR_CALL = AST_ROOT, AST_ROOT | 1
CTX_ROOT = 0xFFFFFF00 - 1 - EDITION_2021
# Input texts sit at distinct offsets of the "file", so a span's range names one token.
ITEM_BASE, ARGS_BASE = 100000, 200000


# ----------------------------------------------------------------------------------------------
# The table of inputs

class Case:
    def __init__(self, macro, title, line):
        self.macro, self.title, self.line = macro, title, line
        self.args = None
        self.error = None
        self.body = []

    @property
    def input(self):
        return "\n".join(self.body).strip("\n")

    @property
    def name(self):
        return "%s: %s" % (self.macro, self.title)


def read_cases(path):
    """cases.txt: `== MACRO title` opens a case; `!args TEXT` gives an attribute's arguments,
    `!error MESSAGE` the error report the case must produce; other lines are the input."""
    cases, cur = [], None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("== "):
                parts = line[3:].split(None, 1)
                if parts[0] not in MACRO_KIND:
                    raise SystemExit("%s:%d: unknown macro %r" % (path, n, parts[0]))
                cur = Case(parts[0], parts[1] if len(parts) > 1 else "", n)
                cases.append(cur)
            elif cur is None:
                continue  # the file's own header
            elif line.startswith("!args"):
                cur.args = line[len("!args"):].strip()
            elif line.startswith("!error "):
                cur.error = line[len("!error "):]
            else:
                cur.body.append(line)
    return cases


# ----------------------------------------------------------------------------------------------
# Encoding an invocation for the server

class Invocation:
    """One macro call as the editor would send it: lexed streams, their spans, the span table."""

    def __init__(self, case, mode, flavour):
        self.mode = mode
        self.is_attr = MACRO_KIND.get(case.macro) == ATTR
        self.item = rustlex.lex(case.input, flavour)
        self.args = rustlex.lex(case.args, flavour) if case.args is not None else None
        self.by_span = {}  # server span -> ("open"|"close"|"leaf", Tok, stream)
        self.table = []  # RustAnalyzer mode: flattened span entries
        self._entries = {}
        if mode == "Id":
            self.call, self.defs = ID_CALL, {"def_site": ID_DEF, "call_site": ID_CALL,
                                             "mixed_site": ID_MIXED}
            self.root = (ID_ROOT_OPEN, ID_ROOT_CLOSE)
        else:
            # Index 0..2: the global spans, on their own anchor; then the root's delimiters.
            self.call_entry = (FILE_ID, ANCHOR_CALL, 0, 40, CTX_ROOT)
            d = self._entry((FILE_ID, ANCHOR_CALL, 0, 41, CTX_ROOT))
            c = self._entry(self.call_entry)
            m = self._entry((FILE_ID, ANCHOR_CALL, 0, 42, CTX_ROOT))
            self.call, self.defs = c, {"def_site": d, "call_site": c, "mixed_site": m}
            self.root = (self._entry((FILE_ID, ANCHOR_CALL, 10, 11, CTX_ROOT)),
                         self._entry((FILE_ID, ANCHOR_CALL, 39, 40, CTX_ROOT)))
        self._next_id = 1
        self._number(self.item, "item", ITEM_BASE)
        if self.args is not None:
            self._number(self.args, "args", ARGS_BASE)

    def _entry(self, e):
        # The server reads the table into an index set: equal entries must share one index.
        idx = self._entries.get(e)
        if idx is None:
            idx = self._entries[e] = len(self._entries)
            self.table.extend(e)
        return idx

    def _span(self, tok, base):
        if self.mode == "Id":
            # Tokens made from one source token (a lifetime, a doc comment) share its span.
            key = ("id", base, tok.start, tok.end)
            sid = self._entries.get(key)
            if sid is None:
                sid = self._entries[key] = self._next_id
                self._next_id += 1
            return sid
        return self._entry((FILE_ID, ANCHOR_USER, base + tok.start, base + tok.end, CTX_ROOT))

    def _number(self, trees, stream, base):
        for event, tok in rustlex.walk(trees):
            target = tok.close if event == "close" else tok
            target.id = self._span(target, base)
            self.by_span.setdefault(target.id, []).append((event, tok, stream))

    def body(self, version):
        return flat.encode(self.item, version, self.root, lambda t: t.id)

    def attributes(self, version):
        if not self.is_attr:
            return None
        return flat.encode(self.args or [], version, self.root, lambda t: t.id)

    # Span classification of the answer -------------------------------------------------------

    def readings(self, span, table):
        """The ways the engine's tool may write a span of the answer: a list of
        (position, class, source tokens), position "call" or "L:C"."""
        if self.mode == "Id":
            if span == self.call:
                return [("call", "call", None)]
            return self._user_readings(span, "own")
        entry = tuple(table[span * 5:span * 5 + 5]) if table else ()
        if len(entry) != 5:
            return []
        if entry == self.call_entry:
            return [("call", "call", None)]
        if entry[1] == ANCHOR_CALL:
            return [("call", "call-derived %d..%d" % (entry[2], entry[3]), None)]
        if span in self.by_span:
            return self._user_readings(span, "own")
        # A span the server made from two of ours: the one it starts at names it.
        for sid in self.by_span:
            e = tuple(table[sid * 5:sid * 5 + 5])
            if e[1] == entry[1] and e[2] == entry[2] and e[3] < entry[3]:
                return self._user_readings(sid, "cover")
        return []

    def _user_readings(self, span, cls):
        toks = self.by_span.get(span)
        if not toks:
            return []
        out = []
        for event, tok, _ in toks:
            if event != "close":
                out.append((tok.pos, cls, toks))
                continue
            out.append((tok.close.pos, cls, toks))
            if self.mode == "Id":
                # Id mode has no span for a whole group: the server answers its closing
                # delimiter's, where rustc's starts at the opening one.
                out.append((tok.pos, "whole-as-close", toks))
        return out

    def closes_as_opened(self, open_span, close_span):
        """Whether a group's closing span fits its opening one: a group the macro made has one
        span for both delimiters; a user group written back keeps both of its own."""
        if open_span == close_span:
            return True
        return any(event == "open" and tok.close.id == close_span
                   for event, tok, _ in self.by_span.get(open_span, ()))


# ----------------------------------------------------------------------------------------------
# Token lines

class Line:
    """One token of an expansion in `vantrel-expand --tokens` form."""

    __slots__ = ("kind", "text", "spacing", "span", "readings")

    def __init__(self, kind, text, spacing, span, readings=None):
        self.kind, self.text, self.spacing, self.span = kind, text, spacing, span
        self.readings = readings  # server side: Invocation.readings of its span

    def render(self):
        if self.kind == "punct":
            return "punct %s %s %s" % (self.text, self.spacing, self.span)
        return "%s %s %s" % (self.kind, self.text, self.span)


TOKEN_KINDS = ("ident", "punct", "literal", "open", "close")


def parse_expand_lines(text):
    # A literal's source text may hold a line break (a string continued with a backslash): a
    # line that starts with no token kind continues the previous one.
    joined = []
    for raw in text.rstrip("\n").split("\n"):
        if raw.split(" ", 1)[0] in TOKEN_KINDS or not joined:
            joined.append(raw)
        else:
            joined[-1] += "\n" + raw
    out = []
    for raw in joined:
        if not raw.strip():
            continue
        kind, rest = raw.split(" ", 1)
        body, span = rest.rsplit(" ", 1)
        if kind == "punct":
            ch, spacing = body.split(" ")
            out.append(Line(kind, ch, spacing, span))
        else:
            out.append(Line(kind, body, None, span))
    return out


def server_lines(root, inv, table):
    """The answer's tokens in pre-order, each with the readings of its span."""
    out = []

    def add(kind, text, spacing, span, readings=None):
        if readings is None:
            readings = inv.readings(span, table)
        shown = readings[0][0] if readings else "?%d" % span
        out.append(Line(kind, text, spacing, shown, readings))
        return readings

    def visit(node):
        if node.kind == "group":
            opened = add("open", node.delim, None, node.span)
            for c in node.children:
                visit(c)
            # The engine's tool names a group's closing token by the group's span, as it names
            # the opening one; what the server must give the closing delimiter is checked here.
            fits = inv.closes_as_opened(node.span, node.close_span)
            add("close", node.delim, None, node.close_span, opened if fits else [])
        elif node.kind == "ident":
            add("ident", ("r#" if node.raw else "") + node.text, None, node.span)
        elif node.kind == "punct":
            add("punct", node.text, node.spacing, node.span)
        else:
            add("literal", rustlex.literal_source(*node.lit), None, node.span)

    # A single-group answer is the root itself; any other answer has an invisible root.
    if root.delim == "none":
        for c in root.children:
            visit(c)
    else:
        visit(root)
    return out


def error_message(lines):
    """The message of an error report (`::core::compile_error! { "..." }`, or with parentheses as
    the stream select's count error), or None."""
    texts = [l.text for l in lines]
    if texts[:7] == [":", ":", "core", ":", ":", "compile_error", "!"] and \
            len(texts) > 7 and texts[7] in ("{", "(") and \
            len(lines) >= 10 and lines[8].kind == "literal":
        return _unquote(lines[8].text)
    if texts[:2] == ["compile_error", "!"] and len(lines) >= 4 and lines[3].kind == "literal":
        return _unquote(lines[3].text)
    return None


def _unquote(lit):
    if not (lit.startswith('"') and lit.endswith('"')):
        return lit
    body, out, i = lit[1:-1], [], 0
    simple = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            e = body[i + 1]
            if e in simple:
                out.append(simple[e])
                i += 2
                continue
            if e == "u" and body[i + 2:i + 3] == "{":
                end = body.index("}", i)
                out.append(chr(int(body[i + 3:end], 16)))
                i = end + 1
                continue
            if e == "\n":
                i += 2
                while i < len(body) and body[i] in " \t\n\r":
                    i += 1
                continue
        out.append(c)
        i += 1
    return "".join(out)


# ----------------------------------------------------------------------------------------------
# The engine's own expansion

class Expander:
    def __init__(self, path):
        self.path = path
        self.tmp = tempfile.mkdtemp(prefix="vantrel-ide-")
        self._cache = {}  # the same case runs under every span mode and spacing

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def expand(self, case):
        """Returns ("ok", [Line]) or ("err", message)."""
        key = (case.macro, case.input, case.args)
        if key not in self._cache:
            self._cache[key] = self._run(case)
        return self._cache[key]

    def _run(self, case):
        item = os.path.join(self.tmp, "input.rs")
        with open(item, "w", encoding="utf-8") as f:
            f.write(case.input)
        cmd = [self.path, "--tokens"]
        if case.args is not None:
            cmd += ["--args", case.args]
        cmd += [case.macro, item]
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
        if p.returncode != 0:
            return "err", (p.stderr or p.stdout).strip()
        return "ok", parse_expand_lines(p.stdout)


# ----------------------------------------------------------------------------------------------
# Comparison

def compare(inv, got, want, tally):
    """Differences between the server's tokens and the engine's, as text lines. `tally` counts
    the span classes the server gave, by role."""
    diffs = []
    model = SPAN_MODEL[inv.mode]
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else None
        w = want[i] if i < len(want) else None
        if g is None or w is None:
            diffs.append("token %d: server %s, engine %s" % (
                i, g.render() if g else "(end)", w.render() if w else "(end)"))
            break
        if (g.kind, g.text) != (w.kind, w.text):
            diffs.append("token %d: server `%s`, engine `%s`" % (i, g.render(), w.render()))
            break
        # `call@L:C`: the call site located at a user token (Span::located_at), read back as
        # the place the server keeps of the two.
        located = w.span.startswith("call@")
        wanted = {"call", w.span[len("call@"):]} if located else {w.span}
        match = [r for r in g.readings if r[0] in wanted]
        if not match:
            diffs.append("token %d `%s`: span reads as %s, the engine has %s" % (
                i, g.render(), "/".join(r[0] for r in g.readings) or "nothing", w.span))
            continue
        _, cls, sources = match[0]
        role = ("located" if located else "user" if w.span != "call"
                else "literal" if w.kind == "literal" else "generated")
        key = (role, cls.split(" ")[0])
        tally[key] = tally.get(key, 0) + 1
        if cls.split(" ")[0] not in model[role]:
            diffs.append("token %d `%s`: a %s token with a %s span in %s mode" % (
                i, g.render(), role, cls, inv.mode))
        if g.kind == "punct":
            expected = w.spacing
            src = _source_punct(sources, g.text)
            # A user punct written back keeps the spacing the server gave it; the engine's tool
            # lexes like rustc, so its line shows rustc's spacing of that punct.
            if src is not None and w.spacing == src.rustc_spacing:
                expected = src.spacing
            if g.spacing != expected:
                diffs.append("token %d `%s`: spacing %s, expected %s%s" % (
                    i, g.render(), g.spacing, expected,
                    " (as the server gave it to the macro)" if expected != w.spacing else ""))
    return diffs


def _source_punct(sources, ch):
    for event, tok, _ in sources or ():
        if event == "leaf" and tok.kind == "punct" and tok.text == ch:
            return tok
    return None


# ----------------------------------------------------------------------------------------------
# Running the table

def find_newest(patterns):
    found = [p for pat in patterns for p in glob.glob(pat, recursive=True) if os.path.isfile(p)]
    return max(found, key=os.path.getmtime) if found else None


class Result:
    def __init__(self):
        self.passed, self.failed, self.pending = [], [], []


def run_case(srv, so, expander, case, mode, flavour, verbose, tally):
    """Returns ("pass"|"fail"|"pending", detail lines)."""
    try:
        inv = Invocation(case, mode, flavour)
    except rustlex.LexError as e:
        return "fail", ["input does not lex: %s" % e]
    status, payload, table = srv.expand(so, case.macro, inv.body(srv.version),
                                        inv.attributes(srv.version), inv.defs, inv.table)
    if status == "err":
        if PENDING_MARK in payload:
            return "pending", [payload]
        return "fail", ["the server reports a failed expansion: %s" % payload]
    root = flat.decode(payload, srv.version)
    got = server_lines(root, inv, table)
    msg = error_message(got)
    if msg is not None and PENDING_MARK in msg:
        return "pending", [msg]
    wstatus, want = expander.expand(case)
    if wstatus == "err":
        return "fail", ["vantrel-expand failed: %s" % want]
    diffs = compare(inv, got, want, tally)
    want_msg = error_message(want)
    if msg != want_msg:
        diffs.insert(0, "error report: server %r, engine %r" % (msg, want_msg))
    if case.error == "*" and msg is None:
        diffs.insert(0, "expected an error report, the server gave an expansion")
    elif case.error not in (None, "*") and msg != case.error:
        diffs.insert(0, "expected the error report %r, the server gave %r" % (case.error, msg))
    if case.error is None and msg is not None:
        diffs.insert(0, "unexpected error report %r" % msg)
    if diffs and verbose:
        diffs.append("server tokens:")
        diffs.extend("  " + l.render() for l in got)
    return ("fail" if diffs else "pass"), diffs


# The spacing each rule set gives the puncts of one text, in order: the client's own encoding
# must stay what rust-analyzer sends, or the test stops testing the editor's input.
SPACING_RULES = [
    ("&'a T", {"ra": "JJ", "fromstr": "JJ", "rustc": "AJ"}),
    ("{a;} {b; }", {"ra": "AA", "fromstr": "JA", "rustc": "AA"}),
    ("x::<'b>", {"ra": "JJJJA", "fromstr": "JJJJA", "rustc": "JJAJA"}),
    ("a => b", {"ra": "JA", "fromstr": "JA", "rustc": "JA"}),
    ("#[x] 'c' -1", {"ra": "AA", "fromstr": "JA", "rustc": "AA"}),
]


def check_spacing_rules():
    problems = []
    for text, want in SPACING_RULES:
        for flavour, expected in want.items():
            got = "".join(("J" if t.spacing == "joint" else "A") for ev, t in
                          rustlex.walk(rustlex.lex(text, flavour))
                          if ev == "leaf" and t.kind == "punct")
            if got != expected:
                problems.append("%s spacing of %r: %s, expected %s" % (flavour, text, got,
                                                                      expected))
    return problems


def check_list(srv, so):
    listed = srv.list_macros(so)
    if listed != MACROS:
        return ["ListMacros gave %r, expected %r" % (listed, MACROS)]
    return []


def run_all(opts):
    srv_path = server_path()
    if srv_path is None:
        print("skipped: rust-analyzer's proc-macro server is not installed (no rustc, or no "
              "libexec/rust-analyzer-proc-macro-srv in its sysroot)")
        return 0
    so = opts.so or find_newest([os.path.join(REPO, "target", "debug", "deps",
                                              "libvantrel_macro-*.so")])
    expand = opts.expand or find_newest([os.path.join(REPO, "target", "**", "vantrel-expand")])
    if so is None or expand is None:
        print("error: no built %s under %s/target (build the crate and the tool first, or pass "
              "--so/--expand)" % ("macro crate" if so is None else "vantrel-expand", REPO))
        return 2
    so = os.path.abspath(so)
    load_macros(expand)
    cases = read_cases(opts.cases)
    if opts.case:
        cases = [c for c in cases if opts.case in c.name]
    print("server: %s\nmacros: %s\nexpander: %s" % (srv_path, so, expand))
    failures, counts = [], {"pass": 0, "fail": 0, "pending": 0}
    problems = check_spacing_rules()
    if problems:
        failures.append(("the client's own spacing rules", problems))
        counts["fail"] += 1
    pending_macros = set()
    version = None
    tallies = {mode: {} for mode in SPAN_MODES}
    expander = Expander(expand)
    try:
        for mode in SPAN_MODES:
            for flavour in opts.flavours:
                with Server(srv_path) as srv:
                    version = srv.version_check()
                    # Id is the server's default: the editor only ever asks for RustAnalyzer.
                    if mode != "Id":
                        if version < 4:
                            continue
                        srv.set_span_mode(mode)
                    problems = check_list(srv, so)
                    if problems:
                        failures.append(("ListMacros [%s]" % mode, problems))
                        counts["fail"] += 1
                    for case in cases:
                        status, detail = run_case(srv, so, expander, case, mode, flavour,
                                                  opts.verbose, tallies[mode])
                        counts[status] += 1
                        label = "%s [%s, %s spacing] (cases.txt:%d)" % (case.name, mode, flavour,
                                                                          case.line)
                        if status == "fail":
                            failures.append((label, detail))
                        elif status == "pending":
                            pending_macros.add(case.macro)
                        if opts.verbose:
                            print("%-7s %s" % (status, label))
    except (ServerError, ValueError) as e:
        failures.append(("server", [str(e)]))
        counts["fail"] += 1
    finally:
        expander.close()
    for label, detail in failures:
        print("FAIL %s" % label)
        for d in detail:
            print("    " + d)
    if pending_macros:
        print("pending (not available yet): %s" % ", ".join(sorted(pending_macros)))
    print("server version %s, input spacing %s" % (version, "/".join(opts.flavours)))
    for mode in SPAN_MODES:
        # What the server gave each kind of token, for the record.
        print("spans in %s mode: %s" % (mode, ", ".join(
            "%s %s %d" % (role, cls, n) for (role, cls), n in sorted(tallies[mode].items()))))
    print("ide: %d passed, %d failed, %d skipped" % (counts["pass"], counts["fail"],
                                                      counts["pending"]))
    return 1 if counts["fail"] else 0


def dump(opts):
    """Prints one expansion through the server, in the engine tool's token form."""
    case = Case(opts.dump, "dump", 0)
    case.body = sys.stdin.read().split("\n")
    case.args = opts.args
    so = opts.so or find_newest([os.path.join(REPO, "target", "debug", "deps",
                                              "libvantrel_macro-*.so")])
    srv_path = server_path()
    if so is None or srv_path is None:
        print("error: no %s" % ("built macro crate" if so is None else "proc-macro server"))
        return 2
    so = os.path.abspath(so)
    expand = opts.expand or find_newest([os.path.join(REPO, "target", "**", "vantrel-expand")])
    if expand is None:
        print("error: no built vantrel-expand (pass --expand)")
        return 2
    load_macros(expand)
    with Server(srv_path) as srv:
        srv.version_check()
        if opts.mode != "Id":
            srv.set_span_mode(opts.mode)
        inv = Invocation(case, opts.mode, opts.flavours[0])
        status, payload, table = srv.expand(so, case.macro, inv.body(srv.version),
                                            inv.attributes(srv.version), inv.defs, inv.table)
        if status == "err":
            print("error: " + payload)
            return 1
        for line in server_lines(flat.decode(payload, srv.version), inv, table):
            print(line.render() + "    # " + ", ".join("%s %s" % r[:2] for r in line.readings))
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--all", action="store_true", help="run the whole table")
    ap.add_argument("--so", help="the built vantrel-macro shared object")
    ap.add_argument("--expand", help="the built vantrel-expand")
    ap.add_argument("--cases", default=os.path.join(HERE, "cases.txt"))
    ap.add_argument("--case", help="only the cases whose name contains this text")
    ap.add_argument("--spacing", dest="flavours", action="append", choices=("ra", "fromstr"),
                    help="input spacing rules (default: both)")
    ap.add_argument("--dump", metavar="MACRO", help="expand stdin with MACRO and print tokens")
    ap.add_argument("--args", help="attribute arguments for --dump")
    ap.add_argument("--mode", default="Id", choices=SPAN_MODES)
    ap.add_argument("-v", "--verbose", action="store_true")
    opts = ap.parse_args(argv)
    opts.flavours = opts.flavours or ["ra", "fromstr"]
    if opts.dump:
        return dump(opts)
    if opts.all:
        return run_all(opts)
    ap.print_help()
    return 2


if __name__ == "__main__":
    sys.exit(main())
