#include "table_compiler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "base/i18n/locale_codes.h"
#include "base/i18n/string_table.h"

namespace zv::tools {

namespace {

constexpr uint32_t s_id_mask = 0x3FFFFFFF;
constexpr size_t s_max_text_area = 0x10000;

// The switcher's translation list order; its first entry is the fallback for a locale
// without a table of its own.
constexpr std::array<std::string_view, kzv_supported_locale_count> s_switcher_order{
    "ro_ro", "ru_ru", "zh_tw", "pt_br", "fr_fr", "zh_cn", "fi_fi", "it_it", "da_dk",
    "ko_kr", "id_id", "sv_se", "no_no", "ja_jp", "nl_nl", "en_us", "de_de", "es_es"};

std::vector<std::string> supported_keys() {
  std::vector<std::string> keys;
  const LocaleCode* codes = zv_supported_locales();
  for (int i = 0; i < kzv_supported_locale_count; ++i) {
    char key[6];
    (void)Uifwk_I18n_LocaleToString(codes[i], key);
    keys.emplace_back(key);
  }
  return keys;
}

std::string hex_id(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

uint32_t id_of(const SourceRow& row) {
  if (row.explicit_id) return row.id;
  return fletcher32(reinterpret_cast<const uint8_t*>(row.name.data()), row.name.size()) & s_id_mask;
}

std::string where(const TableSource& source, const SourceRow& row) {
  return source.path + ":" + std::to_string(row.line) + ": row " + row.label();
}

std::string resolve(const TextRule& rule, const LocaleTexts& texts) {
  switch (rule.kind) {
    case TextKind::Literal: {
      std::string out = rule.literal;
      constexpr std::string_view token = "{sep}";
      for (size_t at = out.find(token); at != std::string::npos; at = out.find(token, at)) {
        out.replace(at, token.size(), texts.time_separator);
        at += texts.time_separator.size();
      }
      return out;
    }
    case TextKind::Month: return texts.month[rule.index - 1];
    case TextKind::MonthShort: return texts.month_short[rule.index - 1];
    case TextKind::Weekday: return texts.weekday[rule.index];
    case TextKind::WeekdayShort: return texts.weekday_short[rule.index];
    case TextKind::Am: return texts.am;
    case TextKind::Pm: return texts.pm;
    case TextKind::AmLower: return texts.am_lower;
    case TextKind::PmLower: return texts.pm_lower;
    case TextKind::TimeSeparator: return texts.time_separator;
  }
  return {};
}

void put_u16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  put_u16(out, at, value & 0xFFFF);
  put_u16(out, at + 2, value >> 16);
}

struct Row {
  const SourceRow* source;
  uint32_t id;
  std::map<std::string, std::string> texts;  // by locale key
  size_t max_length = 0;
};

std::string header_text(const TableSource& source, const std::vector<Row>& rows,
                        const std::vector<CompiledBlob>& blobs, const std::string& device_dir) {
  std::string out;
  out += "#pragma once\n";
  const std::string file_name = source.path.substr(source.path.find_last_of('/') + 1);
  out += "// Generated from " + file_name + " by zv_string_table_compiler; do not edit.\n";
  out += "// The ids of the system and switcher texts, and the blobs of the switcher's\n";
  out += "// translation list with their sizes.\n\n";
  out += "#include <array>\n#include <cstdint>\n\n#include \"base/i18n/string_table.h\"\n\n";
  out += "namespace zv::text_id {\n\n";
  std::vector<const Row*> by_line;
  for (const Row& row : rows) by_line.push_back(&row);
  std::sort(by_line.begin(), by_line.end(),
            [](const Row* a, const Row* b) { return a->source->line < b->source->line; });
  for (const Row* row : by_line) {
    out += "inline constexpr uint32_t " + row->source->constant + " = " + hex_id(row->id) + ";\n";
  }
  out += "\n}  // namespace zv::text_id\n\nnamespace zv::text_table {\n\n";
  out += "inline constexpr uint32_t text_count = " + std::to_string(rows.size()) + ";\n";
  size_t largest = 0;
  out += "inline constexpr std::array<UifwkI18nFileEntry, " + std::to_string(blobs.size()) +
         "> switcher_translations{{\n";
  for (const CompiledBlob& blob : blobs) {
    largest = std::max(largest, blob.bytes.size());
    out += "    {\"" + blob.locale_key + "\", " + std::to_string(blob.bytes.size()) + ", \"" +
           device_dir + blob.file_name + "\"},\n";
  }
  out += "}};\n";
  out += "inline constexpr uint32_t largest_blob_size = " + std::to_string(largest) + ";\n";
  out += "\n}  // namespace zv::text_table\n";
  return out;
}

}  // namespace

std::optional<LocaleTextMap> read_all_locale_texts(std::string& error) {
  LocaleTextMap map;
  for (const std::string& key : supported_keys()) {
    std::optional<LocaleTexts> texts = read_locale_texts(key, error);
    if (!texts) return std::nullopt;
    map.emplace(key, std::move(*texts));
  }
  return map;
}

std::optional<CompiledTable> compile_table(const TableSource& source, const LocaleTextMap& locales,
                                           const std::string& device_dir, std::string& error) {
  const std::vector<std::string> keys = supported_keys();
  std::vector<Row> rows;
  std::map<uint32_t, const SourceRow*> by_id;
  std::map<std::string, const SourceRow*> by_constant;
  for (const SourceRow& source_row : source.rows) {
    const uint32_t id = id_of(source_row);
    const auto [found, fresh] = by_id.emplace(id, &source_row);
    if (!fresh) {
      const SourceRow& other = *found->second;
      const std::string first = where(source, other);
      const std::string second = "row " + source_row.label() + " (line " +
                                 std::to_string(source_row.line) + ")";
      if (!source_row.explicit_id && !other.explicit_id) {
        error = first + ": two names with the same id " + hex_id(id) + ": " + second;
      } else if (source_row.explicit_id && other.explicit_id) {
        error = first + ": two rows with the same explicit id " + hex_id(id) + ": " + second;
      } else {
        const SourceRow& named = source_row.explicit_id ? other : source_row;
        const SourceRow& fixed = source_row.explicit_id ? source_row : other;
        error = where(source, named) + ": the id " + hex_id(id) +
                " of the name equals the explicit id of row " + fixed.label() + " (line " +
                std::to_string(fixed.line) + ")";
      }
      return std::nullopt;
    }
    if (!by_constant.emplace(source_row.constant, &source_row).second) {
      error = where(source, source_row) + ": the constant " + source_row.constant +
              " is named twice";
      return std::nullopt;
    }
    for (const auto& [key, rule] : source_row.texts) {
      if (key != "all" && std::find(keys.begin(), keys.end(), key) == keys.end()) {
        error = where(source, source_row) + ": unknown locale " + key;
        return std::nullopt;
      }
    }
    Row row{&source_row, id, {}, 0};
    for (const std::string& key : keys) {
      auto rule = source_row.texts.find(key);
      if (rule == source_row.texts.end()) rule = source_row.texts.find("all");
      if (rule == source_row.texts.end()) {
        error = where(source, source_row) + ": missing text for " + key;
        return std::nullopt;
      }
      std::string text = resolve(rule->second, locales.at(key));
      if (text.find('\0') != std::string::npos) {
        error = where(source, source_row) + ": the text for " + key + " holds a NUL";
        return std::nullopt;
      }
      row.max_length = std::max(row.max_length, text.size());
      row.texts.emplace(key, std::move(text));
    }
    if (id == time_separator_id) {
      for (const auto& [key, text] : row.texts) {
        if (text.empty() || text.size() > time_separator_max_bytes) {
          error = where(source, source_row) + ": the time separator for " + key +
                  " must have 1 to 4 bytes";
          return std::nullopt;
        }
      }
    }
    rows.push_back(std::move(row));
  }
  if (by_id.count(time_separator_id) == 0) {
    error = source.path + ": missing time separator: no row has the id " + hex_id(time_separator_id);
    return std::nullopt;
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });

