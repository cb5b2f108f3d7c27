#pragma once
// The JavaScript API's installation into a started engine and its take-down before the
// engine stops, in their fixed orders. The engine context calls them through ApiInstaller.

#include "js/api/api_core.h"
#include "js/jcontext/jcontext.h"

// Installs the API for the app's version. A version this runtime does not support ends the
// app (a console error) and installs nothing more.
void Zv_JsAPI_Init(const ZvJsApiVersion* version);
// Takes down what was installed; the console and the global functions stay until the engine
// stops. Runs no script after a fatal error.
void Zv_JsAPI_Deinit();

namespace zv::js {

class ApiInstaller final : public ApiLayer {
 public:
  explicit ApiInstaller(ApiCore& core) : m_core(core) {}
  void install(const ZvJsApiVersion& version) override;
  void take_down() override;

 private:
  ApiCore& m_core;
};

}  // namespace zv::js
