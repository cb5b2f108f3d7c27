// The graphics object: creation and teardown of the GL objects, the programs and how a draw
// is issued, the projection, the model-view stack and the render flags.

#include "plix/gfx/graphics.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/sys/assert.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/gl_functions.h"
#include "plix/gfx/frame_damage.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/gfx/gl_shaders.h"
#include "plix/gfx/glyph_atlas.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"

using zv::sdl::gl;

namespace {

// Builds a PlixGraphics on a current GL context, tracks its matrices and state, and issues its
// draws. Creation fills static shape buffers, takes linked programs from the shared set or links
// its own, then sets the projection and the fixed GL state. A draw passes through
// graphics_draw_buffer_range, which records it while measuring, or binds the buffers, sets the
// uniforms through graphics_use_program and calls GL. Matrix changes act on the top of the
// model-view stack and mark the combined matrix stale, and graphics_combined rebuilds it on
// demand. Teardown deletes the GL objects before the memory that holds their names.
constexpr float pi = 3.14159265358979f;

// The angle of 360 degrees in 16.16, and 1.0.
constexpr int32_t full_turn = 0x1680000;

// A shape on the CPU side before upload. The indices run as one triangle strip, and being 16 bits
// wide they can address at most 65536 vertices.
struct Geometry {
  std::vector<PlixVertex> vertices;
  std::vector<uint16_t> indices;
};

PlixVertex vertex(float x, float y, float u, float v, float nx = 0.0f, float ny = 0.0f) {
  // The fourth float is padding as far as drawing goes: graphics_use_program reads three floats at
  // byte 0, two at byte 16 and three at byte 24, so byte 12 is skipped. Changing this order means
  // changing those offsets.
  return PlixVertex{x, y, 0.0f, 0.0f, u, v, nx, ny, 0.0f};
}

// A unit square about the origin. With texture coordinates asked for, 0.5 is added so that they
// run from 0 to 1; without, they equal the position and run from -0.5 to 0.5.
Geometry centred_quad(bool texture_coordinates) {
  Geometry g;
  const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
  for (const auto& c : corners) {
    const float offset = texture_coordinates ? 0.5f : 0.0f;
    g.vertices.push_back(vertex(c[0], c[1], c[0] + offset, c[1] + offset));
  }
  // Top left, bottom left, top right, bottom right: with y growing downwards this strip turns
  // counter-clockwise on the screen, which the face culling set up at creation needs.
  g.indices = {0, 2, 1, 3};
  return g;
}

// Rows from the top edge down, each row right corner first: the strip then turns
// counter-clockwise on the screen, whose y grows downwards.
Geometry rounded_rectangle() {
  // Each vertex sits on a corner of the unit square, and its normal holds the offset from there to
  // a point on the circle of radius 0.5. At 90 degrees the top right corner (0.5, -0.5) has the
  // offset (-0.5, 0), which leads to (0, -0.5), and at 0 degrees it has (0, 0.5), which leads to
  // (0.5, 0).
  Geometry g;
  const auto add_row = [&](float degrees, float corner_y) {
    const float radians = degrees * pi / 180.0f;
    const float px = 0.5f * std::cos(radians);
    const float py = -0.5f * std::sin(radians);
    g.vertices.push_back(vertex(0.5f, corner_y, 0.5f, corner_y, px - 0.5f, py - corner_y));
    g.vertices.push_back(vertex(-0.5f, corner_y, -0.5f, corner_y, -px + 0.5f, py - corner_y));
  };
  // Nineteen steps of 5 degrees cover a quarter turn with both ends included. Two such runs of
  // rows with two vertices each give the 76 indices below.
  for (int step = 0; step < 19; ++step) add_row(90.0f - 5.0f * static_cast<float>(step), -0.5f);
  for (int step = 0; step < 19; ++step) add_row(-5.0f * static_cast<float>(step), 0.5f);
  for (uint16_t i = 0; i < 76; ++i) g.indices.push_back(i);
  return g;
}

// A filled circle of 72 points, 5 degrees apart, without a centre vertex. The strip zigzags
// between the two sides, taking points 0, 71, 1, 70 and so on up to 35, 36, so each point is used
// once.
Geometry disc() {
  Geometry g;
  for (int n = 0; n < 72; ++n) {
    const float radians = static_cast<float>(n) * 5.0f * pi / 180.0f;
    const float x = 0.5f * std::cos(radians);
    const float y = 0.5f * std::sin(radians);
    g.vertices.push_back(vertex(x, y, x, y));
  }
  for (uint16_t l = 0; l < 36; ++l) {
    g.indices.push_back(l);
    g.indices.push_back(static_cast<uint16_t>(71 - l));
  }
  return g;
}

// Two vertices per degree share one place on the circle; the first has a zero normal and the
// second a normal pointing to the centre, so that the pair can be drawn apart to give the band its
// width.
Geometry ring() {
  Geometry g;
  for (int degree = 0; degree < 360; ++degree) {
    const float radians = static_cast<float>(degree) * pi / 180.0f;
    const float x = 0.5f * std::cos(radians);
    const float y = 0.5f * std::sin(radians);
    g.vertices.push_back(vertex(x, y, x, y));
    g.vertices.push_back(vertex(x, y, x, y, -x, -y));
  }
  // The indices go round three times, 2160 in all, so that an arc can cross 0 degrees as one
  // unbroken range. An arc from 350 to 370 degrees takes pairs 350 to 370, and pair 370 wraps to
  // the vertices of degree 10.
  for (int m = 0; m < 1080; ++m) {
    g.indices.push_back(static_cast<uint16_t>(2 * (m % 360)));
    g.indices.push_back(static_cast<uint16_t>(2 * (m % 360) + 1));
  }
  return g;
}

// Makes new buffer names without looking at old ones, so the record must not own buffers yet. The
// index count kept here is the limit that graphics_draw_buffer_range checks its ranges against.
void upload(PlixBufferRecord& record, const Geometry& geometry) {
  const ZvGlFunctionTable& g = gl();
  g.glGenBuffers(1, &record.vertex_buffer);
  g.glGenBuffers(1, &record.index_buffer);
  g.glBindBuffer(GL_ARRAY_BUFFER, record.vertex_buffer);
  g.glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(geometry.vertices.size() * sizeof(PlixVertex)),
                 geometry.vertices.data(), GL_STATIC_DRAW);
  g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, record.index_buffer);
  g.glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(geometry.indices.size() * sizeof(uint16_t)),
                 geometry.indices.data(), GL_STATIC_DRAW);
  record.index_count = static_cast<int32_t>(geometry.indices.size());
}

