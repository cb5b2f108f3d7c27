// The CBOR tree reader, item decoder and member reader over arbitrary bytes. A tree that
// reads must write back to bytes that read to the same tree.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/codec/cbor_member_reader.h"
#include "base/codec/smo.h"

namespace {

// Serializes in two passes: the null buffer asks for the size, then a buffer of just that size is
// filled. A failure, or a second count unlike the first, traps.
std::vector<uint8_t> write(const ZvSmoNode* root) {
  uint32_t size = 0;
  if (Zv_Smo_Serialize(root, ZV_SMO_FORMAT_CBOR, nullptr, &size) != ZV_SMO_SUCCESS) {
    __builtin_trap();
  }
  std::vector<uint8_t> bytes(size);
  uint32_t written = size;
  if (Zv_Smo_Serialize(root, ZV_SMO_FORMAT_CBOR, bytes.data(), &written) != ZV_SMO_SUCCESS ||
      written != size) {
    __builtin_trap();
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 65536 bytes are skipped, which also keeps the cast to 32 bits lossless.
  if (size > 1 << 16) return 0;
  // Exactly sized, so a read past the end is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size == 0 ? 1 : size]);
  std::memcpy(bytes.get(), data, size);
  const auto length = static_cast<uint32_t>(size);

  ZvSmoNode* root = nullptr;
  if (Zv_Smo_Parse(nullptr, nullptr, ZV_SMO_FORMAT_CBOR, bytes.get(), length, &root) ==
      ZV_SMO_SUCCESS) {
    const std::vector<uint8_t> first = write(root);
    (void)Zv_Smo_Lookup(root, "a.b[1]");
    ZvSmoNode* again = nullptr;
    // The second writing is compared with the first, not with the input, because CBOR can encode
    // one value in several ways.
    if (Zv_Smo_Parse(nullptr, nullptr, ZV_SMO_FORMAT_CBOR, first.data(),
                     static_cast<uint32_t>(first.size()), &again) != ZV_SMO_SUCCESS ||
        write(again) != first) {
      __builtin_trap();
    }
    Zv_Smo_Free(again);
    Zv_Smo_Free(root);
  } else if (root != nullptr) {
    // A failed parse must leave the root null, as nothing here would free it.
    __builtin_trap();
  }

  uint32_t remaining = length;
  const uint8_t* at = bytes.get();
  while (remaining != 0 && Zv_Smo_Cbor_DecodeItem(nullptr, at, &remaining) == ZV_SMO_SUCCESS) {
    // The decoder lowers the remaining count, and the position follows from it: with length 10 and
    // 7 remaining, the next item starts at offset 3. A success that consumed nothing would loop
    // forever.
    at = bytes.get() + (length - remaining);
  }

  char value[32];
  const char* message = reinterpret_cast<const char*>(bytes.get());
  // These lookups run on the raw bytes even when the parse failed.
  for (const char* key : {"id", "params", "a"}) {
    for (int32_t index = -1; index < 2; ++index) {
      (void)Zvutil_Cbor_GetMember(message, length, key, index, value, sizeof value, nullptr);
    }
  }
  (void)Zvutil_Cbor_GetMember(message, length, nullptr, 0, value, sizeof value, nullptr);
  return 0;
}
