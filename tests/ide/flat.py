"""rust-analyzer's FlatTree: the token-tree encoding of its proc-macro server protocol.

The writer lays subtrees out breadth first, as rust-analyzer's writer does (the reader builds
subtrees from the highest index down, so a child must come after its parent); the reader turns
an answer back into a nested tree. Only the layouts the server can speak are written: a client
must encode at the version the server reports, because the server reads at its own.
"""

ENCODE_CLOSE_SPAN = 2
EXTENDED_LEAF_DATA = 5

DELIM_KIND = {None: 0, "(": 1, "{": 2, "[": 3}
KIND_DELIM = {0: "none", 1: "(", 2: "{", 3: "["}
LIT_KINDS = ["Err", "Byte", "Char", "Integer", "Float", "Str", "StrRaw", "ByteStr", "ByteStrRaw",
             "CStr", "CStrRaw"]
NO_SUFFIX = 0xFFFFFFFF
TAG_SUBTREE, TAG_LITERAL, TAG_PUNCT, TAG_IDENT = 0, 1, 2, 3


class Node:
    """A decoded token tree: kind "group" (delim, open/close spans, children) or a leaf."""

    __slots__ = ("kind", "text", "span", "close_span", "spacing", "raw", "lit", "delim",
                 "children")

    def __init__(self, kind, **kw):
        self.kind = kind
        self.text = self.span = self.close_span = self.spacing = self.lit = self.delim = None
        self.raw = False
        self.children = None
        for k, v in kw.items():
            setattr(self, k, v)


class Writer:
    def __init__(self, version):
        if version < EXTENDED_LEAF_DATA:
            raise ValueError("the server speaks FlatTree version %d; this client writes 5 and up"
                             % version)
        self.version = version
        self.subtree, self.literal, self.punct, self.ident = [], [], [], []
        self.token_tree, self.text = [], []
        self._texts = {}

    def intern(self, s):
        idx = self._texts.get(s)
        if idx is None:
            idx = self._texts[s] = len(self.text)
            self.text.append(s)
        return idx

    def write(self, root):
        """`root` is (delim, open_span, close_span, children) with children as given by the
        caller's `leaf` callbacks: see `encode`."""
        work = [(0, root)]
        self.subtree.append(None)
        head = 0
        while head < len(work):
            idx, (delim, open_span, close_span, children) = work[head]
            head += 1
            first = len(self.token_tree)
            self.token_tree.extend([0xFFFFFFFF] * len(children))
            for n, child in enumerate(children):
                if child[0] == "group":
                    sub = len(self.subtree)
                    self.subtree.append(None)
                    work.append((sub, child[1]))
                    entry = sub << 2 | TAG_SUBTREE
                elif child[0] == "literal":
                    _, span, (kind, symbol, suffix, hashes) = child
                    row_kind = LIT_KINDS.index(kind) | hashes << 8
                    self.literal.append([span, self.intern(symbol), row_kind,
                                         NO_SUFFIX if suffix is None else self.intern(suffix)])
                    entry = (len(self.literal) - 1) << 2 | TAG_LITERAL
                elif child[0] == "punct":
                    _, span, ch, spacing = child
                    self.punct.append([span, ord(ch), 1 if spacing == "joint" else 0])
                    entry = (len(self.punct) - 1) << 2 | TAG_PUNCT
                else:
                    _, span, text, raw = child
                    self.ident.append([span, self.intern(text), 1 if raw else 0])
                    entry = (len(self.ident) - 1) << 2 | TAG_IDENT
                self.token_tree[first + n] = entry
            self.subtree[idx] = [open_span, close_span, DELIM_KIND[delim], first,
                                 first + len(children)]

    def json(self):
        return {
            "subtree": [x for row in self.subtree for x in row],
            "literal": [x for row in self.literal for x in row],
            "punct": [x for row in self.punct for x in row],
            "ident": [x for row in self.ident for x in row],
            "token_tree": self.token_tree,
            "text": self.text,
        }


def encode(trees, version, root_spans, span_of):
    """Encodes lexed token trees (rustlex.Tok) under an invisible root.

    `span_of(tok)` gives a leaf's or open delimiter's span, `span_of(tok.close)` a closing one.
    """

    def conv(toks):
        out = []
        for t in toks:
            if t.kind == "group":
                out.append(("group", (t.text, span_of(t), span_of(t.close), conv(t.children))))
            elif t.kind == "literal":
                out.append(("literal", span_of(t), t.lit))
            elif t.kind == "punct":
                out.append(("punct", span_of(t), t.text, t.spacing))
            else:
                out.append(("ident", span_of(t), t.text, t.raw))
        return out

    w = Writer(version)
    w.write((None, root_spans[0], root_spans[1], conv(trees)))
    return w.json()


def decode(ft, version):
    """Returns the root Node of a FlatTree answer."""
    if version < EXTENDED_LEAF_DATA:
        raise ValueError("cannot read FlatTree version %d" % version)
    text = ft["text"]
    st, lt, pt, it = ft["subtree"], ft.get("literal", []), ft.get("punct", []), ft["ident"]
    tt = ft["token_tree"]
    step = 5 if version >= ENCODE_CLOSE_SPAN else 4
    n_sub = len(st) // step
    built = [None] * n_sub

    def leaf(entry):
        idx, tag = entry >> 2, entry & 3
        if tag == TAG_LITERAL:
            span, t, kind, suffix = lt[idx * 4:idx * 4 + 4]
            k, hashes = kind & 0xFF, kind >> 8
            return Node("literal", span=span, lit=(LIT_KINDS[k], text[t],
                                                   None if suffix == NO_SUFFIX else text[suffix],
                                                   hashes))
        if tag == TAG_PUNCT:
            span, ch, spacing = pt[idx * 3:idx * 3 + 3]
            return Node("punct", span=span, text=chr(ch), spacing="joint" if spacing else "alone")
        span, t, raw = it[idx * 3:idx * 3 + 3]
        return Node("ident", span=span, text=text[t], raw=bool(raw))

    # Children always have larger indices than their parent, so build from the end.
    for i in range(n_sub - 1, -1, -1):
        row = st[i * step:(i + 1) * step]
        open_span, close_span, kind, lo, hi = row if step == 5 else (row[0], row[0], *row[1:])
        children = []
        for entry in tt[lo:hi]:
            if entry & 3 == TAG_SUBTREE:
                children.append(built[entry >> 2])
            else:
                children.append(leaf(entry))
        built[i] = Node("group", delim=KIND_DELIM[kind], span=open_span, close_span=close_span,
                        children=children)
    return built[0]
