// The template compiler: lexes template text as Rust, checks it, and encodes it as steps and
// output records.
#include "template_compiler.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "token/token.h"
#include "token/wire.h"

namespace vantrel::tmplc {

namespace {

using quote::ParamKind;
using quote::Step;
using quote::StepKind;

// Every operator of Rust's lexical grammar; a run of punctuation is split longest first.
constexpr std::string_view kOperators[] = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "<-", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", "..", "+",
    "-",   "*",   "/",   "%",   "^",  "!",  "&",  "|",  "=",  "<",  ">",  "@",  ".",
    ",",   ";",   ":",   "#",   "?",  "~",  "$",  "\\", "`",  "'",
};

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The characters a run of punctuation is made of (`$` and `'` start template syntax and
// lifetimes instead).
bool is_punct(char c) {
  return std::string_view("!#%&*+,-./:;<=>?@^|~").find(c) != std::string_view::npos;
}

// The longest operator at the start of `s` (`s` starts with a punctuation character).
std::string_view longest_operator(std::string_view s) {
  std::string_view best;
  for (std::string_view op : kOperators) {
    if (op.size() > best.size() && s.starts_with(op) &&
        std::all_of(op.begin(), op.end(), is_punct)) {
      best = op;
    }
  }
  return best;
}

// Whether Rust writes operator `after` directly behind operator `before` (see the header).
bool splits_cleanly(std::string_view before, std::string_view after) {
  constexpr std::string_view kLeft[] = {"<", ">", ">>", "::", ",", ";"};
  constexpr std::string_view kRight[] = {"&", "&&", "*", "!", "-"};
  return std::find(std::begin(kLeft), std::end(kLeft), before) != std::end(kLeft) ||
         std::find(std::begin(kRight), std::end(kRight), after) != std::end(kRight);
}

struct Param {
  std::string name;
  ParamKind kind = ParamKind::One;
  bool used = false;
};

// One construct being parsed: the template body or a `$...( )` region inside it.
enum class Region : uint8_t { Body, Repeat, Condition, Spanned };

class Compiler {
 public:
  Compiler(std::string_view text, size_t declared_at, size_t body_at, Compiled& out,
           std::vector<Param>& params)
      : text_(text), pos_(body_at), start_(declared_at), out_(out), params_(params) {}

  // Compiles the body from the current position to `end`; false with `error_` set.
  bool body(size_t end) {
    end_ = end;
    return region(Region::Body) && finish_copy() && check_params();
  }

  std::string error_;
  size_t error_at_ = 0;

 private:
  bool fail(std::string message, size_t at) {
    if (error_.empty()) {
      error_ = std::move(message);
      error_at_ = at;
    }
    return false;
  }
  bool fail(std::string message) { return fail(std::move(message), pos_); }

  // Records -------------------------------------------------------------------------------

  void u8(uint8_t v) { out_.bytes.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void head(OutTag tag) {
    u8(static_cast<uint8_t>(tag));
    u32(kCallSite);
  }
  void text(std::string_view t) {
    u32(static_cast<uint32_t>(t.size()));
    for (char c : t) u8(static_cast<uint8_t>(c));
  }
  void punct(char c, Spacing spacing) {
    head(OutTag::Punct);
    u8(static_cast<uint8_t>(c));
    u8(static_cast<uint8_t>(spacing));
  }

  // Steps ---------------------------------------------------------------------------------

  // Token records go into one Copy step until a step of another kind comes.
  void token_begins() {
    if (!copying_) {
      copying_ = true;
      copy_from_ = out_.bytes.size();
    }
  }
  bool finish_copy() {
    if (copying_ && out_.bytes.size() > copy_from_) {
      out_.steps.push_back({StepKind::Copy, 0, 0, static_cast<uint32_t>(copy_from_),
                            static_cast<uint32_t>(out_.bytes.size())});
    }
    copying_ = false;
    return true;
  }
  size_t open_step(StepKind kind, uint8_t param) {
    finish_copy();
    out_.steps.push_back({kind, param, 0, 0, 0});
    return out_.steps.size() - 1;
  }
  void close_step(size_t at) {
    finish_copy();
    out_.steps[at].body = static_cast<uint32_t>(out_.steps.size() - at - 1);
  }

  // Lexing --------------------------------------------------------------------------------

  void skip_blanks() {
    while (pos_ < end_) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        while (pos_ < end_ && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  std::string_view name() {
    const size_t from = pos_;
    while (pos_ < end_ && is_ident_char(text_[pos_])) ++pos_;
    return text_.substr(from, pos_ - from);
  }

  Param* find_param(std::string_view n, size_t at) {
    for (Param& p : params_) {
      if (p.name == n) {
        p.used = true;
        return &p;
      }
    }
    fail("no parameter named `" + std::string(n) + "`", at);
    return nullptr;
  }

  uint8_t index_of(const Param* p) const { return static_cast<uint8_t>(p - params_.data()); }

  // Parsing -------------------------------------------------------------------------------

  // Parses tokens and constructs up to the end of the region: the end of the body, or the `)`
  // that closes a `$...(` region when no group of the region is open.
  bool region(Region kind) {
    std::vector<std::pair<char, size_t>> groups;  // open delimiters of this region
    while (true) {
      skip_blanks();
      if (pos_ >= end_) {
        if (!groups.empty()) {
          return fail(std::string("`") + groups.back().first + "` is never closed",
                      groups.back().second);
        }
        if (kind != Region::Body) return fail("`$(` region is never closed", region_at_);
        return true;
      }
      const char c = text_[pos_];
      if (c == ')' && kind != Region::Body) {
        if (groups.empty()) {
          ++pos_;
          return true;
        }
        if (groups.back().first != '(') {
          return fail(
              std::string("`") + groups.back().first + "` must close inside its `$( )` region",
              groups.back().second);
        }
      }
      if (c == '(' || c == '[' || c == '{') {
        groups.emplace_back(c, pos_);
        token_begins();
        head(OutTag::Open);
        u8(static_cast<uint8_t>(c == '('   ? Delimiter::Parenthesis
                                : c == '[' ? Delimiter::Bracket
                                           : Delimiter::Brace));
        ++pos_;
      } else if (c == ')' || c == ']' || c == '}') {
        const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
        if (groups.empty()) {
          return fail(std::string("`") + c + "` closes a group that the template did not open");
        }
        if (groups.back().first != want) {
          return fail(std::string("`") + c + "` closes `" + groups.back().first + "`");
        }
        groups.pop_back();
        token_begins();
        u8(static_cast<uint8_t>(OutTag::Close));
        ++pos_;
      } else if (c == '$') {
        if (!construct()) return false;
      } else if (!token()) {
        return false;
      }
    }
  }

  // One token that is not a group delimiter.
  bool token() {
    const char c = text_[pos_];
    token_begins();
    if (is_ident_start(c)) {
      const std::string_view word = name();
      head(OutTag::Ident);
      u8(0);
      text(word);
      return true;
    }
    if (is_digit(c)) {
      const size_t from = pos_;
      uint64_t v = 0;
      while (pos_ < end_ && is_digit(text_[pos_])) {
        v = v * 10 + static_cast<uint64_t>(text_[pos_++] - '0');
      }
      if (pos_ < end_ && is_ident_char(text_[pos_]))
        return fail("integer suffixes are not supported", from);
      head(OutTag::Integer);
      for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
      return true;
    }
    if (c == '"') {
      const size_t from = pos_;
      size_t j = pos_ + 1;
      while (j < end_ && text_[j] != '"') j += text_[j] == '\\' ? 2 : 1;
      if (j >= end_) return fail("string literal is never closed", from);
      head(OutTag::Literal);
      text(text_.substr(from, j + 1 - from));
      pos_ = j + 1;
      return true;
    }
    if (c == '\'') {
      // A lifetime: the quote is Joint to the identifier after it.
      if (pos_ + 1 >= end_ || !is_ident_start(text_[pos_ + 1])) {
        return fail("`'` must start a lifetime");
      }
      punct('\'', Spacing::Joint);
      ++pos_;
      return true;
    }
    if (is_punct(c)) return punctuation();
    return fail(std::string("character `") + c + "` is not allowed in a template");
  }

  // A run of punctuation characters, split into operators.
  bool punctuation() {
    const size_t from = pos_;
    size_t run_end = pos_;
    while (run_end < end_ && is_punct(text_[run_end])) ++run_end;
    std::string_view previous;
    while (pos_ < run_end) {
      const std::string_view op = longest_operator(text_.substr(pos_, run_end - pos_));
      if (!previous.empty() && !splits_cleanly(previous, op)) {
        return fail("unknown operator `" + std::string(text_.substr(from, run_end - from)) + "`",
                    from);
      }
      for (size_t i = 0; i < op.size(); ++i) {
        punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone);
      }
      pos_ += op.size();
      previous = op;
    }
    return true;
  }

  // `$name`, `$( ... ) SEP *`, `$?name(`, `$!name(`, `$@name(`.
  bool construct() {
    const size_t at = pos_++;
    const char c = pos_ < end_ ? text_[pos_] : '\0';
    if (is_ident_start(c)) return value(at);
    if (c == '(') return repetition(at);
    if (c == '?' || c == '!' || c == '@') {
      ++pos_;
      const std::string_view n = name();
      if (n.empty()) return fail("a name must follow `$" + std::string(1, c) + "`", at);
      if (pos_ >= end_ || text_[pos_] != '(')
        return fail("`(` must follow `$" + std::string(1, c) + std::string(n) + "`");
      ++pos_;
      Param* p = find_param(n, at);
      if (p == nullptr) return false;
      return c == '@' ? spanned(*p, at) : condition(*p, c == '?', at);
    }
    return fail("`$` must be followed by a name, `(`, `?`, `!` or `@`", at);
  }

  bool value(size_t at) {
    const std::string_view n = name();
    Param* p = find_param(n, at);
    if (p == nullptr) return false;
    if (p->kind == ParamKind::Sequence) {
      if (!in_repeat_)
        return fail("`$" + std::string(n) + "` is a sequence: use it inside `$( )`", at);
      note_sequence(*p);
    }
    if (p->kind == ParamKind::Optional &&
        std::find(present_.begin(), present_.end(), p->name) == present_.end()) {
      return fail(
          "`$" + std::string(n) + "` may be absent: use it inside `$?" + std::string(n) + "( )`",
          at);
    }
    finish_copy();
    out_.steps.push_back({StepKind::Value, index_of(p), 0, 0, 0});
    return true;
  }

  void note_sequence(const Param& p) {
    if (!driver_) driver_ = index_of(&p);
  }

  bool repetition(size_t at) {
    if (in_repeat_) return fail("repetitions do not nest", at);
    ++pos_;
    const size_t step = open_step(StepKind::Repeat, 0);
    in_repeat_ = true;
    driver_.reset();
    const size_t saved_at = region_at_;
    region_at_ = at;
    if (!region(Region::Repeat)) return false;
    region_at_ = saved_at;
    in_repeat_ = false;
    if (!driver_) return fail("a repetition must use a sequence parameter", at);
    close_step(step);
    out_.steps[step].param = *driver_;
    // The separator, if any, then `*`.
    skip_blanks();
    const uint32_t sep_from = static_cast<uint32_t>(out_.bytes.size());
    constexpr std::string_view kEnd = "a repetition ends in `*` or in one operator and `*`";
    if (pos_ < end_ && text_[pos_] != '*') {
      if (!is_punct(text_[pos_])) return fail(std::string(kEnd), at);
      const std::string_view sep = longest_operator(text_.substr(pos_, end_ - pos_));
      for (size_t i = 0; i < sep.size(); ++i) {
        punct(sep[i], i + 1 < sep.size() ? Spacing::Joint : Spacing::Alone);
      }
      pos_ += sep.size();
      skip_blanks();
    }
    if (pos_ >= end_ || text_[pos_] != '*') return fail(std::string(kEnd), at);
    ++pos_;
    out_.steps[step].begin = sep_from;
    out_.steps[step].end = static_cast<uint32_t>(out_.bytes.size());
    return true;
  }

  bool condition(Param& p, bool present, size_t at) {
    if (p.kind == ParamKind::One) return fail("`" + p.name + "` is always present", at);
    if (p.kind == ParamKind::Sequence && in_repeat_) note_sequence(p);
    const size_t step = open_step(present ? StepKind::IfPresent : StepKind::IfAbsent, index_of(&p));
    // Inside `$?x( )` an optional `$x` is known to be there; a sequence's member likewise.
    const bool known = present && (p.kind == ParamKind::Optional || in_repeat_);
    if (known) present_.push_back(p.name);
    const size_t saved_at = region_at_;
    region_at_ = at;
    const bool ok = region(Region::Condition);
    region_at_ = saved_at;
    if (known) present_.pop_back();
    if (!ok) return false;
    close_step(step);
    return true;
  }

  bool spanned(Param& p, size_t at) {
    // A sequence gives each round of a repetition its member's span.
    if (p.kind == ParamKind::Sequence && in_repeat_) {
      note_sequence(p);
    } else if (p.kind != ParamKind::One) {
      return fail(
          "a span `$@" + p.name + "` must be a plain parameter or, inside `$( )`, a sequence", at);
    }
    const size_t step = open_step(StepKind::Spanned, index_of(&p));
    const size_t saved_at = region_at_;
    region_at_ = at;
    const bool ok = region(Region::Spanned);
    region_at_ = saved_at;
    if (!ok) return false;
    close_step(step);
    return true;
  }

  bool check_params() {
    for (const Param& p : params_) {
      if (!p.used) return fail("parameter `" + p.name + "` is not used", start_);
    }
    return true;
  }

  std::string_view text_;
  size_t pos_;
  size_t start_;
  size_t end_ = 0;
  Compiled& out_;
  std::vector<Param>& params_;
  bool copying_ = false;
  size_t copy_from_ = 0;
  bool in_repeat_ = false;
  std::optional<uint8_t> driver_;
  std::vector<std::string> present_;  // optional parameters known to be present here
  size_t region_at_ = 0;
};

std::string position(std::string_view text, size_t at) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

// `template NAME(PARAMS)` at the start of a line.
bool declaration(std::string_view line, Compiled& out, std::vector<Param>& params,
                 std::string& error) {
  constexpr std::string_view kKeyword = "template ";
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    error = "a declaration reads `template NAME(PARAM, ...)`";
    return false;
  }
  const std::string_view name = line.substr(kKeyword.size(), open - kKeyword.size());
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_ident_char)) {
    error = "a template name is a word";
    return false;
  }
  out.name = name;
  out.signature = line.substr(open + 1, close - open - 1);
  std::string_view rest = out.signature;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (item.starts_with(' ')) item.remove_prefix(1);
    while (item.ends_with(' ')) item.remove_suffix(1);
    Param p;
    if (item.ends_with('*')) p.kind = ParamKind::Sequence;
    if (item.ends_with('?')) p.kind = ParamKind::Optional;
    if (p.kind != ParamKind::One) item.remove_suffix(1);
    if (item.empty() || !is_ident_start(item[0]) ||
        !std::all_of(item.begin(), item.end(), is_ident_char)) {
      error = "a parameter is a name, `name?` or `name*`";
      return false;
    }
    for (const Param& q : params) {
      if (q.name == item) {
        error = "parameter `" + std::string(item) + "` is declared twice";
        return false;
      }
    }
    p.name = item;
    params.push_back(p);
    out.params.push_back(p.kind);
  }
  if (params.size() > 255) {
    error = "too many parameters";
    return false;
  }
  return true;
}