// Reports a GL info log line by line on the system log, and its start to the console.
void report_gl_failure(const char* message, const char* info_log) {
  glue_report_error(__FILE__, __LINE__, kplix_invalid, message, nullptr, nullptr);
  log_line("PLIX: %s", message);
  if (info_log != nullptr && info_log[0] != '\0') {
    glue_report_error(__FILE__, __LINE__, kplix_invalid, info_log, nullptr, nullptr);
    log_line("PLIX: %s", info_log);
  }
}

// GL gives -1 for a name that the linked program does not use. These are kept as they come, and
// graphics_use_program and its helpers skip negative locations, so one routine serves programs
// with different sets of uniforms.
void look_up_locations(PlixProgram& p) {
  const ZvGlFunctionTable& g = gl();
  const GLuint n = p.name;
  p.a_position = g.glGetAttribLocation(n, "a_position");
  p.a_tex_coord = g.glGetAttribLocation(n, "a_tex_coord");
  p.a_normal = g.glGetAttribLocation(n, "a_normal");
  p.projection_matrix = g.glGetUniformLocation(n, "projection_matrix");
  p.modelview_matrix = g.glGetUniformLocation(n, "modelview_matrix");
  p.pretransform_matrix = g.glGetUniformLocation(n, "pretransform_matrix");
  p.textransform_matrix = g.glGetUniformLocation(n, "textransform_matrix");
  p.enable_clipping = g.glGetUniformLocation(n, "enable_clipping");
  const char* planes[4] = {"clip_plane_0", "clip_plane_1", "clip_plane_2", "clip_plane_3"};
  for (int i = 0; i < 4; ++i) p.clip_plane[i] = g.glGetUniformLocation(n, planes[i]);
  p.color = g.glGetUniformLocation(n, "color");
  p.brightness = g.glGetUniformLocation(n, "brightness");
  p.tex_sampler = g.glGetUniformLocation(n, "tex_sampler");
  p.gradient_type = g.glGetUniformLocation(n, "gradient_type");
  p.gradient_point1 = g.glGetUniformLocation(n, "gradient_point1");
  p.gradient_point2 = g.glGetUniformLocation(n, "gradient_point2");
  const char* colours[4] = {"gradient_color1", "gradient_color2", "gradient_color3",
                            "gradient_color4"};
  for (int i = 0; i < 4; ++i) p.gradient_color[i] = g.glGetUniformLocation(n, colours[i]);
  p.shaping_weight = g.glGetUniformLocation(n, "shaping_weight");
}

void set_colour(GLint location, uint32_t colour) {
  if (location < 0) return;
  gl().glUniform4f(location, static_cast<float>(colour & 0xFF) / 255.0f,
                   static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                   static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                   static_cast<float>(colour >> 24) / 255.0f);
}

