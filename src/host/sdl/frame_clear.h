#pragma once
// The display driver's frame clear: the window's frame buffer to opaque black, drawn like any
// painter under the shared GL context. The display service and the window manager call it.

void Zv_DisplayDriver_ClearFrame();

namespace zv::sdl {

// The same clear, owed instead of drawn: the next holder of the GL context draws it when its
// hold begins (Zv_ServiceSdl_GlAcquire), in the order the immediate clear would have had. A
// painter that takes the context deferring it (the widget library's paint) draws it before its
// first write to or read of the window's buffer (settle_frame_clear), unless it covers the
// whole buffer with an opaque clear of its own first and drops it (forgive_frame_clear). A paint that redraws only what changed in a buffer it left
// there can then keep that buffer: a cleared one would have to be drawn whole again. Takes the
// GL context for a moment, so that it falls between other painters' holds as the clear did.
void owe_frame_clear();
// Draws the owed clear, if any, and counts it as a write to the window's buffer. The caller
// holds the GL context. Cheap when nothing is owed.
void settle_frame_clear();
// Drops the owed clear without drawing it: the caller holds the GL context and is about to
// cover every pixel of the window's buffer. True when one was owed.
bool forgive_frame_clear();
// Whether a clear is owed.
bool frame_clear_owed();

}  // namespace zv::sdl
