// The built-in sprite images.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_image_widget_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
