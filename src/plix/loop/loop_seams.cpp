#include "plix/loop/loop_seams.h"

namespace zv::plix {
namespace {

// Written at start-up before any app thread runs; a plain object has no destructor to race
// with those threads.
LoopSeams s_seams{};

}  // namespace

void set_loop_seams(const LoopSeams& seams) { s_seams = seams; }

const LoopSeams& loop_seams() { return s_seams; }

}  // namespace zv::plix
