// The template compiler: lexes template text as Rust, checks it, resolves the names of fields,
// and encodes it as steps and output records.
#include "template_compiler.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "token/rust_punct.h"
#include "token/token.h"
#include "token/wire.h"

namespace vantrel::tmplc {

namespace {

using quote::Count;
using quote::FieldType;
using quote::Step;
using quote::StepKind;

// The builder's limits (quote.cpp): records bound in one template, repetitions inside another.
constexpr size_t kMaxSlots = 16;
constexpr size_t kMaxLevels = 8;

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The characters a run of punctuation is made of: Rust's, but `$` and `'`, which start template
// syntax and lifetimes instead.
bool is_punct(char c) {
  return c != '$' && c != '\'' && c != '\0' && rust::kPunctChars.find(c) != std::string_view::npos;
}

// The longest operator at the start of `s` (`s` starts with a punctuation character).
std::string_view longest_operator(std::string_view s) {
  std::string_view best;
  for (std::string_view op : rust::kOperators) {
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

// One construct being parsed: the template body or a `$...( )` region inside it.
enum class Region : uint8_t { Body, Repeat, Condition, Spanned };

// A record bound by a repetition (slot 0: the template's own arguments).
struct Slot {
  size_t entry = 0;  // the family entry whose fields it holds
  size_t level = 0;  // the repetition that binds it; its list fields repeat at level + 1
  size_t owner = 0;  // the slot and field of the list it is a member of
  size_t field = 0;
};

// An open repetition.
struct Level {
  std::optional<std::pair<size_t, size_t>> driver;  // slot, field
  std::vector<size_t> slots;                        // the slots it binds, in order
};

// A field that a name resolves to.
struct Ref {
  size_t slot = 0;
  size_t field = 0;
  Param* param = nullptr;
};

class Compiler {
 public:
  Compiler(std::string_view text, size_t declared_at, size_t body_at, Family& family, size_t self)
      : text_(text), pos_(body_at), start_(declared_at), family_(family), self_(self) {
    slots_.push_back({family.entries[self].fields_of, 0, 0, 0});
  }

  // Compiles the body from the current position to `end`; false with `error_` set.
  bool body(size_t end) {
    end_ = end;
    return region(Region::Body) && finish_copy() && check_params();
  }

  std::string error_;
  size_t error_at_ = 0;

 private:
  Compiled& out() { return family_.entries[self_]; }
  std::vector<Param>& params_of(size_t entry) {
    return family_.entries[family_.entries[entry].fields_of].params;
  }

  bool fail(std::string message, size_t at) {
    if (error_.empty()) {
      error_ = std::move(message);
      error_at_ = at;
    }
    return false;
  }
  bool fail(std::string message) { return fail(std::move(message), pos_); }

  // Records -------------------------------------------------------------------------------

  void u8(uint8_t v) { pending_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void head(OutTag tag) {
    u8(static_cast<uint8_t>(tag));
    u32(kCallSite);
  }
  void text(std::string_view t) {
    u32(static_cast<uint32_t>(t.size()));
    pending_.append(t);
  }
  void punct(char c, Spacing spacing) {
    head(OutTag::Punct);
    u8(static_cast<uint8_t>(c));
    u8(static_cast<uint8_t>(spacing));
  }

  // Steps ---------------------------------------------------------------------------------

  size_t push_step(Step s, std::string bytes = {}) {
    out().steps.push_back(s);
    out().step_bytes.push_back(std::move(bytes));
    return out().steps.size() - 1;
  }
  // Token records go into one Copy step until a step of another kind comes.
  bool finish_copy() {
    if (!pending_.empty()) push_step({.kind = StepKind::Copy}, std::move(pending_));
    pending_.clear();
    return true;
  }
  size_t open_step(StepKind kind, const Ref& r) {
    finish_copy();
    return push_step({.kind = kind,
                      .scope = static_cast<uint8_t>(r.slot),
                      .field = static_cast<uint8_t>(r.field)});
  }
  // The steps after `at` so far; the body of the step at `at`.
  uint32_t steps_after(size_t at) {
    finish_copy();
    return static_cast<uint32_t>(out().steps.size() - at - 1);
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

  // Names ---------------------------------------------------------------------------------

  // The slots that names can be found in here: the arguments and the records bound by the open
  // repetitions.
  std::vector<size_t> visible_slots() const {
    std::vector<size_t> v{0};
    for (const Level& l : levels_) v.insert(v.end(), l.slots.begin(), l.slots.end());
    return v;
  }

  std::optional<Ref> field_in(size_t slot, std::string_view n) {
    std::vector<Param>& ps = params_of(slots_[slot].entry);
    for (size_t f = 0; f < ps.size(); ++f) {
      if (ps[f].name == n) return Ref{slot, f, &ps[f]};
    }
    return std::nullopt;
  }

  // The field named `n`: one of a visible slot, or else one of the members of a list of records
  // that an open repetition then binds.
  std::optional<Ref> find(std::string_view n, size_t at) {
    std::vector<Ref> found;
    for (size_t s : visible_slots()) {
      if (std::optional<Ref> r = field_in(s, n)) found.push_back(*r);
    }
    if (found.empty()) {
      // A list of records of a visible slot, repeated by an open repetition, whose records have
      // a field `n`.
      struct Candidate {
        size_t slot, field, level;
      };
      std::vector<Candidate> lists;
      for (size_t s : visible_slots()) {
        const size_t level = slots_[s].level + 1;
        if (level > levels_.size()) continue;
        const std::vector<Param>& ps = params_of(slots_[s].entry);
        for (size_t f = 0; f < ps.size(); ++f) {
          if (ps[f].type != FieldType::Record || ps[f].count != Count::List) continue;
          const std::vector<Param>& inner = params_of(ps[f].record_at);
          if (std::any_of(inner.begin(), inner.end(),
                          [&](const Param& q) { return q.name == n; })) {
            lists.push_back({s, f, level});
          }
        }
      }
      if (lists.size() > 1) {
        fail("`" + std::string(n) + "` names a field of more than one sequence of records", at);
        return std::nullopt;
      }
      if (lists.empty()) {
        fail("no parameter named `" + std::string(n) + "`", at);
        return std::nullopt;
      }
      if (slots_.size() >= kMaxSlots) {
        fail("too many sequences of records in one template", at);
        return std::nullopt;
      }
      const Candidate c = lists[0];
      params_of(slots_[c.slot].entry)[c.field].used = true;
      drive(c.slot, c.field, c.level);
      slots_.push_back(
          {params_of(slots_[c.slot].entry)[c.field].record_at, c.level, c.slot, c.field});
      levels_[c.level - 1].slots.push_back(slots_.size() - 1);
      found.push_back(*field_in(slots_.size() - 1, n));
    }
    if (found.size() > 1) {
      fail("`" + std::string(n) + "` names fields of more than one record here", at);
      return std::nullopt;
    }
    found[0].param->used = true;
    return found[0];
  }

  // The repetition that a list of slot `slot` repeats in.
  size_t level_of_list(size_t slot) const { return slots_[slot].level + 1; }

  void drive(size_t slot, size_t field, size_t level) {
    if (!levels_[level - 1].driver) levels_[level - 1].driver = {slot, field};
  }

  // A list used for its member: the repetition it belongs to must be open, and it drives it.
  bool use_member(const Ref& r, size_t at) {
    const size_t level = level_of_list(r.slot);
    if (level > levels_.size()) {
      return fail("`$" + r.param->name + "` is a sequence: use it inside `$( )`", at);
    }
    drive(r.slot, r.field, level);
    return true;
  }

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

  // The index of the template of the family named `n`, if any.
  std::optional<size_t> template_named(std::string_view n) const {
    for (size_t i = 0; i < family_.entries.size(); ++i) {
      if (family_.entries[i].is_template && family_.entries[i].name == n) return i;
    }
    return std::nullopt;
  }

  // `$name`, `$T(name)`, `$( ... ) SEP *`, `$?name(`, `$!name(`, `$@name(`.
  bool construct() {
    const size_t at = pos_++;
    const char c = pos_ < end_ ? text_[pos_] : '\0';
    if (is_ident_start(c)) {
      const std::string_view n = name();
      if (pos_ < end_ && text_[pos_] == '(') {
        if (const std::optional<size_t> t = template_named(n)) return apply(*t, at);
      }
      return value(n, at);
    }
    if (c == '(') return repetition(at);
    if (c == '?' || c == '!' || c == '@') {
      ++pos_;
      const std::string_view n = name();
      if (n.empty()) return fail("a name must follow `$" + std::string(1, c) + "`", at);
      if (pos_ >= end_ || text_[pos_] != '(')
        return fail("`(` must follow `$" + std::string(1, c) + std::string(n) + "`");
      ++pos_;
      const std::optional<Ref> r = find(n, at);
      if (!r) return false;
      return c == '@' ? spanned(*r, at) : condition(*r, c == '?', at);
    }
    return fail("`$` must be followed by a name, `(`, `?`, `!` or `@`", at);
  }

  bool value(std::string_view n, size_t at) {
    const std::optional<Ref> r = find(n, at);
    if (!r) return false;
    const Param& p = *r->param;
    if (p.type == FieldType::Span) {
      return fail("`$" + p.name + "` is a span: give it to `$@" + p.name + "( )`", at);
    }
    if (p.count == Count::List && !use_member(*r, at)) return false;
    if (p.count == Count::Maybe && std::find(present_.begin(), present_.end(),
                                             std::make_pair(r->slot, r->field)) == present_.end()) {
      return fail("`$" + p.name + "` may be absent: use it inside `$?" + p.name + "( )`", at);
    }
    if (p.type == FieldType::Record) {
      // A template's own struct writes that template.
      const Compiled& target = family_.entries[p.record_at];
      if (!target.is_template) {
        return fail("`$" + p.name + "` is a record: write it with `$TEMPLATE(" + p.name + ")`", at);
      }
      finish_copy();
      Step s{.kind = StepKind::Apply,
             .scope = static_cast<uint8_t>(r->slot),
             .field = static_cast<uint8_t>(r->field),
             .target = static_cast<uint16_t>(p.record_at)};
      push_step(s);
      return true;
    }
    finish_copy();
    push_step({.kind = StepKind::Value,
               .scope = static_cast<uint8_t>(r->slot),
               .field = static_cast<uint8_t>(r->field)});
    return true;
  }

  // `$T(name)`: template T with the record `name`.
  bool apply(size_t target, size_t at) {
    ++pos_;
    skip_blanks();
    const std::string_view n = name();
    skip_blanks();
    if (n.empty() || pos_ >= end_ || text_[pos_] != ')') {
      return fail("`$" + family_.entries[target].name + "(` takes the name of a record and `)`",
                  at);
    }
    ++pos_;
    const std::optional<Ref> r = find(n, at);
    if (!r) return false;
    const Param& p = *r->param;
    if (p.type != FieldType::Record ||
        family_.entries[p.record_at].fields_of != family_.entries[target].fields_of) {
      return fail("`" + p.name + "` holds no record that template `" +
                      family_.entries[target].name + "` takes",
                  at);
    }
    if (p.count == Count::List && !use_member(*r, at)) return false;
    finish_copy();
    push_step({.kind = StepKind::Apply,
               .scope = static_cast<uint8_t>(r->slot),
               .field = static_cast<uint8_t>(r->field),
               .target = static_cast<uint16_t>(target)});
    return true;
  }

  bool repetition(size_t at) {
    if (levels_.size() >= kMaxLevels) return fail("repetitions nest too deep", at);
    ++pos_;
    finish_copy();
    const size_t step = push_step({.kind = StepKind::Repeat});
    levels_.emplace_back();
    const size_t saved_at = region_at_;
    region_at_ = at;
    if (!region(Region::Repeat)) return false;
    region_at_ = saved_at;
    const Level level = std::move(levels_.back());
    levels_.pop_back();
    if (!level.driver) return fail("a repetition must use a sequence parameter", at);
    // The records the body reads are bound first in every round, in the order of their slots.
    finish_copy();
    std::vector<Step> binds;
    for (size_t slot : level.slots) {
      binds.push_back({.kind = StepKind::Bind,
                       .scope = static_cast<uint8_t>(slots_[slot].owner),
                       .field = static_cast<uint8_t>(slots_[slot].field),
                       .target = static_cast<uint16_t>(slot)});
    }
    Compiled& o = out();
    if (!binds.empty()) {
      o.steps.insert(o.steps.begin() + static_cast<std::ptrdiff_t>(step) + 1, binds.begin(),
                     binds.end());
      for (size_t k = 0; k < binds.size(); ++k) {
        o.step_bytes.emplace(o.step_bytes.begin() + static_cast<std::ptrdiff_t>(step) + 1);
      }
    }
    o.steps[step].body = steps_after(step);
    o.steps[step].scope = static_cast<uint8_t>(level.driver->first);
    o.steps[step].field = static_cast<uint8_t>(level.driver->second);
    // The separator, if any, then `*`.
    skip_blanks();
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
    o.step_bytes[step] = std::move(pending_);
    pending_.clear();
    return true;
  }

  // The contents of a `$...(` region, its `(` passed.
  bool inner_region(Region kind, size_t at) {
    const size_t saved_at = region_at_;
    region_at_ = at;
    const bool ok = region(kind);
    region_at_ = saved_at;
    return ok;
  }

  bool condition(const Ref& r, bool present, size_t at) {
    const Param& p = *r.param;
    if (p.count == Count::One && p.type != FieldType::Bool) {
      return fail("`" + p.name + "` is always present", at);
    }
    const size_t step = open_step(present ? StepKind::IfPresent : StepKind::IfAbsent, r);
    // Inside `$?x( )` an optional `$x` is known to be there, and inside the else of `$!x( )`.
    const auto with_known = [&](bool known, size_t from) {
      if (known) present_.emplace_back(r.slot, r.field);
      const bool ok = inner_region(Region::Condition, from);
      if (known) present_.pop_back();
      return ok;
    };
    const bool maybe = p.count == Count::Maybe;
    if (!with_known(maybe && present, at)) return false;
    out().steps[step].body = steps_after(step);
    // ` else ( ... )`
    const size_t before = pos_;
    skip_blanks();
    if (text_.substr(pos_, 4) == "else" && (pos_ + 4 >= end_ || !is_ident_char(text_[pos_ + 4]))) {
      const size_t else_at = pos_;
      pos_ += 4;
      skip_blanks();
      if (pos_ < end_ && text_[pos_] == '(') {
        ++pos_;
        if (!with_known(maybe && !present, else_at)) return false;
        out().steps[step].other = steps_after(step) - out().steps[step].body;
        return true;
      }
    }
    pos_ = before;
    return true;
  }

  bool spanned(const Ref& r, size_t at) {
    const Param& p = *r.param;
    if (p.type != FieldType::Span || p.count == Count::Maybe) {
      return fail("a span `$@" + p.name + "` must be a parameter `" + p.name +
                      ": span`, or a sequence of them inside `$( )`",
                  at);
    }
    if (p.count == Count::List && !use_member(r, at)) return false;
    const size_t step = open_step(StepKind::Spanned, r);
    if (!inner_region(Region::Spanned, at)) return false;
    out().steps[step].body = steps_after(step);
    return true;
  }

  bool check_params() {
    if (out().fields_of != self_) return true;  // a record's fields may serve other templates
    for (const Param& p : out().params) {
      if (!p.used) return fail("parameter `" + p.name + "` is not used", start_);
    }
    return true;
  }

  std::string_view text_;
  size_t pos_;
  size_t start_;
  size_t end_ = 0;
  Family& family_;
  size_t self_;
  std::string pending_;  // the records of the Copy step being written
  std::vector<Slot> slots_;
  std::vector<Level> levels_;
  std::vector<std::pair<size_t, size_t>> present_;  // optional fields known to be present here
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

bool is_word(std::string_view s) {
  return !s.empty() && is_ident_start(s[0]) && std::all_of(s.begin(), s.end(), is_ident_char);
}

std::string_view trimmed(std::string_view s) {
  while (s.starts_with(' ')) s.remove_prefix(1);
  while (s.ends_with(' ')) s.remove_suffix(1);
  return s;
}

// `name`, `name?`, `name*`, each with `: TYPE` or not.
bool parameter(std::string_view item, Param& p, std::string& error) {
  std::string_view type = "tokens";
  const size_t colon = item.find(':');
  if (colon != std::string_view::npos) {
    type = trimmed(item.substr(colon + 1));
    item = trimmed(item.substr(0, colon));
  }
  if (item.ends_with('*')) p.count = Count::List;
  if (item.ends_with('?')) p.count = Count::Maybe;
  if (p.count != Count::One) item.remove_suffix(1);
  if (!is_word(item) || !is_word(type)) {
    error = "a parameter is `name`, `name?` or `name*`, with `: TYPE` or not";
    return false;
  }
  p.name = item;
  constexpr std::pair<std::string_view, FieldType> kTypes[] = {
      {"tokens", FieldType::Tokens}, {"ident", FieldType::Ident}, {"int", FieldType::Int},
      {"str", FieldType::Str},       {"span", FieldType::Span},   {"bool", FieldType::Bool},
  };
  p.type = FieldType::Record;
  for (const auto& [word, t] : kTypes) {
    if (type == word) p.type = t;
  }
  if (p.type == FieldType::Record) p.record = type;
  if (p.count == Count::Maybe &&
      (p.type == FieldType::Bool || p.type == FieldType::Record || p.type == FieldType::Span)) {
    error = "`" + p.name + "` cannot be optional: only values can";
    return false;
  }
  if (p.count == Count::List && p.type == FieldType::Bool) {
    error = "`" + p.name + "` cannot be a sequence of bools";
    return false;
  }
  return true;
}

// `template NAME(PARAMS)`, `record NAME(PARAMS)` or `template NAME: RECORD` at the start of a
// line; the record of the last form is resolved once every declaration is read.
bool declaration(std::string_view line, Compiled& out, std::string& of, std::string& error) {
  out.is_template = line.starts_with("template ");
  line.remove_prefix(out.is_template ? 9 : 7);
  const size_t open = line.find('(');
  const size_t colon = line.find(':');
  if (out.is_template && colon != std::string_view::npos &&
      (open == std::string_view::npos || colon < open)) {
    out.name = trimmed(line.substr(0, colon));
    of = trimmed(line.substr(colon + 1));
    out.signature = ": " + of;
    if (!is_word(out.name) || !is_word(of)) {
      error = "a declaration reads `template NAME: RECORD`";
      return false;
    }
    return true;
  }
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      !trimmed(line.substr(close + 1)).empty()) {
    error = "a declaration reads `template NAME(PARAM, ...)` or `record NAME(PARAM, ...)`";
    return false;
  }
  out.name = trimmed(line.substr(0, open));
  if (!is_word(out.name)) {
    error = "a template name is a word";
    return false;
  }
  out.signature = line.substr(open, close - open + 1);
  std::string_view rest = line.substr(open + 1, close - open - 1);
  while (!trimmed(rest).empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    Param p;
    if (!parameter(item, p, error)) return false;
    for (const Param& q : out.params) {
      if (q.name == p.name) {
        error = "parameter `" + p.name + "` is declared twice";
        return false;
      }
    }
    out.params.push_back(p);
  }
  if (out.params.size() > 255) {
    error = "too many parameters";
    return false;
  }
  return true;
}

// The C++ layout of the argument structs (the Itanium rules for plain structs), so that the
// views of a family compiled at run time read the tests' structs as the tables read theirs.
struct Layout {
  size_t size = 0;
  size_t align = 1;
};

Layout value_layout(FieldType t) {
  switch (t) {
    case FieldType::Tokens:
      return {sizeof(Range), alignof(Range)};
    case FieldType::Ident:
      return {sizeof(quote::Ident), alignof(quote::Ident)};
    case FieldType::Int:
      return {sizeof(uint64_t), alignof(uint64_t)};
    case FieldType::Str:
      return {sizeof(quote::Str), alignof(quote::Str)};
    case FieldType::Span:
      return {sizeof(SpanRef), alignof(SpanRef)};
    case FieldType::Bool:
      return {sizeof(bool), alignof(bool)};
    case FieldType::Record:
      break;
  }
  return {};
}

size_t round_up(size_t n, size_t align) { return (n + align - 1) / align * align; }

// Offsets of the fields of entry `e`, its layout; records by value are laid out first.
Layout lay_out(Family& f, size_t e, std::vector<Layout>& done, std::vector<bool>& seen) {
  if (seen[e]) return done[e];
  seen[e] = true;
  std::vector<quote::Field>& fields = f.fields[e];
  Layout struct_layout;
  size_t at = 0;
  for (const Param& p : f.entries[e].params) {
    Layout l = p.type == FieldType::Record ? Layout{} : value_layout(p.type);
    if (p.count == Count::List) {
      l = {sizeof(quote::ListBase), alignof(quote::ListBase)};
    } else if (p.type == FieldType::Record) {
      l = lay_out(f, p.record_at, done, seen);
    } else if (p.count == Count::Maybe) {
      l = {round_up(l.size + 1, l.align), l.align};
    }
    at = round_up(at, l.align);
    fields.push_back({p.type, p.count, p.record_at, static_cast<uint32_t>(at)});
    at += l.size;
    struct_layout.align = std::max(struct_layout.align, l.align);
  }
  struct_layout.size = at == 0 ? 1 : round_up(at, struct_layout.align);
  done[e] = struct_layout;
  return struct_layout;
}

void build_views(Family& f) {
  const size_t n = f.entries.size();
  f.fields.assign(n, {});
  std::vector<Layout> layouts(n);
  std::vector<bool> seen(n, false);
  for (size_t e = 0; e < n; ++e) {
    if (f.entries[e].fields_of == e) lay_out(f, e, layouts, seen);
  }
  f.templates.assign(n, {});
  for (size_t e = 0; e < n; ++e) {
    Compiled& c = f.entries[e];
    for (size_t i = 0; i < c.steps.size(); ++i) c.steps[i].bytes = c.step_bytes[i];
    f.templates[e] = {c.steps, f.fields[c.fields_of], layouts[c.fields_of].size,
                      f.templates.data()};
  }
}

// Whether a record holds itself by value, which no struct can.
bool holds_itself(const Family& f, size_t e, std::vector<int>& state) {
  if (state[e] == 1) return true;
  if (state[e] == 2) return false;
  state[e] = 1;
  for (const Param& p : f.entries[e].params) {
    if (p.type == FieldType::Record && p.count == Count::One &&
        holds_itself(f, f.entries[p.record_at].fields_of, state)) {
      return true;
    }
  }
  state[e] = 2;
  return false;
}

}  // namespace

uint64_t fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

bool compile_file(std::string_view text, Family& out, CompileError& error) {
  out = Family{};
  // The declarations, each at the start of a line.
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    const std::string_view line = text.substr(at);
    if (line.starts_with("template ") || line.starts_with("record ")) starts.push_back(at);
    if (text.find('\n', at) == std::string_view::npos) break;
  }
  if (starts.empty()) {
    error.message = "1:1: no `template NAME(...)` declaration";
    return false;
  }
  std::vector<std::string> of(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t line_end = std::min(text.find('\n', starts[i]), text.size());
    Compiled& t = out.entries.emplace_back();
    std::string problem;
    if (!declaration(text.substr(starts[i], line_end - starts[i]), t, of[i], problem)) {
      error.message = position(text, starts[i]) + ": " + problem;
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (out.entries[j].name == t.name) {
        error.message = position(text, starts[i]) + ": `" + t.name + "` is declared twice";
        return false;
      }
    }
  }
  // Names of records and templates, which fields and `NAME: RECORD` refer to.
  const auto index_of = [&](std::string_view n) -> std::optional<size_t> {
    for (size_t j = 0; j < out.entries.size(); ++j) {
      if (out.entries[j].name == n) return j;
    }
    return std::nullopt;
  };
  for (size_t i = 0; i < out.entries.size(); ++i) out.entries[i].fields_of = i;
  for (size_t i = 0; i < out.entries.size(); ++i) {
    Compiled& t = out.entries[i];
    if (!of[i].empty()) {
      const std::optional<size_t> r = index_of(of[i]);
      if (!r || !of[out.entries[*r].fields_of].empty()) {
        error.message = position(text, starts[i]) + ": no record named `" + of[i] + "`";
        return false;
      }
      t.fields_of = *r;
    }
  }
  for (size_t i = 0; i < out.entries.size(); ++i) {
    for (Param& p : out.entries[i].params) {
      if (p.type != FieldType::Record) continue;
      const std::optional<size_t> r = index_of(p.record);
      if (!r) {
        error.message = position(text, starts[i]) + ": `" + p.name +
                        "`: no type or record named `" + p.record + "`";
        return false;
      }
      p.record_at = static_cast<uint16_t>(out.entries[*r].fields_of);
    }
  }
  std::vector<int> state(out.entries.size(), 0);
  for (size_t i = 0; i < out.entries.size(); ++i) {
    if (holds_itself(out, i, state)) {
      error.message = position(text, starts[i]) + ": `" + out.entries[i].name +
                      "` holds itself: a record of its own type goes in a sequence";
      return false;
    }
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t line_end = std::min(text.find('\n', starts[i]), text.size());
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    Compiled& t = out.entries[i];
    if (!t.is_template) {
      // Only blanks and comments may follow a record.
      Family scratch;
      size_t at = line_end;
      while (at < end) {
        const size_t eol = std::min(text.find('\n', at), end);
        const std::string_view l = trimmed(text.substr(at, eol - at));
        if (!l.empty() && !l.starts_with("//")) {
          error.message = position(text, at) + ": " + t.name + ": a record has no body";
          return false;
        }
        at = eol + 1;
      }
      continue;
    }
    Compiler c(text, starts[i], line_end, out, i);
    if (!c.body(end)) {
      error.message = position(text, c.error_at_) + ": " + t.name + ": " + c.error_;
      return false;
    }
    if (out.entries[i].steps.empty()) {
      error.message = position(text, starts[i]) + ": " + t.name + ": the template is empty";
      return false;
    }
  }
  build_views(out);
  return true;
}

namespace {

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
    case StepKind::Bind:
      return "Bind";
    case StepKind::Apply:
      return "Apply";
    case StepKind::IfPresent:
      return "IfPresent";
    case StepKind::IfAbsent:
      return "IfAbsent";
    case StepKind::Spanned:
      return "Spanned";
  }
  return "";
}

