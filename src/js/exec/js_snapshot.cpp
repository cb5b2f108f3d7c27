/*
 * Runs an app script from cached bytecode, compiling it first when the cache does not fit. The
 * cache file is a 64-byte header followed by the bytecode, signed with HMAC-SHA256 under a key
 * kept in a file below the VFS root. run_cached_script takes the source's size and time, loads the
 * key, reads the cache file and has check_snapshot compare them; unless the snapshot is current,
 * it compiles the source, and encode_snapshot and write_cache_file replace the file. Either way
 * the bytecode run is a view into the same in-memory buffer.
 */
#include "js/exec/js_snapshot.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/fs/vfs.h"
#include "base/util/version.h"
#include "host/crypto/crypto.h"
#include "js/api/api_console.h"
#include "js/support/asset_paths.h"
#include "js/exec/js_exec.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_console.h"

namespace zv::js {

namespace {

// QuickJS's bytecode changes with its release: the release's date.
constexpr uint32_t engine_bytecode_version = 20210327;
// The length of an HMAC-SHA256 result.
constexpr size_t tag_size = 32;

#pragma pack(push, 1)
// The layout on disk, copied as raw bytes, hence packed: 4 + 4 + 8 + 8 + 8 + 32 = 64. `tag` must
// stay last, because its offset (32) marks the end of the header bytes that are signed.
struct SnapshotHeader {
  uint32_t format;  // 3
  uint32_t engine_version;
  uint64_t build;
  uint64_t source_size;
  int64_t source_mtime_ns;
  uint8_t tag[tag_size];  // over the header's other fields and the bytecode
};
#pragma pack(pop)
static_assert(sizeof(SnapshotHeader) == 64);

// Sixteen bits for each part: version 1.2.3 with build 4 gives 0x0001000200030004.
uint64_t build_id() {
  uint16_t major = 0, minor = 0, patch = 0, build = 0;
  (void)Zvpub_SysInfo_GetFirmwareVersion(&major, &minor, &patch, &build);
  return (uint64_t{major} << 48) | (uint64_t{minor} << 32) | (uint64_t{patch} << 16) | build;
}

// Signs the 32 header bytes before `tag`, then the bytecode. The tag field is left out, so the
// result is the same whether it is still zero (encoding) or filled in (checking).
bool tag_of(const SnapshotHeader& header, std::span<const uint8_t> code,
            const uint8_t (&key)[snapshot_key_size], uint8_t (&tag)[tag_size]) {
  std::vector<uint8_t> signed_bytes(offsetof(SnapshotHeader, tag) + code.size());
  std::memcpy(signed_bytes.data(), &header, offsetof(SnapshotHeader, tag));
  if (!code.empty()) {
    std::memcpy(signed_bytes.data() + offsetof(SnapshotHeader, tag), code.data(), code.size());
  }
  return Zvpub_Crypto_Sign_HmacSha256(signed_bytes.data(),
                                      static_cast<uint32_t>(signed_bytes.size()), key,
                                      snapshot_key_size, tag) == kzv_ok;
}

bool equal_in_constant_time(const uint8_t* a, const uint8_t* b, size_t size) {
  // Differences are collected over all bytes with no early exit, so the time taken does not tell
  // where the first mismatch is.
  uint8_t difference = 0;
  for (size_t i = 0; i < size; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

std::string snapshot_key_path() {
  char root[kzv_vfs_path_size] = {};
  zv_vfs_get_root(root);
  std::string path = root;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "host/snapshot.key";
}

bool load_snapshot_key(uint8_t (&key)[snapshot_key_size]) {
  const std::string path = snapshot_key_path();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file leads to a new key. Any other failure to open falls through to false, so a
  // key that exists but cannot be opened is not replaced, which would invalidate every snapshot
  // signed with it.
  if (fd < 0 && errno == ENOENT) {
    // The folder may already exist, so the result of mkdir is ignored; a real failure shows when
    // the temporary file is opened.
    const std::string folder = path.substr(0, path.find_last_of('/'));
    (void)::mkdir(folder.c_str(), 0700);
    uint8_t fresh[snapshot_key_size];
    if (getrandom(fresh, sizeof fresh, 0) != static_cast<ssize_t>(sizeof fresh)) return false;
    // Made under a temporary name: a half-written key is never read.
    const std::string temporary = path + ".tmp";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    const bool written = ::write(out, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh);
    ::close(out);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) return false;
    // The new key is read back from its final name, so both paths end in the same read below.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  const bool read = ::read(fd, key, snapshot_key_size) == static_cast<ssize_t>(snapshot_key_size);
  ::close(fd);
  return read;
}

// An empty result means that signing failed; a successful one has at least the 64 header bytes,
// even for empty bytecode.
std::vector<uint8_t> encode_snapshot(const SnapshotSource& source, std::span<const uint8_t> code,
                                     const uint8_t (&key)[snapshot_key_size]) {
  SnapshotHeader header{};
  header.format = snapshot_format_word;
  header.engine_version = engine_bytecode_version;
  header.build = build_id();
  header.source_size = source.size;
  header.source_mtime_ns = source.mtime_ns;
  if (!tag_of(header, code, key, header.tag)) return {};
  std::vector<uint8_t> file(sizeof header + code.size());
  std::memcpy(file.data(), &header, sizeof header);
  if (!code.empty()) std::memcpy(file.data() + sizeof header, code.data(), code.size());
  return file;
}

// `code` is set only for Current and is a view into `file`, so the caller must keep that buffer
// alive and unchanged while using it.
SnapshotCheck check_snapshot(std::span<const uint8_t> file, const SnapshotSource& source,
                             const uint8_t (&key)[snapshot_key_size],
                             std::span<const uint8_t>& code) {
  SnapshotHeader header{};
  if (file.size() < sizeof header) return SnapshotCheck::Corrupt;
  std::memcpy(&header, file.data(), sizeof header);
  if (header.format != snapshot_format_word) return SnapshotCheck::Corrupt;
  const std::span<const uint8_t> bytecode = file.subspan(sizeof header);
  uint8_t tag[tag_size];
  // The tag is checked before the version and source fields are used, so a damaged header is
  // reported as Corrupt and not as Outdated.
  if (!tag_of(header, bytecode, key, tag) ||
      !equal_in_constant_time(tag, header.tag, tag_size)) {
    return SnapshotCheck::Corrupt;
  }
  // Ours, but of another engine or build: its bytecode may not read.
  if (header.engine_version != engine_bytecode_version || header.build != build_id()) {
    return SnapshotCheck::Corrupt;
  }
  // Any difference counts, an older time too, so putting back an earlier copy of the source also
  // causes a recompile.
  if (header.source_size != source.size || header.source_mtime_ns != source.mtime_ns) {
    return SnapshotCheck::Outdated;
  }
  code = bytecode;
  return SnapshotCheck::Current;
}

}  // namespace zv::js

namespace zv::js {

namespace {

struct SnapshotFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

bool source_status(const std::string& source, SnapshotSource& out) {
  if (!asset_path_is_confined(source)) return false;
  const std::string device = "/mnt/assets/" + source;
  struct stat status {};
  if (zv_vfs_stat_checked(device.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  out.size = static_cast<uint64_t>(status.st_size);
  // Whole seconds and the remainder in one number: 5 s and 250 ns give 5000000250.
  out.mtime_ns = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return true;
}

// The cache file whole; false when it does not exist or cannot be read.
bool read_cache_file(const std::string& path, std::vector<uint8_t>& out) {
  std::unique_ptr<FILE, SnapshotFileCloser> file(zv_vfs_fopen_checked(path.c_str(), "rb"));
  struct stat status {};
  if (!file || zv_vfs_fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  out.resize(static_cast<size_t>(status.st_size));
  return std::fread(out.data(), 1, out.size(), file.get()) == out.size();
}

// Written under a temporary name and renamed: a reader never sees half a file.
bool write_cache_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".tmp";
  {
    // The inner block closes the file before the rename. The flush brings out write errors that
    // buffering would hide, while the old cache file is still untouched.
    std::unique_ptr<FILE, SnapshotFileCloser> file(zv_vfs_fopen_checked(temporary.c_str(), "wb"));
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
      // Closes the file before its name is removed.
      file.reset();
      (void)zv_vfs_unlink_checked(temporary.c_str());
      return false;
    }
  }
  if (zv_vfs_rename_checked(temporary.c_str(), path.c_str()) != 0) {
    (void)zv_vfs_unlink_checked(temporary.c_str());
    return false;
  }
  return true;
}

uint64_t elapsed_since(uint64_t start) { return Zv_Bramoport_GetMonotonicMs() - start; }

}  // namespace

JsValue run_cached_script(Engine& engine, const std::string& source,
                          const std::string& snapshot_path) {
  JSContext* context = engine.context();
  const uint64_t start = Zv_Bramoport_GetMonotonicMs();
  // Taken before the source is read: if the file changes in between, the snapshot carries the
  // older size and time and is found outdated at the next run.
  SnapshotSource status;
  if (!source_status(source, status)) return throw_error(context, source + " not found\n");
  uint8_t key[snapshot_key_size];
  if (!load_snapshot_key(key)) {
    // Nothing can be signed: the source runs without a cache.
    jerry_port_log(3, "Snapshot key unavailable, running %s from source\n", source.c_str());
    std::string text;
    if (!read_asset(source, text)) return throw_error(context, source + " not found\n");
    return engine.eval(text, source.c_str());
  }

  // `code` points into `file`, so `file` has to live until run_bytecode has returned.
  std::vector<uint8_t> file;
  std::span<const uint8_t> code;
  // Stays null only when the snapshot is current; otherwise it is both the reason logged and the
  // signal to compile.
  const char* lead = nullptr;
  if (!read_cache_file(snapshot_path, file)) {
    lead = "No snapshot found";
  } else if (file.size() <= 3) {
    // Three bytes cannot even hold the four-byte format word.
    lead = "Snapshot format outdated/corrupt";
  } else {
    switch (check_snapshot(file, status, key, code)) {
      case SnapshotCheck::Current:
        jerry_port_log(3, "Snapshot found: %s\n", snapshot_path.c_str());
        break;
      case SnapshotCheck::Outdated:
        lead = "Snapshot outdated";
        break;
      case SnapshotCheck::Corrupt:
        lead = "Snapshot format outdated/corrupt";
        break;
    }
  }

  if (lead != nullptr) {
    jerry_port_log(3, "%s, creating new snapshot...\n", lead);
    std::string text;
    std::vector<uint8_t> bytecode;
    if (!read_asset(source, text)) return throw_error(context, source + " not found\n");
    bool made = engine.compile_to_bytecode(text, source.c_str(), bytecode);
    if (!made) {
      // Takes the compile error off the context and prints it, since the caller gets only the
      // general error thrown below.
      JsValue error(context, JS_GetException(context));
      Zv_JsAPI_PrintUncaught(error.get());
    }
    // Bytecode over the limit counts as a failure: the script is then not run at all, and nothing
    // is written.
    made = made && bytecode.size() <= snapshot_max_bytecode;
    if (made) {
      file = encode_snapshot(status, bytecode, key);
      made = !file.empty() && write_cache_file(snapshot_path, file);
    }
    if (!made) {
      jerry_port_log(3, "Failed to create new snapshot\n");
      return throw_error(context, "failed to pre-parse snapshot");
    }
    jerry_port_log(3, "Snapshot saved: %s\n", snapshot_path.c_str());
    (void)Zv_Bramoport_NotifyAlive();
    // `file` was replaced above, so the view is made anew, past the header; the saved file is not
    // read back.
    code = std::span<const uint8_t>(file).subspan(sizeof(SnapshotHeader));
  }

  // A script that throws comes back as an exception in `result`, handed on to the caller after the
  // time is logged.
  JsValue result = engine.run_bytecode(code);
  jerry_port_log(3, "Snapshot loaded and executed (total time: %" PRIu64 " ms)\n",
                 elapsed_since(start));
  return result;
}

}  // namespace zv::js
