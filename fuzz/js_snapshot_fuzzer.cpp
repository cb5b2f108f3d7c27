// Arbitrary bytes as a script's cache file, through the checks that decide whether its
// bytecode may reach the engine. A file passes only as exactly what this installation would
// have written for that bytecode and source. The first byte chooses the file: the bytes as
// they are, or a file made under the key from the rest and then changed in one byte or cut
// short, which must never pass.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "js/exec/js_snapshot.h"

namespace {

using zv::js::SnapshotCheck;
using zv::js::SnapshotSource;

constexpr uint8_t key[zv::js::snapshot_key_size] = {
    0x5a, 0x11, 0xc3, 0x07, 0x9e, 0x42, 0xd8, 0x6b, 0x20, 0xf4, 0x8d, 0x33, 0x71, 0xaa, 0x0c, 0xe5,
    0x96, 0x1f, 0x68, 0xb2, 0x3d, 0xc0, 0x57, 0x84, 0xef, 0x29, 0x7a, 0x13, 0xd6, 0x4e, 0xb9, 0x02};
constexpr SnapshotSource source{4096, 1700000000123456789};

SnapshotCheck check(std::span<const uint8_t> file, std::span<const uint8_t>& code) {
  code = {};
  const SnapshotCheck result = zv::js::check_snapshot(file, source, key, code);
  if (result == SnapshotCheck::Current) {
    // What passes is this key's own file for its bytecode, which is the file's remainder.
    if (file.size() < 64 || code.data() != file.data() + 64 || code.size() != file.size() - 64) {
      std::abort();
    }
    const std::vector<uint8_t> ours = zv::js::encode_snapshot(source, code, key);
    if (ours.size() != file.size() || !std::equal(ours.begin(), ours.end(), file.begin())) {
      std::abort();
    }
  } else if (!code.empty()) {
    std::abort();  // refused, yet bytecode handed out
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  std::span<const uint8_t> code;
  if ((data[0] & 1) == 0) {
    (void)check(rest, code);
    return 0;
  }

  // A file of ours for the rest as bytecode: it passes whole, and for another source it is
  // outdated.
  std::vector<uint8_t> file = zv::js::encode_snapshot(source, rest, key);
  if (file.size() != 64 + rest.size()) std::abort();
  if (check(file, code) != SnapshotCheck::Current ||
      !std::equal(code.begin(), code.end(), rest.begin(), rest.end())) {
    std::abort();
  }
  const SnapshotSource touched{source.size, source.mtime_ns + 1};
  if (zv::js::check_snapshot(file, touched, key, code) != SnapshotCheck::Outdated) std::abort();

  // One byte changed, or the file cut short, as chosen by the first byte: never passes.
  const size_t at = (static_cast<size_t>(data[0]) * 131 + size) % file.size();
  if ((data[0] & 2) == 0) {
    file[at] ^= static_cast<uint8_t>((data[0] >> 2) | 1);
  } else {
    file.resize(at);
  }
  if (check(file, code) == SnapshotCheck::Current) std::abort();
  return 0;
}
