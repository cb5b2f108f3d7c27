#pragma once
// What the idle benchmarks read of a running simulator's threads from /proc.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace zv::bench {

// Voluntary context switches of `pid`'s threads, summed per thread name: how often they went
// to sleep, which on a loaded machine says more about polling than the CPU time does.
inline std::map<std::string, uint64_t> voluntary_switches(pid_t pid) {
  std::map<std::string, uint64_t> by_name;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      constexpr std::string_view key = "voluntary_ctxt_switches:";
      if (line.rfind(key, 0) == 0) by_name[name] += std::stoull(line.substr(key.size()));
    }
  }
  return by_name;
}

}  // namespace zv::bench