// Works on a partly built object too, since names that are still 0 are passed over, and sets names
// to 0 once deleted. The GL context must be current, and this has to run before free_graphics,
// which frees the texture table read here.
void free_gl_objects(PlixGraphics& graphics) {
  const ZvGlFunctionTable& g = gl();
  g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (PlixProgram& program : graphics.programs) {
    // Shared programs belong to SharedPrograms and may be in use by other graphics, so here only
    // the copied names are dropped.
    if (program.name != 0 && graphics.programs_shared == 0) g.glDeleteProgram(program.name);
    program.name = 0;
  }
  graphics.programs_shared = 0;
  if (graphics.framebuffer != 0) g.glDeleteFramebuffers(1, &graphics.framebuffer);
  graphics.framebuffer = 0;
  for (PlixSurfaceSlot& slot : graphics.surfaces) {
    if (slot.texture != 0) g.glDeleteTextures(1, &slot.texture);
    slot.texture = 0;
    slot.id = kplix_no_surface;
  }
  for (PlixBufferRecord& record : graphics.buffers) {
    if (record.vertex_buffer != 0) g.glDeleteBuffers(1, &record.vertex_buffer);
    if (record.index_buffer != 0) g.glDeleteBuffers(1, &record.index_buffer);
    record = PlixBufferRecord{};
  }
  if (graphics.textures != nullptr) {
    for (uint32_t i = 1; i < graphics.texture_count; ++i) {
      if (graphics.textures[i].texture != 0) g.glDeleteTextures(1, &graphics.textures[i].texture);
      graphics.textures[i].texture = 0;
    }
    // The scratch entry's texture too: it belongs to nobody else.
    if (graphics.textures[0].texture != 0) g.glDeleteTextures(1, &graphics.textures[0].texture);
    graphics.textures[0].texture = 0;
  }
  for (PlixTextureEntry& entry : graphics.scratch_ring) {
    if (entry.texture != 0) g.glDeleteTextures(1, &entry.texture);
    entry = PlixTextureEntry{};
  }
  zv::plix::release_glyph_atlas_texture(graphics);
  graphics_release_damage(&graphics);
}

// Frees memory only and leaves the GL objects alone. The context is read into a local first
// because glue_free still needs it after the destructor has ended the object's life.
void free_graphics(PlixGraphics* graphics) {
  PlixContext* context = graphics->context;
  // Detaches only if the context still points at this object, so that graphics set there since
  // then stay in place.
  if (context != nullptr && context_get_graphics(context) == graphics) {
    static_cast<void>(context_set_graphics(context, nullptr));
  }
  zv::plix::release_glyph_atlas_tags(*graphics);
  static_cast<void>(glue_free(context, graphics->textures));
  // The object was built by placement new in a block from glue_calloc, so the destructor is called
  // by hand and the block goes back through glue_free, not delete.
  graphics->~PlixGraphics();
  static_cast<void>(glue_free(context, graphics));
}

void set_matrix(GLint location, const float* m) {
  if (location >= 0) gl().glUniformMatrix4fv(location, 1, GL_FALSE, m);
}

}  // namespace

// Gives the shader's name, which the caller must delete, or 0 once the failure has been reported
// and the shader deleted.
GLuint compile_shader(GLenum type, const char* source) {
  const ZvGlFunctionTable& g = gl();
  const GLuint shader = g.glCreateShader(type);
  if (shader == 0) {
    report_gl_failure("Cannot compile shader", nullptr);
    return 0;
  }
  g.glShaderSource(shader, 1, &source, nullptr);
  g.glCompileShader(shader);
  GLint compiled = GL_FALSE;
  g.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  GLint length = 0;
  g.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // At least one byte is reserved so that the log is a terminated string even when GL has none;
  // report_gl_failure then prints the message alone.
  std::vector<char> log(static_cast<size_t>(length > 0 ? length : 1), '\0');
  if (length > 0) g.glGetShaderInfoLog(shader, length, nullptr, log.data());
  report_gl_failure("Cannot compile shader", log.data());
  g.glDeleteShader(shader);
  return 0;
}

// Gives a program the caller owns, or 0 after a report. Both shaders are released whether or not
// the link succeeds, as a linked program keeps its own executable.
GLuint link_program(const char* vertex_source, const char* fragment_source) {
  const ZvGlFunctionTable& g = gl();
  const GLuint vertex = compile_shader(GL_VERTEX_SHADER, vertex_source);
  if (vertex == 0) return 0;
  const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_source);
  if (fragment == 0) {
    g.glDeleteShader(vertex);
    return 0;
  }
  const GLuint program = g.glCreateProgram();
  g.glAttachShader(program, vertex);
  g.glAttachShader(program, fragment);
  g.glLinkProgram(program);
  GLint linked = GL_FALSE;
  g.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // Detaching comes before deletion because GL only marks a shader for deletion while it is still
  // attached to a program.
  g.glDetachShader(program, vertex);
  g.glDetachShader(program, fragment);
  g.glDeleteShader(vertex);
  g.glDeleteShader(fragment);
  if (linked == GL_TRUE) return program;
  GLint length = 0;
  g.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(static_cast<size_t>(length > 0 ? length : 1), '\0');
  if (length > 0) g.glGetProgramInfoLog(program, length, nullptr, log.data());
  report_gl_failure("Cannot link shader", log.data());
  g.glDeleteProgram(program);
  return 0;
}

