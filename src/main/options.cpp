/*
 * Turns the argument vector into an Options value through exact-match searches of argv. The
 * overlay root is checked first, then the control server's host and port, and the first refused
 * value ends the parse with its message in error. A null value stands for an option given without
 * one, so pointers start as null and are tested before use.
 */
#include "main/options.h"

#include <sys/stat.h>

#include <cstring>

#include "base/util/text_util.h"

// The search starts after argv[0]. True with a null value means the option was the last argument;
// on false, out_value is left as the caller set it.
bool prv_find_option(int argc, char** argv, const char* option, const char** out_value) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], option) != 0) continue;
    if (out_value != nullptr) *out_value = (i + 1 < argc) ? argv[i + 1] : nullptr;
    return true;
  }
  return false;
}

namespace zv::startup {

namespace {

std::string refusal(const char* option, const char* value, const char* expected) {
  return std::string("Invalid value for ") + option + ": \"" + zv::util::loggable_text(value) +
         "\" (" + expected + ")";
}

}  // namespace

std::optional<uint16_t> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The bound is tested after each digit, so a step starts from at most 65535 and yields at most
    // 655359, which cannot overflow 32 bits.
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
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
  // The system stores are made under the overlay root: one that is no directory would end
  // start-up later with a fatal assertion.
  struct stat overlay {};
  if (options.overlay_root &&
      (::stat(options.overlay_root->c_str(), &overlay) != 0 || !S_ISDIR(overlay.st_mode))) {
    options.error = refusal("--vfs-overlay-root", options.overlay_root->c_str(),
                            "an existing directory");
    return options;
  }
  const char* host = nullptr;
  const char* port = nullptr;
  const bool has_host = prv_find_option(argc, argv, "--simulator-control-host", &host);
  const bool has_port = prv_find_option(argc, argv, "--simulator-control-port", &port);
  if (!has_host && !has_port) return options;
  // An option given as the last argument has no value: its default applies.
  ControlServerOptions control{default_control_host, default_control_port};
  if (host != nullptr) {
    // An empty argument counts as a given value, so it is refused, not replaced by the default.
    if (host[0] == '\0') {
      options.error = refusal("--simulator-control-host", host, "a host name or IPv4 address");
      return options;
    }
    if (std::strchr(host, ':') != nullptr) {
      options.error = refusal("--simulator-control-host", host,
                              "IPv6 addresses are not supported; a host name or IPv4 address");
      return options;
    }
    control.host = host;
  }
  if (port != nullptr) {
    const std::optional<uint16_t> number = parse_port(port);
    if (!number) {
      options.error = refusal("--simulator-control-port", port, "a decimal port from 0 to 65535");
      return options;
    }
    control.port = *number;
  }
  options.control_server = control;
  return options;
}

}  // namespace zv::startup
