// The built-in sprite images. The frame pair lives in the sprite's data area, which may sit
// at any alignment inside the store: it is read into a local pair, and written back, around
// everything that uses it.

#include "plix/widgets/image_widgets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "plix/cache/resource_cache.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/draw/display.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/references.h"
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {
namespace {

// Byte offsets into an image record. The href is a fixed 96-byte field starting at byte 72, so a
// new file name has to fit in place.
constexpr uint32_t at_image_load = 47, at_image_reference = 64, at_image_href = 72;
constexpr size_t image_href_size = 96;
constexpr uint32_t at_animation_from = 84, at_animation_to = 88;
constexpr uint32_t pair_bytes = 8;
constexpr int64_t preload_delay_ms = 10;
constexpr const char* animation_prefix = "sprite-animation";

// The sprite's record when it is an svg or use element with room for the frame pair.
uint8_t* sprite_record(svgml* view, ElementOffset sprite) {
  uint8_t* r = record_of(view, sprite);
  if (!svg_or_use(r)) return nullptr;
  // The size is compared as a signed 16-bit value, so 0x8000 and above read as negative and are
  // refused. The record length is checked as well, because the pair is read and written straight
  // through the record pointer.
  const auto size = static_cast<int16_t>(load_u16(r + at_data_size));
  if (size < static_cast<int16_t>(pair_bytes) || load_u16(r + at_length) < at_data + pair_bytes) {
    return nullptr;
  }
  return r;
}

// Frame numbers kept from event to event, with unset meaning none yet. shown is the value last
// applied to the images, and preloaded is how far the look-ahead has got in the direction the
// animation runs.
struct FramePair {
  int32_t shown;
  int32_t preloaded;
};

FramePair read_pair(const uint8_t* sprite) {
  return {field_value(sprite, at_data), field_value(sprite, at_data + 4)};
}
void write_pair(uint8_t* sprite, FramePair pair) {
  store_u32(sprite + at_data, static_cast<uint32_t>(pair.shown));
  store_u32(sprite + at_data + 4, static_cast<uint32_t>(pair.preloaded));
}

bool id_begins_with(svgml* view, ElementOffset at, const char* prefix) {
  // An element without an id never matches. Only the beginning counts, so "sprite-animation-2"
  // matches too.
  const char* id = element_id_string(view, at);
  return id != nullptr && std::strncmp(id, prefix, std::strlen(prefix)) == 0;
}

// The one sprite animation below the sprite, or none when there is none or more than one.
// Only timed elements count: a group may carry the prefix in its id.
ElementOffset sprite_animation(svgml* view, ElementOffset sprite) {
  ElementOffset found = no_element;
  int count = 0;
  for_each_descendant(view, sprite, [&](ElementOffset at, const uint8_t* d) {
    if ((load_u32(d) & tc_timing) != 0 && id_begins_with(view, at, animation_prefix)) {
      found = at;
      ++count;
    }
  });
  return count == 1 ? found : no_element;
}

int report_syntax(const char* path) {
  return glue_report_error(__FILE__, __LINE__, kplix_invalid, "Invalid file name syntax", path,
                           nullptr);
}

// The href of an image record as a terminated string.
std::array<char, image_href_size + 1> href_of(const uint8_t* image) {
  // One byte longer than the field and zero-filled, so an href that uses the full 96 bytes still
  // ends in a terminator.
  std::array<char, image_href_size + 1> href{};
  std::memcpy(href.data(), image + at_image_href, image_href_size);
  return href;
}

// Loads frames first..last of one image into the cache and lets them go at once: they stay
// cached for the frames to come. A failed load is left to the renderer.
void preload_image(svgml* view, PlixCache* cache, const uint8_t* image, int32_t first,
                   int32_t last) {
  const auto href = href_of(image);
  char path[resolved_path_size] = {};
  if (const int status = resolve_path(view->mem->path, href.data(), path, sizeof path);
      status != 0) {
    static_cast<void>(
        glue_report_error(__FILE__, __LINE__, status, "Invalid path", href.data(), nullptr));
    return;
  }
  const int mode =
      image[at_image_load] == kplix_load_sync ? kplix_cache_load : kplix_cache_background;
  for (int32_t frame = first; frame <= last; ++frame) {
    // The same buffer is renumbered on each pass, which works because the result still has the
    // form the next pass looks for: "a_08.png" becomes "a_09.png", then "a_10.png".
    const int replaced = set_frame_number(path, frame, sizeof path);
    if (replaced == 0) {
      static_cast<void>(report_syntax(path));
      return;
    }
    if (replaced != 1) return;
    // Without a cache nothing is loaded, but the loop still reports a name that has no frame
    // number.
    if (cache == nullptr) continue;
    if (PlixCacheEntry* entry = load_cache_entry(cache, path, mode); entry != nullptr) {
      static_cast<void>(cache_release_entry(cache, entry));
    }
  }
}

struct Event {
  svgml* view;
  ElementOffset source;
  ElementOffset target;
  uint32_t time_low;
  uint32_t time_high;
  int32_t code;
  intptr_t length;
  intptr_t argument;
  void* data;
};

bool animation_event(int32_t code) {
  return code == ev_animationstart || code == ev_animationend || code == ev_animationiteration;
}

// Shows "value": every image's frame number becomes it, the window repaints, and while an
// animation runs the next frame is preloaded from a timer.
void update_frame(const Event& e) {
  uint8_t* sprite = sprite_record(e.view, e.target);
  if (sprite == nullptr) return;
  const int32_t value = field_value(sprite, at_value);
  FramePair pair = read_pair(sprite);
  // This runs for nearly every event the sprite gets, so an unchanged value has to end here,
  // before hrefs are rewritten and the window is repainted.
  if (value == unset || value == pair.shown) return;
  for_each_descendant(e.view, e.target, [&](ElementOffset at, uint8_t* d) {
    if (kind_of(d) != kind_image) return;
    char* href = reinterpret_cast<char*>(d + at_image_href);
    // Rewrites the href inside the record, with the field size as the limit. An image whose name
    // can't take the number is skipped and the walk goes on to the next one.
    const int replaced = set_frame_number(href, value, image_href_size);
    if (replaced == 0) {
      static_cast<void>(report_syntax(href_of(d).data()));
      return;
    }
    if (replaced != 1) return;
    store_u32(d + at_image_reference, 0x80000000u);
    if (!animation_event(e.code)) static_cast<void>(invalidate_render_caches(e.view, at));
  });
  static_cast<void>(glue_invalidate(e.view->context));
  // The record is looked up again after the walk and the invalidation, so the earlier pointer
  // isn't relied on for the write.
  sprite = sprite_record(e.view, e.target);
  if (sprite == nullptr) return;
  // The value counts as shown even if some image kept its old name, so a bad name isn't reported
  // again on the next event. It is stored before the timer is armed because the timer branch reads
  // the pair back from the record.
  pair.shown = value;
  write_pair(sprite, pair);
  if ((e.code != ev_animationstart && e.code != ev_animationiteration) ||
      field_value(sprite, at_mode) == 0 || field_value(sprite, at_mode) == unset) {
    return;
  }
  // A dry run: with no_element as the sprite, the call only tells whether a frame is left to
  // fetch. The timer then carries the animation's offset as its data, and sprite_image_event does
  // the loading when it fires.
  int32_t look_ahead[2] = {pair.shown, pair.preloaded};
  if (preload_sprite_frames(e.view, no_element, e.source, 1, look_ahead) != unset) {
    // A full timer table only stops the look-ahead.
    static_cast<void>(set_element_timer(e.view, e.target, preload_delay_ms,
                                        reinterpret_cast<void*>(uintptr_t{e.source})));
  }
}

// The first lifecycle pass: the pair starts over and the first "mode" frames are loaded.
void start_over(const Event& e) {
  // The caller has already checked that the target is a valid sprite, so the result isn't tested
  // here.
  uint8_t* sprite = sprite_record(e.view, e.target);
  write_pair(sprite, {unset, unset});
  int32_t mode = field_value(sprite, at_mode);
  if (mode != unset && mode < 0) {
    mode = 0;
    store_u32(sprite + at_mode, 0);
  }
  if (mode == unset || mode <= 0) return;
  const ElementOffset animation = sprite_animation(e.view, e.target);
  if (animation == no_element) return;
  // With both unset, loading begins at the animation's "from". For frames 0 to 11 and mode 4,
  // frames 0 to 3 are loaded and the pair becomes {unset, 3}. shown stays unset, so the first real
  // value still counts as a change.
  int32_t pair[2] = {unset, unset};
  static_cast<void>(preload_sprite_frames(e.view, e.target, animation, mode, pair));
  sprite = sprite_record(e.view, e.target);
  if (sprite != nullptr) write_pair(sprite, {pair[0], pair[1]});
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;

// Replaces the digits between an underscore and a dot in the file name. Returns 1 when replaced, 0
// when the name has no such number, otherwise an error status with the path unchanged. Leading
// zeros keep their width: "f_007.png" with 12 becomes "f_012.png".
int set_frame_number(char* path, int32_t number, size_t size) {
  if (path == nullptr || size == 0) return glue_error(kplix_invalid);
  const size_t length = strnlen(path, size);
  // The frame number belongs to the file name, never to a folder above it.
  size_t name_start = 0;
  for (size_t i = length; i > 0; --i) {
    if (path[i - 1] == '/' || path[i - 1] == '\\') {
      name_start = i;
      break;
    }
  }
  // Dots are tried from the right, so "a_3.tar.gz" fails at ".gz" and matches at ".tar".
  for (size_t dot = length; dot > name_start; --dot) {
    if (path[dot - 1] != '.') continue;
    const size_t run_end = dot - 1;
    size_t run_start = run_end;
    while (run_start > name_start && path[run_start - 1] >= '0' && path[run_start - 1] <= '9') {
      --run_start;
    }
    // The name_start test comes first so that path[run_start - 1] never reads before the file
    // name, as it would for "7.png".
    if (run_start == run_end || run_start == name_start || path[run_start - 1] != '_') continue;
    if (number < 0) return glue_error(kplix_invalid);
    char digits[16];
    const int written = std::snprintf(digits, sizeof digits, "%d", number);
    const size_t old_width = run_end - run_start;
    // The number may widen but never narrows. An href filling its field without a terminator has
    // length equal to size, so it always fails the check below.
    const size_t width = std::max(static_cast<size_t>(written), old_width);
    // The new path with its terminator must fit the field.
    if (length - old_width + width + 1 > size) return glue_error(kplix_invalid);
    // The tail moves before the digits are written, or a wider number would overwrite the
    // extension. For "f_9.png" with 10, ".png" moves from index 3 to 4 and the terminator goes to
    // index 8.
    std::memmove(path + run_start + width, path + run_end, length - run_end);
    path[length - old_width + width] = '\0';
    const size_t zeros = width - static_cast<size_t>(written);
    std::memset(path + run_start, '0', zeros);
    std::memcpy(path + run_start + zeros, digits, static_cast<size_t>(written));
    return 1;
  }
  return 0;
}

// Works out the next count frames after those in pair, in the animation's direction, and loads
// them for the sprite's images. Returns the furthest frame of that range, or unset when the end
// was already reached or the arguments don't fit. Only pair[1] is updated, never pair[0].
int32_t preload_sprite_frames(svgml* view, ElementOffset sprite, ElementOffset animation,
                              int32_t count, int32_t* pair) {
  const uint8_t* a = record_of(view, animation);
  if (a == nullptr || kind_of(a) != kind_animate || pair == nullptr) return unset;
  const int32_t shown = pair[0];
  const int32_t preloaded = pair[1];
  const int32_t from = field_value(a, at_animation_from);
  const int32_t to = field_value(a, at_animation_to);
  if (to == preloaded || to == shown) return unset;
  // The arithmetic is 64-bit so that adding the count to a frame near the 32-bit limits can't
  // overflow.
  const int64_t n = count;
  int64_t first = 0;
  int64_t last = 0;
  int64_t result = 0;
  if (to >= from) {
    // Continues after whichever is further on, so frames already passed aren't fetched when
    // display has overtaken the look-ahead. With shown 5, preloaded 7, count 1 and "to" 11, both
    // first and last are 8.
    first = shown == unset ? from
                           : 1 + int64_t{preloaded == unset ? shown : std::max(shown, preloaded)};
    last = std::min<int64_t>(to, first + n - 1);
    result = last;
  } else {
    // The mirror case for an animation counting down: with shown 5, preloaded 3, count 1 and "to"
    // 0, the range is frame 2 alone. The result is first, since the lower number is the further
    // one here.
    last = shown == unset ? from
                          : int64_t{preloaded == unset ? shown : std::min(shown, preloaded)} - 1;
    first = std::max<int64_t>(to, last - n + 1);
    result = first;
  }
  if (sprite == no_element) return static_cast<int32_t>(result);
  pair[1] = static_cast<int32_t>(result);
  PlixCache* cache = context_get_cache(view->context);
  for_each_descendant(view, sprite, [&](ElementOffset, const uint8_t* d) {
    // The range is empty when the shown frame already lies beyond "to", for example shown 12 with
    // "to" 11.
    if (kind_of(d) != kind_image || first > last) return;
    // Starts at 0 at the lowest, because set_frame_number refuses a negative number and that would
    // end the whole batch.
    preload_image(view, cache, d, static_cast<int32_t>(std::max<int64_t>(first, 0)),
                  static_cast<int32_t>(std::min<int64_t>(last, INT32_MAX)));
  });
  return static_cast<int32_t>(result);
}

int sprite_image_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data) {
  uint8_t* sprite = sprite_record(view, target);
  if (sprite == nullptr) return glue_error(kplix_invalid);
  // Mouse moves stop here and don't reach the default widget.
  if (code == ev_mousemove) return 0;
  const Event e{view, source, target, time_low, time_high, code, length, argument, data};
  // The timer armed by update_frame ends here too. It loads one frame and moves only the preloaded
  // half of the pair. If the offset in data is no longer an animate element, the pair is written
  // back unchanged.
  if (code == ev_timer) {
    FramePair pair = read_pair(sprite);
    int32_t window[2] = {pair.shown, pair.preloaded};
    const auto animation = static_cast<ElementOffset>(reinterpret_cast<uintptr_t>(data));
    static_cast<void>(preload_sprite_frames(view, target, animation, 1, window));
    sprite = sprite_record(view, target);
    if (sprite != nullptr) write_pair(sprite, {pair.shown, window[1]});
    return 0;
  }
  if ((code == ev_load || code == ev_reload) && data == reinterpret_cast<void*>(uintptr_t{1})) {
    start_over(e);
  } else if (code == ev_setvalue) {
    // Only stores the value. update_frame below compares it with the shown frame and changes the
    // images.
    store_u32(sprite + at_value, static_cast<uint32_t>(reinterpret_cast<intptr_t>(data)));
  } else if (code == ev_getvalue && data != nullptr) {
    const int32_t value = field_value(sprite, at_value);
    std::memcpy(data, &value, sizeof value);
  }
  // Runs after the branches above so that it sees a value just set, and a pair just reset by a
  // load, which makes the current value be applied again.
  update_frame(e);
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

namespace zv::plix {

void add_image_widget_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "sprite-image", sprite_image_event);
}

}  // namespace zv::plix
