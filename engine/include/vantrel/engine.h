/* The engine's C boundary: one call expands one macro invocation. */
#ifndef VANTREL_ENGINE_H
#define VANTREL_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Macro identifiers, in the order of the bridge's declarations table. */
enum vantrel_macro {
  VANTREL_JOIN = 0,
  VANTREL_TRY_JOIN = 1,
  VANTREL_SELECT = 2,
  VANTREL_SELECT_BIASED = 3,
  VANTREL_TEST = 4,
  VANTREL_STREAM_SELECT = 5
};

enum vantrel_status {
  /* `data` holds the output token records. */
  VANTREL_OK = 0,
  /* `data` holds a UTF-8 message: a defect of the engine or an undecodable input buffer. */
  VANTREL_DEFECT = 1
};

/* The answer of one expansion. The engine owns `data` until vantrel_output_free. */
typedef struct vantrel_output {
  uint32_t status;
  const uint8_t *data;
  size_t len;
  void *owner;
} vantrel_output;

/*
 * Expands one invocation. `input` is the token buffer described in wire.h (one stream, or two for
 * VANTREL_TEST: the attribute's arguments, then the item). Never throws and never aborts on any
 * input; the result must be released with vantrel_output_free.
 */
vantrel_output vantrel_expand(uint32_t macro_id, const uint8_t *input, size_t input_len);

void vantrel_output_free(vantrel_output *output);

#ifdef __cplusplus
}
#endif

#endif
