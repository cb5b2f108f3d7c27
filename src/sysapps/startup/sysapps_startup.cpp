#include "sysapps/startup/sysapps_startup.h"

#include "js/document/product_widgets.h"
#include "js/runner/widget_types.h"

namespace zv::sysapps {

void register_js_widgets() {
  // Each product widget type joins here as it is built; a type left out keeps its views'
  // elements plain (see widget_types.h).
}

}  // namespace zv::sysapps
