// Path mapping, key/value access and the merged directory walk on a temporary tree.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "host/fs/filesystem_walk.h"

namespace {

namespace fs = std::filesystem;

// One tree for the whole run, rooted in a fresh temporary directory; the main thread acts as
// app 5.
const std::string& bench_root() {
  // The initialiser runs on the first call and later calls return the same path, so whichever
  // benchmark starts the run builds the tree.
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "zv_fs_bench.XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so it needs the string's own
    // writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    char resolved[PATH_MAX];
    std::string path = realpath(pattern.c_str(), resolved);
    zv::fs::vfs_set_main_root(path.c_str());
    Zv_Vos_ProcessSetDefaultId(5);
    // App 5's /private/data/a/b/c/file.txt becomes apps/5/private/data/a/b/c/file.txt below the
    // root, which is where the next lines create it.
    zv::fs::vfs_set_process_dirs(5, "apps/5/", "/private/data/");
    fs::create_directories(path + "/apps/5/private/data/a/b/c");
    std::ofstream(path + "/apps/5/private/data/a/b/c/file.txt") << "x";
    fs::create_directories(path + "/Resources");
    return path;
  }();
  return root;
}

void BM_ResolveFiveComponentPath(benchmark::State& state) {
  bench_root();
  char out[kzv_vfs_path_size];
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_vfs_resolve("/private/data/a/b/c/file.txt", out));
  }
}
BENCHMARK(BM_ResolveFiveComponentPath);

void BM_MapFiveComponentPath(benchmark::State& state) {
  bench_root();
  char out[kzv_vfs_path_size];
  ZvVfsAccess access = kzv_vfs_no_access;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_vfs_map("/private/data/a/b/c/file.txt", out, &access));
  }
}
BENCHMARK(BM_MapFiveComponentPath);

void BM_MapPathNotYetCreated(benchmark::State& state) {
  bench_root();
  char out[kzv_vfs_path_size];
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_vfs_map("/private/data/a/b/new/file.txt", out, nullptr));
  }
}
BENCHMARK(BM_MapPathNotYetCreated);

// Reference point: one host lstat of the same file, the unit the escape check pays per
// component below the mount directory.
void BM_HostLstatReference(benchmark::State& state) {
  const std::string path = bench_root() + "/apps/5/private/data/a/b/c/file.txt";
  struct stat status {};
  for (auto _ : state) benchmark::DoNotOptimize(lstat(path.c_str(), &status));
}
BENCHMARK(BM_HostLstatReference);

ZvHandle bench_store() {
  // bench_root() has to come before the switch to the system id: its first run sets the default id
  // to 5 and would undo the switch. The store is opened under the system id, then app 5 is put
  // back.
  static const ZvHandle handle = [] {
    bench_root();
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    Zv_Kv_Init();
    ZvHandle h = 0;
    if (Zv_Kv_Open(112, &h) != kzv_ok) std::abort();
    Zv_Vos_ProcessSetDefaultId(5);
    return h;
  }();
  return handle;
}

void BM_KvPut64(benchmark::State& state) {
  const ZvHandle kv = bench_store();
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  uint8_t value[64] = {1, 2, 3};
  uint16_t key = 0;
  for (auto _ : state) {
    // The keys cycle through 0 to 63, so after the first 64 writes each one replaces a value. The
    // counter's wrap from 65535 to 0 keeps the cycle whole, as 65536 is a multiple of 64.
    if (Zv_Kv_Write(kv, static_cast<uint16_t>(key++ % 64), sizeof value, value) != kzv_ok) {
      state.SkipWithError("write failed");
      break;
    }
  }
  // Reached after a failed write too, because the loop breaks instead of returning, so later
  // benchmarks run as app 5 again.
  Zv_Vos_ProcessSetDefaultId(5);
}
BENCHMARK(BM_KvPut64);

void BM_KvGet64(benchmark::State& state) {
  const ZvHandle kv = bench_store();
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  uint8_t value[64] = {1, 2, 3};
  // Fills the 64 keys outside the timed loop, so the reads find their values even when BM_KvPut64
  // was filtered out.
  for (uint16_t key = 0; key < 64; ++key) static_cast<void>(Zv_Kv_Write(kv, key, 64, value));
  uint8_t buffer[64];
  uint16_t length = 0;
  uint16_t key = 0;
  for (auto _ : state) {
    if (Zv_Kv_Read(kv, static_cast<uint16_t>(key++ % 64), sizeof buffer, &length, buffer) != kzv_ok) {
      state.SkipWithError("read failed");
      break;
    }
  }
  Zv_Vos_ProcessSetDefaultId(5);
}
BENCHMARK(BM_KvGet64);

void BM_WalkThousandFiles(benchmark::State& state) {
  const std::string directory = bench_root() + "/apps/5/private/data/walk";
  // The benchmark library may call this function several times while it settles the iteration
  // count; only the first call makes the files.
  if (!fs::exists(directory)) {
    fs::create_directories(directory);
    // 7919 and 1000 share no factor, so the 1000 names are all different but created out of order:
    // f0, f919, f838 and so on.
    for (int i = 0; i < 1000; ++i) std::ofstream(directory + "/f" + std::to_string(i * 7919 % 1000));
  }
  int64_t entries = 0;
  for (auto _ : state) {
    int count = 0;
    const auto counter = [](const ZvFilesystemEntry*, void* user_data) {
      ++*static_cast<int*>(user_data);
      return true;
    };
    // The walk has to report two entries more than the 1000 files made above.
    if (Zvutil_Filesystem_ForEachEntry("/private/data/walk", counter, &count) != 0 || count != 1002) {
      state.SkipWithError("walk failed");
      break;
    }
    entries += count;
  }
  state.SetItemsProcessed(entries);
}
BENCHMARK(BM_WalkThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace
