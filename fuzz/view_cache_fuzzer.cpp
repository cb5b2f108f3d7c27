// Compiled view files as the cache folder delivers them: any bytes must be refused with a
// status or give a store that walks, and saving that store must give back the bytes read.
// The first byte picks the kind of view (bits 0-1) and, with bit 2, puts a valid magic and
// fingerprint in front of the rest so that the sizes and records behind them get fuzzed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plix/glue/ui_glue.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/store_image.h"
#include "plix/model/tree_queries.h"
#include "plix/viewcache/compiled_view_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PlixContext* const context = glue_create_context(nullptr);
  if (size < 1) return 0;
  const uint32_t kinds[] = {0, zv::plix::create_contiguous, zv::plix::create_read_only, 0};
  std::vector<uint8_t> file;
  if (data[0] & 4) {
    file.resize(8);
    zv::plix::store_u32(file.data(), zv::plix::store_image_magic);
    zv::plix::store_u32(file.data() + 4, schema_fingerprint());
  }
  file.insert(file.end(), data + 1, data + size);
  if (file.empty()) return 0;
  FILE* in = fmemopen(file.data(), file.size(), "rb");
  if (in == nullptr) return 0;
  svgml* view = create_view(context, "/Resources/fuzz.view", 348, 250, kinds[data[0] & 3],
                            nullptr, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr) __builtin_trap();
  const int status = read_compiled_view_file(view, in);
  std::fclose(in);
  if (status == 0) {
    for (ElementOffset at = view->first; at < view->end;) {
      const uint8_t* record = zv::plix::checked_record(view, at);
      if (record == nullptr) __builtin_trap();  // the reader let a broken record through
      (void)element_id_string(view, at);
      at += zv::plix::load_u16(record + zv::plix::at_length);
    }
    (void)find_element(view, 0, 0, 0, 0, "a/b");
    char* saved = nullptr;
    size_t saved_size = 0;
    FILE* out = open_memstream(&saved, &saved_size);
    if (out == nullptr) __builtin_trap();
    if (save_compiled_view(view, out) != 0) __builtin_trap();
    std::fclose(out);
    // What was read is written back byte for byte (the header, records and names).
    if (saved_size > file.size() || std::memcmp(saved, file.data(), saved_size) != 0) {
      __builtin_trap();
    }
    std::free(saved);
  }
  free_view(view);
  (void)release_all_element_handles(context);
  return 0;
}
