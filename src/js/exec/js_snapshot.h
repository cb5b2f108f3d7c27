#pragma once
// Script files run from engine bytecode cached in the app's "/mnt/cache/": compiled once, run
// from the cache while it is current, made again when it is missing, older than its source,
// or not ours. A cache file is written under a temporary name and renamed, and carries our
// header: the format word 3, the engine's bytecode version, the build, the source's size and
// modification time, and an HMAC-SHA-256 under a key of this installation that apps cannot
// read. The tag is checked in constant time before any byte reaches the engine (which does
// not verify bytecode), so a file an app put into its cache is compiled over, never run.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "js/jcontext/jcontext.h"

namespace zv::js {

inline constexpr uint32_t snapshot_format_word = 3;
// The largest bytecode one script may compile to.
inline constexpr size_t snapshot_max_bytecode = 65536;
inline constexpr size_t snapshot_key_size = 32;

// The snapshot key's host file (below the main root, outside every mount row).
std::string snapshot_key_path();
// The key, made (32 random bytes, owner-only) when the file does not exist yet; false when it
// can be neither read nor made.
bool load_snapshot_key(uint8_t (&key)[snapshot_key_size]);

struct SnapshotSource {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
};

// A cache file's bytes for this bytecode.
std::vector<uint8_t> encode_snapshot(const SnapshotSource& source, std::span<const uint8_t> code,
                                     const uint8_t (&key)[snapshot_key_size]);
enum class SnapshotCheck { Current, Outdated, Corrupt };
// Checks a cache file against its source; `code` is the verified bytecode when Current.
SnapshotCheck check_snapshot(std::span<const uint8_t> file, const SnapshotSource& source,
                             const uint8_t (&key)[snapshot_key_size],
                             std::span<const uint8_t>& code);

}  // namespace zv::js