// `try_join` becomes `TryJoin`.
std::string camel(std::string_view name) {
  std::string out;
  bool upper = true;
  for (char c : name) {
    if (c == '_') {
      upper = true;
    } else {
      out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      upper = false;
    }
  }
  return out;
}

const char* step_name(StepKind k) {
  switch (k) {
    case StepKind::Copy:
      return "Copy";
    case StepKind::Value:
      return "Value";
    case StepKind::Repeat:
      return "Repeat";
    case StepKind::IfPresent:
      return "IfPresent";
    case StepKind::IfAbsent:
      return "IfAbsent";
    case StepKind::Spanned:
      return "Spanned";
  }
  return "";
}

const char* param_name(ParamKind k) {
  switch (k) {
    case ParamKind::One:
      return "One";
    case ParamKind::Optional:
      return "Optional";
    case ParamKind::Sequence:
      return "Sequence";
  }
  return "";
}

}  // namespace

bool compile_file(std::string_view text, std::vector<Compiled>& out, CompileError& error) {
  // The declarations, each at the start of a line.
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.substr(at).starts_with("template ")) starts.push_back(at);
    if (text.find('\n', at) == std::string_view::npos) break;
  }
  if (starts.empty()) {
    error.message = "1:1: no `template NAME(...)` declaration";
    return false;
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t line_end = std::min(text.find('\n', starts[i]), text.size());
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    Compiled& t = out.emplace_back();
    std::vector<Param> params;
    std::string problem;
    if (!declaration(text.substr(starts[i], line_end - starts[i]), t, params, problem)) {
      error.message = position(text, starts[i]) + ": " + problem;
      return false;
    }
    for (const Compiled& other : out) {
      if (&other != &t && other.name == t.name) {
        error.message = position(text, starts[i]) + ": template `" + t.name + "` is declared twice";
        return false;
      }
    }
    Compiler c(text, starts[i], line_end, t, params);
    if (!c.body(end)) {
      error.message = position(text, c.error_at_) + ": " + t.name + ": " + c.error_;
      return false;
    }
    if (t.steps.empty()) {
      error.message = position(text, starts[i]) + ": " + t.name + ": the template is empty";
      return false;
    }
  }
  return true;
}

