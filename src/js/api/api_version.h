#pragma once
// API versions as the running app sees them: the version records, the runtime's own version
// (6.0.0), their order, text and parsing are the system base's (base/util/version.h); here a
// version is compared against the running app's.

#include "base/util/version.h"

// Zv_JsAPI_Version_IsSupportedBy(version, the running app's version from slot 17, or the
// all-zero version when none is set): whether the app may use what `version` introduced.
bool Zv_JsAPI_Version_IsSupportedByApp(const ZvJsApiVersion* version);
