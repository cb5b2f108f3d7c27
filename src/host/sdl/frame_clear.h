#pragma once
// The display driver's frame clear: the window's frame buffer to opaque black, drawn like any
// painter under the shared GL context. The display service and the window manager call it.

void Zv_DisplayDriver_ClearFrame();
