// The built-in progress bars.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_progress_bar_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
