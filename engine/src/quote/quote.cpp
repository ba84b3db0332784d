// The output builder: emitting compiled templates and interpolated values as output records.
#include "quote/quote.h"

#include <string>

#include "token/wire.h"

namespace vantrel::quote {

namespace {

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (!detail::is_ident_start(text[0])) return false;
  for (char c : text) {
    if (!detail::is_ident_char(c)) return false;
  }
  return true;
}

void put_u8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_text(std::vector<uint8_t>& b, std::string_view text) {
  put_u32(b, static_cast<uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
}

void put_tag(std::vector<uint8_t>& b, OutTag tag, SpanRef span) {
  put_u8(b, static_cast<uint8_t>(tag));
  put_u32(b, span);
}

}  // namespace

Ident numbered(std::string_view prefix, uint64_t n, SpanRef span) {
  // Any number after the prefix keeps it an identifier exactly when the prefix starts like one.
  if (prefix.empty() || !is_identifier(prefix)) {
    throw Defect{"`" + std::string(prefix) + "0` is not a valid identifier"};
  }
  return {prefix, static_cast<int64_t>(n), span};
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
  put_tag(bytes_, OutTag::Ident, span);
  put_u8(bytes_, 0);
  put_u32(bytes_, static_cast<uint32_t>(text.size() + count));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  while (count > 0) bytes_.push_back(static_cast<uint8_t>(digits[--count]));
}

void Out::open(Delimiter d, SpanRef span) {
  put_tag(bytes_, OutTag::Open, span);
  put_u8(bytes_, static_cast<uint8_t>(d));
  open_groups_.push_back(d);
}

void Out::close() {
  if (open_groups_.empty()) throw Defect{"template closes a group that is not open"};
  open_groups_.pop_back();
  put_u8(bytes_, static_cast<uint8_t>(OutTag::Close));
}

void Out::append(const Arg& value) {
  switch (value.kind) {
    case Arg::Kind::Ident:
      ident(value.ident.text, value.ident.number, value.ident.span);
      return;
    case Arg::Kind::Range:
      for (uint32_t i = value.range.begin; i < value.range.end; i = input_->next_tree(i)) {
        put_u8(bytes_, static_cast<uint8_t>(OutTag::Tree));
        put_u32(bytes_, (*input_)[i].tree);
      }
      return;
    case Arg::Kind::Tokens:
      bytes_.insert(bytes_.end(), value.tokens.bytes.begin(), value.tokens.bytes.end());
      return;
    case Arg::Kind::Index:
      put_tag(bytes_, OutTag::Integer, kCallSite);
      put_u64(bytes_, value.index.value);
      return;
    case Arg::Kind::Str:
      put_tag(bytes_, OutTag::String, value.str.span);
      put_text(bytes_, value.str.value);
      return;
  }
}

void Out::emit_at(SpanRef span, TemplateView t, std::initializer_list<Arg> args) {
  for (const Op& op : t.ops) {
    switch (op.kind) {
      case OpKind::Ident:
        ident(t.source.substr(op.offset, op.length), -1, span);
        break;
      case OpKind::Punct:
        put_tag(bytes_, OutTag::Punct, span);
        put_u8(bytes_, static_cast<uint8_t>(op.ch));
        put_u8(bytes_, static_cast<uint8_t>(op.spacing));
        break;
      case OpKind::Literal:
        put_tag(bytes_, OutTag::Literal, span);
        put_text(bytes_, t.source.substr(op.offset, op.length));
        break;
      case OpKind::Integer:
        put_tag(bytes_, OutTag::Integer, span);
        put_u64(bytes_, op.value);
        break;
      case OpKind::Open:
        open(op.delim, span);
        break;
      case OpKind::Close:
        close();
        break;
      case OpKind::Arg:
        if (op.arg >= args.size()) throw Defect{"template argument missing"};
        append(args.begin()[op.arg]);
        break;
    }
  }
}

std::vector<uint8_t> Out::finish() && {
  if (!open_groups_.empty()) throw Defect{"template leaves a group open"};
  return std::move(bytes_);
}

void error_report(Out& out, const Diag& diag) {
  static constexpr auto kPath = tmpl<"::core::compile_error!">();
  static constexpr auto kMessage = tmpl<"{ $0 }">();
  out.emit_spanned(diag.start, kPath);
  out.emit_spanned(diag.end, kMessage, {Str{diag.message, diag.end}});
}

}  // namespace vantrel::quote
