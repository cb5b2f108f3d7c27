#include "js/jcontext/engine_heap.h"

#include <algorithm>
#include <cstring>

#include "js/engine/quickjs_extensions.h"

namespace zv::js {

// 32 bytes: the blocks after it stay 16-byte aligned, as the engine's default allocator's are.
struct EngineHeap::Header {
  Header* previous;
  Header* next;
  size_t size;
  uintptr_t check;  // the header's address and size mixed with the heap's: a live block's mark
};
static_assert(sizeof(void*) != 8 || sizeof(EngineHeap::Header) == 32);

namespace {

constexpr uintptr_t check_salt = static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);

EngineHeap& heap_of(JSMallocState* state) { return *static_cast<EngineHeap*>(state->opaque); }

void* heap_malloc(JSMallocState* state, size_t size) {
  return heap_of(state).allocate(state, size);
}
void engine_heap_heap_free(JSMallocState* state, void* block) {
  heap_of(state).release(state, block);
}
void* heap_realloc(JSMallocState* state, void* block, size_t size) {
  return heap_of(state).reallocate(state, block, size);
}
size_t heap_usable_size(const void* block);

}  // namespace

const JSMallocFunctions EngineHeap::functions = {heap_malloc, engine_heap_heap_free, heap_realloc,
                                                 heap_usable_size};

namespace {

size_t heap_usable_size(const void* block) {
  if (block == nullptr) return 0;
  // The header holds the size the engine asked for; the engine may use no more.
  const auto* header = reinterpret_cast<const size_t*>(static_cast<const char*>(block) - 32);
  return header[2];
}

}  // namespace

EngineHeap::EngineHeap(Source source, size_t limit_bytes, RefusedFn on_refused, void* user)
    : m_source(source), m_limit(limit_bytes), m_on_refused(on_refused), m_user(user) {}

EngineHeap::~EngineHeap() { release_all(); }

namespace {

// The sanitizers must see every block freed, so that a use after free is still found.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keeps_blocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool keeps_blocks = false;
#else
constexpr bool keeps_blocks = true;
#endif
#else
constexpr bool keeps_blocks = true;
#endif

constexpr size_t smallest_kept = 48;  // the header and 16 bytes
constexpr size_t port_headroom = 16 * 1024;

}  // namespace

EngineHeap::Header* EngineHeap::take_kept(size_t need) {
  const size_t index = (need - smallest_kept) / 16;
  if (need < smallest_kept || index >= kept_sizes || m_kept[index] == nullptr) return nullptr;
  Header* header = m_kept[index];
  m_kept[index] = header->next;
  --m_kept_count[index];
  std::memset(static_cast<void*>(header), 0, need);  // as the port allocator gives them
  return header;
}

bool EngineHeap::keep(Header* header, size_t need) {
  const size_t index = (need - smallest_kept) / 16;
  if (!keeps_blocks || need < smallest_kept || index >= kept_sizes ||
      m_kept_count[index] == kept_per_size) {
    return false;
  }
  header->next = m_kept[index];
  m_kept[index] = header;
  ++m_kept_count[index];
  return true;
}

void EngineHeap::release_kept() {
  for (size_t index = 0; index < kept_sizes; ++index) {
    while (m_kept[index] != nullptr) {
      Header* header = m_kept[index];
      m_kept[index] = header->next;
      m_source.release(m_source.user_data, header);
    }
    m_kept_count[index] = 0;
  }
}

uintptr_t EngineHeap::check_word(const Header* header, Owner owner) const {
  const uintptr_t word =
      (reinterpret_cast<uintptr_t>(header) ^ header->size ^ reinterpret_cast<uintptr_t>(this)) *
      check_salt;
  // A port block's mark differs: the heap walk's size queries never take one for the engine's.
  return owner == Owner::Engine ? word : ~word;
}

EngineHeap::Header* EngineHeap::header_of(const void* block) const {
  const auto address = reinterpret_cast<uintptr_t>(block);
  if (address < sizeof(Header) || (address & 15u) != 0) return nullptr;
  return reinterpret_cast<Header*>(address - sizeof(Header));
}

size_t EngineHeap::block_size(const void* block) const {
  Header* header = header_of(block);
  if (header == nullptr) return 0;
  // Only addresses the engine holds are asked for: the header of a live block is readable.
  return header->check == check_word(header, Owner::Engine) ? header->size : 0;
}

void EngineHeap::guard_stack(uintptr_t low, uintptr_t high, size_t reserve) {
  m_stack_low = low;
  m_stack_floor = high - low > reserve ? low + reserve : high;
}

