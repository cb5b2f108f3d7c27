#pragma once
// Doubles for the services the widget library reaches through its hook table (settings,
// developer-bridge console messages, the GUI app record), a standard-error capture and a
// temporary file-system root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/vfs.h"
#include "base/i18n/system_texts.h"
#include "base/vos/thread.h"
#include "plix/lib/plix_hooks.h"

namespace zv::plix::test {

// A settings store: values by id, with switches for each failure the callers handle.
struct FakeSettings {
  std::map<uint32_t, std::string> values;
  bool open_fails = false;
  int32_t get_status = 0;
  int32_t close_status = 0;
  int opened = 0;
  int closed = 0;
};

struct RecordedMessage {
  bool has_file;
  std::string file;
  uint32_t line;
  uint32_t kind;
  std::string text;
};

struct FakeApp {
  uint32_t locale;
};

// Installs the doubles for the test's life and clears the table afterwards.
class HookScope {
 public:
  HookScope() {
    s_current = this;
    Hooks h{};
    h.settings_open = [](uint32_t provider, int32_t) -> int32_t {
      EXPECT_EQ(provider, k_settings_provider_system);
      if (s_current->settings.open_fails) return 0;
      ++s_current->settings.opened;
      return 7;
    };
    h.settings_get = [](int32_t session, uint32_t id, void* buffer, uint16_t size,
                        uint16_t* out_length) -> int32_t {
      EXPECT_EQ(session, 7);
      FakeSettings& s = s_current->settings;
      if (s.get_status != 0) return s.get_status;
      const auto found = s.values.find(id);
      if (found == s.values.end() || found->second.size() > size) return 3;
      std::memcpy(buffer, found->second.data(), found->second.size());
      *out_length = static_cast<uint16_t>(found->second.size());
      return 0;
    };
    h.settings_close = [](int32_t) -> int32_t {
      ++s_current->settings.closed;
      return s_current->settings.close_status;
    };
    h.console_message = [](const ConsoleMessage& m) -> int32_t {
      s_current->messages.push_back({m.file != nullptr, m.file != nullptr ? m.file : "", m.line,
                                     m.kind, m.text != nullptr ? m.text : ""});
      return 0;
    };
    h.app_locale = [](const void* record) -> uint32_t {
      return static_cast<const FakeApp*>(record)->locale;
    };
    set_hooks(h);
  }
  ~HookScope() {
    zv::i18n::install_system_table(nullptr);
    set_hooks(Hooks{});
    s_current = nullptr;
  }
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;

  template <typename T>
  void set_setting(uint32_t id, T value) {
    settings.values[id] = std::string(reinterpret_cast<const char*>(&value), sizeof value);
  }

  // Installs a system text table of {id, text} rows (any order) and the ids naming them.
  void use_texts(const SystemTextIds& ids, std::map<uint32_t, std::string> texts) {
    m_ids = ids;
    m_table.clear();
    const auto put16 = [&](uint16_t v) {
      m_table.push_back(static_cast<uint8_t>(v));
      m_table.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(static_cast<uint16_t>(texts.size()));
    put16(0);
    std::string area;
    for (const auto& [id, text] : texts) {
      for (int shift = 0; shift < 32; shift += 8) m_table.push_back(static_cast<uint8_t>(id >> shift));
      put16(static_cast<uint16_t>(area.size()));
      put16(static_cast<uint16_t>(text.size()));
      area += text;
      area += '\0';
    }
    put16(0);
    m_table.insert(m_table.end(), area.begin(), area.end());
    zv::i18n::install_system_table(reinterpret_cast<const UifwkI18nTable*>(m_table.data()));
    Hooks h = hooks();
    h.text_ids = &m_ids;
    set_hooks(h);
  }

  FakeSettings settings;
  std::vector<RecordedMessage> messages;

 private:
  static inline HookScope* s_current = nullptr;
  SystemTextIds m_ids{};
  std::vector<uint8_t> m_table;
};

// Standard error while alive; text() ends the capture.
class StderrCapture {
 public:
  StderrCapture() { testing::internal::CaptureStderr(); }
  ~StderrCapture() {
    if (!m_taken) testing::internal::GetCapturedStderr();
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text() {
    if (!m_taken) m_text = testing::internal::GetCapturedStderr();
    m_taken = true;
    return m_text;
  }

 private:
  bool m_taken = false;
  std::string m_text;
};

inline int count_of(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// A copied runtime tree at `root` as the file system's main root, the test acting as the
// system in the clock app's area.
inline void enter_clock_app_area(const std::string& root) {
  zv::fs::vfs_set_main_root(root.c_str());
  zv_vfs_set_overlay_root(nullptr);
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/clock/", "/private/data/");
}

// A fresh host directory as the file system's main root, the test acting as a system process.
class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv_plix.XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    m_root = std::filesystem::canonical(pattern).string();
    zv::fs::vfs_set_main_root(m_root.c_str());
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  }
  ~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& root() const { return m_root; }
  std::string host(const std::string& relative) const { return m_root + "/" + relative; }
  // Writes a file below the root (device path "/" + relative).
  void write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path path = host(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

 private:
  std::string m_root;
};

}  // namespace zv::plix::test
