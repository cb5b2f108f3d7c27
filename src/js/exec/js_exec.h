#pragma once
// Running an app's script files: the main file and every file `require` loads by relative
// path, each named by its path relative to the app's assets ("app/index.js").

#include <string>
#include <string_view>

#include "js/jcontext/jcontext.h"

namespace zv::js {

// "/mnt/cache/" + the file's base name + ".snapshot" ("index.js" for a path ending in '/').
std::string snapshot_path_for_main(std::string_view path);
// "/mnt/cache/" + the path (its last 107 characters) with every '/' made '#' + ".snapshot".
std::string snapshot_path_for_module(std::string_view path);

// A file of the app's assets (relative to them, confined to them) read whole.
bool read_asset(const std::string& relative, std::string& out);
// Whether the app's assets hold this file (relative to them, confined to them).
bool asset_file_exists(const std::string& relative);

// Throws an Error with this text: the exception.
JsValue throw_error(JSContext* context, const std::string& message);

// Runs the script `source` (relative to the app's assets): its completion value or an
// exception.
JsValue run_cached_script(Engine& engine, const std::string& source,
                          const std::string& snapshot_path);

}  // namespace zv::js