EngineHeap::Header* EngineHeap::take(size_t size, Owner owner) {
  // The caller's frame: an address in the guarded stack's reserve means a recursion that
  // checks nothing has come this deep.
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (frame >= m_stack_low && frame < m_stack_floor) {
    m_stack_exhausted = true;
    return nullptr;
  }
  const size_t need = sizeof(Header) + ((size + 15) & ~size_t{15});
  if (m_unbounded == 0) {
    // The port's blocks leave the engine some room: enough to make the error that reports
    // their refusal, and for the script to go on from it.
    const size_t bound =
        owner == Owner::Engine ? m_limit : m_limit - std::min(m_limit / 4, port_headroom);
    const bool over = size > bound || m_used + need > bound;
    // The engine's first refusal ends the app; while the engine unwinds from it, it still makes
    // its error objects. Those come from a reserve past the bound: refused too, the engine would
    // throw about the missing object, make another and recurse until the thread's stack ends.
    const bool from_reserve = m_engine_refused && size <= fatal_reserve_bytes &&
                              m_used + need <= m_limit + fatal_reserve_bytes;
    if (over && !from_reserve) return nullptr;
  }
  Header* header = take_kept(need);
  if (header == nullptr) header = static_cast<Header*>(m_source.allocate(m_source.user_data, need));
  if (header == nullptr) return nullptr;
  header->previous = nullptr;
  header->next = m_blocks;
  if (m_blocks != nullptr) m_blocks->previous = header;
  m_blocks = header;
  header->size = size;
  header->check = check_word(header, owner);
  m_used += need;
  ++(owner == Owner::Engine ? m_count : m_port_count);
  return header;
}

// The engine's counters, as its default allocator keeps them. Port blocks reach them with the
// engine's next block (they are counted in the bytes in use).
void EngineHeap::publish(JSMallocState* state) const {
  if (state == nullptr) return;
  state->malloc_count = m_count;
  state->malloc_size = m_used;
}

void* EngineHeap::allocate(JSMallocState* state, size_t size) {
  Header* header = take(size, Owner::Engine);
  if (header == nullptr) {
    ++m_refused;
    m_engine_refused = true;
    if (m_on_refused != nullptr) m_on_refused(m_user);
    return nullptr;
  }
  publish(state);
  if (m_runtime != nullptr && m_unbounded == 0) hold_threshold();
  return header + 1;
}

void* EngineHeap::allocate_port(size_t size) {
  Header* header = take(size, Owner::Port);
  if (header == nullptr) {
    ++m_refused;
    return nullptr;
  }
  return header + 1;
}

void EngineHeap::hold_threshold() {
  const size_t threshold = zv_qjs_gc_threshold(m_runtime);
  // Unchanged since we set it: no collection has run since.
  if (threshold == m_threshold) return;
  // The engine asks for one and a half times what a collection left live. Capped at three
  // quarters of the bound, garbage goes before the bound refuses anything. When more than
  // that stays live (an app holding a large buffer), the cap would be under the live size and
  // every new object would start a full collection: the next one comes instead when half of
  // the room left has been taken, which still leaves the other half to what cannot wait.
  const size_t cap = m_limit / 4 * 3;
  size_t held = threshold;
  // After a compile outside the bound more than the bound may be live: the next collection
  // then comes at the next allocation.
  if (held > cap) {
    held = m_used < cap ? cap : m_used < m_limit ? m_used + (m_limit - m_used) / 2 : m_used;
  }
  JS_SetGCThreshold(m_runtime, held);
  m_threshold = held;
}

void EngineHeap::unlink(Header* header) {
  if (header->previous != nullptr) header->previous->next = header->next;
  if (header->next != nullptr) header->next->previous = header->previous;
  if (m_blocks == header) m_blocks = header->next;
  const size_t need = sizeof(Header) + ((header->size + 15) & ~size_t{15});
  m_used -= need;
  --(header->check == check_word(header, Owner::Engine) ? m_count : m_port_count);
  header->check = 0;
  if (!keep(header, need)) m_source.release(m_source.user_data, header);
}

void EngineHeap::release(JSMallocState* state, void* block) {
  if (block == nullptr) return;
  unlink(static_cast<Header*>(block) - 1);
  publish(state);
}

void EngineHeap::release_port(void* block) {
  if (block == nullptr) return;
  unlink(static_cast<Header*>(block) - 1);
}

void* EngineHeap::reallocate(JSMallocState* state, void* block, size_t size) {
  if (block == nullptr) return allocate(state, size);
  if (size == 0) {
    release(state, block);
    return nullptr;
  }
  Header* header = static_cast<Header*>(block) - 1;
  // Shrinking keeps the block: the engine may use only what it asks for.
  if (size <= header->size) return block;
  void* grown = allocate(state, size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, header->size);
  release(state, block);
  return grown;
}

void EngineHeap::release_all() {
  while (m_blocks != nullptr) release(nullptr, m_blocks + 1);
  release_kept();
}

}  // namespace zv::js
