//! The six macro entries: each flattens the compiler's tokens into the engine's input buffer, asks
//! the C++ engine for the expansion, and rebuilds the compiler's tokens from the engine's answer.
//!
//! Spans cannot cross the C boundary, so the engine names them by input token tree: every tree
//! the input holds is kept here, in pre-order, and an output record points back at one by its
//! number. Nothing here parses or decides anything about a macro.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::fmt::Write as _;

/// Joins futures: `vantrel::join!`.
#[proc_macro]
pub fn join_internal(input: TokenStream) -> TokenStream {
    expand(MACRO_JOIN, input, None)
}

/// Joins fallible futures, stopping at the first error: `vantrel::try_join!`.
#[proc_macro]
pub fn try_join_internal(input: TokenStream) -> TokenStream {
    expand(MACRO_TRY_JOIN, input, None)
}

/// Waits for the first of several futures, visiting them in a random order: `vantrel::select!`.
#[proc_macro]
pub fn select_internal(input: TokenStream) -> TokenStream {
    expand(MACRO_SELECT, input, None)
}

/// Waits for the first of several futures, in input order: `vantrel::select_biased!`.
#[proc_macro]
pub fn select_biased_internal(input: TokenStream) -> TokenStream {
    expand(MACRO_SELECT_BIASED, input, None)
}

/// Turns an `async fn` into a blocking test: `#[vantrel_test::test]`.
#[proc_macro_attribute]
pub fn test_internal(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(MACRO_TEST, args, Some(item))
}

/// Merges streams, polling them in a random order: `vantrel::stream_select!`.
#[proc_macro]
pub fn stream_select_internal(input: TokenStream) -> TokenStream {
    expand(MACRO_STREAM_SELECT, input, None)
}

// Macro identifiers of the C boundary (`enum vantrel_macro`).
const MACRO_JOIN: u32 = 0;
const MACRO_TRY_JOIN: u32 = 1;
const MACRO_SELECT: u32 = 2;
const MACRO_SELECT_BIASED: u32 = 3;
const MACRO_TEST: u32 = 4;
const MACRO_STREAM_SELECT: u32 = 5;

const STATUS_OK: u32 = 0;
const STATUS_DEFECT: u32 = 1;

const WIRE_VERSION: u32 = 1;

// Input record tags.
const IN_IDENT: u8 = 0;
const IN_PUNCT: u8 = 1;
const IN_LITERAL: u8 = 2;
const IN_OPEN: u8 = 3;
const IN_CLOSE: u8 = 4;
const IN_END: u8 = 5;

// Output record tags.
const OUT_IDENT: u8 = 0;
const OUT_PUNCT: u8 = 1;
const OUT_LITERAL: u8 = 2;
const OUT_STRING: u8 = 3;
const OUT_INTEGER: u8 = 4;
const OUT_OPEN: u8 = 5;
const OUT_CLOSE: u8 = 6;
const OUT_TREE: u8 = 7;

#[repr(C)]
struct EngineOutput {
    status: u32,
    data: *const u8,
    len: usize,
    owner: *mut c_void,
}

extern "C" {
    fn vantrel_expand(macro_id: u32, input: *const u8, input_len: usize) -> EngineOutput;
    fn vantrel_output_free(output: *mut EngineOutput);
}

/// Owns the engine's answer and hands it back to the engine however this frame is left,
/// including by a panic while the output is rebuilt.
struct Answer(EngineOutput);

impl Answer {
    fn bytes(&self) -> &[u8] {
        if self.0.data.is_null() || self.0.len == 0 {
            &[]
        } else {
            // SAFETY: the engine guarantees `data` points at `len` bytes that stay valid and
            // unchanged until `vantrel_output_free`, which only `drop` calls.
            unsafe { std::slice::from_raw_parts(self.0.data, self.0.len) }
        }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        // SAFETY: the output came from `vantrel_expand` and is freed exactly once, here.
        unsafe { vantrel_output_free(&mut self.0) }
    }
}

