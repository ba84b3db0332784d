// Unicode character classes of Rust source text: identifier characters and the characters that a
// debug escape writes as `\u{…}`.
#pragma once

#include <cstdint>

namespace vantrel {

// XID_Start and XID_Continue as the compiler applies them (`_` is accepted at the start by the
// identifier rule itself, not by this class).
[[nodiscard]] bool is_xid_start(char32_t c);
[[nodiscard]] bool is_xid_continue(char32_t c);

// True for the characters that the compiler's `char::escape_debug` writes as `\u{…}`: control
// and other non-printable characters and grapheme extenders. Backslash, quotes, `\0`, `\t`, `\r`
// and `\n` have short escapes of their own and are not in this class.
[[nodiscard]] bool is_debug_escaped(char32_t c);

}  // namespace vantrel
