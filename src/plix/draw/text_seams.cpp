#include "plix/draw/text_seams.h"

namespace zv::plix {
namespace {

// Written at start-up before any app thread runs; a plain object has no destructor to race
// with those threads.
TextSeams s_seams{};

}  // namespace

void set_text_seams(const TextSeams& seams) {
  s_seams = seams;
  // The graphics, below this table, reach the font state through their own.
  set_graphics_font_hooks({seams.font_init, seams.font_release});
}

const TextSeams& text_seams() { return s_seams; }

}  // namespace zv::plix