fn expand(macro_id: u32, first: TokenStream, second: Option<TokenStream>) -> TokenStream {
    let mut input = Input::new(if second.is_some() { 2 } else { 1 });
    input.stream(first);
    if let Some(second) = second {
        input.stream(second);
    }
    // SAFETY: the pointer and length describe `input.bytes`, alive for the whole call; the engine
    // reads them only during the call.
    let answer =
        Answer(unsafe { vantrel_expand(macro_id, input.bytes.as_ptr(), input.bytes.len()) });
    drop(input.bytes);
    match answer.0.status {
        STATUS_OK => rebuild(answer.bytes(), &input.trees),
        STATUS_DEFECT => {
            let message = String::from_utf8_lossy(answer.bytes()).into_owned();
            drop(answer);
            panic!("{message}");
        }
        status => panic!("the macro engine answered with unknown status {status}"),
    }
}

/// The input buffer being written, and every token tree it describes, in pre-order.
struct Input {
    bytes: Vec<u8>,
    trees: Vec<TokenTree>,
}

impl Input {
    fn new(streams: u32) -> Self {
        let mut bytes = Vec::with_capacity(4096);
        bytes.extend_from_slice(&WIRE_VERSION.to_le_bytes());
        bytes.extend_from_slice(&streams.to_le_bytes());
        Input {
            bytes,
            trees: Vec::with_capacity(512),
        }
    }

    /// Writes one stream, depth first, with an explicit stack of the groups being walked.
    fn stream(&mut self, stream: TokenStream) {
        let mut stack = vec![stream.into_iter()];
        while let Some(top) = stack.last_mut() {
            let Some(tree) = top.next() else {
                stack.pop();
                self.bytes
                    .push(if stack.is_empty() { IN_END } else { IN_CLOSE });
                continue;
            };
            match &tree {
                TokenTree::Group(group) => {
                    self.bytes.push(IN_OPEN);
                    self.bytes.push(delimiter_code(group.delimiter()));
                    stack.push(group.stream().into_iter());
                }
                TokenTree::Ident(ident) => {
                    self.bytes.push(IN_IDENT);
                    let raw_at = self.bytes.len();
                    self.bytes.push(0);
                    let text_at = self.text(ident);
                    if self.bytes[text_at..].starts_with(b"r#") {
                        self.bytes.drain(text_at..text_at + 2);
                        self.bytes[raw_at] = 1;
                        self.patch_len(text_at);
                    }
                }
                TokenTree::Punct(punct) => {
                    self.bytes.push(IN_PUNCT);
                    self.bytes.push(punct.as_char() as u8);
                    self.bytes.push(match punct.spacing() {
                        Spacing::Alone => 0,
                        Spacing::Joint => 1,
                    });
                }
                TokenTree::Literal(literal) => {
                    self.bytes.push(IN_LITERAL);
                    self.text(literal);
                }
            }
            self.trees.push(tree);
        }
    }

    /// Writes a length-prefixed text straight from the token's `Display`, without an
    /// intermediate `String`; returns where the text starts.
    fn text(&mut self, value: &dyn std::fmt::Display) -> usize {
        self.bytes.extend_from_slice(&[0; 4]);
        let text_at = self.bytes.len();
        write!(ByteWriter(&mut self.bytes), "{value}").expect("writing to a Vec cannot fail");
        self.patch_len(text_at);
        text_at
    }

    fn patch_len(&mut self, text_at: usize) {
        let len = u32::try_from(self.bytes.len() - text_at).expect("token text over 4 GiB");
        self.bytes[text_at - 4..text_at].copy_from_slice(&len.to_le_bytes());
    }
}

struct ByteWriter<'a>(&'a mut Vec<u8>);

impl std::fmt::Write for ByteWriter<'_> {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        self.0.extend_from_slice(s.as_bytes());
        Ok(())
    }
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

