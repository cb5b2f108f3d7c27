#pragma once
// The OpenGL entry points that the widget library's renderer draws with: resolved once per
// process by name through SDL, in a fixed order, and read by every painter while it holds the
// shared GL context.
//
// The types are spelled out here rather than taken from the GL headers' prototypes, whose
// presence depends on what was included first.

#include <SDL_opengl.h>

#include <cstdint>

// X(name, result, parameters) for each entry point, in the order in which they are resolved.
#define ZV_GL_FUNCTIONS(X) \
  X(glTexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
  X(glReadBuffer, void, (GLenum)) \
  X(glReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)) \
  X(glDeleteTextures, void, (GLsizei, const GLuint*)) \
  X(glClear, void, (GLbitfield)) \
  X(glClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat)) \
  X(glGetError, GLenum, (void)) \
  X(glGetString, const GLubyte*, (GLenum)) \
  X(glPixelStorei, void, (GLenum, GLint)) \
  X(glBlendFunc, void, (GLenum, GLenum)) \
  X(glBlendFuncSeparate, void, (GLenum, GLenum, GLenum, GLenum)) \
  X(glEnable, void, (GLenum)) \
  X(glDisable, void, (GLenum)) \
  X(glTexParameteri, void, (GLenum, GLenum, GLint)) \
  X(glTexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
  X(glBindTexture, void, (GLenum, GLuint)) \
  X(glGenTextures, void, (GLsizei, GLuint*)) \
  X(glGetIntegerv, void, (GLenum, GLint*)) \
  X(glViewport, void, (GLint, GLint, GLsizei, GLsizei)) \
  X(glActiveTexture, void, (GLenum)) \
  X(glBindBuffer, void, (GLenum, GLuint)) \
  X(glUniform1f, void, (GLint, GLfloat)) \
  X(glUniform2f, void, (GLint, GLfloat, GLfloat)) \
  X(glUniform3f, void, (GLint, GLfloat, GLfloat, GLfloat)) \
  X(glUniform4f, void, (GLint, GLfloat, GLfloat, GLfloat, GLfloat)) \
  X(glUniform4fv, void, (GLint, GLsizei, const GLfloat*)) \
  X(glUniform1i, void, (GLint, GLint)) \
  X(glUniform2i, void, (GLint, GLint, GLint)) \
  X(glUniform3i, void, (GLint, GLint, GLint, GLint)) \
  X(glUniform4i, void, (GLint, GLint, GLint, GLint, GLint)) \
  X(glVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)) \
  X(glEnableVertexAttribArray, void, (GLuint)) \
  X(glDisableVertexAttribArray, void, (GLuint)) \
  X(glBufferData, void, (GLenum, GLsizeiptr, const void*, GLenum)) \
  X(glDrawArrays, void, (GLenum, GLint, GLsizei)) \
  X(glDrawElements, void, (GLenum, GLsizei, GLenum, const void*)) \
  X(glUniformMatrix3fv, void, (GLint, GLsizei, GLboolean, const GLfloat*)) \
  X(glUniformMatrix4fv, void, (GLint, GLsizei, GLboolean, const GLfloat*)) \
  X(glFrontFace, void, (GLenum)) \
  X(glGenBuffers, void, (GLsizei, GLuint*)) \
  X(glDeleteShader, void, (GLuint)) \
  X(glDeleteProgram, void, (GLuint)) \
  X(glDeleteBuffers, void, (GLsizei, const GLuint*)) \
  X(glCreateShader, GLuint, (GLenum)) \
  X(glShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*)) \
  X(glCompileShader, void, (GLuint)) \
  X(glGetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*)) \
  X(glCreateProgram, GLuint, (void)) \
  X(glAttachShader, void, (GLuint, GLuint)) \
  X(glDetachShader, void, (GLuint, GLuint)) \
  X(glLinkProgram, void, (GLuint)) \
  X(glGetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*)) \
  X(glGetUniformLocation, GLint, (GLuint, const GLchar*)) \
  X(glGetAttribLocation, GLint, (GLuint, const GLchar*)) \
  X(glUseProgram, void, (GLuint)) \
  X(glGetProgramiv, void, (GLuint, GLenum, GLint*)) \
  X(glGetShaderiv, void, (GLuint, GLenum, GLint*)) \
  X(glFlush, void, (void)) \
  X(glPixelMapfv, void, (GLenum, GLsizei, const GLfloat*)) \
  X(glCheckFramebufferStatus, GLenum, (GLenum)) \
  X(glBindFramebuffer, void, (GLenum, GLuint)) \
  X(glFramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint)) \
  X(glGenFramebuffers, void, (GLsizei, GLuint*)) \
  X(glDeleteFramebuffers, void, (GLsizei, const GLuint*)) \
  X(glColorMask, void, (GLboolean, GLboolean, GLboolean, GLboolean))

struct ZvGlFunctionTable {
#define ZV_GL_MEMBER(name, result, parameters) result(APIENTRY* name) parameters;
  ZV_GL_FUNCTIONS(ZV_GL_MEMBER)
#undef ZV_GL_MEMBER
};

static_assert(sizeof(ZvGlFunctionTable) == 65 * sizeof(void*));

// Entry points that only a faster path uses: a driver that lacks one leaves it null and the
// painters keep to the table above.
#define ZV_GL_OPTIONAL_FUNCTIONS(X) \
  X(glScissor, void, (GLint, GLint, GLsizei, GLsizei))

struct ZvGlOptionalFunctions {
#define ZV_GL_MEMBER(name, result, parameters) result(APIENTRY* name) parameters;
  ZV_GL_OPTIONAL_FUNCTIONS(ZV_GL_MEMBER)
#undef ZV_GL_MEMBER
};

namespace zv::sdl {

// Looks a GL function up by name; null when the driver lacks it.
using GlLookup = void* (*)(const char* name);

// Resolves every entry of `table` through `lookup`, in order. Each missing name is printed as
// "Couldn't load GL function %s: %s" with `error_text()`'s text. Returns how many were missing.
uint32_t load_gl_functions(ZvGlFunctionTable& table, GlLookup lookup, const char* (*error_text)());

// The process's table, filled by the display's initialisation; painters read it.
const ZvGlFunctionTable& gl();
ZvGlFunctionTable& gl_mutable();

// Resolves the optional entry points (missing ones stay null, unreported) into the process's
// optional table, which painters read through gl_optional().
void load_gl_optional_functions(GlLookup lookup);
const ZvGlOptionalFunctions& gl_optional();

// Writes to the window's buffer, counted: the frame clear, the swap (after which the back
// buffer's content is the driver's to choose; not with the offscreen driver's pixel buffer,
// which a swap keeps) and every paint count one, so that a painter can
// tell whether the buffer still holds what it left there. Returns the new count.
uint64_t note_window_buffer_write();
uint64_t window_buffer_writes();

// Counts the GL contexts made in the process: GL objects kept across contexts (the widget
// library's shared programs) belong to the generation they were made in. A program has one
// window, but a test may make its window again.
void note_gl_context_made();
uint64_t gl_context_generation();

}  // namespace zv::sdl
