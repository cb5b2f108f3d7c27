#pragma once
// The engine's allocator: every block comes from the port allocator (zero-filled widget-library
// memory of the app), with a small header that keeps the block's size, links all live blocks
// and lets the heap walk ask any block for its size. The heap setting is the only bound: an
// allocation that would take the heap past it is refused, which is fatal for the app (after
// that, small blocks come from a reserve past the bound while the engine unwinds). The
// engine's own counters (size and count) are kept as its default allocator keeps them, and
// after each allocation its garbage-collection threshold is held at three quarters of the
// bound, so garbage is collected before the bound refuses anything; or, while more than that
// stays live, halfway between what is live and the bound. Small blocks given back are kept
// (a few per size, outside the heap's count) for the next blocks of their size, zero-filled
// again: a script's objects and strings come and go by the dozen at every event.
//
// The port's blocks (what the API keeps for an app: timer records, position requests, queued
// messages, decodes in flight, copies of texts and buffers) come from the same bound, so that
// what a script makes the port hold is limited as its values are; a port block past the bound
// is refused to its caller, which fails the call, rather than ending the app. Whatever is
// still live when the heap goes is returned: nothing of an app outlives it.
//
// A native recursion of the engine that does not check its depth (the JSON writer) still
// allocates at every level: on the thread whose stack the heap was told of, a block asked for
// with less than the reserve left below the caller's frame is refused, so a deep value ends
// the app instead of overflowing the thread's stack.

#include <cstddef>
#include <cstdint>

#include "quickjs.h"

namespace zv::js {

class EngineHeap {
 public:
  using RefusedFn = void (*)(void* user);
  // The port allocator: the port record's callbacks and their user data, taken once so that
  // each block does not look the record up again.
  struct Source {
    void* (*allocate)(void* user_data, size_t size);
    void (*release)(void* user_data, void* block);
    void* user_data;
  };

  EngineHeap(Source source, size_t limit_bytes, RefusedFn on_refused, void* user);
  ~EngineHeap();
  EngineHeap(const EngineHeap&) = delete;
  EngineHeap& operator=(const EngineHeap&) = delete;

  // The allocation functions for JS_NewRuntime2, with this heap as their opaque.
  static const JSMallocFunctions functions;

  // The runtime whose collection threshold the heap holds down (after JS_NewRuntime2).
  void attach(JSRuntime* runtime) { m_runtime = runtime; }
  // The stack of the thread that runs the engine, [low, high): blocks asked for from a frame
  // below low + reserve are refused.
  void guard_stack(uintptr_t low, uintptr_t high, size_t reserve);

  // While one lives, the bound refuses nothing and the threshold is left to the engine: a
  // script's compile to bytecode, whose parser and compiler state can take several times the
  // bytecode's size, is not what the bound measures (its bytecode then runs within it). What
  // the compile leaves live (its atoms) counts on.
  class [[nodiscard]] Unbounded {
   public:
    explicit Unbounded(EngineHeap& heap) : m_heap(heap) { ++m_heap.m_unbounded; }
    ~Unbounded() { --m_heap.m_unbounded; }
    Unbounded(const Unbounded&) = delete;
    Unbounded& operator=(const Unbounded&) = delete;

   private:
    EngineHeap& m_heap;
  };

  // Bytes in use (headers included, the port's blocks too), the engine's live block count, the
  // port's, and the bound.
  size_t used() const { return m_used; }
  size_t count() const { return m_count; }
  size_t port_count() const { return m_port_count; }
  size_t limit() const { return m_limit; }
  size_t refused() const { return m_refused; }
  // Whether a block was refused for the stack's sake (rather than the bound's).
  bool stack_exhausted() const { return m_stack_exhausted; }
  // The size the engine asked for of the block that starts at `block`; 0 for an address that
  // starts no live block of this heap (immediate values included).
  size_t block_size(const void* block) const;
  // Frees every block still live (after a runtime that could not be freed).
  void release_all();

  void* allocate(JSMallocState* state, size_t size);
  void release(JSMallocState* state, void* block);
  void* reallocate(JSMallocState* state, void* block, size_t size);

  // The port's blocks: zero-filled, null past the bound (the refusal is not fatal).
  void* allocate_port(size_t size);
  void release_port(void* block);

  // Before every block (32 bytes on 64 bits).
  struct Header;

  // What the engine may still take past the bound once it has been refused (see allocate).
  static constexpr size_t fatal_reserve_bytes = 64 * 1024;

 private:
  enum class Owner { Engine, Port };
  Header* header_of(const void* block) const;
  // A linked block of `size` bytes for `owner`, or null when the bound or the stack refuses it.
  Header* take(size_t size, Owner owner);
  void unlink(Header* header);
  void publish(JSMallocState* state) const;
  void hold_threshold();
  uintptr_t check_word(const Header* header, Owner owner) const;

  // Blocks of kept_sizes sizes, 48 to 160 bytes with the header, at most kept_per_size each.
  static constexpr size_t kept_sizes = 8;
  static constexpr size_t kept_per_size = 32;
  Header* take_kept(size_t need);
  bool keep(Header* header, size_t need);
  void release_kept();

  Source m_source;
  size_t m_limit;
  RefusedFn m_on_refused;
  void* m_user;
  JSRuntime* m_runtime = nullptr;
  size_t m_threshold = 0;  // the collection threshold as last set here
  Header* m_blocks = nullptr;  // every live block, newest first
  size_t m_used = 0;
  size_t m_count = 0;
  size_t m_port_count = 0;
  uintptr_t m_stack_low = 0;
  uintptr_t m_stack_floor = 0;  // no block for a frame in [m_stack_low, m_stack_floor)
  bool m_stack_exhausted = false;
  size_t m_refused = 0;
  uint32_t m_unbounded = 0;
  bool m_engine_refused = false;  // the engine itself was refused: the reserve opens
  Header* m_kept[kept_sizes] = {};  // linked by `next`
  size_t m_kept_count[kept_sizes] = {};
};

}  // namespace zv::js
