// Installing a bundle of about 1 MB with 50 deflated assets, and the two costs inside it:
// inflating every asset and hashing every asset with SHA-256.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/pkgmgr/asset_installer.h"
#include "appmgr/pkgmgr/install_results.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry_api.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "host/crypto/crypto.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t app_id = 9;
constexpr int64_t asset_size = 24576;
constexpr int64_t asset_bytes = 50 * asset_size;
constexpr const char* bundle_path = "/system/apps/bench.zip";

// The bundle: a manifest and 50 deflated files of 24,576 bytes, 30 of random bytes (as images
// are, which deflate cannot shrink) and 20 of text-like data (which it shrinks to about a
// third); about 0.9 MB as a file, 1.2 MB installed. Written once per run by Python's zipfile
// into a fresh temporary tree.
const std::string& bench_root() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "zv_install_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    char resolved[PATH_MAX];
    std::string path = realpath(pattern.c_str(), resolved);
    zv::fs::vfs_set_main_root(path.c_str());
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    fs::create_directories(path + "/apps");
    fs::create_directories(path + "/Resources");
    const std::string script =
        "import random,sys,zipfile\n"
        "r=random.Random(7)\n"
        "words=[bytes(r.choice(b'abcdefghijklmnop') for _ in range(r.randint(2,9))) "
        "for _ in range(400)]\n"
        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
        "z.writestr('manifest.json','{\"name\":\"Bench\",\"uuid\":"
        "\"0a1b2c3d-0000-4000-8000-00000000beef\",\"buildId\":\"1\"}')\n"
        "for i in range(50):\n"
        "  data=bytes(r.getrandbits(8) for _ in range(24576)) if i<30 else "
        "b' '.join(r.choice(words) for _ in range(6000))[:24576]\n"
        "  z.writestr('res/file%02d.js'%i,data)\n"
        "z.close()\n";
    const std::string script_path = path + "/make_bundle.py";
    std::ofstream(script_path) << script;
    const std::string command =
        "/usr/bin/python3 " + script_path + " " + path + "/apps/bench.zip";
    if (std::system(command.c_str()) != 0) std::abort();
    return path;
  }();
  return root;
}

struct OpenBundle {
  OpenBundle() {
    bench_root();
    if (Zv_AppBundle_Open(bundle_path, &bundle) != kzv_ok) std::abort();
  }
  ~OpenBundle() { (void)Zv_AppBundle_Close(&bundle); }
  ZvAppBundle bundle{};
};

constexpr ZvPkgMgrBundleType sideloaded_app_kind() {
  ZvPkgMgrBundleType type{};
  type.component_type = 4;
  type.bundle_kind = 16;
  return type;
}

constexpr ZvPkgMgrBundleType app_kind = sideloaded_app_kind();

// Removal of the earlier assets, then the copy with the asset manifest: what the pipeline's
// two asset steps cost for the bundle.
void BM_InstallAssets(benchmark::State& state) {
  OpenBundle open;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Zvsys_PkgMgr_RemoveExistingAssets(&open.bundle, app_id, &app_kind));
    benchmark::DoNotOptimize(
        Zvsys_PkgMgr_InstallAssetsFromBundle(&open.bundle, app_id, 1, &app_kind));
  }
  state.SetBytesProcessed(state.iterations() * asset_bytes);
}
BENCHMARK(BM_InstallAssets)->Unit(benchmark::kMillisecond);

// The whole install as the developer bridge runs it: validation, the registry's steps, the
// assets with their manifest, and the finish; the removal between runs is not timed.
void BM_InstallBundleEndToEnd(benchmark::State& state) {
  OpenBundle open;
  static const bool registry_ready = [] {
    Zv_Kv_Init();
    Zvsys_PkgMgr_Init();
    return Zvsys_PkgMgr_ResultTrackingInit() == kzv_ok && Zvsys_Appmgr_Init() == kzv_ok;
  }();
  if (!registry_ready) std::abort();
  ZvUuid uuid{};
  if (Zvutil_Uuid_FromString("0a1b2c3d-0000-4000-8000-00000000beef", &uuid) != 1) std::abort();
  for (auto _ : state) {
    Zvsys_PkgMgr_Lock();
    const ZvStatus status = Zvsys_PkgMgr_InstallBundle(&open.bundle, Zvsys_PkgMgr_AppBundleType(),
                                                       kzv_pkgmgr_client_devbridge);
    Zvsys_PkgMgr_Unlock();
    if (status != kzv_ok) std::abort();
    state.PauseTiming();
    uint32_t id = 0;
    if (Zvsys_Appmgr_GetLocalIdByUuid(&uuid, &id) != kzv_ok ||
        Zvsys_Appmgr_RemoveApp(id) != kzv_ok) {
      std::abort();
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * asset_bytes);
}
BENCHMARK(BM_InstallBundleEndToEnd)->Unit(benchmark::kMillisecond);

// Inflating every asset into a 16 KiB buffer, as the installer reads them.
void BM_InflateAssets(benchmark::State& state) {
  OpenBundle open;
  std::vector<uint8_t> buffer(16384);
  for (auto _ : state) {
    Zv_AppBundle_AssetsBegin(&open.bundle);
    ZvAppAssetEntry asset{};
    while (Zv_AppBundle_AssetsNext(&open.bundle, &asset) != 0) {
      for (uint32_t at = 0; at < asset.size;) {
        const uint32_t piece = std::min<uint32_t>(16384, asset.size - at);
        if (Zv_AppBundle_AssetRead(&open.bundle, &asset, at, piece, buffer.data()) != kzv_ok) {
          std::abort();
        }
        at += piece;
      }
    }
    Zv_AppBundle_AssetsEnd(&open.bundle);
  }
  state.SetBytesProcessed(state.iterations() * asset_bytes);
}
BENCHMARK(BM_InflateAssets)->Unit(benchmark::kMillisecond);

// SHA-256 of the same bytes in the same pieces, one hash per asset.
void BM_Sha256Assets(benchmark::State& state) {
  std::vector<uint8_t> data(asset_size, 'a');
  for (auto _ : state) {
    for (int file = 0; file < 50; ++file) {
      ZvCryptoSha256Context* context = nullptr;
      if (Zvpub_Crypto_Hash_Sha256_Start(&context) != kzv_ok) std::abort();
      (void)Zvpub_Crypto_Hash_Sha256_Update(context, data.data(), 16384);
      (void)Zvpub_Crypto_Hash_Sha256_Update(context, data.data() + 16384, asset_size - 16384);
      uint8_t digest[kzv_sha256_digest_size];
      (void)Zvpub_Crypto_Hash_Sha256_Finish(context, digest);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(state.iterations() * asset_bytes);
}
BENCHMARK(BM_Sha256Assets)->Unit(benchmark::kMillisecond);

}  // namespace
