#pragma once
// The heap snapshot the developer tools know as "jerryscript-1": one CBOR item, a map of
// "meta" (the record types, the node and edge fields; the same 274 bytes in every file) and
// "items", an indefinite array of four-item records, one node per heap block and one edge per
// reference the heap walk reports.

#include <cstdint>
#include <string>
#include <vector>

namespace zv::js {

inline constexpr size_t heap_snapshot_head_size = 274;

// The file's first 274 bytes, through the head of "items".
std::vector<uint8_t> heap_snapshot_head();
// The running app's heap as the file's bytes.
std::vector<uint8_t> capture_heap_snapshot();

}  // namespace zv::js

// Writes the running app's heap snapshot to `path` (written under a temporary name, then
// renamed): true when the whole file was written.
bool Zv_JsDebugger_WriteHeapSnapshot(const char* path);
