#pragma once
// A fixed-size byte buffer that starts out zeroed without writing its pages.
//
// A vector's resize writes every byte, so each page of a large buffer is faulted in and
// cleared at once (the display's frame buffers, about 870 KB, took a millisecond of the start).
// calloc takes a large block fresh from the system, whose pages the kernel gives zeroed when
// first used, and zeroes only what it reuses: the bytes are zero either way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace zv {

class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  // Throws std::bad_alloc when the memory cannot be had, as a vector would.
  explicit ZeroedBytes(size_t size)
      : m_bytes(static_cast<uint8_t*>(size > 0 ? std::calloc(size, 1) : nullptr)), m_size(size) {
    if (size > 0 && m_bytes == nullptr) throw std::bad_alloc();
  }

  uint8_t* data() { return m_bytes.get(); }
  const uint8_t* data() const { return m_bytes.get(); }
  size_t size() const { return m_size; }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t[], Free> m_bytes;
  size_t m_size = 0;
};

}  // namespace zv
