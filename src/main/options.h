#pragma once
// The simulator's four command-line options. An option's value is always the next argument,
// whatever it looks like; the first occurrence of an option wins.

#include <cstdint>
#include <optional>
#include <string>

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
};

Options parse_options(int argc, char** argv);

// Leading decimal digits, no digits giving 0, kept to the low 16 bits.
uint16_t parse_port(const char* text);

}  // namespace zv::startup
