/*
 * Prints a fixed notice, records failure code 3 and returns that code, whatever arguments it is
 * given.
 */
#include "console/commands/unavailable_menu.h"

#include "console/dispatch/result_records.h"

namespace zv::console {

int unavailable_menu(int, char**) {
  constexpr uint16_t not_available = 3;
  Zv_Mftest_PrintMessage("Not available in this build\r\n");
  Zv_Mftest_ResultFail(not_available);
  return not_available;
}

}  // namespace zv::console