const char* type_name(FieldType t) {
  switch (t) {
    case FieldType::Tokens:
      return "Tokens";
    case FieldType::Ident:
      return "Ident";
    case FieldType::Int:
      return "Int";
    case FieldType::Str:
      return "Str";
    case FieldType::Span:
      return "Span";
    case FieldType::Bool:
      return "Bool";
    case FieldType::Record:
      return "Record";
  }
  return "";
}

const char* count_name(Count c) {
  switch (c) {
    case Count::One:
      return "One";
    case Count::Maybe:
      return "Maybe";
    case Count::List:
      return "List";
  }
  return "";
}

// The name of a field in C++: a parameter named like a keyword gets a `_` after it.
std::string member_name(std::string_view name) {
  constexpr std::string_view kKeywords[] = {
      "and",      "auto",     "bool",     "break",     "case",     "catch",     "char",     "class",
      "const",    "continue", "default",  "delete",    "do",       "double",    "else",     "enum",
      "explicit", "export",   "extern",   "false",     "float",    "for",       "friend",   "goto",
      "if",       "inline",   "int",      "long",      "mutable",  "namespace", "new",      "not",
      "operator", "or",       "private",  "protected", "public",   "register",  "return",   "short",
      "signed",   "sizeof",   "static",   "struct",    "switch",   "template",  "this",     "throw",
      "true",     "try",      "typedef",  "typeid",    "typename", "union",     "unsigned", "using",
      "virtual",  "void",     "volatile", "while",     "xor",
  };
  std::string out(name);
  if (std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords)) {
    out += '_';
  }
  return out;
}

