// JPEG files for the widget library: the resource cache's loader reading from memory and, when
// bit 0 of the first byte is set, the stepwise conversion into a texture-info file reading the
// same bytes from a file. The rest of the input is the JPEG.
//
// A load that succeeds must describe a picture of at most 8192 x 8192 whose rows fill its
// data, every byte of which is read so that the sanitizers see a short buffer; the
// conversion must succeed exactly when the load does and write the same pixels behind a
// header, and a failed one must leave no file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "plix/cache/cache_loaders.h"
#include "plix/cache/jpeg_loader.h"
#include "plix/cache/resource_cache.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plixlib.h"

namespace {

// Plain data: it lives for the whole run.
struct Setup {
  PlixContext* context;
  PlixCache* cache;
  char root[256];
};

const Setup& setup() {
  static const Setup made = [] {
    set_logging(0);  // reports of refused files would flood the output
    Setup s{};
    std::snprintf(s.root, sizeof s.root, "%s/zv_fuzz_jpeg.XXXXXX",
                  std::filesystem::temp_directory_path().c_str());
    if (mkdtemp(s.root) == nullptr) __builtin_trap();
    // Conversions write into an app's data folder ("/private/data/").
    std::filesystem::create_directories(std::string(s.root) + "/apps/fuzz/private/data");
    zv::fs::vfs_set_main_root(s.root);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/fuzz/", "/private/data/");
    s.context = glue_create_context(nullptr);
    s.cache = create_cache(s.context);
    return s;
  }();
  static const int cleanup = std::atexit([] { std::filesystem::remove_all(setup().root); });
  static_cast<void>(cleanup);
  return made;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void check_conversion(const Setup& s, const uint8_t* data, size_t size, int loaded,
                      const PlixLoadOutput& load) {
  const std::string root = s.root;
  const std::string folder = root + "/apps/fuzz/private/data/";
  const std::string input = folder + "in.jpg";
  const std::string output = folder + "out.txi";
  FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
  std::fclose(file);
  std::vector<std::max_align_t> work(jpeg_work_size() / sizeof(std::max_align_t) + 1);
  int status = jpeg_convert_begin(work.data(), s.context, "/private/data/in.jpg", "/private/data/out.txi");
  while (status == 11) status = jpeg_convert_step(work.data());
  if ((status == 0) != (loaded == 0)) __builtin_trap();
  if (exists(folder + ".out.txi.part")) __builtin_trap();
  if (status != 0) {
    if (exists(output)) __builtin_trap();
    return;
  }
  FILE* txi = std::fopen(output.c_str(), "rb");
  if (txi == nullptr) __builtin_trap();
  PlixLoadOutput back{};
  const int read = load_txi_file(s.cache, txi, kplix_source_file, &back);
  std::fclose(txi);
  if (read != 0 || back.format != load.format || back.width != load.width || back.height != load.height ||
      back.data_length != load.data_length ||
      std::memcmp(back.buffer, load.buffer, load.data_length) != 0) {
    __builtin_trap();
  }
  glue_free(nullptr, back.buffer);
  std::remove(output.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Setup& s = setup();
  const PlixMemorySource source{data + 1, size - 1};
  PlixLoadOutput out{};
  const int status = load_jpeg_file(s.cache, &source, kplix_source_memory, &out);
  if (status == 0) {
    if (out.format != kplix_format_rgb565 || out.width < 1 || out.width > 8192 || out.height < 1 ||
        out.height > 8192 || out.data_length != image_bytes(out.format, 0, out.width, out.height) ||
        out.data_length > out.capacity) {
      __builtin_trap();
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < out.data_length; ++i) sum += out.buffer[i];
    // The sum keeps the reads from being optimised away.
    if (sum == 0xFFFFFFFFu && out.data_length == 1) __builtin_trap();
  } else if (status != 22 && status != 12) {
    __builtin_trap();
  }
  if ((data[0] & 1) != 0) check_conversion(s, data + 1, size - 1, status, out);
  glue_free(nullptr, out.buffer);
  return 0;
}
