#pragma once
// The widget library's process-wide state: its hook tables in one object. The system hooks
// (settings, console, app records, window manager, system text ids), dispatch's (widgets,
// input, animations, tracer, view stack), the element model's and view loading's way to the
// renderer, the loop's (input, animations, asset monitor) and the text drawing's (with the
// graphics' font state), each a table of its own folder.
//
// Start-up builds the process's library, fills what this build has and never destroys it; a
// test builds its own. While a library lives its tables are installed: hooks(),
// dispatch_hooks(), render_hooks(), view_render_hooks(), loop_seams(), text_seams() and
// graphics_font_hooks() read them, and set_*() write them. It also keeps the built-in shader
// programs that every graphics object of the process shares (plix/gfx/graphics.h).

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/draw/text_seams.h"
#include "plix/gfx/graphics.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/loop_seams.h"
#include "plix/model/render_hooks.h"
#include "plix/viewload/view_runtime.h"

namespace zv::plix {

class Library {
 public:
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Fills the entries through which the library's own parts reach each other: the model and
  // view loading reach the renderer, dispatch the view stack, the loop the asset monitor, and
  // the drawing context and graphics the text drawing. Start-up connects them once, before
  // any app thread runs; a test that draws or runs the loop does too.
  void connect_parts();

  Hooks& system_hooks() { return m_system; }
  DispatchHooks& dispatch() { return m_dispatch; }
  RenderHooks& model_render() { return m_model_render; }
  ViewRenderHooks& view_render() { return m_view_render; }
  LoopSeams& loop() { return m_loop; }
  TextSeams& text() { return m_text; }
  GraphicsFontHooks& graphics_font() { return m_graphics_font; }

 private:
  Hooks m_system{};
  Hooks::Install m_system_installed{m_system};
  DispatchHooks m_dispatch{};
  DispatchHooks::Install m_dispatch_installed{m_dispatch};
  RenderHooks m_model_render{};
  RenderHooks::Install m_model_render_installed{m_model_render};
  ViewRenderHooks m_view_render{};
  ViewRenderHooks::Install m_view_render_installed{m_view_render};
  LoopSeams m_loop{};
  LoopSeams::Install m_loop_installed{m_loop};
  TextSeams m_text{};
  TextSeams::Install m_text_installed{m_text};
  GraphicsFontHooks m_graphics_font{};
  GraphicsFontHooks::Install m_graphics_font_installed{m_graphics_font};
  SharedPrograms m_programs;
  SharedPrograms::Install m_programs_installed{m_programs};
};

}  // namespace zv::plix
