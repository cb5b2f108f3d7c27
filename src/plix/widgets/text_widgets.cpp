// The built-in dynamic text and textarea, time text, date text.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_text_widget_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
