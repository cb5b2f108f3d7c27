// The widget library's hook tables for the programs of its tests, installed before main: the
// fixtures fill and clear the hooks they need, as start-up does for the process.

#include "base/util/no_destructor.h"
#include "plix/startup/plix_library.h"

namespace {

const zv::NoDestructor<zv::plix::Library> s_library;

}  // namespace
