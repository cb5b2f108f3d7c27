#pragma once
// The widget library's element vocabulary as the product's widgets name it: the event codes,
// the element kinds, the "not set up" word and the element access (record, kind, widget type,
// parent, id, hidden flag, data blocks), declared once in zv::sysapps so that every widget
// namespace below it reads them unqualified. What they mean, and how a data block is laid
// out, is written in plix/dispatch/element_access.h.

#include "plix/dispatch/element_access.h"
#include "plix/model/event_codes.h"
#include "plix/model/schema.h"

namespace zv::sysapps {

using enum plix::EventCode;

using plix::kind_a;
using plix::kind_defs;
using plix::kind_g;
using plix::kind_mask;
using plix::kind_rect;
using plix::kind_svg;
using plix::kind_symbol;
using plix::kind_text;
using plix::kind_use;
using plix::kind_var;

using plix::unset;
using plix::unset_word;

using plix::at_data;
using plix::at_data_size;
using plix::at_height;
using plix::at_mode;
using plix::at_value;
using plix::at_width;
using plix::at_x;
using plix::at_y;
using plix::data_area;
using plix::data_block;
using plix::data_value;
using plix::data_word;
using plix::declared_data_size;
using plix::event_time;
using plix::field_value;
using plix::for_each_descendant;
using plix::hidden;
using plix::id_of;
using plix::inside;
using plix::kind_of;
using plix::parent_of;
using plix::parent_or_application;
using plix::record_of;
using plix::svg_or_use;
using plix::time_high;
using plix::time_low;
using plix::widget_id;

}  // namespace zv::sysapps
