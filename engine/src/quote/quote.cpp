// The output builder: emitting compiled templates and interpolated values as output records.
#include "quote/quote.h"

#include <array>
#include <cstring>

#include "quote/report_templates.h"
#include "token/wire.h"

namespace vantrel::quote {

namespace {

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

bool is_identifier(TextView text) {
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

Ident numbered(TextView prefix, uint64_t n, SpanRef span) {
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

void Out::bytes(Slice<uint8_t> b) {
  if (b.size() <= sizeof stage_ - staged_) {
    if (!b.empty()) std::memcpy(stage_ + staged_, b.data(), b.size());
    staged_ += b.size();
    return;
  }
  flush();
  reserve_for(b.size());
  bytes_.insert(bytes_.end(), b.data(), b.data() + b.size());
}

void Out::ident(TextView text, int64_t number, SpanRef span) {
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

// Where a run of steps is emitted: the template, the records its fields are read from (slot 0
// the arguments, then one per record that an enclosing repetition binds), the round of each
// enclosing repetition, and the span that created tokens carry.
struct Out::Frame {
  static constexpr size_t kScopes = 16;  // the template compiler's limits
  static constexpr size_t kLevels = 8;
  const Template* t = nullptr;
  std::array<const uint8_t*, kScopes> base{};
  std::array<const Template*, kScopes> type{};
  std::array<uint8_t, kScopes> level{};  // the repetition that bound the scope
  std::array<size_t, kLevels + 1> round{};
  std::array<size_t, kLevels + 1> rounds{};
  size_t depth = 0;  // enclosing repetitions
  SpanRef span = kCallSite;
};

namespace {

// The size of one member of a list of `f`'s type.
size_t member_size(const Template& owner, const Field& f) {
  switch (f.type) {
    case FieldType::Tokens:
      return sizeof(Range);
    case FieldType::Ident:
      return sizeof(Ident);
    case FieldType::Int:
      return sizeof(uint64_t);
    case FieldType::Str:
      return sizeof(Str);
    case FieldType::Span:
      return sizeof(SpanRef);
    case FieldType::Bool:
      return sizeof(bool);
    case FieldType::Record:
      return owner.family[f.record].size;
  }
  throw Defect{"template field of no known type"};
}

// Whether a Maybe of `f`'s type holds its value: the flag follows the value.
bool maybe_present(const Field& f, const uint8_t* at) {
  switch (f.type) {
    case FieldType::Tokens:
      return reinterpret_cast<const Maybe<Range>*>(at)->present;
    case FieldType::Ident:
      return reinterpret_cast<const Maybe<Ident>*>(at)->present;
    case FieldType::Int:
      return reinterpret_cast<const Maybe<uint64_t>*>(at)->present;
    case FieldType::Str:
      return reinterpret_cast<const Maybe<Str>*>(at)->present;
    case FieldType::Span:
      return reinterpret_cast<const Maybe<SpanRef>*>(at)->present;
    case FieldType::Bool:
    case FieldType::Record:
      break;
  }
  throw Defect{"template field cannot be absent"};
}

// The length of the record at the start of `r` (wire.h's output records).
size_t record_size(Slice<uint8_t> r) {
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

Slice<uint8_t> records_of(TextView bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

// A field that a step names, where it is stored.
struct Out::Place {
  const Field* field;
  const uint8_t* at;
};

Out::Place Out::field_of(const Frame& frame, const Step& s) {
  const Field& f = frame.type[s.scope]->fields[s.field];
  return {&f, frame.base[s.scope] + f.offset};
}

// The member of this round of a list field, the field itself otherwise.
Out::Place Out::member(const Frame& frame, const Step& s) {
  const Place p = field_of(frame, s);
  if (p.field->count != Count::List) return p;
  const size_t level = frame.level[s.scope] + 1U;
  if (level > frame.depth) throw Defect{"a sequence used outside its repetition"};
  const auto* list = reinterpret_cast<const ListBase*>(p.at);
  if (list->size != frame.rounds[level]) {
    throw Defect{"sequences of one repetition differ in length"};
  }
  return {p.field, static_cast<const uint8_t*>(list->data) +
                       frame.round[level] * member_size(*frame.type[s.scope], *p.field)};
}

void Out::emit_untyped(const Template& t, const void* args) {
  Frame frame;
  frame.t = &t;
  frame.base[0] = static_cast<const uint8_t*>(args);
  frame.type[0] = &t;
  run(frame, 0, t.steps.size());
  flush();
}

void Out::run(Frame& frame, size_t first, size_t last) {
  const Template& t = *frame.t;
  for (size_t i = first; i < last; ++i) {
    const Step& s = t.steps[i];
    const size_t body_end = i + 1 + s.body;
    switch (s.kind) {
      case StepKind::Copy:
        copy(records_of(s.bytes), frame.span);
        break;
      case StepKind::Value: {
        const Place p = member(frame, s);
        if (p.field->count == Count::Maybe) {
          if (!maybe_present(*p.field, p.at)) throw Defect{"template argument absent"};
        }
        value(*p.field, p.at, frame.span);
        break;
      }
      case StepKind::Repeat: {
        if (frame.depth >= Frame::kLevels) throw Defect{"repetitions nest too deep"};
        const Place p = field_of(frame, s);
        Frame inner = frame;
        inner.depth = frame.depth + 1;
        inner.rounds[inner.depth] = reinterpret_cast<const ListBase*>(p.at)->size;
        for (size_t round = 0; round < inner.rounds[inner.depth]; ++round) {
          if (round > 0) {
            copy(records_of(s.bytes), frame.span);
          }
          inner.round[inner.depth] = round;
          run(inner, i + 1, body_end);
        }
        i = body_end - 1;
        break;
      }
      case StepKind::Bind: {
        // Binds open a repetition's body, whose frame is the round's own; each record of a
        // template has a slot of its own.
        if (s.target >= Frame::kScopes) throw Defect{"too many records in scope"};
        const Place p = member(frame, s);
        frame.base[s.target] = p.at;
        frame.type[s.target] = &frame.type[s.scope]->family[p.field->record];
        frame.level[s.target] = static_cast<uint8_t>(frame.depth);
        break;
      }
      case StepKind::Apply: {
        const Place p = member(frame, s);
        const Template& target = t.family[s.target];
        Frame inner;
        inner.t = &target;
        inner.base[0] = p.at;
        inner.type[0] = &target;
        run(inner, 0, target.steps.size());
        break;
      }
      case StepKind::IfPresent:
      case StepKind::IfAbsent: {
        const Place p = field_of(frame, s);
        bool present = false;
        if (p.field->count == Count::List) {
          present = reinterpret_cast<const ListBase*>(p.at)->size != 0;
        } else if (p.field->count == Count::Maybe) {
          present = maybe_present(*p.field, p.at);
        } else if (p.field->type == FieldType::Bool) {
          present = *reinterpret_cast<const bool*>(p.at);
        } else {
          throw Defect{"a condition on a field that is always there"};
        }
        const size_t else_end = body_end + s.other;
        if (present == (s.kind == StepKind::IfPresent)) {
          run(frame, i + 1, body_end);
        } else {
          run(frame, body_end, else_end);
        }
        i = else_end - 1;
        break;
      }
      case StepKind::Spanned: {
        const Place p = member(frame, s);
        if (p.field->type != FieldType::Span) throw Defect{"a spanned region needs a span"};
        Frame inner = frame;
        inner.span = *reinterpret_cast<const SpanRef*>(p.at);
        run(inner, i + 1, body_end);
        i = body_end - 1;
        break;
      }
    }
  }
}

// Records encoded with the call-site span, given `span` instead when it is another.
void Out::copy(Slice<uint8_t> records, SpanRef span) {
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

void Out::value(const Field& f, const void* at, SpanRef span) {
  switch (f.type) {
    case FieldType::Tokens: {
      const Range r = *static_cast<const Range*>(at);
      for (uint32_t i = r.begin; i < r.end; i = input_->next_tree(i)) {
        put_u32(put_u8(room(1 + 4), static_cast<uint8_t>(OutTag::Tree)), (*input_)[i].tree);
      }
      return;
    }
    case FieldType::Ident: {
      const auto& v = *static_cast<const Ident*>(at);
      ident(v.text, v.number, v.span);
      return;
    }
    case FieldType::Int:
      put_u64(put_tag(room(kHeadSize + 8), OutTag::Integer, kCallSite),
              *static_cast<const uint64_t*>(at));
      return;
    case FieldType::Str: {
      const auto& v = *static_cast<const Str*>(at);
      text_record(static_cast<uint8_t>(OutTag::String), v.span, v.value);
      return;
    }
    case FieldType::Bool:
      // Written as the template would write the word, with the span in force.
      ident(*static_cast<const bool*>(at) ? "true" : "false", -1, span);
      return;
    case FieldType::Span:
    case FieldType::Record:
      break;
  }
  throw Defect{"template argument is no token"};
}

void Out::text(TextView value) {
  put_u32(room(kTextSize), static_cast<uint32_t>(value.size()));
  bytes({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

void Out::text_record(uint8_t tag, SpanRef span, TextView value) {
  put_tag(room(kHeadSize), static_cast<OutTag>(tag), span);
  text(value);
}

Vec<uint8_t> Out::finish() && {
  flush();
  return std::move(bytes_);
}

Vec<uint8_t> error_report(const TokenBuffer& input, const Diag& diag) {
  Out out(input);
  out.emit(templates::kErrorReport,
           templates::ErrorReport{
               .start = diag.start, .end = diag.end, .message = Str{diag.message, diag.end}});
  return std::move(out).finish();
}

}  // namespace vantrel::quote