// The C++ type of a field.
std::string field_type(const Family& f, const Param& p) {
  std::string base;
  switch (p.type) {
    case FieldType::Tokens:
      base = "Range";
      break;
    case FieldType::Ident:
      base = "quote::Ident";
      break;
    case FieldType::Int:
      base = "uint64_t";
      break;
    case FieldType::Str:
      base = "quote::Str";
      break;
    case FieldType::Span:
      base = "SpanRef";
      break;
    case FieldType::Bool:
      base = "bool";
      break;
    case FieldType::Record:
      base = camel(f.entries[p.record_at].name);
      break;
  }
  if (p.count == Count::Maybe) base = "quote::Maybe<" + base + ">";
  if (p.count == Count::List) base = "quote::List<" + base + ">";
  return "quote::Required<" + base + ">";
}

// The length of the output record at the start of `r` (wire.h).
size_t record_length(std::string_view r) {
  const auto text_end = [&](size_t at) {
    uint32_t n = 0;
    for (size_t i = 0; i < 4; ++i)
      n |= static_cast<uint32_t>(static_cast<uint8_t>(r[at + i])) << (8 * i);
    return at + 4 + n;
  };
  switch (static_cast<OutTag>(r[0])) {
    case OutTag::Ident:
      return text_end(6);
    case OutTag::Punct:
      return 7;
    case OutTag::Literal:
    case OutTag::String:
      return text_end(5);
    case OutTag::Integer:
      return 13;
    case OutTag::Open:
      return 6;
    case OutTag::Close:
    case OutTag::Tree:
      break;
  }
  return 1;
}

