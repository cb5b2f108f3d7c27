#pragma once
// The handler of the top menu's entries whose menus this build does not have: it says so and
// fails with 3, whatever follows the menu's word.

namespace zv::console {

int unavailable_menu(int argc, char** argv);

}  // namespace zv::console
