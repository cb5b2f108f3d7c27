// The built-in aligned content, springs, containers, application widgets, popup dialogs.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_layout_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
