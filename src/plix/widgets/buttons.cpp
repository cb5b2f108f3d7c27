// The built-in push, link-text, command, check, toggle, radio, delay, long-press, swipe-back and panorama-view buttons.
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {

void add_button_handlers(BuiltinHandlerTable& table) { static_cast<void>(table); }

}  // namespace zv::plix