namespace zv::plix {
namespace {

// Stands in while no hooks are installed, so graphics_font_hooks can always return a reference and
// its callers need only test the single hook they want.
constinit const GraphicsFontHooks s_none{};

// Links every program of `shaders` into `out`; on a failure deletes those linked and gives false.
bool link_programs(const ShaderSet& shaders, SharedPrograms::Programs& out) {
  for (uint32_t n = 0; n < kplix_program_count; ++n) {
    PlixProgram& program = out[n];
    // Starts the entry afresh, so neither a name nor a location from an earlier link survives in
    // it. Old names are overwritten, not deleted, and so must no longer be owned through this
    // table.
    program = PlixProgram{};
    program.name = link_program(shaders[n].vertex, shaders[n].fragment);
    if (program.name == 0) {
      for (uint32_t linked = 0; linked < n; ++linked) {
        gl().glDeleteProgram(out[linked].name);
        out[linked].name = 0;
      }
      return false;
    }
    look_up_locations(program);
  }
  return true;
}

}  // namespace

// Copies the linked set, names and locations, into the caller's table, linking first if there is
// none for the present GL context. The first call links, a second in the same context generation
// only copies, and one after the generation has changed links again because the old names belonged
// to the former context.
bool SharedPrograms::get(Programs& out) {
  vos::LockGuard guard(m_lock);
  const uint64_t generation = zv::sdl::gl_context_generation();
  if (!m_linked || m_generation != generation) {
    // Cleared before linking so that a failure leaves the set marked as unlinked and the next call
    // tries again.
    m_linked = false;
    if (!link_programs(builtin_shaders(), m_programs)) return false;
    m_linked = true;
    m_generation = generation;
    ++m_links;
  }
  out = m_programs;
  return true;
}

// Counts completed links of the whole set, not calls of get and not single programs; a failed
// attempt is not counted.
uint32_t SharedPrograms::links() {
  vos::LockGuard guard(m_lock);
  return m_links;
}

void set_graphics_font_hooks(const GraphicsFontHooks& hooks) { GraphicsFontHooks::the() = hooks; }

const GraphicsFontHooks& graphics_font_hooks() {
  const GraphicsFontHooks* installed = GraphicsFontHooks::installed();
  return installed != nullptr ? *installed : s_none;
}

// Gives null on failure, after undoing what was built so far. The order matters: the object is
// attached to its context before the texture table is allocated, and the GL objects, programs,
// projection and fixed state are in place before the font hook runs.
PlixGraphics* create_graphics_with(PlixContext* context, int width, int height, int depth,
                                   int offset_x, int offset_y, const ShaderSet& shaders) {
  if (context_check(context) != 0) return nullptr;
  void* block = glue_calloc(context, kplix_pool_app_state, 1, sizeof(PlixGraphics));
  if (block == nullptr) return nullptr;
  auto* graphics = new (block) PlixGraphics{};
  graphics->context = context;
  graphics->width = static_cast<int16_t>(width);
  graphics->height = static_cast<int16_t>(height);
  graphics->depth = static_cast<int16_t>(depth);
  graphics->offset_x = static_cast<int16_t>(offset_x);
  graphics->offset_y = static_cast<int16_t>(offset_y);
  graphics->texture_count = kplix_texture_table_size;
  graphics->glyph_buffer = kplix_buffer_glyphs_a;
  graphics->line_buffer = kplix_buffer_line_a;
  // From here on a failure has to go through free_graphics, which also takes the object off the
  // context again; otherwise the context would keep a pointer to freed memory.
  static_cast<void>(context_set_graphics(context, graphics));
  graphics->textures = static_cast<PlixTextureEntry*>(
      glue_calloc(context, kplix_pool_cache, kplix_texture_table_size, sizeof(PlixTextureEntry)));
  if (graphics->textures == nullptr) {
    free_graphics(graphics);
    return nullptr;
  }

  const ZvGlFunctionTable& g = gl();
  g.glActiveTexture(GL_TEXTURE0);
  for (PlixSurfaceSlot& slot : graphics->surfaces) {
    slot.id = kplix_no_surface;
    g.glGenTextures(1, &slot.texture);
    g.glBindTexture(GL_TEXTURE_2D, slot.texture);
    g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   nullptr);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  }
  g.glGenFramebuffers(1, &graphics->framebuffer);
  g.glBindFramebuffer(GL_FRAMEBUFFER, graphics->framebuffer);
  // Only the first surface is attached for the check. The others are made with the same size,
  // format and parameters, so its result stands for them as well.
  g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           graphics->surfaces[0].texture, 0);
  const GLenum complete = g.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (complete != GL_FRAMEBUFFER_COMPLETE) {
    free_gl_objects(*graphics);
    free_graphics(graphics);
    glue_error(kplix_invalid);
    return nullptr;
  }

  upload(graphics->buffers[kplix_buffer_quad], centred_quad(false));
  upload(graphics->buffers[kplix_buffer_texture_quad], centred_quad(true));
  upload(graphics->buffers[kplix_buffer_rounded_rect], rounded_rectangle());
  upload(graphics->buffers[kplix_buffer_disc], disc());
  upload(graphics->buffers[kplix_buffer_ring], ring());
  // The dynamic buffers get names but no storage here; their contents have to be uploaded before a
  // draw can use them.
  for (uint32_t b = kplix_buffer_glyphs_a; b < kplix_buffer_count; ++b) {
    g.glGenBuffers(1, &graphics->buffers[b].vertex_buffer);
    g.glGenBuffers(1, &graphics->buffers[b].index_buffer);
  }

  // The sets are compared by address, so only the built-in set itself is shared. A caller's own
  // set is linked for this object alone, even if its sources are the same.
  SharedPrograms* shared = &shaders == &builtin_shaders() ? SharedPrograms::installed() : nullptr;
  if (shared != nullptr) {
    // Set before the call so that, if get fails, free_gl_objects does not delete programs this
    // object does not own.
    graphics->programs_shared = 1;
    if (!shared->get(graphics->programs)) {
      free_gl_objects(*graphics);
      free_graphics(graphics);
      glue_error(kplix_invalid);
      return nullptr;
    }
  } else if (!link_programs(shaders, graphics->programs)) {
    free_gl_objects(*graphics);
    free_graphics(graphics);
    glue_error(kplix_invalid);
    return nullptr;
  }

  static_cast<void>(graphics_set_projection(graphics, width, height, depth, offset_x, offset_y));

  g.glDisable(GL_DEPTH_TEST);
  g.glDisable(GL_DITHER);
  g.glDisable(GL_SCISSOR_TEST);
  g.glDisable(GL_STENCIL_TEST);
  // Back faces are dropped, so the static shapes rely on their strips turning counter-clockwise on
  // the screen. A mirrored model-view matrix reverses the turn and needs graphics_set_front_face.
  g.glEnable(GL_CULL_FACE);
  g.glFrontFace(GL_CCW);
  g.glEnable(GL_BLEND);
  g.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  g.glEnable(GL_MULTISAMPLE);
  // Colour-index pixels are turned into RGBA through these maps: index 0 gives 0.0 and index 1
  // gives 1.0 in all four channels, so a one-bit image becomes clear black or opaque white.
  const GLfloat two_entries[2] = {0.0f, 1.0f};
  for (GLenum map : {GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B,
                     GL_PIXEL_MAP_I_TO_A}) {
    g.glPixelMapfv(map, 2, two_entries);
  }

  // GL keeps an error until it is read, so this one test covers the calls above without a check
  // after each. An error left unread from before creation makes it fail as well.
  if (graphics_get_error(graphics) != 0) {
    free_gl_objects(*graphics);
    free_graphics(graphics);
    glue_error(kplix_invalid);
    return nullptr;
  }
  // Runs last so that the hook gets a finished object. If it fails, its own status is reported and
  // the release hook is not called.
  if (const auto font_init = graphics_font_hooks().init) {
    const int status = font_init(graphics);
    if (status != 0) {
      free_gl_objects(*graphics);
      free_graphics(graphics);
      glue_error(status);
      return nullptr;
    }
  }
  return graphics;
}

}  // namespace zv::plix

