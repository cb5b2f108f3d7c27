// App bundles as uploads deliver them: any bytes must be refused with a status or give a
// reader whose walk ends and whose every entry reads, in pieces, without a fault; the manifest
// readers and the partial-update list answer statuses and pass on safe paths only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "appmgr/bundle/app_bundle.h"
#include "appmgr/bundle/entry_name.h"
#include "appmgr/bundle/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  zv::appmgr::FilePtr file(fmemopen(copy.data(), copy.size(), "rb"));
  if (file == nullptr) return 0;
  zv::appmgr::ZipReader reader;
  if (reader.open(std::move(file), 0, zv::appmgr::max_bundle_length) != kzv_ok) return 0;
  zv::appmgr::ZipEntry entry;
  std::vector<uint8_t> buffer(1024);
  uint32_t files = 0;
  while (reader.next_file(entry) == kzv_ok) {
    ++files;
    if (!zv::appmgr::is_safe_entry_name(entry.name, zv::appmgr::EntryKind::File)) {
      __builtin_trap();  // the walk let an unsafe name through
    }
    // Bounded, so a bundle claiming huge sizes stays quick.
    for (uint32_t at = 0; at < entry.uncompressed_size && at < (1u << 20);) {
      uint32_t piece = std::min<uint32_t>(static_cast<uint32_t>(buffer.size()),
                                          entry.uncompressed_size - at);
      auto got = reader.read(entry, at, std::span(buffer.data(), piece));
      if (!got.ok() || *got == 0) break;
      at += *got;
    }
  }
  if (files != reader.file_count()) __builtin_trap();  // a later walk saw another directory

  // The same bytes as a bundle: its manifest members and its partial-update list.
  zv::appmgr::FilePtr again(fmemopen(copy.data(), copy.size(), "rb"));
  if (again == nullptr) return 0;
  zv::appmgr::AppBundle bundle;
  if (bundle.open(std::move(again), 0, zv::appmgr::max_bundle_length) != kzv_ok) return 0;
  char name[31];
  (void)bundle.name(name);
  (void)bundle.uuid();
  (void)bundle.build_id();
  (void)bundle.bundle_type();
  (void)bundle.display_name(0x656E7573, name);
  zv::Result<uint32_t> locales = bundle.locale_count();
  if (locales.ok() && *locales <= 64) {
    std::vector<uint32_t> codes(*locales);
    (void)bundle.locales(*locales, codes);
  }
  (void)bundle.for_each_partial_delete(
      [](const char* path, void*) {
        if (!zv::appmgr::is_safe_entry_name(path, zv::appmgr::EntryKind::File)) __builtin_trap();
        return kzv_ok;
      },
      nullptr);
  return 0;
}
