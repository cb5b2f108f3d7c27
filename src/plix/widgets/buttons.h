#pragma once
// The button widget types. Each turns pointer and key input on its element into an "activate"
// (17) carrying a command id, or into a selection state kept in the element's "value" and
// shown through "select"/"unselect"/"setstate" animations, then hands the event to the default
// widget behaviour, which repaints and tells the parent.
//
// Every handler returns 0 or a status: 22 for an element of the wrong kind or one that has
// vanished (reported through the glue). App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

// "push-button" and "link-text": click, activate and keypress of select or enter activate
// with the command id of the button's id; keydown/keyup of select or enter are consumed.
int push_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                      uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                      void* data);
// "command-button": a push button with a 0/1 value; "select-command" goes to the focus.
int command_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                         uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                         void* data);
// "check-button" and "toggle-button": click and select toggle the value.
int check_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data);
// "radio-button" (and "layout"): click and select turn it on and its siblings off.
int radio_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data);
// "delay-button": activates "value" ms after the last tap.
int delay_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data);
// "longpress-button" and "longtap-button": activate when a long press begins.
int longpress_button_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data);
// "swipeback-button": a horizontal drag of the parent that activates once completed; the
// element is a "use" declaring "data-size" 96 for its gesture record.
int swipeback_button_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data);
// "panoramaview-button": an activated part sends the parent "setvalue" with the page.
int panoramaview_button_event(svgml* view, ElementOffset source, ElementOffset target,
                              uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                              intptr_t argument, void* data);

// The application handler of an overlay view (a PlixAppHandler): hover and the left/right
// keys reach the view below as input, back and click take that view's focus away, and
// "activate" goes to the application handler of the view below. Always 0.
int forward_overlay_input(svgml* view, ElementOffset element, void* user_data, uint32_t time_low,
                          uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                          void* data);
