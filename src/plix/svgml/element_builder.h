#pragma once

#include "plix/svgml/markup_tokenizer.h"

namespace zv::plix {

class ElementBuilder {};

}  // namespace zv::plix
