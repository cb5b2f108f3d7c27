#pragma once
// The element classes of the product's button widgets: `ComboButton` ("combo-button"), whose
// show, hide, enable and disable play the widget's animations through the system apps' combo
// button operations, `SquareButton` ("square-button") and `ToggleButton`
// ("square-button-toggle"), a `SquareButton` too. The class set-up and class choice of their
// rows in the widget-type table (svg_widgets.cpp). App thread only.

#include <cstdint>

#include "plix/model/view.h"
#include "quickjs.h"

// Each defines its class on the receiver, its prototype under the parent prototype (the
// toggle button's under the `SquareButton` prototype found on the receiver).
void Zv_JsAPI_ComboButton_InitClass(JSValueConst parent_prototype, JSValueConst receiver);
void Zv_JsAPI_SquareButton_InitClass(JSValueConst parent_prototype, JSValueConst receiver);
void Zv_JsAPI_ToggleButton_InitClass(JSValueConst parent_prototype, JSValueConst receiver);

// The class name (a magic-string id) every element of the type gets.
uint16_t Zv_JsAPI_ComboButton_ClassOf(svgml* view, ElementOffset element);
uint16_t Zv_JsAPI_SquareButton_ClassOf(svgml* view, ElementOffset element);
uint16_t Zv_JsAPI_ToggleButton_ClassOf(svgml* view, ElementOffset element);
