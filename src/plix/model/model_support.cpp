#include "plix/model/model_support.h"

namespace zv::plix {

// FIXME: route to glue_error once the glue is in the tree.
void report_failure(int code) { (void)code; }

}  // namespace zv::plix

namespace zv::plix {

// FIXME: read the context's flags once the context is in the tree.
bool debug_flag_set(PlixContext* context, int n) {
  (void)context;
  (void)n;
  return false;
}

}  // namespace zv::plix
