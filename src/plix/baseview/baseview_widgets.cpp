// The built-in baseview types: lists and pagers with their headers, backgrounds, commands and
// items.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_baseview_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
