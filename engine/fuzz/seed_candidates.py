#!/usr/bin/env python3
"""Seed candidates for the lex_expand fuzz target, taken from code that already exercises the macros.

    seed_candidates.py REPO_ROOT OUT_DIR

Writes one file per candidate in the target's format (a macro selector byte, then the source
text; for the test attribute the arguments, a NUL byte, then the item):

- every invocation of the six macros in the demo and the Rust test crates (`join!(...)`,
  `select! {...}`, `#[vantrel_test::test(...)] fn ...` and the rest), errors included;
- every string literal of the engine's unit tests, for the macros whose grammar that test file
  covers (expression and pattern cases as join and select inputs, item cases as test items).

Candidates overlap heavily; `scripts/fuzz --seed` keeps only those that add coverage.
"""

import hashlib
import pathlib
import re
import sys

JOIN, TRY_JOIN, SELECT, SELECT_BIASED, TEST, STREAM_SELECT = range(6)

RUST_MACROS = {
    "join": [JOIN],
    "try_join": [TRY_JOIN],
    "select": [SELECT],
    "select_biased": [SELECT_BIASED],
    "stream_select": [STREAM_SELECT],
}

# Which macros each unit-test file's literals feed.
TEST_FILE_MACROS = {
    "join_test": [JOIN, TRY_JOIN],
    "select_test": [SELECT, SELECT_BIASED],
    "stream_select_test": [STREAM_SELECT],
    "test_attr_test": [TEST],
    "item_test": [TEST],
    "expr_test": [JOIN, SELECT],
    "stmt_test": [JOIN, TEST],
    "pat_ty_test": [JOIN, SELECT],
    "corpus_test": [TEST],
    "quote_test": [JOIN],
    "print_test": [JOIN],
    "wire_test": [JOIN],
}

CLOSERS = {"(": ")", "[": "]", "{": "}"}


def skip_string(text, i):
    """Index after the Rust string or char literal starting at text[i] (a quote), roughly."""
    quote = text[i]
    i += 1
    while i < len(text) and text[i] != quote:
        i += 2 if text[i] == "\\" else 1
    return i + 1


def balanced(text, i):
    """Index after the delimited group opening at text[i], or None."""
    stack = []
    while i < len(text):
        c = text[i]
        if c == '"':
            i = skip_string(text, i)
            continue
        if text.startswith("//", i):
            i = text.find("\n", i)
            if i < 0:
                return None
            continue
        if c in CLOSERS:
            stack.append(CLOSERS[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return None
            if not stack:
                return i + 1
        i += 1
    return None


def rust_invocations(text):
    for m in re.finditer(r"\b(join|try_join|select|select_biased|stream_select)!\s*([(\[{])", text):
        end = balanced(text, m.end() - 1)
        if end is not None:
            for macro in RUST_MACROS[m.group(1)]:
                yield macro, text[m.end() : end - 1].encode()
    for m in re.finditer(r"#\[(?:vantrel_test::)?test(?:_internal)?\b", text):
        args = b""
        i = m.end()
        if text[i : i + 1] == "(":
            end = balanced(text, i)
            if end is None:
                continue
            args = text[i + 1 : end - 1].encode()
            i = end
        if text[i : i + 1] != "]":
            continue
        # The item runs to the end of the next braced body.
        brace = text.find("{", i)
        end = balanced(text, brace) if brace >= 0 else None
        if end is not None:
            yield TEST, args + b"\0" + text[i + 1 : end].encode()


CPP_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}


def cpp_literals(text):
    """The string literals of a C++ file, adjacent pieces joined, escapes resolved."""
    pieces = []
    pattern = re.compile(r'R"([^(]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"|(\s+)|(.)', re.S)
    for m in pattern.finditer(text):
        if m.group(2) is not None:
            pieces.append(m.group(2))
        elif m.group(3) is not None:
            pieces.append(re.sub(r"\\(.)", lambda e: CPP_ESCAPES.get(e.group(1), e.group(1)),
                                 m.group(3)))
        elif m.group(4) is not None:
            continue
        elif pieces:
            yield "".join(pieces)
            pieces = []
    if pieces:
        yield "".join(pieces)


def main():
    root = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    seeds = set()
    for path in sorted([*root.glob("demo/src/*.rs"), *root.glob("tests/**/*.rs")]):
        if "target" in path.parts:
            continue
        seeds.update(rust_invocations(path.read_text(errors="replace")))
    for path in sorted(root.glob("engine/tests/*.cpp")):
        for literal in cpp_literals(path.read_text(errors="replace")):
            if len(literal) < 2:
                continue
            for macro in TEST_FILE_MACROS.get(path.stem, [JOIN]):
                seeds.add((macro, literal.encode()))
    for macro, text in seeds:
        data = bytes([macro]) + text
        (out / hashlib.sha1(data).hexdigest()).write_bytes(data)
    print(f"{len(seeds)} seed candidates in {out}")


if __name__ == "__main__":
    main()
