// Macro inputs of a chosen size for the engine benchmarks, built as the bridge's wire buffers.
#include "bench_inputs.h"

#include <deque>
#include <string>

#include "token/token.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace vantrel::bench {

namespace {

// Element counts: from about 10^2 to about 10^6 input tokens. The select counts include 10,
// 1,000 and 10,000 branches.
constexpr int64_t kListCounts[] = {10, 100, 1000, 10000, 100000};
constexpr int64_t kSelectCounts[] = {10, 100, 1000, 10000, 60000};
constexpr int64_t kStatementCounts[] = {12, 120, 1200, 12000, 120000};

constexpr MacroCase kCases[] = {
    {"join", VANTREL_JOIN, "make(i).fuse(),", kListCounts},
    {"try_join", VANTREL_TRY_JOIN, "make(i).fuse(),", kListCounts},
    {"select", VANTREL_SELECT, "x = make(i).fuse() => x + 1, x = f => { x } (alternating)",
     kSelectCounts},
    {"select_biased", VANTREL_SELECT_BIASED,
     "x = make(i).fuse() => x + 1, x = f => { x } (alternating)", kSelectCounts},
    {"test", VANTREL_TEST, "let x = f(i); (statements of `async fn t() { ... }`)",
     kStatementCounts},
    {"stream_select", VANTREL_STREAM_SELECT, "make(i).fuse(),", kListCounts},
};

// Builds token entries; number texts live in `texts` (a deque, so earlier views stay valid) until
// the buffer has been encoded.
struct Writer {
  TokenBufferBuilder b;
  std::deque<std::string>& texts;

  void ident(std::string_view s) { b.ident(s, false); }
  void punct(char c, Spacing s = Spacing::Alone) { b.punct(c, s); }
  void number(int64_t i) { b.literal(texts.emplace_back(std::to_string(i))); }
  void open(Delimiter d) { b.open_group(d); }
  void close(Delimiter d) { (void)b.close_group(d); }
  void empty_parens() {
    open(Delimiter::Parenthesis);
    close(Delimiter::Parenthesis);
  }
};

// `make(i).fuse()`
void fused_call(Writer& w, int64_t i) {
  w.ident("make");
  w.open(Delimiter::Parenthesis);
  w.number(i);
  w.close(Delimiter::Parenthesis);
  w.punct('.');
  w.ident("fuse");
  w.empty_parens();
}

// `make(0).fuse(), make(1).fuse(), ...`
void list_input(Writer& w, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    fused_call(w, i);
    w.punct(',');
  }
}

// Even branches move a call into a local, odd ones borrow a future named by a path:
// `x = make(0).fuse() => x + 1, x = f => { x } ...`
void select_input(Writer& w, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    w.ident("x");
    w.punct('=');
    if (i % 2 == 0) {
      fused_call(w, i);
    } else {
      w.ident("f");
    }
    w.punct('=', Spacing::Joint);
    w.punct('>');
    if (i % 2 == 0) {
      w.ident("x");
      w.punct('+');
      w.number(1);
      w.punct(',');
    } else {
      w.open(Delimiter::Brace);
      w.ident("x");
      w.close(Delimiter::Brace);
    }
  }
}

// `async fn t() { let x = f(0); let x = f(1); ... }`
void test_item(Writer& w, int64_t n) {
  w.ident("async");
  w.ident("fn");
  w.ident("t");
  w.empty_parens();
  w.open(Delimiter::Brace);
  for (int64_t i = 0; i < n; ++i) {
    w.ident("let");
    w.ident("x");
    w.punct('=');
    w.ident("f");
    w.open(Delimiter::Parenthesis);
    w.number(i);
    w.close(Delimiter::Parenthesis);
    w.punct(';');
  }
  w.close(Delimiter::Brace);
}

}  // namespace

std::span<const MacroCase> macro_cases() { return kCases; }

const MacroCase* find_macro(std::string_view name) {
  for (const MacroCase& c : kCases) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Input make_input(const MacroCase& macro, int64_t n) {
  TokenBuffer buf;
  std::deque<std::string> texts;
  Writer w{TokenBufferBuilder(buf), texts};
  if (macro.id == VANTREL_TEST) {
    w.b.begin_stream();  // no attribute arguments
    (void)w.b.end_stream();
  }
  w.b.begin_stream();
  switch (macro.id) {
    case VANTREL_SELECT:
    case VANTREL_SELECT_BIASED:
      select_input(w, n);
      break;
    case VANTREL_TEST:
      test_item(w, n);
      break;
    default:
      list_input(w, n);
      break;
  }
  (void)w.b.end_stream();
  return {encode_input(buf), buf.tokens.size()};
}

}  // namespace vantrel::bench
