// The C boundary: decodes the input, runs the expansion, and turns every failure into a defect
// answer. It is the one place that catches anything; nothing unwinds past it.
#include <cstring>
#include <new>

#include "expand.h"
#include "token/diag.h"
#include "token/wire.h"
#include "vantrel/engine.h"

namespace {

using vantrel::Defect;

// Keeps an answer's bytes alive after the call returns: the output's `owner` points here and its
// `data` into `bytes`, until vantrel_output_free deletes it.
struct Owned {
  vantrel::Vec<uint8_t> bytes;
};

// Static storage, so the out-of-memory answer can be given without allocating.
constexpr char kOutOfMemory[] = "the macro engine ran out of memory";

vantrel_output answer(uint32_t status, vantrel::Vec<uint8_t> bytes) {
  auto* owned = new (std::nothrow) Owned{std::move(bytes)};
  if (owned == nullptr) {
    // The null owner marks bytes that must not be freed; the length leaves out the terminating
    // NUL.
    return {VANTREL_DEFECT, reinterpret_cast<const uint8_t*>(kOutOfMemory), sizeof kOutOfMemory - 1,
            nullptr};
  }
  return {status, owned->bytes.data(), owned->bytes.size(), owned};
}

vantrel_output defect(vantrel::TextView message) {
  try {
    // Copying the message allocates and can throw, in which case the handler below falls back to
    // the static text.
    return answer(VANTREL_DEFECT, vantrel::Vec<uint8_t>(message.begin(), message.end()));
  } catch (...) {
    return {VANTREL_DEFECT, reinterpret_cast<const uint8_t*>(kOutOfMemory), sizeof kOutOfMemory - 1,
            nullptr};
  }
}

}  // namespace

extern "C" vantrel_output vantrel_expand(uint32_t macro_id, const uint8_t* input,
                                         size_t input_len) {
  try {
    vantrel::TokenBuffer buffer;
    vantrel::Text error;
    // A null input is read as empty, whatever length came with it.
    const vantrel::Slice<uint8_t> bytes(input, input == nullptr ? 0 : input_len);
    if (!vantrel::decode_input(bytes, buffer, error)) {
      return defect("the macro engine received a malformed token buffer: " + error);
    }
    return answer(VANTREL_OK, vantrel::expand(macro_id, buffer));
  } catch (const Defect& d) {
    return defect("internal error in the macro engine: " + d.message);
  } catch (const std::bad_alloc&) {
    return defect(kOutOfMemory);
  } catch (...) {
    return defect("internal error in the macro engine");
  }
}

extern "C" void vantrel_output_free(vantrel_output* output) {
  if (output == nullptr) return;
  // Deleting a null owner does nothing, so static answers and repeated calls on the same output
  // are harmless.
  delete static_cast<Owned*>(output->owner);
  output->owner = nullptr;
  output->data = nullptr;
  output->len = 0;
}
