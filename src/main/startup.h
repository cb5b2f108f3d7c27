#pragma once
// The program's start-up on the main thread: every service in its fixed order, the eleven
// system threads, the stage wait, the control server when asked for, then the SDL loop.

namespace zv::startup {

int run(int argc, char** argv);

}  // namespace zv::startup
