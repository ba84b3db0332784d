// The output builder: emitting compiled templates and interpolated values as output records.
#include "quote/quote.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "token/wire.h"

namespace vantrel::quote {

namespace {

static_assert(detail::kTagIdent == static_cast<uint8_t>(OutTag::Ident));
static_assert(detail::kTagPunct == static_cast<uint8_t>(OutTag::Punct));
static_assert(detail::kTagLiteral == static_cast<uint8_t>(OutTag::Literal));
static_assert(detail::kTagInteger == static_cast<uint8_t>(OutTag::Integer));
static_assert(detail::kTagOpen == static_cast<uint8_t>(OutTag::Open));
static_assert(detail::kTagClose == static_cast<uint8_t>(OutTag::Close));

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (!detail::is_ident_start(text[0])) return false;
  for (char c : text) {
    if (!detail::is_ident_char(c)) return false;
  }
  return true;
}

// Little-endian fields written through a pointer into room made by Out::grow.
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
    throw Defect{"`" + std::string(prefix) + "0` is not a valid identifier"};
  }
  return {prefix, static_cast<int64_t>(n), span};
}

void Out::reserve_for(size_t n) {
  if (bytes_.capacity() - bytes_.size() >= n) return;
  // Growing fourfold copies an output about a third of its size on the way instead of once
  // over; the capacity not yet written is never touched, so it costs address space only.
  bytes_.reserve(std::max({size_t{4096}, 4 * bytes_.capacity(), bytes_.size() + n}));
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
  bytes_.insert(bytes_.end(), b.begin(), b.end());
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
    throw Defect{"`" + std::string(text) + "` is not a valid identifier"};
  }
  uint8_t* p = room(kHeadSize + 1 + kTextSize + text.size() + count);
  p = put_tag(p, OutTag::Ident, span);
  p = put_u8(p, 0);
  p = put_u32(p, static_cast<uint32_t>(text.size() + count));
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p += text.size();
  while (count > 0) p = put_u8(p, static_cast<uint8_t>(digits[--count]));
}

void Out::append(const Arg& value) {
  append_value(value);
  flush();
}

void Out::append_value(const Arg& value) {
  switch (value.kind) {
    case Arg::Kind::Ident:
      ident(value.ident.text, value.ident.number, value.ident.span);
      return;
    case Arg::Kind::Range:
      for (uint32_t i = value.range.begin; i < value.range.end; i = input_->next_tree(i)) {
        put_u32(put_u8(room(1 + 4), static_cast<uint8_t>(OutTag::Tree)), (*input_)[i].tree);
      }
      return;
    case Arg::Kind::Tokens:
      bytes(value.tokens.bytes);
      return;
    case Arg::Kind::Index:
      put_u64(put_tag(room(kHeadSize + 8), OutTag::Integer, kCallSite), value.index.value);
      return;
    case Arg::Kind::Str:
      text_record(static_cast<uint8_t>(OutTag::String), value.str.span, value.str.value);
      return;
  }
}

void Out::emit_at(SpanRef span, TemplateView t, std::initializer_list<Arg> args) {
  if (depth_ + t.min_depth < 0) throw Defect{"template closes a group that is not open"};
  for (const Hole& hole : t.holes) {
    if (hole.arg >= args.size()) throw Defect{"template argument missing"};
  }
  if (span != kCallSite) {
    emit_ops(span, t, args);
  } else {
    // The records were encoded with the call-site span at build time: copy them, and the
    // arguments between them.
    size_t done = 0;
    for (const Hole& hole : t.holes) {
      bytes(t.bytes.subspan(done, hole.offset - done));
      append_value(args.begin()[hole.arg]);
      done = hole.offset;
    }
    bytes(t.bytes.subspan(done));
  }
  depth_ += t.net_depth;
  flush();
}

// A template whose tokens carry a span of their own, encoded op by op.
void Out::emit_ops(SpanRef span, TemplateView t, std::initializer_list<Arg> args) {
  for (const Op& op : t.ops) {
    switch (op.kind) {
      case OpKind::Ident:
        put_u8(put_tag(room(kHeadSize + 1), OutTag::Ident, span), 0);
        text(t.source.substr(op.offset, op.length));
        break;
      case OpKind::Punct:
        put_u8(
            put_u8(put_tag(room(kHeadSize + 2), OutTag::Punct, span), static_cast<uint8_t>(op.ch)),
            static_cast<uint8_t>(op.spacing));
        break;
      case OpKind::Literal:
        text_record(static_cast<uint8_t>(OutTag::Literal), span,
                    t.source.substr(op.offset, op.length));
        break;
      case OpKind::Integer:
        put_u64(put_tag(room(kHeadSize + 8), OutTag::Integer, span), op.value);
        break;
      case OpKind::Open:
        put_u8(put_tag(room(kHeadSize + 1), OutTag::Open, span), static_cast<uint8_t>(op.delim));
        break;
      case OpKind::Close:
        put_u8(room(1), static_cast<uint8_t>(OutTag::Close));
        break;
      case OpKind::Arg:
        append_value(args.begin()[op.arg]);
        break;
    }
  }
}

void Out::text(std::string_view value) {
  put_u32(room(kTextSize), static_cast<uint32_t>(value.size()));
  bytes({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

void Out::text_record(uint8_t tag, SpanRef span, std::string_view value) {
  put_tag(room(kHeadSize), static_cast<OutTag>(tag), span);
  text(value);
}

std::vector<uint8_t> Out::finish() && {
  if (depth_ != 0) throw Defect{"template leaves a group open"};
  return std::move(bytes_);
}

void error_report(Out& out, const Diag& diag) {
  static constexpr auto kPath = tmpl<"::core::compile_error!">();
  static constexpr auto kMessage = tmpl<"{ $0 }">();
  out.emit_spanned(diag.start, kPath);
  out.emit_spanned(diag.end, kMessage, {Str{diag.message, diag.end}});
}

}  // namespace vantrel::quote
