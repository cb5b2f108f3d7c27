/*
 * Gives the loop one table of optional callbacks to read, installed or not.
 */
#include "plix/loop/loop_seams.h"

namespace zv::plix {
namespace {

// Constant-initialised, so readable even during static construction.
constinit const LoopSeams s_none{};

}  // namespace

void set_loop_seams(const LoopSeams& seams) { LoopSeams::the() = seams; }

const LoopSeams& loop_seams() {
  const LoopSeams* installed = LoopSeams::installed();
  return installed != nullptr ? *installed : s_none;
}

}  // namespace zv::plix
