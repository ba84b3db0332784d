// The output builder: emitting compiled templates and interpolated values as output records.
#include "quote/quote.h"

#include <cstring>

#include "quote/report_templates.h"
#include "token/wire.h"

namespace vantrel::quote {

namespace {

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (!is_ident_start(text[0])) return false;
  for (char c : text) {
    if (!is_ident_char(c)) return false;
  }
  return true;
}

// Little-endian fields written through a pointer into room made by Out::room.
uint8_t* put_u8(uint8_t* p, uint8_t v) {
  *p = v;
  return p + 1;
}

uint8_t* put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return p + 4;
}

uint8_t* put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return p + 8;
}

uint8_t* put_tag(uint8_t* p, OutTag tag, SpanRef span) {
  return put_u32(put_u8(p, static_cast<uint8_t>(tag)), span);
}

constexpr size_t kHeadSize = 1 + 4;  // tag and span
constexpr size_t kTextSize = 4;      // length before a text

}  // namespace

Ident numbered(std::string_view prefix, uint64_t n, SpanRef span) {
  // Any number after the prefix keeps it an identifier exactly when the prefix starts like one.
  if (prefix.empty() || !is_identifier(prefix)) {
    throw Defect{"`" + Text(prefix) + "0` is not a valid identifier"};
  }
  return {prefix, static_cast<int64_t>(n), span};
}

void Out::reserve_for(size_t n) {
  if (bytes_.capacity() - bytes_.size() >= n) return;
  // Growing fourfold copies an output about a third of its size on the way instead of once
  // over; the capacity not yet written is never touched, so it costs address space only.
  const auto larger = [](size_t a, size_t b) { return a < b ? b : a; };
  bytes_.reserve(larger(larger(size_t{4096}, 4 * bytes_.capacity()), bytes_.size() + n));
}

void Out::flush() {
  if (staged_ == 0) return;
  reserve_for(staged_);
  bytes_.insert(bytes_.end(), stage_, stage_ + staged_);
  staged_ = 0;
}

uint8_t* Out::room_outside_stage(size_t n) {
  flush();
  if (n <= sizeof stage_) {
    staged_ = n;
    return stage_;
  }
  // Only an identifier longer than the stage gets here; texts go through `bytes`.
  reserve_for(n);
  const size_t old = bytes_.size();
  bytes_.resize(old + n);
  return bytes_.data() + old;
}

void Out::bytes(std::span<const uint8_t> b) {
  if (b.size() <= sizeof stage_ - staged_) {
    if (!b.empty()) std::memcpy(stage_ + staged_, b.data(), b.size());
    staged_ += b.size();
    return;
  }
  flush();
  reserve_for(b.size());
  bytes_.insert(bytes_.end(), b.data(), b.data() + b.size());
}

