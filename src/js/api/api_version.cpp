/*
 * Fetches the running app's version and compares the given version against it.
 */
#include "js/api/api_version.h"

#include "js/api/api_slots.h"

bool Zv_JsAPI_Version_IsSupportedByApp(const ZvJsApiVersion* version) {
  const ZvJsApiVersion app = Zv_JsAPI_GetVersion();
  return Zv_JsAPI_Version_IsSupportedBy(version, &app);
}