  CompiledTable table;
  for (std::string_view key_view : s_switcher_order) {
    const std::string key(key_view);
    const size_t count = rows.size();
    const size_t text_start = 6 + 8 * count;
    std::vector<uint8_t> bytes(text_start, 0);
    put_u16(bytes, 0, static_cast<uint32_t>(count));
    for (size_t k = 0; k < count; ++k) {
      const size_t offset = bytes.size() - text_start;
      const std::string& text = rows[k].texts.at(key);
      // Offsets have 16 bits: the last text may start at 0xFFFF at the latest.
      if (offset + text.size() + 1 > s_max_text_area) {
        error = where(source, *rows[k].source) + ": the text area for " + key +
                " passes 64 KiB at this row";
        return std::nullopt;
      }
      put_u32(bytes, 4 + 8 * k, rows[k].id);
      put_u16(bytes, 8 + 8 * k, static_cast<uint32_t>(offset));
      put_u16(bytes, 10 + 8 * k, static_cast<uint32_t>(rows[k].max_length));
      bytes.insert(bytes.end(), text.begin(), text.end());
      bytes.push_back(0);
    }
    if (Uifwk_I18n_ValidateTable(bytes.data(), static_cast<uint32_t>(bytes.size())) != kzv_ok) {
      error = source.path + ": the table for " + key + " does not validate";
      return std::nullopt;
    }
    const std::string file_name = key.substr(0, 3) + static_cast<char>(key[3] - 'a' + 'A') +
                                  static_cast<char>(key[4] - 'a' + 'A') + ".bin";
    table.blobs.push_back(CompiledBlob{key, file_name, std::move(bytes)});
  }
  table.header = header_text(source, rows, table.blobs, device_dir);
  return table;
}

}  // namespace zv::tools