PlixGraphics* create_graphics(PlixContext* context, int width, int height, int depth,
                              int offset_x, int offset_y, int reserved) {
  if (reserved != 0) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  return zv::plix::create_graphics_with(context, width, height, depth, offset_x, offset_y,
                                        zv::plix::builtin_shaders());
}

// The font hook goes first, while the GL objects and the context link still exist. The GL objects
// follow, and the memory that holds their names goes last.
int destroy_graphics(PlixGraphics* graphics) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (const auto font_release = zv::plix::graphics_font_hooks().release) font_release(graphics);
  free_gl_objects(*graphics);
  free_graphics(graphics);
  return 0;
}

// Besides the projection this resets the model-view stack to a single identity matrix and sets the
// viewport, so matrices pushed earlier are lost and must not be popped afterwards. A width or
// height of zero or less is refused before anything changes.
int graphics_set_projection(PlixGraphics* graphics, int width, int height, int depth,
                            int offset_x, int offset_y) {
  if (graphics == nullptr || width <= 0 || height <= 0) return glue_error(kplix_invalid);
  graphics->width = static_cast<int16_t>(width);
  graphics->height = static_cast<int16_t>(height);
  graphics->depth = static_cast<int16_t>(depth);
  graphics->offset_x = static_cast<int16_t>(offset_x);
  graphics->offset_y = static_cast<int16_t>(offset_y);
  float* p = graphics->projection;
  matrix_identity(p);
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  // Without depth, pixels map straight to clip space with y downwards: for a width of 800, x = 0
  // gives -1 and x = 800 gives 800 * 2/800 - 1 = 1. The zero scale flattens z.
  if (depth == 0) {
    matrix_translate(p, -1.0f, 1.0f, 0.0f);
    matrix_scale(p, 2.0f / w, -2.0f / h, 0.0f);
  } else {
    const auto d = static_cast<float>(depth);
    const float cx = static_cast<float>(offset_x) + w / 2.0f;
    const float cy = h / 2.0f - static_cast<float>(offset_y);
    // The near plane is at d, the far plane at 2d, and z = 0 lies 1.5d from the eye, where
    // dividing by 1.5 makes one unit one pixel. With a width of 800 and no offset, cx is 400: the
    // half-width is 266.7 at the near plane and 400 at z = 0. Visible z runs from -d/2 to d/2,
    // growing away from the viewer.
    matrix_frustum(p, -cx / 1.5f, cx / 1.5f, -cy / 1.5f, cy / 1.5f, d, 2.0f * d);
    matrix_translate(p, -cx, cy, -1.5f * d);
    matrix_scale(p, 1.0f, -1.0f, -1.0f);
  }
  graphics->modelview_depth = 0;
  matrix_identity(graphics->modelview[0]);
  graphics->combined_dirty = 0;
  // With an identity model-view the combined matrix is the projection itself, so it is copied and
  // marked fresh. The serial still moves, as the matrix has changed.
  std::memcpy(graphics->combined, graphics->projection, sizeof graphics->combined);
  ++graphics->combined_serial;
  // The viewport is four times the given size each way: 480 by 320 sets 1920 by 1280. Projection
  // units stay those of the given size.
  gl().glViewport(0, 0, 4 * width, 4 * height);
  return 0;
}

