#include "plix/draw/text_seams.h"

namespace zv::plix {
namespace {

constinit const TextSeams s_none{};

}  // namespace

void set_text_seams(const TextSeams& seams) {
  TextSeams::the() = seams;
  // The graphics, below this table, reach the font state through their own.
  GraphicsFontHooks font{};
  font.init = seams.font_init;
  font.release = seams.font_release;
  set_graphics_font_hooks(font);
}

const TextSeams& text_seams() {
  const TextSeams* installed = TextSeams::installed();
  return installed != nullptr ? *installed : s_none;
}

}  // namespace zv::plix