// `bytes` as a string literal: printable characters as they are (but `"`, `\` and `?`), every
// other byte as a three-digit octal escape, which no following character can extend.
void put_literal(std::string& h, std::string_view bytes) {
  h += '"';
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
      h += ch;
    } else {
      h += '\\';
      h += static_cast<char>('0' + ((b >> 6) & 7));
      h += static_cast<char>('0' + ((b >> 3) & 7));
      h += static_cast<char>('0' + (b & 7));
    }
  }
  h += '"';
}

// Records as adjacent string literals, one record to a line, so that a changed token changes its
// own line.
void put_records(std::string& h, std::string_view bytes, std::string_view indent) {
  h += "{";
  if (bytes.empty()) h += "\"\"";
  const size_t total = bytes.size();
  while (!bytes.empty()) {
    const size_t n = std::min(record_length(bytes), bytes.size());
    h += "\n";
    h += indent;
    put_literal(h, bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  h += ", " + std::to_string(total) + "}";
}

// The structs in an order that defines a record before a struct holds it by value.
void struct_order(const Family& f, size_t e, std::vector<bool>& done, std::vector<size_t>& order) {
  if (done[e]) return;
  done[e] = true;
  for (const Param& p : f.entries[e].params) {
    if (p.type == FieldType::Record && p.count != Count::List) {
      struct_order(f, p.record_at, done, order);
    }
  }
  order.push_back(e);
}

}  // namespace

std::string write_tables(std::string_view source, std::string_view text, const Family& family) {
  std::string h;
  const auto put = [&h](std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) h.append(p);
  };
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(text)));
  std::string stem(source);
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
  const std::string fam = "k" + camel(stem) + "Family";
  put({"// @generated by vantrel-templates from ", source, " (fnv1a64 ", hash,
       "): do not edit.\n// After changing the templates, regenerate every table with\n//   ",
       kRegenerate,
       "\n// clang-format off\n#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n",
       "#include \"quote/template.h\"\n\nnamespace vantrel::templates {\n\n"});
  // The argument structs.
  const size_t n = family.entries.size();
  for (size_t e = 0; e < n; ++e) {
    if (family.entries[e].fields_of == e) put({"struct ", camel(family.entries[e].name), ";\n"});
  }
  std::vector<bool> done(n, false);
  std::vector<size_t> order;
  for (size_t e = 0; e < n; ++e) {
    if (family.entries[e].fields_of == e) struct_order(family, e, done, order);
  }
  for (size_t e : order) {
    const Compiled& c = family.entries[e];
    put({"\n// ", c.is_template ? "template " : "record ", c.name, c.signature, "\nstruct ",
         camel(c.name), " {\n"});
    for (const Param& p : c.params)
      put({"  ", field_type(family, p), " ", member_name(p.name), ";\n"});
    put({"};\n"});
  }
  for (size_t e = 0; e < n; ++e) {
    const Compiled& c = family.entries[e];
    const std::string k = "k" + camel(c.name);
    if (c.fields_of == e && !c.params.empty()) {
      put({"\ninline constexpr quote::Field ", k, "Fields[] = {\n"});
      for (const Param& p : c.params) {
        put({"    {quote::FieldType::", type_name(p.type), ", quote::Count::", count_name(p.count),
             ", ", std::to_string(p.type == FieldType::Record ? p.record_at : 0), ", offsetof(",
             camel(c.name), ", ", member_name(p.name), ")},\n"});
      }
      put({"};\n"});
    }
    if (!c.is_template) continue;
    put({"\n// template ", c.name, c.signature, "\ninline constexpr quote::Step ", k,
         "Steps[] = {\n"});
    for (const Step& s : c.steps) {
      put({"    {.kind = quote::StepKind::", step_name(s.kind)});
      if (s.scope != 0) put({", .scope = ", std::to_string(s.scope)});
      if (s.field != 0) put({", .field = ", std::to_string(s.field)});
      if (s.target != 0) put({", .target = ", std::to_string(s.target)});
      if (s.body != 0) put({", .body = ", std::to_string(s.body)});
      if (s.other != 0) put({", .other = ", std::to_string(s.other)});
      if (!s.bytes.empty()) {
        put({", .bytes = "});
        put_records(h, std::string_view(s.bytes), "        ");
      }
      put({"},\n"});
    }
    put({"};\n"});
  }
  put({"\ninline constexpr quote::Template ", fam, "[", std::to_string(n), "] = {\n"});
  for (size_t e = 0; e < n; ++e) {
    const Compiled& c = family.entries[e];
    const Compiled& s = family.entries[c.fields_of];
    const std::string k = "k" + camel(c.name);
    put({"    {", c.is_template ? k + "Steps" : "{}", ", ",
         s.params.empty() ? "{}" : "k" + camel(s.name) + "Fields", ", sizeof(", camel(s.name),
         "), ", fam, "},\n"});
  }
  put({"};\n\n"});
  for (size_t e = 0; e < n; ++e) {
    const Compiled& c = family.entries[e];
    if (!c.is_template) continue;
    put({"inline constexpr quote::Shape<", camel(family.entries[c.fields_of].name), "> k",
         camel(c.name), "{&", fam, "[", std::to_string(e), "]};\n"});
  }
  put({"\n}  // namespace vantrel::templates\n// clang-format on\n"});
  return h;
}

}  // namespace vantrel::tmplc
