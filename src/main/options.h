#pragma once
// The simulator's four command-line options. An option's value is always the next argument,
// whatever it looks like; the first occurrence of an option wins. The control server's values
// are checked: a port is a whole decimal number from 0 to 65535 and a host a non-empty name
// or IPv4 address, and an overlay root an existing directory; anything else is an error that
// ends start-up before any thread exists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

bool prv_find_option(int argc, char** argv, const char* option, const char** out_value);

namespace zv::startup {

inline constexpr const char* default_control_host = "127.0.0.1";
inline constexpr uint16_t default_control_port = 63981;

struct ControlServerOptions {
  std::string host;
  uint16_t port;
};

struct Options {
  std::optional<std::string> overlay_root;
  bool headless = false;
  std::optional<ControlServerOptions> control_server;  // present when host or port is given
  // The one line to print when a value is refused (the first refused option), naming the
  // option and the value; the other members are then not to be used.
  std::optional<std::string> error;
};

// The exit status of a refused command line.
inline constexpr int bad_option_status = 2;

Options parse_options(int argc, char** argv);

// A whole decimal number from 0 to 65535 (leading zeros allowed); nothing for anything else.
std::optional<uint16_t> parse_port(std::string_view text);

}  // namespace zv::startup
