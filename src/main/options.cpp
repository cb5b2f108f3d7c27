#include "main/options.h"

#include <cctype>
#include <cstring>

bool prv_find_option(int argc, char** argv, const char* option, const char** out_value) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], option) != 0) continue;
    if (out_value != nullptr) *out_value = (i + 1 < argc) ? argv[i + 1] : nullptr;
    return true;
  }
  return false;
}

namespace zv::startup {

uint16_t parse_port(const char* text) {
  uint32_t value = 0;
  for (const char* p = text; p != nullptr && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  }
  return static_cast<uint16_t>(value & 0xFFFFu);
}

Options parse_options(int argc, char** argv) {
  Options options;
  const char* value = nullptr;
  if (prv_find_option(argc, argv, "--vfs-overlay-root", &value) && value != nullptr) {
    options.overlay_root = value;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) options.headless = true;
  }
  const char* host = nullptr;
  const char* port = nullptr;
  const bool has_host = prv_find_option(argc, argv, "--simulator-control-host", &host);
  const bool has_port = prv_find_option(argc, argv, "--simulator-control-port", &port);
  if (has_host || has_port) {
    options.control_server = ControlServerOptions{
        host != nullptr ? host : default_control_host,
        port != nullptr ? parse_port(port) : default_control_port,
    };
  }
  return options;
}

}  // namespace zv::startup
