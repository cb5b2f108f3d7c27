// The base context (the vOS tables, the file system's roots, the stores) of the fuzz targets
// and their seed tools, built before main as start-up builds the simulator's: the code under
// fuzz reaches it through the base's public calls.

#include "base/context/base_context.h"
#include "base/util/no_destructor.h"

namespace {

const zv::NoDestructor<zv::base::Context> s_base;

}  // namespace
