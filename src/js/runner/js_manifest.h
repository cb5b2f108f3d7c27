#pragma once
// An app's manifest "/mnt/assets/manifest.json" as the runner reads it: the views and the
// per-locale text blobs before the app exists, then the main script, the app type and the API
// version while its engine is built. Only the manifest's own top-level members count (as the
// install reads them), every path it names is normalised and must stay in the app's assets,
// and what is read is owned here and freed with the app's run.
//
// A manifest that cannot be used ends only its app: the reader gives the reason, the runner
// prints "Invalid manifest: <reason>" and has the app closed with reason 5.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/util/version.h"
#include "gui/app/gui_app.h"

// The largest manifest read; one byte more is refused.
inline constexpr uint32_t kzv_js_manifest_max_bytes = 1536;
inline constexpr const char* kzv_js_manifest_path = "/mnt/assets/manifest.json";

namespace zv::js {

// The views and texts of the app descriptor, and the storage the descriptor points into.
struct ManifestViews {
  std::string main_gui;     // device paths
  std::string widgets_gui;
  struct Locale {
    std::array<char, 7> key{};  // six bytes of the member's name in lower case, then NUL
    std::string path;
  };
  std::vector<Locale> locales;
  std::vector<UifwkI18nFileEntry> entries;
  ZvGuiAppTranslationTable table{};

  // Points the descriptor at what was read.
  void fill(ZvGuiAppDescriptor& descriptor) const;
};

struct ManifestApp {
  std::string main;  // relative to the assets: "app/index.js"
  bool clock_face = false;
  ZvJsApiVersion api_version{};
};

// The manifest's text (at most 1,536 bytes); false with the reason when it cannot be had.
bool read_manifest_text(std::string& out, std::string& reason);
// The member's value read as text into a buffer of `size` bytes: the reader's status.
int32_t manifest_member(const std::string& json, const char* key, uint32_t size, std::string& out);

}  // namespace zv::js

// The views and the locales' text blobs: 0, or 3 with the reason. A locale whose blob is
// missing is reported ("Locale file '%s' not found for %s") and dropped.
int32_t Zv_JsApp_ReadManifestViews(const char* manifest_path, zv::js::ManifestViews& out,
                                   std::string& reason);
// The main script, the app type and the API version (1.0.0 when absent): 0, or 3 with the
// reason.
int32_t Zv_JsApp_ReadManifestApp(const char* manifest_path, zv::js::ManifestApp& out,
                                 std::string& reason);
