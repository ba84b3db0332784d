// The lexer of Rust source text: token trees, spacing, literals, doc comments, positions, errors.
#include "token/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_util.h"

namespace vantrel {
namespace {

using namespace std::literals;

// One source text and the form its tokens must have when they are printed back.
struct Case {
  std::string_view source;
  std::string_view expected;  // source form: a joint punctuation character has no blank after it
};

// Lexes each source and compares the printed tokens. Tokens are set apart by one blank except
// after a joint punctuation character, so the expected text shows both where tokens are split and
// how they are spaced. An ASSERT that fails here leaves only this helper: the remaining rows are
// skipped, but the calling test goes on.
void expect_source_forms(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    LexedSource src;
    LexError err;
    ASSERT_TRUE(lex(c.source, src, err)) << c.source << "\n" << err.message;
    EXPECT_EQ(test::input_source(src), c.expected) << "source: " << c.source;
  }
}

// Spacing decides whether neighbouring characters can be read as one operator. In "x=>y" the `=`
// is joint because `>` follows at once, and the `>` is alone because a name follows, which prints
// as "x => y". In "a = > b" the blank keeps the two apart. A delimiter does not make the character
// before it joint: "#![b]" prints as "#! [ b ]".
TEST(Lexer, PunctuationIsJointOnlyBeforeAnotherPunctuationToken) {
  expect_source_forms({
      {"a.b", "a . b"},
      {"a::b", "a :: b"},
      {"x=>y", "x => y"},
      {"a = > b", "a = > b"},
      {"..= ... <<= >>= -> <- != &&", "..= ... <<= >>= -> <- != &&"},
      {"#[a] #![b]", "# [ a ] #! [ b ]"},
      {"$x @_ ~!", "$ x @ _ ~!"},
      {"(a+) [b,]", "( a + ) [ b , ]"},
      {"-1 - -1 !true", "- 1 - - 1 ! true"},
      // A quote starts a lifetime or a character, never another punctuation token.
      {"&'a +'b' <'c>", "& 'a + 'b' < 'c >"},
      // A comment between two characters separates them like a blank; a lone slash does not.
      {"+/**/+ +//c\n+ +/+", "+ + + + +/+"},
      {"a+\"s\" b+1 c+d", "a + \"s\" b + 1 c + d"},
  });
}

// Covers names beyond ASCII, raw names and the two meanings of a single quote. `'a` is a lifetime,
// but `'a'` is a character, and letters directly after the closing quote become its suffix, so
// "'b'x" is one token.
TEST(Lexer, IdentifiersRawIdentifiersAndLifetimes) {
  expect_source_forms({
      {"foo _ __ _x x1 self Self crate", "foo _ __ _x x1 self Self crate"},
      {"é ñ_x 日本 x·y Ωmega", "é ñ_x 日本 x·y Ωmega"},
      {"r#type r#fn r#é", "r#type r#fn r#é"},
      {"'a 'static '_ 'r#fn 'é", "'a 'static '_ 'r#fn 'é"},
      {"'a: loop {}", "'a : loop { }"},
      // A quoted run of identifier characters closed by a quote is a character literal.
      {"'a' 'b'x", "'a' 'b'x"},
      // Non-breaking and other Unicode blanks of the language separate tokens.
      {"a\u200Eb\u2028c\u0085d\te\vf\fg\rh", "a b c d e f g h"},
  });
  // Three tokens come from two words, because a lifetime is stored as a quote and an identifier.
  LexedSource src = test::lex_text("r#match 'r#a");
  ASSERT_EQ(src.buffer.tokens.size(), 3u);
  // The `r#` is kept as a flag and is not part of the text. Code that compares only the text would
  // take `r#match` for the keyword.
  EXPECT_TRUE(src.buffer[0].raw);
  EXPECT_EQ(src.buffer[0].text, "match");
  EXPECT_TRUE(src.buffer[1].is_punct('\''));
  // The quote is joint, which ties it to the identifier after it.
  EXPECT_EQ(src.buffer[1].spacing, Spacing::Joint);
  EXPECT_TRUE(src.buffer[2].raw);
  EXPECT_EQ(src.buffer[2].text, "a");
}

// The lexer checks the shape of a literal and not its meaning, so "1u7" and "'a'suf" pass with
// whatever suffix they have. The text is kept as written, with prefix, quotes, escapes,
// underscores and suffix; nothing is decoded.
TEST(Lexer, EveryLiteralFormIsOneToken) {
  // Each of these lexes as a single literal whose text is the source itself.
  constexpr std::string_view kLiterals[] = {
      "0",
      "17",
      "1_000",
      "0_1",
      "1u8",
      "1_u8",
      "1i128",
      "1usize",
      "1u7",
      "0x1F_u8",
      "0xffi32",
      "0o17",
      "0b1__0",
      "0x_1",
      "1f32",
      "1.",
      "1.0",
      "1.5e10",
      "1e+5",
      "1E-5",
      "2.5E10f64",
      "1_e5",
      "1e_5",
      "1.0e+_3",
      "00.5",
      "0e0",
      "1.0_1",
      "'a'",
      "'\\n'",
      "'\\''",
      "'\"'",
      "'\\x7f'",
      "'\\u{41}'",
      "'\\u{10FFFF}'",
      "'é'",
      "'a'suf",
      "b'a'",
      "b'\\x80'",
      "b'\\''",
      "b'\"'",
      "\"\"",
      "\"a\\\"b\"",
      "\"a\\\\\"",
      "\"é\\t\\0\"",
      "\"\\u{1_0}\"",
      "\"line\\\n    next\"",
      "\"two\nlines\"",
      "\"s\"suffix",
      "b\"\\xff\"",
      "b\"ab\"x",
      "c\"z\"",
      "c\"\\xff\\u{e9}é\"",
      "r\"a\\b\"",
      "r#\"a\"b\"#",
      "r##\"a\"#\"##",
      "r#\"q\"#x",
      "br\"x\"",
      "br#\"\\\"#",
      "cr\"c\"",
      "cr#\"\"#",
  };
  for (const std::string_view text : kLiterals) {
    LexedSource src;
    LexError err;
    ASSERT_TRUE(lex(text, src, err)) << text << "\n" << err.message;
    // One token is asserted before token 0 is read. It also catches a literal that was split, for
    // example a suffix that became an identifier of its own.
    ASSERT_EQ(src.buffer.tokens.size(), 1u) << text;
    EXPECT_EQ(src.buffer[0].kind, TokenKind::Literal) << text;
    EXPECT_EQ(src.buffer[0].text, text);
  }
  // 255 hashes are the most a raw string may have. The error test below tries 256, so the two
  // together pin both sides of the limit.
  const std::string many_hashes = "r" + std::string(255, '#') + "\"x\"" + std::string(255, '#');
  EXPECT_EQ(test::input_source(test::lex_text(many_hashes)), many_hashes);
}

// A dot after a whole number belongs to the number unless another dot or the start of a name
// follows: "1." is one literal, but "1..2" and "1.foo()" leave the dot outside. Once there is a
// fraction, an exponent or a suffix, a further dot is separate, so "1.0.0" gives "1.0 . 0". The
// field access "x.0.1" comes out with the single literal `0.1`, and whoever reads the tokens must
// allow for that.
TEST(Lexer, DotsAfterNumbersFollowTheCompiler) {
  expect_source_forms({
      {"1.foo()", "1 . foo ( )"},
      {"1..2", "1 .. 2"},
      {"x.0.1", "x . 0.1"},
      {"x.0 .1", "x . 0 . 1"},
      {"1.e3", "1 . e3"},
      {"1._x", "1 . _x"},
      {"1.0.0", "1.0 . 0"},
      {"1u8.5", "1u8 . 5"},
      {"1e5.0", "1e5 . 0"},
      {"1. + 2.", "1. + 2."},
      {".5", ". 5"},
      // The closing hashes a raw string needs are its own; extra ones are punctuation.
      {"r\"a\"# r#\"b\"##", "r\"a\" # r#\"b\"# #"},
      // Any identifier after a literal is its suffix, even an `r`.
      {"1r#x", "1r # x"},
  });
}

TEST(Lexer, CommentsAndDocComments) {
  expect_source_forms({
      {"a // line\nb /* block */ c /* a /* nested */ block */ d", "a b c d"},
      {"//// four\n/*** three */ /**/ /***/ x", "x"},
      {"/// outer \"q\"", "# [ doc = \" outer \\\"q\\\"\" ]"},
      {"//! inner", "# ! [ doc = \" inner\" ]"},
      {"/** block */", "# [ doc = \" block \" ]"},
      {"/*! inner block */", "# ! [ doc = \" inner block \" ]"},
      {"/** a /* nested */ b */", "# [ doc = \" a /* nested */ b \" ]"},
      {"///", "# [ doc = \"\" ]"},
      {"/*!*/", "# ! [ doc = \"\" ]"},
      // Doc text is escaped as `char::escape_debug` does, whatever quotes it holds.
      {"/// 'c' \\ \t", "# [ doc = \" \\'c\\' \\\\ \\t\" ]"},
      {"/// é\u0301 \u200B\u007F \u00A0 🦀",
       "# [ doc = \" é\\u{301} \\u{200b}\\u{7f} \\u{a0} 🦀\" ]"},
      {"/** a\n * b\n */", "# [ doc = \" a\\n * b\\n \" ]"},
      {"/// crlf\r\nx", "# [ doc = \" crlf\" ] x"},
  });
  // Every token of a doc comment is at the comment's position.
  const LexedSource src = test::lex_text("x\n  /// d");
  // One comment turns into seven tokens, all at 2:3 where it starts, so an error in any of them
  // points at the comment.
  EXPECT_EQ(test::input_tokens(src),
            "ident x 1:1\n"
            "punct # alone 2:3\n"
            "open [ 2:3\n"
            "ident doc 2:3\n"
            "punct = alone 2:3\n"
            "literal \" d\" 2:3\n"
            "close [ 2:3\n");
  // Trees are numbered in the order they open: `x` is 0, `#` is 1 and the bracket group is 2. The
  // closing bracket has no place of its own in the source and also reports column 3.
  EXPECT_EQ(span_pos(src, tree_span(2, SpanPart::Close)).column, 3u);
}

// A leading `#!` line is dropped unless the next token after it is `[`, because then it opens an
// inner attribute. Blanks and plain comments in between are looked through, even across lines.
// Away from the start of the text `#!` is ordinary punctuation, as in "a #!b".
TEST(Lexer, ShebangAndByteOrderMarkAreSkipped) {
  expect_source_forms({
      {"#!/usr/bin/env run\nfn", "fn"},
      {"#!", ""},
      {"#![allow(x)]", "#! [ allow ( x ) ]"},
      {"#! // c\n /* c */ [x]", "#! [ x ]"},
      // A doc comment is a token, so a `[` after it leaves the first line an interpreter line.
      {"#! /// d\n[x]", "[ x ]"},
      {"\xEF\xBB\xBF"
       "a",
       "a"},
      {"a #!b", "a #! b"},
  });
  // The byte order mark takes up no column, so the first name is at column 1.
  EXPECT_EQ(test::input_tokens(test::lex_text("\xEF\xBB\xBF"
                                              "a b")),
            "ident a 1:1\nident b 1:3\n");
  // The skipped line still counts as a line, so positions agree with the file as an editor shows
  // it.
  EXPECT_EQ(test::input_tokens(test::lex_text("#!x\nb")), "ident b 2:1\n");
}

// Lines and columns start at 1, and a column counts characters, not bytes: `é` moves it by one,
// and so does a tab. The string with a line break inside checks that the count carries on
// correctly after a token that spans lines.
TEST(Lexer, PositionsCountLinesAndCharacters) {
  const LexedSource src = test::lex_text("fn f<'a>(x: &'a str) {\n\té.0.1 \"é\n\" é\n}");
  EXPECT_EQ(test::input_tokens(src),
            "ident fn 1:1\n"
            "ident f 1:4\n"
            "punct < alone 1:5\n"
            "punct ' joint 1:6\n"
            "ident a 1:6\n"
            "punct > alone 1:8\n"
            "open ( 1:9\n"
            "ident x 1:10\n"
            "punct : alone 1:11\n"
            "punct & alone 1:13\n"
            "punct ' joint 1:14\n"
            "ident a 1:14\n"
            "ident str 1:17\n"
            "close ( 1:9\n"
            "open { 1:22\n"
            "ident é 2:2\n"
            "punct . alone 2:3\n"
            "literal 0.1 2:4\n"
            "literal \"é\n\" 2:8\n"
            "ident é 3:3\n"
            "close { 1:22\n");
  // Closing delimiters keep their own positions.
  const uint32_t paren = src.buffer[6].tree;
  // Token 14 is the `{`, counting both tokens of each lifetime. A group's opener and closer share
  // one tree number, so the position of either can be asked for through it. The listing above
  // shows the opener's position for both.
  const uint32_t brace = src.buffer[14].tree;
  EXPECT_EQ(span_pos(src, tree_span(paren, SpanPart::Close)).column, 20u);
  const SourcePos close = span_pos(src, tree_span(brace, SpanPart::Close));
  EXPECT_EQ(close.line, 4u);
  EXPECT_EQ(close.column, 1u);
  EXPECT_EQ(span_pos(src, kCallSite).line, 0u);
}

// Text lexed later is appended to the same buffer as a new stream. Token indexes and tree numbers
// run on, so a span stays unique across both texts.
TEST(Lexer, SecondStreamContinuesTreeNumbers) {
  LexedSource src;
  LexError err;
  ASSERT_TRUE(lex("a (b)", src, err)) << err.message;
  ASSERT_TRUE(lex_more("\n c", src, err)) << err.message;
  ASSERT_EQ(src.buffer.streams.size(), 2u);
  EXPECT_EQ(src.buffer.streams[0].begin, 0u);
  // Stream ranges are half open and count closing delimiters: "a (b)" has four tokens, so the
  // first stream is 0 to 4 and the second starts at 4.
  EXPECT_EQ(src.buffer.streams[0].end, 4u);
  EXPECT_EQ(src.buffer.streams[1].begin, 4u);
  EXPECT_EQ(src.buffer.streams[1].end, 5u);
  // The closing parenthesis takes no number of its own. `a`, the group and `b` are 0, 1 and 2, so
  // `c`, although it is token 4, is tree 3.
  EXPECT_EQ(src.buffer[4].tree, 3u);
  EXPECT_EQ(test::input_tokens(src),
            "ident a 1:1\nopen ( 1:3\nident b 1:4\nclose ( 1:3\nident c 2:2\n");
  // A fresh lex starts over.
  ASSERT_TRUE(lex("", src, err));
  // Empty text is valid input. It gives no tokens but still one stream, so `streams[0]` can be
  // used without a check.
  EXPECT_TRUE(src.buffer.tokens.empty());
  EXPECT_EQ(src.buffer.streams.size(), 1u);
}

TEST(Lexer, ErrorsNameLineAndColumn) {
  struct ErrorCase {
    std::string_view source;
    std::string_view message;
  };
  // An unterminated literal or comment is reported where it starts, a mismatched closer at the
  // closer, and an unclosed group at its innermost opener. Most escape errors point at the
  // backslash, but an unknown escape points at the character after it: column 3 for `"\q"`. The
  // row with a real zero byte needs the `sv` suffix, since a view made from a plain literal would
  // end at that byte.
  const ErrorCase cases[] = {
      {"a\n  \"abc", "2:3: unterminated double quote string"},
      {"é \"x", "1:3: unterminated double quote string"},
      {"b\"x", "1:1: unterminated double quote byte string"},
      {"c\"x", "1:1: unterminated C string"},
      {"x /* a /* b */", "1:3: unterminated block comment"},
      {"/** a", "1:1: unterminated block doc-comment"},
      {"'", "1:1: unterminated character literal"},
      // `'a` is a lifetime, so the quote on the next line is the unterminated one.
      {"'a\n'", "2:1: unterminated character literal"},
      {"b'", "1:1: unterminated byte constant"},
      {"r#\"abc\"", "1:1: unterminated raw string"},
      {"br\"abc", "1:1: unterminated raw byte string"},
      {"r#",
       "1:1: found invalid character; only `#` is allowed in raw string delimitation: end of "
       "input"},
      {"r##a", "1:1: found invalid character; only `#` is allowed in raw string delimitation: a"},
      {"(]", "1:2: mismatched closing delimiter: `]`"},
      {"a )", "1:3: unexpected closing delimiter: `)`"},
      {"{ ( [] }", "1:8: mismatched closing delimiter: `}`"},
      {"{\n (", "2:2: this file contains an unclosed delimiter"},
      {"a `", "1:3: unknown start of token: `"},
      {"€", "1:1: unknown start of token: \\u{20ac}"},
      {"a\x01", "1:2: unknown start of token: \\u{1}"},
      {"a \xff", "1:3: stream did not contain valid UTF-8"},
      {"\xed\xa0\x80", "1:1: stream did not contain valid UTF-8"},
      {"r#_", "1:1: `_` cannot be a raw identifier"},
      {"r#crate", "1:1: `crate` cannot be a raw identifier"},
      {"r#self", "1:1: `self` cannot be a raw identifier"},
      {"r#super", "1:1: `super` cannot be a raw identifier"},
      {"x r#Self", "1:3: `Self` cannot be a raw identifier"},
      {"'r#_", "1:1: `_` cannot be a raw lifetime"},
      {"'r#self", "1:1: `self` cannot be a raw lifetime"},
      {"'0", "1:1: lifetimes cannot start with a number"},
      {"a#b", "1:1: prefix `a` is unknown"},
      {"x\"s\"", "1:1: prefix `x` is unknown"},
      {"c'x'", "1:1: prefix `c` is unknown"},
      {"'a#", "1:1: prefix `'a` is unknown"},
      {"0x", "1:1: no valid digits found for number"},
      {"0b_", "1:1: no valid digits found for number"},
      {"0b12", "1:4: invalid digit for a base 2 literal"},
      {"0o78", "1:4: invalid digit for a base 8 literal"},
      {"1e", "1:1: expected at least one digit in exponent"},
      {"1else", "1:1: expected at least one digit in exponent"},
      {"x.1e", "1:3: expected at least one digit in exponent"},
      {"0x1.5", "1:1: hexadecimal float literal is not supported"},
      {"0b1e5", "1:1: binary float literal is not supported"},
      {"\"\\q\"", "1:3: unknown character escape: `q`"},
      {"'\\\n'", "1:3: unknown character escape: `\\n`"},
      {"''", "1:2: empty character literal"},
      {"b''", "1:3: empty character literal"},
      {"'ab'", "1:1: character literal may only contain one codepoint"},
      {"'''", "1:2: character constant must be escaped: `'`"},
      {"'\t'", "1:2: character constant must be escaped: `\\t`"},
      {"b'''", "1:3: byte constant must be escaped: `'`"},
      {"\"\\x4\"", "1:2: numeric character escape is too short"},
      {"\"\\xg1\"", "1:2: invalid character in numeric character escape: `g`"},
      {"\"\\x80\"", "1:2: out of range hex escape"},
      {"'\\x80'", "1:2: out of range hex escape"},
      {"\"\\u1\"", "1:2: incorrect unicode escape sequence"},
      {"\"\\u{}\"", "1:2: empty unicode escape"},
      {"\"\\u{_1}\"", "1:2: invalid start of unicode escape: `_`"},
      {"\"\\u{1g}\"", "1:2: invalid character in unicode escape: `g`"},
      {"\"\\u{12\"", "1:2: unterminated unicode escape"},
      {"\"\\u{1234567}\"", "1:2: overlong unicode escape"},
      {"\"\\u{D800}\"", "1:2: invalid unicode character escape"},
      {"'\\u{110000}'", "1:2: invalid unicode character escape"},
      {"b\"\\u{41}\"", "1:3: unicode escape in byte string"},
      {"b'é'", "1:3: non-ASCII character in byte literal"},
      {"b\"aé\"", "1:4: non-ASCII character in byte string literal"},
      {"br\"é\"", "1:4: non-ASCII character in raw byte string literal"},
      {"c\"a\\0\"", "1:4: null characters in C string literals are not supported"},
      {"cr\"\0\""sv, "1:4: null characters in C string literals are not supported"},
      {"\"a\rb\"", "1:3: bare CR not allowed in string"},
      {"r\"a\rb\"", "1:4: bare CR not allowed in raw string"},
      {"/// a\rb", "1:6: bare CR not allowed in doc-comment"},
      {"/** a\rb */", "1:6: bare CR not allowed in block doc-comment"},
  };
  for (const ErrorCase& c : cases) {
    LexedSource src;
    LexError err;
    EXPECT_FALSE(lex(c.source, src, err)) << c.source;
    // The message already begins with line and column, so this one comparison checks the text and
    // the place.
    EXPECT_EQ(err.message, c.message) << "source: " << c.source;
  }
  LexedSource src;
  LexError err;
  // One hash more than the limit, balanced on both sides, so the count is the only thing wrong
  // with it.
  const std::string too_many = "r" + std::string(256, '#') + "\"x\"" + std::string(256, '#');
  EXPECT_FALSE(lex(too_many, src, err));
  EXPECT_EQ(err.message,
            "1:1: too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
  // The position is also available as numbers in `err.pos` and must agree with the prefix of the
  // message.
  EXPECT_EQ(err.pos.line, 1u);
  EXPECT_EQ(err.pos.column, 1u);
}

// Groups must be matched without a nested call for each bracket, because 200,000 levels could
// exhaust the call stack. Both the balanced and the unclosed case are tried at that depth.
TEST(Lexer, DeepNestingNeedsNoStack) {
  constexpr size_t kDepth = 200000;
  const std::string balanced = std::string(kDepth, '(') + std::string(kDepth, ')');
  LexedSource src;
  LexError err;
  ASSERT_TRUE(lex(balanced, src, err)) << err.message;
  // The partner of the first opener is the very last token, index 399,999, so every pair in
  // between has been matched from the inside out.
  EXPECT_EQ(src.buffer[0].partner, 2 * kDepth - 1);
  EXPECT_EQ(span_pos(src, tree_span(0, SpanPart::Close)).column, 2 * kDepth);
  // With nothing closed, the error names the innermost bracket. All of them are on one line, so
  // its column equals the depth.
  EXPECT_FALSE(lex(std::string(kDepth, '['), src, err));
  EXPECT_EQ(err.message,
            "1:" + std::to_string(kDepth) + ": this file contains an unclosed delimiter");
}

}  // namespace
}  // namespace vantrel
