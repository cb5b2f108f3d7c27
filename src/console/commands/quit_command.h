#pragma once
// The top menu's "quit": with no argument it asks the launcher to shut the system down (the
// system GUI app then ends and the process exits with 0) and reports the request's status;
// with arguments it prints the usage record "quit" and fails with 1.

namespace zv::console {

int quit_command(int argc, char** argv);

}  // namespace zv::console