// The programs are laid out so that a clipped program's unclipped partner lies a fixed distance
// after it. Pass the clipped id, as an unclipped one would be shifted a second time.
uint32_t graphics_program(const PlixGraphics* graphics, uint32_t clipped_program) {
  return graphics->clip_enabled != 0 ? clipped_program : clipped_program + kplix_unclipped_program;
}

// Elements 0, 4 and 8 are the diagonal of the 3 by 3 texture transform, so it starts as the
// identity. What is not set here stays zero, the shaping weights included.
PlixPaint graphics_paint(uint32_t colour, int32_t brightness) {
  PlixPaint paint{};
  paint.texture_transform[0] = paint.texture_transform[4] = paint.texture_transform[8] = 1.0f;
  paint.colour = colour;
  paint.brightness = brightness;
  paint.gradient_type = kplix_gradient_none;
  return paint;
}

// The vertex buffer must be bound before this call, because glVertexAttribPointer ties each
// attribute to the buffer bound at that moment. Uniforms are set anew on each call, since a shared
// program keeps the values of whoever drew last.
void graphics_use_program(PlixGraphics* graphics, uint32_t program_id, const PlixPaint& paint,
                          const float* modelview, const float* model) {
  const ZvGlFunctionTable& g = gl();
  const PlixProgram& p = graphics->programs[program_id];
  g.glUseProgram(p.name);
  const struct {
    GLint location;
    GLint size;
    uintptr_t offset;
  } attributes[] = {{p.a_position, 3, 0}, {p.a_tex_coord, 2, 16}, {p.a_normal, 3, 24}};
  for (const auto& a : attributes) {
    if (a.location < 0) continue;
    g.glEnableVertexAttribArray(static_cast<GLuint>(a.location));
    g.glVertexAttribPointer(static_cast<GLuint>(a.location), a.size, GL_FLOAT, GL_FALSE,
                            sizeof(PlixVertex), reinterpret_cast<const void*>(a.offset));
  }
  set_matrix(p.projection_matrix, graphics->projection);
  set_matrix(p.modelview_matrix, modelview);
  set_matrix(p.pretransform_matrix, model);
  if (p.textransform_matrix >= 0) {
    g.glUniformMatrix3fv(p.textransform_matrix, 1, GL_FALSE, paint.texture_transform);
  }
  if (p.enable_clipping >= 0) {
    g.glUniform1i(p.enable_clipping, graphics->clip_enabled != 0 ? 1 : 0);
    for (int i = 0; i < 4; ++i) {
      if (p.clip_plane[i] >= 0) g.glUniform4fv(p.clip_plane[i], 1, graphics->clip_planes[i]);
    }
  }
  set_colour(p.color, paint.colour);
  if (p.brightness >= 0) {
    // Brightness is 16.16 fixed point: 65536 gives 1.0 and 32768 gives 0.5.
    g.glUniform1f(p.brightness, static_cast<float>(paint.brightness) / 65536.0f);
  }
  // The sampler reads texture unit 0, so the caller binds its texture there before drawing.
  if (p.tex_sampler >= 0) g.glUniform1i(p.tex_sampler, 0);
  // A gradient program's every draw sets its gradient whole (none included): the program is
  // shared, and what another context's last draw left in it is no default.
  if (p.gradient_type >= 0) {
    g.glUniform1i(p.gradient_type, static_cast<GLint>(paint.gradient_type));
    if (p.gradient_point1 >= 0) {
      g.glUniform2f(p.gradient_point1, paint.gradient_x1, paint.gradient_y1);
    }
    if (p.gradient_point2 >= 0) {
      g.glUniform2f(p.gradient_point2, paint.gradient_x2, paint.gradient_y2);
    }
    for (int i = 0; i < 4; ++i) set_colour(p.gradient_color[i], paint.gradient_colours[i]);
  }
  if (p.shaping_weight >= 0) g.glUniform2f(p.shaping_weight, paint.shaping_x, paint.shaping_y);
}

void graphics_draw_buffer(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                          const float* modelview, const float* model, uint32_t buffer) {
  graphics_draw_buffer_range(graphics, program, paint, modelview, model, buffer, 0,
                             graphics->buffers[buffer].index_count);
}

