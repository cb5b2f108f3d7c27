// The built-in clock widget, timer widget and clock indicator.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_clock_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
