// Writes seeds for the compiled view file fuzzer: real compiled files of parsed views, as
// each kind of view and once more behind the fuzzer's own valid header. Usage:
// view_cache_seeds <folder>.

#include <cstdio>
#include <string>
#include <vector>

#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/view.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/viewcache/compiled_view_cache.h"

namespace {

// Parses three markup texts into views, saves each as a compiled image in memory and writes that
// image six times, giving seed0.bin to seed17.bin. Each file starts with the selector byte that
// the fuzzer strips off. One context serves all the views, so each view and its handles are
// released before the next is created.
const char* const views[] = {
    "<svg id='m'><g id='a'><rect id='b' x='3' fill='red'/></g><text id='t'>hi</text></svg>",
    ("<svg id='m'><style selector='g > .a' fill='red' font-family='x'/>"
     "<symbol id='s'><rect id='r' class='a'/></symbol>"
     "<g id='g' class='a'><text id='t'>hello</text><use id='u' href='#s'/>"
     "<animate attributeName='opacity' to='0.5' dur='1s'/></g><svg id='d' data-size='8'/></svg>"),
    ("<svg id='m' width='50%'><g id='a' transform='rotate(45)'><circle id='c' r='4'/>"
     "<set attributeName='fill' to='blue' begin='click'/></g></svg>"),
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: view_cache_seeds <folder>\n");
    return 2;
  }
  PlixContext* context = glue_create_context(nullptr);
  if (context == nullptr || context_set_property(context, 13, 64) != 0) return 1;
  int written = 0;
  for (const char* markup : views) {
    svgml* view = create_view(context, "/Resources/seed.view", 348, 250, 0, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    if (view == nullptr || parse_svgml_begin(view) != 0) return 1;
    static_cast<void>(parse_svgml_text(view, -1, markup));
    static_cast<void>(parse_svgml_end_document(view));
    static_cast<void>(parse_svgml_free(view));
    char* bytes = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&bytes, &size);
    if (memory == nullptr || save_compiled_view(view, memory) != 0) return 1;
    // The stream must be closed first: open_memstream only guarantees bytes and size after a flush
    // or close.
    std::fclose(memory);
    free_view(view);
    static_cast<void>(release_all_element_handles(context));
    // Kinds 0..2 read the file whole; kinds 4..6 get magic and fingerprint from the fuzzer.
    for (int selector : {0, 1, 2, 4, 5, 6}) {
      const std::string name =
          std::string(argv[1]) + "/seed" + std::to_string(written++) + ".bin";
      FILE* out = std::fopen(name.c_str(), "wb");
      if (out == nullptr) return 1;
      // Selector 5 has bit 2 set, so the first 8 bytes are dropped and the fuzzer puts its own two
      // 32-bit words in their place, while its low bits still pick kind 1.
      const size_t skip = selector & 4 ? 8 : 0;
      std::fputc(selector, out);
      std::fwrite(bytes + skip, 1, size - skip, out);
      std::fclose(out);
    }
    // The memory stream's buffer belongs to the caller and is shared by all six files, so it is
    // freed only after the loop.
    std::free(bytes);
  }
  // The table is reached through the context, so it is freed before the context is destroyed.
  if (PlixHandleTable* table = context_get_handles(context)) {
    static_cast<void>(free_handle_table(table));
  }
  static_cast<void>(glue_destroy_context(context));
  return 0;
}