namespace {

// `bytes` as adjacent string literals of at most 64 bytes each, one to a line: printable
// characters as they are (but `"`, `\` and `?`), every other byte as a three-digit octal
// escape, which no following character can extend.
void put_string_literal(std::string& h, const std::vector<uint8_t>& bytes) {
  constexpr size_t kPerLine = 64;
  if (bytes.empty()) h += "\n    \"\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % kPerLine == 0) h += i == 0 ? "\n    \"" : "\"\n    \"";
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
      h += static_cast<char>(b);
    } else {
      h += '\\';
      h += static_cast<char>('0' + ((b >> 6) & 7));
      h += static_cast<char>('0' + ((b >> 3) & 7));
      h += static_cast<char>('0' + (b & 7));
    }
  }
  if (!bytes.empty()) h += '"';
}

}  // namespace

std::string write_tables(std::string_view source, const std::vector<Compiled>& templates) {
  std::string h;
  const auto put = [&h](std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) h.append(p);
  };
  put({"// Generated by vantrel-templates from ", source,
       ": do not edit. After changing\n// the templates, regenerate every table with\n"
       "//   cmake --build target/engine --target templates\n"
       "// clang-format off\n#pragma once\n\n#include <cstdint>\n\n#include "
       "\"quote/template.h\"\n\n"
       "namespace vantrel::templates {\n"});
  for (const Compiled& t : templates) {
    const std::string k = "k" + camel(t.name);
    put({"\n// ", t.name, "(", t.signature, ")\ninline constexpr char ", k, "Bytes[] ="});
    put_string_literal(h, t.bytes);
    put({";\ninline constexpr quote::Step ", k, "Steps[] = {\n"});
    for (const Step& s : t.steps) {
      put({"    {quote::StepKind::", step_name(s.kind), ", ", std::to_string(s.param), ", ",
           std::to_string(s.body), ", ", std::to_string(s.begin), ", ", std::to_string(s.end),
           "},\n"});
    }
    put({"};\n"});
    if (!t.params.empty()) {
      put({"inline constexpr quote::ParamKind ", k, "Params[] = {"});
      for (size_t i = 0; i < t.params.size(); ++i) {
        put({i > 0 ? ", " : "", "quote::ParamKind::", param_name(t.params[i])});
      }
      put({"};\n"});
    }
    put({"inline constexpr quote::Template ", k, "{", k, "Steps, {", k, "Bytes, ",
         std::to_string(t.bytes.size()), "}, ", t.params.empty() ? "{}" : k + "Params", "};\n"});
  }
  put({"\n}  // namespace vantrel::templates\n// clang-format on\n"});
  return h;
}

}  // namespace vantrel::tmplc
