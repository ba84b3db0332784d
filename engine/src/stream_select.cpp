// The stream select macro (not yet built: every invocation reports so).
#include "stream_select.h"

namespace vantrel::stream_select {

StreamSelectResult stream_select(const TokenBuffer&) {
  return {{}, Diag{"stream_select is not available yet", kCallSite, kCallSite}};
}

}  // namespace vantrel::stream_select
