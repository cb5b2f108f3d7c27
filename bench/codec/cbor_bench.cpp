// CBOR encode and decode of a tree of about 4 KB (exercise-history-like records), SMO side
// by side with libcbor on the same data.

#include <benchmark/benchmark.h>
#include <cbor.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/codec/smo.h"

namespace {

// Sets the size of the encoded tree, which has to stay within the 8192-byte output buffers of both
// encode benchmarks.
constexpr int kRecords = 38;

// Returns a tree the caller releases with one Zv_Smo_Free on the root; the list and its records
// hang from that root and are not freed separately.
ZvSmoNode* make_tree() {
  ZvSmoNode* root = Zv_Smo_Build(nullptr, "{version=iname=s}", 3, "exercise history");
  ZvSmoNode* list = Zv_Smo_CreateArray(nullptr);
  for (int i = 0; i < kRecords; ++i) {
    // Each value must match its format letter in order and width, so the start time is built as
    // int64_t for "I", while "T" takes no argument. Record 1 starts at 1700003600, lasts 1801, is
    // a "walk" and has laps 400 and 800.
    ZvSmoNode* record = Zv_Smo_Build(
        nullptr, "{start=Iduration=itype=scalories=fdistance=fsteps=ihr=[iiii]gps=Tlaps=[ii]}",
        int64_t{1700000000} + i * 3600, 1800 + i, i % 2 ? "run" : "walk", 250.5 + i, 5012.25 * i,
        6000 + 13 * i, 90 + i, 120 + i, 150 + i, 170 + i, 400 * i, 800 * i);
    (void)Zv_Smo_AddChild(list, nullptr, 0, record);
  }
  (void)Zv_Smo_AddChild(root, "records", 0, list);
  return root;
}

// Serializes twice: the null buffer makes the first call report the length, which then sizes the
// vector for the second.
std::vector<uint8_t> encode(const ZvSmoNode* tree) {
  uint32_t size = 0;
  (void)Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  (void)Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, bytes.data(), &size);
  return bytes;
}

// Returns an item the caller releases with cbor_decref, or null when the bytes do not load.
cbor_item_t* load_libcbor(const std::vector<uint8_t>& bytes) {
  cbor_load_result result{};
  return cbor_load(bytes.data(), bytes.size(), &result);
}

void BM_Smo_Encode(benchmark::State& state) {
  ZvSmoNode* tree = make_tree();
  std::vector<uint8_t> out(8192);
  for (auto _ : state) {
    // Set again on each pass because the call takes the capacity here and writes the encoded
    // length back over it.
    uint32_t size = static_cast<uint32_t>(out.size());
    if (Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, out.data(), &size) != ZV_SMO_SUCCESS) {
      state.SkipWithError("serialize failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encode(tree).size()));
  Zv_Smo_Free(tree);
}
BENCHMARK(BM_Smo_Encode);

void BM_Libcbor_Encode(benchmark::State& state) {
  ZvSmoNode* tree = make_tree();
  const std::vector<uint8_t> bytes = encode(tree);
  Zv_Smo_Free(tree);
  // Loaded from SMO's own output, so both libraries encode the same values and the lengths can be
  // compared below.
  cbor_item_t* item = load_libcbor(bytes);
  std::vector<uint8_t> out(8192);
  for (auto _ : state) {
    if (cbor_serialize(item, out.data(), out.size()) != bytes.size()) {
      state.SkipWithError("serialize failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  cbor_decref(&item);
}
BENCHMARK(BM_Libcbor_Encode);

void BM_Smo_Decode(benchmark::State& state) {
  ZvSmoNode* tree = make_tree();
  const std::vector<uint8_t> bytes = encode(tree);
  Zv_Smo_Free(tree);
  for (auto _ : state) {
    ZvSmoNode* root = nullptr;
    if (Zv_Smo_Parse(nullptr, nullptr, ZV_SMO_FORMAT_CBOR, bytes.data(),
                     static_cast<uint32_t>(bytes.size()), &root) != ZV_SMO_SUCCESS) {
      state.SkipWithError("parse failed");
    }
    // Freeing is timed along with parsing, as cbor_decref is in the libcbor loop.
    Zv_Smo_Free(root);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_Smo_Decode);

void BM_Libcbor_Decode(benchmark::State& state) {
  ZvSmoNode* tree = make_tree();
  const std::vector<uint8_t> bytes = encode(tree);
  Zv_Smo_Free(tree);
  for (auto _ : state) {
    cbor_item_t* item = load_libcbor(bytes);
    if (item == nullptr) state.SkipWithError("load failed");
    cbor_decref(&item);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Libcbor_Decode);

}  // namespace
