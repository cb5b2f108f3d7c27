#pragma once
// The system apps' part of start-up: before any app runs, the product widget types that every
// JavaScript app registers on its context, and the operations that the framework's widget
// classes call, are handed to the JavaScript framework.

namespace zv::sysapps {

void register_js_widgets();

}  // namespace zv::sysapps
