#pragma once
// The one place where the element model reports a failure to the glue's error sink.

namespace zv::plix {

void report_failure(int code);

}  // namespace zv::plix

struct PlixContext;

namespace zv::plix {

// Whether a context's debug flag n is set (false without a context).
bool debug_flag_set(PlixContext* context, int n);

}  // namespace zv::plix
