#pragma once
// The spinner: a busy indicator whose content animates while it is enabled. Enable and
// disable (directly, or as setstate 26 and any other state) begin the animations of the
// content that listen to them; events from inside the spinner go on to its parent. It has no
// data area and, unlike most widget types, no default widget behaviour underneath. App thread
// only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "spinner": 0 or the registration's status (reported).
int spinner_widget_register(PlixContext* context);

// 0, or 22 when an element of the spinner cannot be read.
int spinner_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                  uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data);