// The common way to GL for the buffer draws here. First and count are in indices, not bytes or
// triangles, and a range that does not fit the buffer draws nothing and reports nothing.
void graphics_draw_buffer_range(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                                const float* modelview, const float* model, uint32_t buffer,
                                int32_t first, int32_t count) {
  const PlixBufferRecord& record = graphics->buffers[buffer];
  if (first < 0 || count < 0 || first + count > record.index_count) return;
  // While measuring, the draw is only recorded and GL is not touched. This comes before the box
  // test, so draws outside the box are recorded too.
  if (graphics->measuring != 0) {
    graphics_record_buffer_draw(graphics, program, paint, modelview, model, buffer, first, count);
    return;
  }
  // The static shapes lie in the unit square; the dynamic buffers ask with their vertices.
  if (buffer < kplix_buffer_glyphs_a &&
      graphics_buffer_draw_outside_box(graphics, modelview, model)) {
    return;
  }
  // Placed after the early returns so that a draw that is recorded or skipped does not settle the
  // clear; it must come before the draw so that the clear cannot wipe it out.
  zv::sdl::settle_frame_clear();
  const ZvGlFunctionTable& g = gl();
  g.glBindBuffer(GL_ARRAY_BUFFER, record.vertex_buffer);
  g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, record.index_buffer);
  graphics_use_program(graphics, program, paint, modelview, model);
  // With a bound index buffer the pointer argument is a byte offset into it: first = 10 becomes
  // 20, at two bytes per index.
  g.glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * sizeof(uint16_t)));
}

// ---- Model-view stack -------------------------------------------------------------------------

const float* graphics_modelview(const PlixGraphics* graphics) {
  // Points into the stack itself, so a later translate or load at this level changes what the
  // caller sees. Use graphics_save_matrix for a copy that lasts.
  return graphics->modelview[graphics->modelview_depth];
}

int graphics_push_matrix(PlixGraphics* graphics) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // The top index may reach the stack depth minus one; a push beyond that is refused and leaves
  // the stack as it was, so its matching pop must be left out too.
  if (graphics->modelview_depth >= static_cast<int32_t>(kplix_matrix_stack_depth) - 1) {
    return glue_error(kplix_invalid);
  }
  const int32_t depth = graphics->modelview_depth;
  // The new top starts as a copy of the old one, so the product with the projection is unchanged
  // and the combined matrix need not be marked stale.
  std::memcpy(graphics->modelview[depth + 1], graphics->modelview[depth], 16 * sizeof(float));
  graphics->modelview_depth = depth + 1;
  return 0;
}

int graphics_pop_matrix(PlixGraphics* graphics) {
  if (graphics == nullptr || graphics->modelview_depth <= 0) return glue_error(kplix_invalid);
  --graphics->modelview_depth;
  // The matrix uncovered by the pop may differ from the one dropped, so the combined matrix has to
  // be rebuilt.
  graphics->combined_dirty = 1;
  return 0;
}

int graphics_save_matrix(PlixGraphics* graphics, float* out) {
  if (graphics == nullptr || out == nullptr) return glue_error(kplix_invalid);
  std::memcpy(out, graphics_modelview(graphics), 16 * sizeof(float));
  return 0;
}

int graphics_load_matrix(PlixGraphics* graphics, const float* in) {
  if (graphics == nullptr || in == nullptr) return glue_error(kplix_invalid);
  std::memcpy(graphics->modelview[graphics->modelview_depth], in, 16 * sizeof(float));
  graphics->combined_dirty = 1;
  return 0;
}

// Moves that change nothing return early and keep the combined matrix fresh. Without depth z is
// ignored, so (0, 0, 5) does nothing; with depth, z changes sign in hit mode.
int graphics_translate(PlixGraphics* graphics, int32_t x, int32_t y, int32_t z) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (graphics->depth == 0) {
    if (x == 0 && y == 0) return 0;
    z = 0;
  } else {
    if (x == 0 && y == 0 && z == 0) return 0;
    if (graphics->hit_mode != 0) z = -z;
  }
  matrix_translate(graphics->modelview[graphics->modelview_depth], static_cast<float>(x),
                   static_cast<float>(y), static_cast<float>(z));
  graphics->combined_dirty = 1;
  return 0;
}

int graphics_rotate(PlixGraphics* graphics, int32_t angle, int32_t ax, int32_t ay, int32_t az) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // The angle is in degrees as 16.16, so 90 degrees is 90 * 65536. Whole turns either way, such as
  // 720 or -360 degrees, leave a remainder of 0 and are skipped.
  if (angle % full_turn == 0) return 0;
  graphics->combined_dirty = 1;
  matrix_rotate(graphics->modelview[graphics->modelview_depth],
                static_cast<float>(angle) / 65536.0f, static_cast<float>(ax) / 65536.0f,
                static_cast<float>(ay) / 65536.0f, static_cast<float>(az) / 65536.0f);
  return 0;
}

// Factors are 16.16: 0x8000 halves and 0x20000 doubles. Without depth sz is ignored and z keeps a
// factor of 1.
int graphics_scale(PlixGraphics* graphics, int32_t sx, int32_t sy, int32_t sz) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  float* top = graphics->modelview[graphics->modelview_depth];
  const float fx = static_cast<float>(sx) / 65536.0f;
  const float fy = static_cast<float>(sy) / 65536.0f;
  if (graphics->depth == 0) {
    if (sx == kplix_one && sy == kplix_one) return 0;
    matrix_scale(top, fx, fy, 1.0f);
  } else {
    if (sx == kplix_one && sy == kplix_one && sz == kplix_one) return 0;
    matrix_scale(top, fx, fy, static_cast<float>(sz) / 65536.0f);
  }
  graphics->combined_dirty = 1;
  return 0;
}

