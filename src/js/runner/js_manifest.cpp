/*
 * Turns the manifest text into checked, owned data for two callers: one reader collects the views
 * and locale blobs, the other the main script, app type and API version. Each loads the file
 * afresh, so neither depends on the other having run. Values pass through one bounded member
 * reader, and paths then also through a confinement check. Both readers build a local result and
 * move it out at the end, so a failure leaves the caller's object untouched and gives a reason.
 */
#include "js/runner/js_manifest.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "appmgr/devbridge/devbridge_api.h"
#include "base/codec/json_reader.h"
#include "base/fs/vfs.h"
#include "base/util/text_util.h"
#include "base/sys/debug_log.h"
#include "js/support/asset_paths.h"

namespace zv::js {

namespace {

// These are buffer sizes with the closing NUL included, so a member's text may be one byte
// shorter: 255 bytes for a path, 1023 for the whole i18n object.
constexpr uint32_t path_member_size = 256;
constexpr uint32_t i18n_member_size = 1024;
constexpr uint32_t locale_object_size = 128;
constexpr uint32_t locale_name_size = 6;
// Exactly fits "clockface": nine characters and the NUL. A smaller buffer would make every clock
// face read as an ordinary app.
constexpr uint32_t app_type_size = 10;
constexpr uint32_t api_version_size = 32;
constexpr uint32_t locale_message_size = 320;

// unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
struct ManifestFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

// A path member: read, normalised and confined to the app's assets.
bool asset_member(const std::string& json, const char* key, std::string& out,
                  std::string& reason) {
  // Writes `out` only on success. Absent and unreadable members get different reasons because a
  // caller treats them differently.
  std::string value;
  const int32_t status = manifest_member(json, key, path_member_size, value);
  if (status == kzv_json_key_absent) {
    // Zv_JsApp_ReadManifestViews tests for the ending "is missing" to recognise a locale without
    // texts; change the wording in both places or such a locale would refuse the whole manifest.
    reason = quoted(key) + " is missing";
    return false;
  }
  if (status != kzv_json_ok) {
    reason = quoted(key) + " cannot be read";
    return false;
  }
  const auto relative = normalise_asset_path("", value);
  if (!relative || !asset_path_is_confined(*relative)) {
    reason = quoted(key) + " leads outside the app";
    return false;
  }
  out = *relative;
  return true;
}

// en_US becomes en-us; de becomes de and four zero bytes.
std::array<char, 7> locale_key(const char* name) {
  // The loop fills at most six of the seven zeroed bytes, so the key always ends in NUL. The cast
  // to unsigned char matters because tolower is undefined for negative values.
  std::array<char, 7> key{};
  for (size_t i = 0; i < 6 && name[i] != '\0'; ++i) {
    key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  if (key[2] == '_') key[2] = '-';
  return key;
}

void report_missing_locale(const std::string& path, const char* name) {
  // A long path is cut by snprintf to 319 bytes and the NUL. The log gets the line in every case,
  // the bridge only when its state reads as 4.
  char text[locale_message_size];
  std::snprintf(text, sizeof text, "Locale file '%s' not found for %s", path.c_str(), name);
  int32_t state = 0;
  if (Zvpub_DeveloperBridge_GetState(&state) == kzv_ok && state == 4) {
    const ZvDevBridgeConsoleMessage message{1, nullptr, 0, 0, 3, text};
    (void)Zvpub_DeveloperBridge_ConsoleMessage(&message);
  }
  Zv_DebugLog_Print(kzv_log_error, "%s", text);
}

}  // namespace

// The descriptor borrows pointers into this object. Call this once the object has its final place,
// and keep it alive and unchanged while the descriptor is used: moving a short string can change
// its c_str().
void ManifestViews::fill(ZvGuiAppDescriptor& descriptor) const {
  descriptor.main_gui = main_gui.c_str();
  descriptor.widgets_gui = widgets_gui.c_str();
  descriptor.translations = &table;
}

int32_t manifest_member(const std::string& json, const char* key, uint32_t size,
                        std::string& out) {
  // `out` changes only when the status is ok; the reader's other statuses pass through unchanged
  // for the caller to tell apart.
  auto buffer = std::make_unique<char[]>(size);
  uint32_t length = 0;
  const int32_t status = Zvutil_Json_GetMember(json.c_str(), static_cast<uint32_t>(json.size()),
                                               key, -1, buffer.get(), size, &length);
  if (status != kzv_json_ok) return status;
  // A member names files: a NUL inside (an escape) would cut the name, and a host name must be
  // UTF-8. Such a member cannot be read.
  const std::string_view text(buffer.get(), length);
  if (text.find('\0') != std::string_view::npos || !zv::util::is_valid_utf8(text)) {
    return kzv_json_malformed;
  }
  out.assign(text);
  return status;
}

bool read_manifest_text(std::string& out, std::string& reason) {
  std::unique_ptr<FILE, ManifestFileCloser> file(zv_vfs_fopen_checked(kzv_js_manifest_path, "rb"));
  // The size is taken from the open file, not from the path, so it belongs to the file that is
  // then read.
  struct stat status {};
  if (!file || zv_vfs_fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = "the file cannot be read";
    return false;
  }
  // Checked before the resize, so the file's size cannot force a large allocation: 1536 bytes
  // pass, 1537 do not.
  if (status.st_size > static_cast<off_t>(kzv_js_manifest_max_bytes)) {
    reason = "larger than " + std::to_string(kzv_js_manifest_max_bytes) + " bytes";
    return false;
  }
  out.resize(static_cast<size_t>(status.st_size));
  if (std::fread(out.data(), 1, out.size(), file.get()) != out.size()) {
    reason = "the file cannot be read";
    return false;
  }
  // The text is later handed on as a C string, which a NUL would end early.
  if (out.find('\0') != std::string::npos) {
    reason = "not text";
    return false;
  }
  return true;
}

}  // namespace zv::js

namespace {

// Only the app's own manifest is read.
bool read_own_manifest(const char* manifest_path, std::string& json, std::string& reason) {
  if (manifest_path == nullptr || std::strcmp(manifest_path, kzv_js_manifest_path) != 0) {
    reason = "not the app's manifest";
    return false;
  }
  return zv::js::read_manifest_text(json, reason);
}

}  // namespace

using zv::js::ManifestApp;
using zv::js::ManifestViews;

int32_t Zv_JsApp_ReadManifestViews(const char* manifest_path, ManifestViews& out,
                                   std::string& reason) {
  std::string json;
  if (!read_own_manifest(manifest_path, json, reason)) return kzv_error;
  ManifestViews views;
  std::string main_gui;
  std::string widgets_gui;
  if (!zv::js::asset_member(json, "svgMain", main_gui, reason) ||
      !zv::js::asset_member(json, "svgWidgets", widgets_gui, reason)) {
    return kzv_error;
  }
  views.main_gui = std::string(zv::js::assets_root) + main_gui;
  views.widgets_gui = std::string(zv::js::assets_root) + widgets_gui;

  std::string i18n;
  const int32_t i18n_status = zv::js::manifest_member(json, "i18n", zv::js::i18n_member_size, i18n);
  // An absent "i18n" is allowed: the loop below does not run and the table ends up with no
  // entries.
  if (i18n_status != kzv_json_ok && i18n_status != kzv_json_key_absent) {
    reason = "\"i18n\" cannot be read";
    return kzv_error;
  }
  uint32_t largest = 0;
  for (uint32_t n = 0; i18n_status == kzv_json_ok; ++n) {
    char name[zv::js::locale_name_size] = {};
    if (Zvutil_Json_GetKeyAt(i18n.c_str(), n, name, sizeof name) != kzv_json_ok) break;
    std::string locale;
    // The locale's object is itself kept as JSON text, and "resources" is then looked up in it
    // just as in the manifest.
    if (zv::js::manifest_member(i18n, name, zv::js::locale_object_size, locale) != kzv_json_ok) {
      reason = std::string("the locale object of ") + name + " cannot be read (at most " +
               std::to_string(zv::js::locale_object_size - 1) + " bytes)";
      return kzv_error;
    }
    std::string resources;
    if (!zv::js::asset_member(locale, "resources", resources, reason)) {
      // Only a missing "resources" is forgiven; one that is unreadable or leads outside the app
      // refuses the manifest. The reason is cleared so that a later success does not carry it.
      if (reason.ends_with("is missing")) {
        reason.clear();
        continue;  // a locale without texts
      }
      return kzv_error;
    }
    const std::string path = std::string(zv::js::assets_root) + resources;
    struct stat status {};
    if (zv_vfs_stat_checked(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      zv::js::report_missing_locale(path, name);
      continue;
    }
    // Both vectors grow together, so index i means the same locale in each. The pointers stay null
    // for now because a later push_back may move the locales.
    views.locales.push_back({zv::js::locale_key(name), path});
    views.entries.push_back({nullptr, static_cast<uint32_t>(status.st_size), nullptr});
    // Keeps the size of the largest blob among the locales kept: sizes 300, 900 and 500 give 900.
    if (static_cast<uint32_t>(status.st_size) > largest) {
      largest = static_cast<uint32_t>(status.st_size);
    }
  }
  // The entries point into the locales once both have their final places.
  for (size_t i = 0; i < views.entries.size(); ++i) {
    views.entries[i].locale_key = views.locales[i].key.data();
    views.entries[i].path = views.locales[i].path.c_str();
  }
  views.table = {largest, 0, static_cast<uint32_t>(views.entries.size()),
                 views.entries.empty() ? nullptr : views.entries.data()};
  out = std::move(views);
  // Moving the vectors keeps their buffers; the table follows the moved entries.
  out.table.entries = out.entries.empty() ? nullptr : out.entries.data();
  return kzv_ok;
}

int32_t Zv_JsApp_ReadManifestApp(const char* manifest_path, ManifestApp& out,
                                 std::string& reason) {
  std::string json;
  if (!read_own_manifest(manifest_path, json, reason)) return kzv_error;
  ManifestApp app;
  if (!zv::js::asset_member(json, "main", app.main, reason)) return kzv_error;
  std::string type;
  const int32_t type_status =
      zv::js::manifest_member(json, "appType", zv::js::app_type_size, type);
  // Both statuses refuse the app, and a malformed value is reported as missing too. Any other
  // failure falls through and leaves clock_face false.
  if (type_status == kzv_json_key_absent || type_status == kzv_json_malformed) {
    reason = "\"appType\" is missing";
    return kzv_error;
  }
  // A longer value does not fit the buffer: it is not a clock face either.
  app.clock_face = type_status == kzv_json_ok && type == "clockface";
  std::string version;
  const int32_t version_status =
      zv::js::manifest_member(json, "apiVersion", zv::js::api_version_size, version);
  // Only absence gets the default. Unlike "appType", a value too long for its buffer is refused
  // here, as is one the parser does not accept.
  if (version_status == kzv_json_key_absent) {
    app.api_version = ZvJsApiVersion{1, 0, 0, {}};
  } else if (version_status != kzv_json_ok ||
             Zv_JsAPI_Version_Parse(version.c_str(), &app.api_version) != 1) {
    reason = "\"apiVersion\" is not a version";
    return kzv_error;
  }
  out = std::move(app);
  return kzv_ok;
}
