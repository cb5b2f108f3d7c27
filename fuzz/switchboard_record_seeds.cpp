// Writes the switchboard decoder fuzzer's seeds into the folder given: records from the
// tests' record builder, one file each.

#include <cstdio>
#include <string>
#include <vector>

#include "support/services/record_builder.h"

// Builds seven byte strings in memory and writes them unchanged as seed-0 to seed-6 in the folder
// named by the only argument. The folder must already exist, since fopen does not create it. A
// wrong argument count returns 2, and the first file that cannot be opened ends the run with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  namespace b = zv::test::swb;
  constexpr uint32_t ns1 = 0x4000'0000;
  // The last two entries are bare payloads without a record around them. The fuzzer runs its
  // payload decoders from the first byte of the input, so these reach them directly.
  const std::vector<std::string> seeds = {
      b::record(ns1 | 1, {}),
      b::record(ns1 | 2, {{ns1 | 21, 32, b::scheduler(0, {{50, ns1 | 2}, {200, 7}})},
                          {ns1 | 22, 33, b::ttl(1, 1'800'000'000, 1)}}),
      b::record(ns1 | 3, {{ns1 | 31, 32, b::scheduler(1, {{200, 1}}, 30'000)},
                          {ns1 | 32, 35, b::response_message("Yes", {{50, ns1 | 3}})}}),
      b::record(ns1 | 4, {{ns1 | 41, 32, b::scheduler(2, {{200, 2}}, 0, 1'900'000'000)},
                          {ns1 | 42, 37, b::notification_center({{51, 0}, {48, 1}})}}),
      b::record(ns1 | 5, {{ns1 | 51, 38, b::app_launch("0123456789abcdef", "Weather", {{200, 3}})},
                          {ns1 | 52, 40, b::Pb().varint(1, 1)}},
                "0.4.9"),
      b::response_message(std::string(300, 'r'), {{200, 4}, {201, 5}}).str(),
      b::app_launch("0123456789abcdef", "Weather", {{200, 3}}).str(),
  };
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 1;
    std::fwrite(seeds[i].data(), 1, seeds[i].size(), file);
    std::fclose(file);
  }
  return 0;
}