/// Rebuilds the compiler's tokens from the output records, in one pass. The trees of every group
/// still open sit at the end of one shared list, each group's from where it opened, so a group
/// costs no list of its own.
fn rebuild(bytes: &[u8], trees: &[TokenTree]) -> TokenStream {
    let spans = Spans {
        trees,
        call_site: Span::call_site(),
    };
    let mut reader = Reader { bytes, pos: 0 };
    let mut trees_out: Vec<TokenTree> = Vec::with_capacity(64);
    let mut open: Vec<(Delimiter, u32, usize)> = Vec::new();
    while !reader.at_end() {
        let tag = reader.u8();
        let tree = match tag {
            OUT_IDENT => {
                let span = spans.get(reader.u32());
                let raw = reader.flag();
                let text = reader.text();
                TokenTree::Ident(if raw {
                    Ident::new_raw(text, span)
                } else {
                    Ident::new(text, span)
                })
            }
            OUT_PUNCT => {
                let span = spans.get(reader.u32());
                let ch = reader.u8() as char;
                let spacing = if reader.flag() {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            OUT_LITERAL => {
                let span = spans.get(reader.u32());
                let mut literal = parse_literal(reader.text());
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
            OUT_STRING => {
                let span = spans.get(reader.u32());
                let mut literal = Literal::string(reader.text());
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
            OUT_INTEGER => {
                let span = spans.get(reader.u32());
                let mut literal = Literal::u64_unsuffixed(reader.u64());
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
            OUT_OPEN => {
                let span = reader.u32();
                spans.check(span);
                let delimiter = match reader.u8() {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    d => malformed(&format!("delimiter {d}")),
                };
                open.push((delimiter, span, trees_out.len()));
                continue;
            }
            OUT_CLOSE => {
                let Some((delimiter, span, start)) = open.pop() else {
                    malformed("a group closed that was never opened")
                };
                let mut group = Group::new(delimiter, trees_out.drain(start..).collect());
                if span != 0 {
                    group.set_span(spans.get(span));
                }
                TokenTree::Group(group)
            }
            OUT_TREE => {
                let n = reader.u32() as usize;
                match trees.get(n) {
                    Some(tree) => tree.clone(),
                    None => malformed(&format!(
                        "input tree {n} does not exist ({} trees)",
                        trees.len()
                    )),
                }
            }
            tag => malformed(&format!("unknown record tag {tag}")),
        };
        trees_out.push(tree);
    }
    if !open.is_empty() {
        malformed("a group was left open");
    }
    trees_out.into_iter().collect()
}

/// Resolves the engine's span references against the input trees: a tree's span, a group's
/// delimiters, or the call site located at a tree (a generated name that resolves as the
/// expansion's own do, reported at the user's tokens).
struct Spans<'a> {
    trees: &'a [TokenTree],
    call_site: Span,
}

impl Spans<'_> {
    fn get(&self, span: u32) -> Span {
        if span == 0 {
            return self.call_site;
        }
        let tree = (span >> 2).wrapping_sub(1) as usize;
        match (self.trees.get(tree), span & 3) {
            (Some(tree), 0) => tree.span(),
            (Some(TokenTree::Group(group)), 1) => group.span_open(),
            (Some(TokenTree::Group(group)), 2) => group.span_close(),
            (Some(tree), 3) => self.call_site.located_at(tree.span()),
            _ => malformed(&format!(
                "span reference {span} names no part of the {} input trees",
                self.trees.len()
            )),
        }
    }

    fn check(&self, span: u32) {
        let _ = self.get(span);
    }
}

/// Makes the one literal token that `text` spells, with the compiler's own tokenizer.
fn parse_literal(text: &str) -> Literal {
    let stream: TokenStream = text
        .parse()
        .unwrap_or_else(|_| panic!("invalid token stream"));
    let mut trees = stream.into_iter();
    match (trees.next(), trees.next()) {
        (Some(TokenTree::Literal(literal)), None) => literal,
        _ => panic!("invalid token stream"),
    }
}

/// Reads output records; any malformed field is an engine defect and panics.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn at_end(&self) -> bool {
        self.pos == self.bytes.len()
    }

    fn take(&mut self, n: usize) -> &'a [u8] {
        let Some(field) = self.bytes.get(self.pos..self.pos.saturating_add(n)) else {
            malformed(&format!("record cut short at byte {}", self.pos))
        };
        self.pos += n;
        field
    }

    fn u8(&mut self) -> u8 {
        self.take(1)[0]
    }

    fn flag(&mut self) -> bool {
        match self.u8() {
            0 => false,
            1 => true,
            b => malformed(&format!("flag byte {b}")),
        }
    }

    fn u32(&mut self) -> u32 {
        u32::from_le_bytes(self.take(4).try_into().unwrap())
    }

    fn u64(&mut self) -> u64 {
        u64::from_le_bytes(self.take(8).try_into().unwrap())
    }

    fn text(&mut self) -> &'a str {
        let len = self.u32() as usize;
        let at = self.pos;
        std::str::from_utf8(self.take(len))
            .unwrap_or_else(|_| malformed(&format!("text at byte {at} is not UTF-8")))
    }
}

fn malformed(what: &str) -> ! {
    panic!("internal error in the macro engine: malformed output: {what}")
}
