// The widget library's hook tables for the fuzz targets that run its code, installed before
// main; the targets leave every hook empty, as a library with nothing registered has them.

#include "base/util/no_destructor.h"
#include "plix/startup/plix_library.h"

namespace {

const zv::NoDestructor<zv::plix::Library> s_library;

}  // namespace
