// The texture-info and PNG loaders of the widget library's resource cache over arbitrary
// bytes. The first byte picks the loader (even: texture info, odd: PNG); the rest is the file.
// A load that succeeds must describe a picture whose rows all lie in its data; every byte of it
// is read so that the sanitizers see any short buffer.

#include <cstddef>
#include <cstdint>

#include "plix/cache/cache_loaders.h"
#include "plix/cache/resource_cache.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plixlib.h"

namespace {

PlixCache* shared_cache() {
  static PlixCache* cache = [] {
    set_logging(0);  // reports of refused files would flood the output
    return create_cache(glue_create_context(nullptr));
  }();
  return cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  PlixCache* cache = shared_cache();
  const PlixMemorySource source{data + 1, size - 1};
  PlixLoadOutput out{};
  const int status = (data[0] & 1) == 0
                         ? load_txi_file(cache, &source, kplix_source_memory, &out)
                         : load_png_file(cache, &source, kplix_source_memory, &out);
  if (status == 0) {
    if (out.width < 1 || out.width > 65535 || out.height < 1 || out.height > 65535 ||
        out.data_length < image_bytes(out.format, out.origin, out.width, out.height) ||
        out.data_length > out.capacity) {
      __builtin_trap();
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < out.data_length; ++i) sum += out.buffer[i];
    // The sum keeps the reads from being optimised away.
    if (sum == 0xFFFFFFFFu && out.data_length == 1) __builtin_trap();
  }
  glue_free(nullptr, out.buffer);
  return 0;
}
