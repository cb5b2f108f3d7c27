#pragma once
// Turns a parsed table source into one blob per supported locale and the header of named ids.
// Blob layout (little-endian): u16 count, u16 zero, count entries {u32 id, u16 offset,
// u16 maximum length} sorted by id, two zero bytes, then the NUL-terminated texts; entry k's
// text is at 6 + 8 * count + offset. The maximum length of an entry is the longest of its 18
// texts, so a view sizes its buffer once for every locale.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "locale_data.h"
#include "table_source.h"

namespace zv::tools {

// Texts of the formats every locale must have; the locale formatting fails hard without it.
inline constexpr uint32_t time_separator_id = 0x179588C8;
inline constexpr size_t time_separator_max_bytes = 4;

struct CompiledBlob {
  std::string locale_key;  // "ro_ro"
  std::string file_name;   // "ro_RO.bin"
  std::vector<uint8_t> bytes;
};

struct CompiledTable {
  std::vector<CompiledBlob> blobs;  // in the order the switcher lists its translations
  std::string header;
};

// Locale texts by locale key, for every supported locale.
using LocaleTextMap = std::map<std::string, LocaleTexts>;

// Reads the C library's data for every supported locale.
std::optional<LocaleTextMap> read_all_locale_texts(std::string& error);

// `device_dir` is the watch's folder of the blobs ("/mnt/sysassets/switcher/lang/"); the
// header names each blob's device path and size. Nothing, with `error` naming the row, when a
// row cannot be compiled.
std::optional<CompiledTable> compile_table(const TableSource& source, const LocaleTextMap& locales,
                                           const std::string& device_dir, std::string& error);

}  // namespace zv::tools
