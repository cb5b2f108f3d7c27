// The start-up benchmark's reference: a bare SDL program that opens the same hidden window
// and OpenGL context as the simulator (offscreen driver, the same attributes and size), makes
// it current, reads the renderer's name so that the driver is really loaded, prints one line
// and ends.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>

#include "bare_window.h"

int main() {
  SDL_GLContext context = nullptr;
  SDL_Window* window = open_bare_window(&context);
  if (window == nullptr) return 1;
  const auto get_string =
      reinterpret_cast<const GLubyte* (*)(GLenum)>(SDL_GL_GetProcAddress("glGetString"));
  const GLubyte* renderer = get_string != nullptr ? get_string(GL_RENDERER) : nullptr;
  std::printf("ready %s\n", renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "?");
  std::fflush(stdout);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
