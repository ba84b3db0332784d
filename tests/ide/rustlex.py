"""Rust source text to token trees, with the spacing rust-analyzer gives a macro's input.

The editor does not hand the proc-macro server rustc's tokens: rust-analyzer lexes the file
itself and converts the macro call's syntax into token trees (its syntax bridge). This module
reproduces that conversion for the inputs of the IDE test, so the server sees what it would see
under an editor, and it also computes rustc's spacing of the same tokens, so the test can tell a
punct that the server spaced differently from one that the macro changed.
"""

import unicodedata

# Characters that form one-character operator tokens in rust-analyzer's lexer.
OP_CHARS = set("=<>!&|~@.,;:#$?+-*/%^")
OPEN = {"(": "(", "[": "[", "{": "{"}
CLOSE = {")": "(", "]": "[", "}": "{"}

# How a punct's spacing is decided, by what follows it in the raw text:
#   "ra":      rust-analyzer's syntax bridge (a macro call in the editor): Joint before a
#              one-character operator or a lifetime, whitespace and comments included in the look;
#   "fromstr": the server's own `TokenStream::from_str`: as "ra", and also Joint before any
#              delimiter, open or close;
#   "rustc":   rustc: Joint only before another operator character.
SPACINGS = ("ra", "fromstr", "rustc")


class LexError(ValueError):
    pass


class Tok:
    """One leaf or delimiter of the input, with its place in the text."""

    __slots__ = ("kind", "text", "start", "end", "line", "col", "raw", "spacing", "lit",
                 "close", "children", "rustc_spacing", "id")

    def __init__(self, kind, text, start, end, line, col):
        self.kind = kind  # "ident" | "punct" | "literal" | "group"
        self.text = text  # punct: the char; group: the open delimiter char
        self.start, self.end = start, end
        self.line, self.col = line, col
        self.raw = False
        self.spacing = "alone"
        self.rustc_spacing = "alone"
        self.lit = None  # literal: (kind, symbol, suffix, hashes)
        self.close = None  # group: Tok of the closing delimiter
        self.children = None  # group: list of Tok
        self.id = None  # span number, assigned by the encoder

    @property
    def pos(self):
        return "%d:%d" % (self.line, self.col)

    def __repr__(self):
        return "Tok(%s %r %s %s)" % (self.kind, self.text, self.spacing, self.pos)


def _is_ident_start(c):
    return c == "_" or c.isidentifier()


def _is_ident_continue(c):
    return ("a" + c).isidentifier()


def _is_whitespace(c):
    # Pattern_White_Space, as rustc's lexer uses.
    return c in " \t\n\x0b\x0c\r\x85\u200e\u200f\u2028\u2029"


class _Raw:
    """A raw token of the text: trivia included, nothing grouped yet."""

    __slots__ = ("kind", "start", "end", "lit", "doc")

    def __init__(self, kind, start, end, lit=None, doc=None):
        self.kind, self.start, self.end, self.lit, self.doc = kind, start, end, lit, doc


