#pragma once
// The request side of the simulator control protocol: the method table and the request
// handler that the server's request session calls for every request of the front end.

#include <cstdint>
#include <string_view>

#include "host/simcontrol/sim_control_services.h"

namespace zv::simcontrol {

// Refusals because of the system's state; the JSON-RPC codes are the session's own.
inline constexpr int32_t kStateRefused = 1;

inline constexpr const char* not_available_text = "Not available in this build";

// Looks the method up and runs its handler: 0 when the request was answered, else a JSON-RPC
// error code for the session to answer with.
int32_t dispatch_request(Request& request, std::string_view method);

// The "initialize" result object (byte-exact).
std::string_view initialize_result();

}  // namespace zv::simcontrol
