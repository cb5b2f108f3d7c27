/*
 * Turns the engine's heap into a CBOR snapshot in memory and saves it to a file. A fixed head
 * describes the record format, then the heap walk calls back for blocks and references, and each
 * callback appends a node, an edge or both. The walk's state lives on the capturing function's
 * stack and reaches the callback through its user pointer. The engine must be live before a
 * capture starts, which the file writer checks.
 */
#include "js/runner/heap_snapshot.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "base/fs/vfs.h"
#include "base/sys/debug_log.h"
#include "js/jcontext/jcontext.h"
#include "js/support/text_cut.h"

namespace zv::js {

namespace {

// Records name their type by its position here, so the order is part of the format. Positions
// below 8 are for nodes, the rest for edges.
constexpr std::array<std::string_view, 23> heap_snapshot_type_names = {
    "Hidden",         "Array",         "String",      "Object",      "Code",
    "Sourcemap",      "Closure",       "Native",      "hidden",      "lexenv",
    "prototype",      "bind",          "this",        "bindargs",    "element",
    "property",       "propertyname",  "propertyget", "propertyset", "promiseresult",
    "promisefulfill", "promisereject", "scope"};

enum NodeType : uint8_t {
  node_hidden = 0,
  node_array = 1,
  node_string = 2,
  node_object = 3,
  node_code = 4,
  node_sourcemap = 5,
  node_closure = 6,
};

// The edge's type index for a reference kind; 0 for a kind the format has no name for (a map
// entry), whose edge is left out.
uint8_t edge_type(int ref_kind) {
  // The kind's number serves as an offset from position 8, so the engine's numbering and the name
  // table must stay in step: a kind numbered 2 gives 10, "prototype".
  if (ref_kind >= kzv_qjs_ref_none && ref_kind <= kzv_qjs_ref_reject_reaction) {
    return static_cast<uint8_t>(8 + ref_kind);
  }
  if (ref_kind == kzv_qjs_ref_scope) return 22;
  return 0;
}

// Bytes that a string's node record may take in all, and also the size of the buffer its text is
// read into.
constexpr size_t node_budget = 64;

class CborWriter {
 public:
  // Puts the major type in the top three bits and the value in the shortest form that holds it: 23
  // fits in the first byte, while a text of 300 bytes starts with 0x79 0x01 0x2C.
  void head(uint8_t major, uint64_t value) {
    const uint8_t m = static_cast<uint8_t>(major << 5);
    if (value < 24) {
      m_bytes.push_back(static_cast<uint8_t>(m | value));
    } else if (value <= 0xFF) {
      m_bytes.push_back(m | 24);
      m_bytes.push_back(static_cast<uint8_t>(value));
    } else if (value <= 0xFFFF) {
      m_bytes.push_back(m | 25);
      big_endian(value, 2);
    } else if (value <= 0xFFFFFFFF) {
      m_bytes.push_back(m | 26);
      big_endian(value, 4);
    } else {
      m_bytes.push_back(m | 27);
      big_endian(value, 8);
    }
  }
  void uint(uint64_t value) { head(0, value); }
  void text(std::string_view text) {
    head(3, text.size());
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
  }
  void null() { m_bytes.push_back(0xF6); }
  void byte(uint8_t value) { m_bytes.push_back(value); }
  size_t size() const { return m_bytes.size(); }
  // Handed out by reference so that the finished buffer can be moved out; the writer is done after
  // that.
  std::vector<uint8_t>& bytes() { return m_bytes; }