// Rebuilds the product only when a matrix change has marked it stale, so a run of translations
// costs one multiplication. The serial moves with each rebuild, which lets a holder of derived
// values tell by comparing it that they are out of date.
const float* graphics_combined(PlixGraphics* graphics) {
  if (graphics->combined_dirty != 0) {
    matrix_multiply(graphics->combined, graphics_modelview(graphics), graphics->projection);
    graphics->combined_dirty = 0;
    ++graphics->combined_serial;
  }
  return graphics->combined;
}

// ---- Flags --------------------------------------------------------------------------------------

int graphics_enable(PlixGraphics* graphics, uint32_t flag) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (graphics->hit_mode != 0) return 0;
  // While measuring, the flags go into the damage state instead of GL. The identity flag is let
  // through because it works on the matrix stack, which draws depend on in both modes.
  if (graphics->measuring != 0 && flag != kplix_flag_identity) {
    uint32_t& state = graphics->damage->state;
    if (flag == kplix_flag_dither) state |= zv::plix::kdamage_dither;
    if (flag == kplix_flag_colour_only) {
      // The two mask flags exclude each other here just as in GL, where each glColorMask call
      // replaces the whole mask: the one set last wins.
      state = (state & ~zv::plix::kdamage_alpha_only) | zv::plix::kdamage_colour_only;
    }
    if (flag == kplix_flag_alpha_only) {
      state = (state & ~zv::plix::kdamage_colour_only) | zv::plix::kdamage_alpha_only;
    }
    return 0;
  }
  const ZvGlFunctionTable& g = gl();
  switch (flag) {
    case kplix_flag_dither:
      g.glEnable(GL_DITHER);
      break;
    case kplix_flag_colour_only:
      g.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
      break;
    case kplix_flag_alpha_only:
      g.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
      break;
    case kplix_flag_identity:
      if (graphics_push_matrix(graphics) != 0) return kplix_invalid;
      // The push alone leaves the combined matrix marked as it was, but here the new top is
      // replaced by the identity, so it has to be marked stale.
      graphics->combined_dirty = 1;
      matrix_identity(graphics->modelview[graphics->modelview_depth]);
      break;
    default:
      break;
  }
  return 0;
}

int graphics_disable(PlixGraphics* graphics, uint32_t flag) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // Mirrors graphics_enable: in hit mode neither pushes nor pops for the identity flag, so a pair
  // stays balanced as long as the mode does not change between the two calls.
  if (graphics->hit_mode != 0) return 0;
  if (graphics->measuring != 0 && flag != kplix_flag_identity) {
    uint32_t& state = graphics->damage->state;
    if (flag == kplix_flag_dither) state &= ~zv::plix::kdamage_dither;
    // Disabling either mask flag opens all four channels, whichever of the two was on, which
    // matches the single glColorMask call used outside measuring.
    if (flag == kplix_flag_colour_only || flag == kplix_flag_alpha_only) {
      state &= ~(zv::plix::kdamage_colour_only | zv::plix::kdamage_alpha_only);
    }
    return 0;
  }
  const ZvGlFunctionTable& g = gl();
  switch (flag) {
    case kplix_flag_dither:
      g.glDisable(GL_DITHER);
      break;
    case kplix_flag_colour_only:
    case kplix_flag_alpha_only:
      g.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      break;
    case kplix_flag_identity:
      return graphics_pop_matrix(graphics);
    default:
      break;
  }
  return 0;
}

// A face of 1 means counter-clockwise, the setting made at creation; other values mean clockwise.
// While measuring, the choice is kept as a bit in the damage state and GL is left alone.
int graphics_set_front_face(PlixGraphics* graphics, int face) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (graphics->measuring != 0) {
    uint32_t& state = graphics->damage->state;
    state = face == 1 ? state & ~zv::plix::kdamage_front_cw : state | zv::plix::kdamage_front_cw;
    return 0;
  }
  gl().glFrontFace(face == 1 ? GL_CCW : GL_CW);
  return 0;
}

int graphics_finish(PlixGraphics* graphics) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // The glue's end-of-frame hook does nothing on this system: the window manager presents.
  return 0;
}

// Reading the error also clears it, so a second call does not report the same one again. The state
// belongs to the GL context, which is why the graphics argument goes unused.
int graphics_get_error(PlixGraphics*) { return static_cast<int>(gl().glGetError()); }

// A binary search over records whose last field is a pointer to their name. They must be in
// ascending strcmp order; with duplicate names any one of them may be returned. An empty table or
// an unknown name gives null.
const void* find_sorted_record(const void* table, uint32_t count, size_t record_size,
                               const char* name) {
  if (table == nullptr || name == nullptr || record_size < sizeof(const char*)) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(table);
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const uint8_t* record = bytes + middle * record_size;
    const char* record_name = nullptr;
    // The name pointer takes the last bytes of the record: with 24-byte records and 8-byte
    // pointers it is read at offset 16. Copying it with memcpy avoids any demand on the table's
    // alignment.
    std::memcpy(&record_name, record + record_size - sizeof(const char*), sizeof record_name);
    // A record without a name counts as the empty string, so it has to sort before the named ones.
    const int order = std::strcmp(name, record_name != nullptr ? record_name : "");
    if (order == 0) return record;
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}