class _Lexer:
    def __init__(self, src):
        self.s = src
        self.i = 0

    def peek(self, k=0):
        j = self.i + k
        return self.s[j] if j < len(self.s) else ""

    def tokens(self):
        out = []
        while self.i < len(self.s):
            out.append(self.one())
        return out

    def one(self):
        s, start = self.s, self.i
        c = self.peek()
        if _is_whitespace(c):
            while self.i < len(s) and _is_whitespace(s[self.i]):
                self.i += 1
            return _Raw("ws", start, self.i)
        if c == "/" and self.peek(1) == "/":
            return self.line_comment(start)
        if c == "/" and self.peek(1) == "*":
            return self.block_comment(start)
        if c == "r" and self.peek(1) == "#" and _is_ident_start(self.peek(2)):
            self.i += 2
            self.eat_ident()
            return _Raw("rawident", start, self.i)
        if c in "rbc" and self.string_prefix_ahead():
            return self.prefixed_literal(start)
        if _is_ident_start(c):
            self.eat_ident()
            return _Raw("ident", start, self.i)
        if c.isdigit():
            return self.number(start)
        if c == "'":
            return self.quote(start)
        if c == '"':
            self.i += 1
            self.eat_quoted('"')
            return self.finish_literal(start, "Str", 1, 1, 0)
        if c in OPEN or c in CLOSE:
            self.i += 1
            return _Raw(c, start, self.i)
        if c in OP_CHARS:
            self.i += 1
            return _Raw("punct", start, self.i)
        raise LexError("unexpected character %r at offset %d" % (c, start))

    def eat_ident(self):
        self.i += 1
        while self.i < len(self.s) and _is_ident_continue(self.s[self.i]):
            self.i += 1

    def line_comment(self, start):
        end = self.s.find("\n", start)
        end = len(self.s) if end < 0 else end
        self.i = end
        body = self.s[start + 2:end]
        doc = None
        if body.startswith("/") and not body.startswith("//"):
            doc = ("outer", body[1:])
        elif body.startswith("!"):
            doc = ("inner", body[1:])
        return _Raw("comment", start, end, doc=doc)

    def block_comment(self, start):
        depth, j = 0, start
        while j < len(self.s):
            if self.s.startswith("/*", j):
                depth, j = depth + 1, j + 2
            elif self.s.startswith("*/", j):
                depth, j = depth - 1, j + 2
                if depth == 0:
                    break
            else:
                j += 1
        if depth:
            raise LexError("unterminated block comment")
        self.i = j
        body = self.s[start + 2:j - 2]
        doc = None
        if body.startswith("*") and not body.startswith("**") and body != "*":
            doc = ("outer", body[1:])
        elif body.startswith("!"):
            doc = ("inner", body[1:])
        return _Raw("comment", start, j, doc=doc)

    def string_prefix_ahead(self):
        rest = self.s[self.i:self.i + 3]
        for p in ("br", "cr", "r", "b", "c"):
            if rest.startswith(p):
                nxt = self.s[self.i + len(p):self.i + len(p) + 1]
                if p.endswith("r"):
                    return nxt in ('"', "#") and self.raw_string_ahead(self.i + len(p))
                return nxt == '"' or (p == "b" and nxt == "'")
        return False

    def raw_string_ahead(self, j):
        while j < len(self.s) and self.s[j] == "#":
            j += 1
        return j < len(self.s) and self.s[j] == '"'

    def prefixed_literal(self, start):
        s = self.s
        if s.startswith("b'", start):
            self.i = start + 2
            self.eat_quoted("'")
            return self.finish_literal(start, "Byte", 2, 1, 0)
        prefix = "br" if s.startswith("br", start) else "cr" if s.startswith("cr", start) else \
            s[start]
        self.i = start + len(prefix)
        if prefix.endswith("r"):
            hashes = 0
            while self.peek() == "#":
                hashes, self.i = hashes + 1, self.i + 1
            self.i += 1  # the opening quote
            close = '"' + "#" * hashes
            end = s.find(close, self.i)
            if end < 0:
                raise LexError("unterminated raw string")
            self.i = end + len(close)
            kind = {"r": "StrRaw", "br": "ByteStrRaw", "cr": "CStrRaw"}[prefix]
            return self.finish_literal(start, kind, len(prefix) + hashes + 1, hashes + 1, hashes)
        self.i += 1
        self.eat_quoted('"')
        kind = {"b": "ByteStr", "c": "CStr"}[prefix]
        return self.finish_literal(start, kind, 2, 1, 0)

    def eat_quoted(self, q):
        s = self.s
        while self.i < len(s):
            c = s[self.i]
            if c == "\\":
                self.i += 2
                continue
            self.i += 1
            if c == q:
                return
        raise LexError("unterminated literal")

    def quote(self, start):
        c1, c2 = self.peek(1), self.peek(2)
        if c1 == "r" and c2 == "#" and _is_ident_start(self.peek(3)):
            self.i += 3
            self.eat_ident()
            return _Raw("rawlifetime", start, self.i)
        if (_is_ident_start(c1) or c1.isdigit()) and c2 != "'":
            self.i += 1
            self.eat_ident()
            if self.peek() == "'":
                # A char literal of several characters is an error token to rustc; not test input.
                raise LexError("malformed char literal at offset %d" % start)
            return _Raw("lifetime", start, self.i)
        self.i += 1
        self.eat_quoted("'")
        return self.finish_literal(start, "Char", 1, 1, 0)

    def number(self, start):
        s = self.s
        kind = "Integer"
        base_digits = "0123456789_"
        if s.startswith(("0x", "0o", "0b"), start):
            base_digits = {"x": "0123456789abcdefABCDEF_", "o": "01234567_",
                           "b": "01_"}[s[start + 1]]
            self.i = start + 2
            while self.peek() and self.peek() in base_digits:
                self.i += 1
        else:
            while self.peek() and self.peek() in base_digits:
                self.i += 1
            if self.peek() == "." and self.peek(1) != "." and not _is_ident_start(self.peek(1)):
                kind = "Float"
                self.i += 1
                if self.peek().isdigit():
                    while self.peek() and self.peek() in base_digits:
                        self.i += 1
                    self.exponent()
            elif self.peek() in ("e", "E") and self.exponent_ahead():
                kind = "Float"
                self.exponent()
        return self.finish_literal(start, kind, 0, 0, 0)

    def exponent_ahead(self):
        j = self.i + 1
        if j < len(self.s) and self.s[j] in "+-":
            j += 1
        while j < len(self.s) and self.s[j] == "_":
            j += 1
        return j < len(self.s) and self.s[j].isdigit()

    def exponent(self):
        if self.peek() in ("e", "E") and self.exponent_ahead():
            self.i += 1
            if self.peek() in "+-":
                self.i += 1
            while self.peek() and self.peek() in "0123456789_":
                self.i += 1

    def finish_literal(self, start, kind, open_len, close_len, hashes):
        body_end = self.i
        suffix = None
        if _is_ident_start(self.peek()):
            self.eat_ident()
            suffix = self.s[body_end:self.i]
            if suffix == "_":
                # rust-analyzer drops a lone `_` suffix.
                suffix = None
        symbol = self.s[start + open_len:body_end - close_len]
        return _Raw("literal", start, self.i, lit=(kind, symbol, suffix, hashes))