void Out::ident(std::string_view text, int64_t number, SpanRef span) {
  char digits[24];
  size_t count = 0;
  if (number >= 0) {
    auto v = static_cast<uint64_t>(number);
    do {
      digits[count++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
  } else if (!is_identifier(text)) {
    throw Defect{"`" + Text(text) + "` is not a valid identifier"};
  }
  uint8_t* p = room(kHeadSize + 1 + kTextSize + text.size() + count);
  p = put_tag(p, OutTag::Ident, span);
  p = put_u8(p, 0);
  p = put_u32(p, static_cast<uint32_t>(text.size() + count));
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p += text.size();
  while (count > 0) p = put_u8(p, static_cast<uint8_t>(digits[--count]));
}

// Where a run of steps is emitted: the span that created tokens carry, and inside a repetition
// the round and the number of rounds.
struct Out::Frame {
  std::span<const Arg> args;
  SpanRef span = kCallSite;
  bool repeating = false;
  size_t round = 0;
  size_t rounds = 0;
};

namespace {

// The value of `arg` in this frame: a sequence's member for the current round.
const Arg& member(const Arg& arg, bool repeating, size_t round, size_t rounds) {
  if (arg.kind != Arg::Kind::Seq) return arg;
  if (!repeating) throw Defect{"a sequence used outside a repetition"};
  if (arg.members.size() != rounds) throw Defect{"sequences of one repetition differ in length"};
  return arg.members[round];
}

bool fits(ParamKind param, Arg::Kind arg) {
  switch (param) {
    case ParamKind::One:
      return arg != Arg::Kind::Seq && arg != Arg::Kind::Absent;
    case ParamKind::Optional:
      return arg != Arg::Kind::Seq;
    case ParamKind::Sequence:
      return arg == Arg::Kind::Seq;
  }
  return false;
}

// The records [begin, end) of a template's bytes.
std::span<const uint8_t> records(const Template& t, uint32_t begin, uint32_t end) {
  return {reinterpret_cast<const uint8_t*>(t.bytes.data()) + begin, end - begin};
}

// The length of the record at the start of `r` (wire.h's output records).
size_t record_size(std::span<const uint8_t> r) {
  const auto text_size = [&](size_t at) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(r[at + i]) << (8 * i);
    return at + kTextSize + n;
  };
  switch (static_cast<OutTag>(r[0])) {
    case OutTag::Ident:
      return text_size(kHeadSize + 1);
    case OutTag::Punct:
      return kHeadSize + 2;
    case OutTag::Literal:
    case OutTag::String:
      return text_size(kHeadSize);
    case OutTag::Integer:
      return kHeadSize + 8;
    case OutTag::Open:
      return kHeadSize + 1;
    case OutTag::Close:
      return 1;
    case OutTag::Tree:
      break;
  }
  throw Defect{"template records are malformed"};
}

}  // namespace

void Out::emit(const Template& t, std::initializer_list<Arg> args) {
  if (args.size() != t.params.size()) throw Defect{"template arguments do not fit its parameters"};
  for (size_t i = 0; i < args.size(); ++i) {
    if (!fits(t.params[i], args.begin()[i].kind)) {
      throw Defect{"template argument " + decimal(i) + " does not fit its parameter"};
    }
  }
  run(t, Frame{std::span<const Arg>(args.begin(), args.size())}, 0, t.steps.size());
  flush();
}

void Out::run(const Template& t, const Frame& frame, size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) {
    const Step& s = t.steps[i];
    if (s.kind == StepKind::Copy) {
      copy(records(t, s.begin, s.end), frame.span);
      continue;
    }
    // Every other step names a parameter, and emit has checked that each has its argument.
    const Arg& arg = frame.args[s.param];
    const size_t body_end = i + 1 + s.body;
    switch (s.kind) {
      case StepKind::Copy:
        break;
      case StepKind::Value: {
        const Arg& v = member(arg, frame.repeating, frame.round, frame.rounds);
        if (v.kind == Arg::Kind::Absent) throw Defect{"template argument absent"};
        value(v);
        break;
      }
      case StepKind::Repeat: {
        if (frame.repeating) throw Defect{"repetitions do not nest"};
        Frame inner = frame;
        inner.repeating = true;
        inner.rounds = arg.members.size();
        for (size_t round = 0; round < inner.rounds; ++round) {
          if (round > 0) copy(records(t, s.begin, s.end), frame.span);
          inner.round = round;
          run(t, inner, i + 1, body_end);
        }
        i = body_end - 1;
        break;
      }
      case StepKind::IfPresent:
      case StepKind::IfAbsent: {
        const bool present =
            arg.kind != Arg::Kind::Seq
                ? arg.kind != Arg::Kind::Absent
                : (frame.repeating
                       ? member(arg, true, frame.round, frame.rounds).kind != Arg::Kind::Absent
                       : !arg.members.empty());
        if (present == (s.kind == StepKind::IfPresent)) run(t, frame, i + 1, body_end);
        i = body_end - 1;
        break;
      }
      case StepKind::Spanned: {
        const Arg& at = member(arg, frame.repeating, frame.round, frame.rounds);
        if (at.kind != Arg::Kind::At) throw Defect{"a spanned region needs a span"};
        Frame inner = frame;
        inner.span = at.span;
        run(t, inner, i + 1, body_end);
        i = body_end - 1;
        break;
      }
    }
  }
}

// Records encoded with the call-site span, given `span` instead when it is another.
void Out::copy(std::span<const uint8_t> records, SpanRef span) {
  if (span == kCallSite) {
    bytes(records);
    return;
  }
  while (!records.empty()) {
    const size_t n = record_size(records);
    uint8_t* p = room(n);
    std::memcpy(p, records.data(), n);
    if (n > 1) put_u32(p + 1, span);
    records = records.subspan(n);
  }
}

void Out::value(const Arg& v) {
  switch (v.kind) {
    case Arg::Kind::Ident:
      ident(v.text, v.number, v.span);
      return;
    case Arg::Kind::Range:
      for (uint32_t i = v.range.begin; i < v.range.end; i = input_->next_tree(i)) {
        put_u32(put_u8(room(1 + 4), static_cast<uint8_t>(OutTag::Tree)), (*input_)[i].tree);
      }
      return;
    case Arg::Kind::Index:
      put_u64(put_tag(room(kHeadSize + 8), OutTag::Integer, kCallSite),
              static_cast<uint64_t>(v.number));
      return;
    case Arg::Kind::Str:
      text_record(static_cast<uint8_t>(OutTag::String), v.span, v.text);
      return;
    case Arg::Kind::Nested:
      v.write(*this, v.context, static_cast<uint64_t>(v.number));
      return;
    case Arg::Kind::At:
    case Arg::Kind::Seq:
    case Arg::Kind::Absent:
      break;
  }
  throw Defect{"template argument is no token"};
}

void Out::text(std::string_view value) {
  put_u32(room(kTextSize), static_cast<uint32_t>(value.size()));
  bytes({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

void Out::text_record(uint8_t tag, SpanRef span, std::string_view value) {
  put_tag(room(kHeadSize), static_cast<OutTag>(tag), span);
  text(value);
}

Vec<uint8_t> Out::finish() && {
  flush();
  return std::move(bytes_);
}

Vec<uint8_t> error_report(const TokenBuffer& input, const Diag& diag) {
  Out out(input);
  out.emit(templates::kErrorReport, {At{diag.start}, At{diag.end}, Str{diag.message, diag.end}});
  return std::move(out).finish();
}

}  // namespace vantrel::quote
