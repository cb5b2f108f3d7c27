/*
 * Assembles the GLSL sources of the drawing programs at compile time and hands them out as one
 * constant table. Macros hold string pieces that literal concatenation joins: declarations, a main
 * that is opened, an optional clip part, and an end that closes main. A vertex main leaves
 * position for the pieces after it and a fragment body leaves c, so the pieces fit only in that
 * order. Each shader exists with and without the clip pieces, and the table pairs clipped vertex
 * shaders only with clipped fragment shaders.
 */
#include "plix/gfx/gl_shaders.h"

namespace zv::plix {
namespace {

// The pieces carry no #version line, so desktop GL reads the sources as GLSL 1.10 and ES as 1.00,
// dialects that have attribute, varying and gl_FragColor. v_tex_coord must keep the same type in
// ZV_FRAGMENT_HEAD, or the programs do not link.
#define ZV_VERTEX_HEAD                           \
  "attribute vec3 a_position;\n"                 \
  "attribute vec2 a_tex_coord;\n"                \
  "uniform mat4 projection_matrix;\n"            \
  "uniform mat4 modelview_matrix;\n"             \
  "uniform mat4 pretransform_matrix;\n"          \
  "varying vec2 v_tex_coord;\n"

// These uniforms exist only in the clipped variants. One vec4 varying carries the signed values
// for all four planes.
#define ZV_VERTEX_CLIP_HEAD                      \
  "uniform int enable_clipping;\n"               \
  "uniform vec4 clip_plane_0;\n"                 \
  "uniform vec4 clip_plane_1;\n"                 \
  "uniform vec4 clip_plane_2;\n"                 \
  "uniform vec4 clip_plane_3;\n"                 \
  "varying vec4 v_clip;\n"

// Must follow one of the mains, because it reads their position. The planes are applied after
// modelview and pretransform but before projection, so they have to be given in eye coordinates.
// The dot products are linear in the position, so their interpolated values are right inside a
// triangle as well as at its corners. With clipping off, 1.0 still gives the varying a defined
// value.
#define ZV_VERTEX_CLIP_BODY                                            \
  "  if (enable_clipping != 0) {\n"                                    \
  "    vec4 eye = modelview_matrix * pretransform_matrix * position;\n" \
  "    v_clip = vec4(dot(clip_plane_0, eye), dot(clip_plane_1, eye),\n" \
  "                  dot(clip_plane_2, eye), dot(clip_plane_3, eye));\n" \
  "  } else {\n"                                                       \
  "    v_clip = vec4(1.0);\n"                                          \
  "  }\n"

// The parentheses carry the vertex through the matrices from the right, pretransform first, which
// takes three matrix-vector products and no matrix-matrix product.
#define ZV_VERTEX_END                                                                     \
  "  gl_Position = projection_matrix * (modelview_matrix * (pretransform_matrix * position));\n" \
  "}\n"

// V1: the position through the three matrices; the texture coordinate passed on.
#define ZV_BASIC_MAIN                                     \
  "void main() {\n"                                       \
  "  vec4 position = vec4(a_position.xy, 0.0, 1.0);\n"     \
  "  v_tex_coord = a_tex_coord;\n"

// V2: position and texture coordinate move along the normal by the shaping weight.
#define ZV_SHAPING_MAIN                                                        \
  "attribute vec3 a_normal;\n"                                                 \
  "uniform vec2 shaping_weight;\n"                                             \
  "void main() {\n"                                                            \
  "  vec2 offset = a_normal.xy * shaping_weight;\n"                            \
  "  vec4 position = vec4(a_position.xy + offset, 0.0, 1.0);\n"                \
  "  v_tex_coord = a_tex_coord + offset;\n"

// V3: the texture coordinate through the texture transform.
#define ZV_TEXTURE_MAIN                                                          \
  "uniform mat3 textransform_matrix;\n"                                          \
  "void main() {\n"                                                              \
  "  vec4 position = vec4(a_position.xy, 0.0, 1.0);\n"                           \
  "  v_tex_coord = (textransform_matrix * vec3(a_tex_coord, 1.0)).st;\n"

// An ES fragment shader has no default float precision and would not compile without the
// statement; the guard keeps it from desktop GLSL. The newlines around the directives are needed,
// since a directive ends at its line's end.
#define ZV_FRAGMENT_HEAD          \
  "#ifdef GL_ES\n"                \
  "precision mediump float;\n"    \
  "#endif\n"                      \
  "uniform vec4 color;\n"         \
  "uniform float brightness;\n"   \
  "varying vec2 v_tex_coord;\n"

#define ZV_FRAGMENT_CLIP_HEAD     \
  "uniform int enable_clipping;\n" \
  "varying vec4 v_clip;\n"

// A fragment stays only if none of the four values is negative; exactly 0 is kept. With the plane
// (1, 0, 0, -10), eye x = 4 gives -6 and is discarded, while x = 12 gives 2 and is drawn.
#define ZV_FRAGMENT_CLIP_TEST                                                              \
  "  if (enable_clipping != 0 && (v_clip.x < 0.0 || v_clip.y < 0.0 || v_clip.z < 0.0 ||\n" \
  "                               v_clip.w < 0.0)) discard;\n"

// Needs a vec4 c declared by the body. Brightness scales the colour channels and leaves alpha
// alone: (0.8, 0.4, 0.2, 0.5) at brightness 0.5 becomes (0.4, 0.2, 0.1, 0.5).
#define ZV_FRAGMENT_END                         \
  "  gl_FragColor = vec4(c.rgb * brightness, c.a);\n" \
  "}\n"

#define ZV_SAMPLER "uniform sampler2D tex_sampler;\n"

// A gradient_type that the body does not test for leaves c at transparent black. Colours 3 and 4
// are read only for type 67, which blends four corners: colour 1 at point 1, colour 2 at point 2,
// colour 3 at (point2.x, point1.y) and colour 4 at (point1.x, point2.y). Its smoothstep calls are
// defined only while point 1 is less than point 2 on both axes.
#define ZV_GRADIENT_HEAD                                                      \
  "uniform int gradient_type;\n"                                              \
  "uniform vec2 gradient_point1;\n"                                           \
  "uniform vec2 gradient_point2;\n"                                           \
  "uniform vec4 gradient_color1;\n"                                           \
  "uniform vec4 gradient_color2;\n"                                           \
  "uniform vec4 gradient_color3;\n"                                           \
  "uniform vec4 gradient_color4;\n"

// The box's unit square from the left and top edges; the linear fraction divides by the
// distance between the points, so the ramp reaches 1 one point-distance from point 1.
#define ZV_GRADIENT_BODY                                                                   \
  "  vec2 p = vec2(0.5, 0.5) + v_tex_coord;\n"                                             \
  "  vec4 c = vec4(0.0);\n"                                                                \
  "  if (gradient_type == 65) {\n"                                                         \
  "    vec2 radii = vec2(abs(gradient_point2.x - gradient_point1.x),\n"                    \
  "                      abs(gradient_point2.y - gradient_point1.y));\n"                   \
  "    float a = clamp(length((p - gradient_point1) / radii), 0.0, 1.0);\n"                \
  "    c = mix(gradient_color1, gradient_color2, a);\n"                                    \
  "  } else if (gradient_type == 66) {\n"                                                  \
  "    float a = clamp(dot(gradient_point1 - p, gradient_point1 - gradient_point2) /\n"    \
  "                    distance(gradient_point1, gradient_point2), 0.0, 1.0);\n"           \
  "    c = mix(gradient_color1, gradient_color2, a);\n"                                    \
  "  } else if (gradient_type == 67) {\n"                                                  \
  "    float ax = smoothstep(gradient_point1.x, gradient_point2.x, p.x);\n"                \
  "    float ay = smoothstep(gradient_point1.y, gradient_point2.y, p.y);\n"                \
  "    c = mix(mix(gradient_color1, gradient_color3, ax),\n"                               \
  "            mix(gradient_color4, gradient_color2, ax), ay);\n"                          \
  "  }\n"

constexpr const char v_basic_clipped[] =
    ZV_VERTEX_HEAD ZV_VERTEX_CLIP_HEAD ZV_BASIC_MAIN ZV_VERTEX_CLIP_BODY ZV_VERTEX_END;
constexpr const char v_basic[] = ZV_VERTEX_HEAD ZV_BASIC_MAIN ZV_VERTEX_END;
// The shaping main brings its own declarations, so it stands after the heads and before the clip
// body. The clip body then sees the position already moved by the offset, so the shaped outline is
// what gets clipped.
constexpr const char v_shaping_clipped[] =
    ZV_VERTEX_HEAD ZV_VERTEX_CLIP_HEAD ZV_SHAPING_MAIN ZV_VERTEX_CLIP_BODY ZV_VERTEX_END;
constexpr const char v_shaping[] = ZV_VERTEX_HEAD ZV_SHAPING_MAIN ZV_VERTEX_END;
constexpr const char v_texture_clipped[] =
    ZV_VERTEX_HEAD ZV_VERTEX_CLIP_HEAD ZV_TEXTURE_MAIN ZV_VERTEX_CLIP_BODY ZV_VERTEX_END;
constexpr const char v_texture[] = ZV_VERTEX_HEAD ZV_TEXTURE_MAIN ZV_VERTEX_END;

// Makes two arrays from one body, the clipped one testing the planes before the body runs. Head
// and body must be string literals, or macros that expand to them, because only adjacent literals
// are joined.
#define ZV_FRAGMENT(name, head, body)                                                    \
  constexpr const char name##_clipped[] = ZV_FRAGMENT_HEAD ZV_FRAGMENT_CLIP_HEAD head    \
      "void main() {\n" ZV_FRAGMENT_CLIP_TEST body ZV_FRAGMENT_END;                      \
  constexpr const char name[] = ZV_FRAGMENT_HEAD head "void main() {\n" body ZV_FRAGMENT_END;

// The bodies differ in where c comes from. f_image takes rgb from the texture and uses only the
// alpha of color; f_alpha takes rgb from color and lets the texture scale its alpha; f_surface
// ignores color and flips the texture vertically, so y = 0.25 samples at 0.75.
ZV_FRAGMENT(f_solid, "", "  vec4 c = color;\n")
ZV_FRAGMENT(f_gradient, ZV_GRADIENT_HEAD, ZV_GRADIENT_BODY)
ZV_FRAGMENT(f_image, ZV_SAMPLER,
            "  vec4 s = texture2D(tex_sampler, v_tex_coord);\n"
            "  vec4 c = vec4(s.rgb, color.a * s.a);\n")
ZV_FRAGMENT(f_alpha, ZV_SAMPLER,
            "  vec4 s = texture2D(tex_sampler, v_tex_coord);\n"
            "  vec4 c = vec4(color.rgb, color.a * s.a);\n")
ZV_FRAGMENT(f_surface, ZV_SAMPLER,
            "  vec4 c = texture2D(tex_sampler, vec2(v_tex_coord.x, 1.0 - v_tex_coord.y));\n")

#undef ZV_FRAGMENT

constexpr ShaderSet shaders = {{
    {v_basic_clipped, f_solid_clipped},
    {v_shaping_clipped, f_solid_clipped},
    {v_basic_clipped, f_gradient_clipped},
    {v_shaping_clipped, f_gradient_clipped},
    {v_texture_clipped, f_image_clipped},
    {v_texture_clipped, f_alpha_clipped},
    {v_texture_clipped, f_surface_clipped},
    {v_basic, f_solid},
    {v_shaping, f_solid},
    {v_basic, f_gradient},
    {v_shaping, f_gradient},
    {v_texture, f_image},
    {v_texture, f_alpha},
    {v_texture, f_surface},
}};

}  // namespace

// The table and the strings it points to have static storage, so the reference stays valid for the
// whole run. Its seven clipped pairs come first and the seven plain ones follow in the same order,
// so a pair's plain counterpart is seven entries later; a new pair has to go into both halves at
// the same place to keep that.
const ShaderSet& builtin_shaders() { return shaders; }

}  // namespace zv::plix