class _Positions:
    def __init__(self, src):
        self.starts = [0]
        for i, c in enumerate(src):
            if c == "\n":
                self.starts.append(i + 1)
        self.src = src

    def line_col(self, offset):
        lo, hi = 0, len(self.starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if self.starts[mid] <= offset:
                lo = mid
            else:
                hi = mid - 1
        # Columns count characters from 1, as the engine's lexer reports them.
        return lo + 1, offset - self.starts[lo] + 1


def _spacing(flavour, raws, k):
    nxt = raws[k + 1] if k + 1 < len(raws) else None
    if nxt is None:
        return "alone"
    if nxt.kind == "punct":
        return "joint"
    if flavour == "rustc":
        return "alone"
    if nxt.kind in ("lifetime", "rawlifetime"):
        return "joint"
    if flavour == "fromstr" and (nxt.kind in OPEN or nxt.kind in CLOSE):
        return "joint"
    return "alone"


def _escape_debug(text):
    out = []
    for c in text:
        if c in "\\\"'":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif c == "\0":
            out.append("\\0")
        elif unicodedata.category(c).startswith("C") or c in "\u2028\u2029":
            out.append("\\u{%x}" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def lex(src, flavour="ra"):
    """Returns the top-level token trees of `src`.

    Every Tok has `spacing` by `flavour` and `rustc_spacing` by rustc's rule; the two differ only
    for puncts followed by a lifetime (or, with "fromstr", by a delimiter).
    """
    if flavour not in SPACINGS:
        raise ValueError(flavour)
    raws = _Lexer(src).tokens()
    pos = _Positions(src)
    root = []
    stack = [(None, root)]

    def mk(kind, text, start, end):
        line, col = pos.line_col(start)
        return Tok(kind, text, start, end, line, col)

    for k, r in enumerate(raws):
        children = stack[-1][1]
        text = src[r.start:r.end]
        if r.kind in ("ws",) or (r.kind == "comment" and r.doc is None):
            continue
        if r.kind == "comment":
            children.extend(_doc_tokens(r, mk))
            continue
        if r.kind in OPEN:
            g = mk("group", r.kind, r.start, r.end)
            g.children = []
            children.append(g)
            stack.append((g, g.children))
            continue
        if r.kind in CLOSE:
            g = stack[-1][0]
            if g is None or g.text != CLOSE[r.kind]:
                raise LexError("unbalanced %r at offset %d" % (r.kind, r.start))
            g.close = mk("close", r.kind, r.start, r.end)
            stack.pop()
            continue
        if r.kind == "punct":
            t = mk("punct", text, r.start, r.end)
            t.spacing = _spacing(flavour, raws, k)
            t.rustc_spacing = _spacing("rustc", raws, k)
            children.append(t)
            continue
        if r.kind in ("lifetime", "rawlifetime"):
            # No lifetime leaf: a quote joined to the identifier after it, both with the
            # lifetime's span.
            q = mk("punct", "'", r.start, r.end)
            q.spacing = q.rustc_spacing = "joint"
            name = text[1:]
            i = mk("ident", name, r.start, r.end)
            if name.startswith("r#"):
                i.text, i.raw = name[2:], True
            children.extend([q, i])
            continue
        if r.kind in ("ident", "rawident"):
            t = mk("ident", text, r.start, r.end)
            if r.kind == "rawident":
                t.text, t.raw = text[2:], True
            children.append(t)
            continue
        if r.kind == "literal":
            t = mk("literal", text, r.start, r.end)
            t.lit = r.lit
            children.append(t)
            continue
        raise AssertionError(r.kind)
    if len(stack) != 1:
        raise LexError("unclosed delimiter")
    return root


def _doc_tokens(r, mk):
    """A doc comment becomes `#` [`!`] `[doc = "..."]`, every token with the comment's span."""
    style, text = r.doc
    out = [mk("punct", "#", r.start, r.end)]
    if style == "inner":
        out.append(mk("punct", "!", r.start, r.end))
    g = mk("group", "[", r.start, r.end)
    g.close = mk("close", "]", r.start, r.end)
    lit = mk("literal", None, r.start, r.end)
    lit.lit = ("Str", _escape_debug(text), None, 0)
    lit.text = '"%s"' % lit.lit[1]
    g.children = [mk("ident", "doc", r.start, r.end), mk("punct", "=", r.start, r.end), lit]
    out.append(g)
    return out


def literal_source(kind, symbol, suffix, hashes):
    """The source text of a literal given as the server's (kind, symbol, suffix, hashes)."""
    h = "#" * hashes
    body = {
        "Byte": "b'%s'", "Char": "'%s'", "Integer": "%s", "Float": "%s", "Str": '"%s"',
        "StrRaw": 'r' + h + '"%s"' + h, "ByteStr": 'b"%s"', "ByteStrRaw": 'br' + h + '"%s"' + h,
        "CStr": 'c"%s"', "CStrRaw": 'cr' + h + '"%s"' + h, "Err": "%s",
    }[kind] % symbol
    return body + (suffix or "")


def walk(trees):
    """Pre-order over token trees, yielding (event, tok): "leaf", "open" or "close"."""
    for t in trees:
        if t.kind == "group":
            yield "open", t
            yield from walk(t.children)
            yield "close", t
        else:
            yield "leaf", t