 private:
  void big_endian(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
  }
  std::vector<uint8_t> m_bytes;
};

// Each count must match the entries that follow it, since CBOR has no other end for these maps and
// arrays. A changed name or field also changes the head's length, which heap_snapshot_head_size
// states.
void write_head(CborWriter& out) {
  out.head(5, 2);
  out.text("meta");
  out.head(5, 3);
  out.text("types");
  out.head(4, heap_snapshot_type_names.size());
  for (const std::string_view name : heap_snapshot_type_names) out.text(name);
  out.text("nodeFields");
  out.head(4, 3);
  out.text("id");
  out.text("size");
  out.text("repr");
  out.text("edgeFields");
  out.head(4, 3);
  out.text("from");
  out.text("to");
  out.text("name");
  out.text("items");
  // Opens an array of unknown length, because the number of records is known only after the walk.
  out.byte(0x9F);
}

// The low bits keep the two kinds of id apart: address 0x1000 gives 0x1003 for an object and
// 0x1001 for a string. An edge must build its ids the same way as the nodes it joins.
uint64_t object_id(const void* block) { return reinterpret_cast<uintptr_t>(block) | 3u; }
uint64_t string_id(ZvQjsStringRef ref) { return ref | 1u; }

struct Walk {
  CborWriter& out;
  JSContext* context;
  JSRuntime* runtime;
  // Blocks already written as nodes: the walk may reach a block as a root and as the target
  // of references, or only as a target.
  std::unordered_set<uint64_t> written;
};

uint8_t node_type(const Walk& walk, const void* block, int block_kind) {
  switch (block_kind) {
    case kzv_qjs_block_string:
      return node_string;
    case kzv_qjs_block_compiled_code:
      return node_code;
    case kzv_qjs_block_position_table:
      return node_sourcemap;
    case kzv_qjs_block_object: {
      // Borrowed: the walk holds no reference, and nothing here frees one.
      const JSValueConst value = JS_MKPTR(JS_TAG_OBJECT, const_cast<void*>(block));
      // Only a positive answer counts, as QuickJS can report an error with a negative one. Arrays
      // are tested before functions.
      if (JS_IsArray(walk.context, value) > 0) return node_array;
      if (JS_IsFunction(walk.context, value)) return node_closure;
      return node_hidden;
    }
    default:
      return node_hidden;
  }
}

// Called by the heap walk, with a null parent for a root. The node is written at the block's first
// appearance, before any edge to it.
void report(void* user, const void* parent, const void* block, int block_kind, int ref_kind,
            ZvQjsStringRef name) {
  Walk& walk = *static_cast<Walk*>(user);
  CborWriter& out = walk.out;
  const bool is_string = block_kind == kzv_qjs_block_string;
  const uint64_t id =
      is_string ? string_id(reinterpret_cast<uintptr_t>(block)) : object_id(block);
  if (walk.written.insert(id).second) {
    const size_t start = out.size();
    out.uint(node_type(walk, block, block_kind));
    out.uint(id);
    out.uint(jmem_heap_get_block_size(block));
    if (is_string) {
      char text[node_budget];
      (void)zv_qjs_string_ref_text(walk.runtime, reinterpret_cast<uintptr_t>(block), text,
                                   sizeof text);
      // What is left of the record's budget, less two bytes and the text's own head.
      const size_t used = out.size() - start;
      // With a type of 1 byte, an id of 3 and a size of 2, used is 6 and room is 54; the text's
      // head adds 2, so the record ends at 62 bytes. The cut must not split a character, since
      // CBOR text is UTF-8.
      const size_t room = used + 4 < node_budget ? node_budget - used - 4 : 0;
      out.text(std::string_view(text, utf8_prefix_length(text, room)));
    } else {
      out.null();
    }
  }
  if (parent == nullptr) return;
  const uint8_t type = edge_type(ref_kind);
  // Only the edge is dropped here; the target already has its node.
  if (type == 0) return;
  // An edge has four items like a node, so a reader tells them apart by the type alone.
  out.uint(type);
  out.uint(object_id(parent));
  out.uint(id);
  const bool named = ref_kind == kzv_qjs_ref_value || ref_kind == kzv_qjs_ref_getter ||
                     ref_kind == kzv_qjs_ref_setter;
  // The name is given as a string's id, not as text. For other kinds of reference, or without a
  // name, null fills the place so that the record keeps four items.
  if (named && name != 0) {
    out.uint(string_id(name));
  } else {
    out.null();
  }
}

struct HeapSnapshotFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// The array of items is left open, so these bytes are a prefix and not a complete CBOR item.
std::vector<uint8_t> heap_snapshot_head() {
  CborWriter out;
  write_head(out);
  return std::move(out.bytes());
}

std::vector<uint8_t> capture_heap_snapshot() {
  CborWriter out;
  write_head(out);
  Engine& engine = Engine::the();
  Walk walk{out, engine.context(), engine.runtime(), {}};
  jerry_walk_heap(&report, &walk);
  // Ends the open array. The outer map needs no end mark because its head gave its count.
  out.byte(0xFF);
  return std::move(out.bytes());
}

}  // namespace zv::js

bool Zv_JsDebugger_WriteHeapSnapshot(const char* path) {
  if (path == nullptr || !zv::js::Engine::the().live()) {
    Zv_DebugLog_Print(kzv_log_error, "Heap snapshot: no engine");
    return false;
  }
  // The whole snapshot is built in memory before the file is opened, so the heap walk never waits
  // on the file system.
  const std::vector<uint8_t> bytes = zv::js::capture_heap_snapshot();
  const std::string temporary = std::string(path) + ".tmp";
  {
    std::unique_ptr<FILE, zv::js::HeapSnapshotFileCloser> file(
        zv_vfs_fopen_checked(temporary.c_str(), "wb"));
    // The flush brings errors from stdio's buffer to light here, while the temporary file can
    // still be given up.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
      // Logged before the clean-up, since closing and unlinking may change errno.
      Zv_DebugLog_Print(kzv_log_error, "Heap snapshot: %s cannot be written (errno %d)",
                        temporary.c_str(), errno);
      file.reset();
      (void)zv_vfs_unlink_checked(temporary.c_str());
      return false;
    }
  }
  // The file was closed at the end of the block above. Until this rename succeeds, nothing here
  // has touched a file already at the path.
  if (zv_vfs_rename_checked(temporary.c_str(), path) != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Heap snapshot: %s cannot be renamed (errno %d)",
                      temporary.c_str(), errno);
    (void)zv_vfs_unlink_checked(temporary.c_str());
    return false;
  }
  return true;
}
