// The built-in scroll indicators.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_scroll_indicator_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
