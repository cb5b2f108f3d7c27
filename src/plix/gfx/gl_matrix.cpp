/*
 * Builds 4 × 4 transforms and multiplies them into a matrix the caller owns. The transform
 * builders each fill a local operand and hand it to post_multiply, which goes through
 * matrix_multiply; degenerate arguments return before that, so m keeps its value. Nothing is
 * stored between calls, so their order decides the result: after matrix_identity, a translation by
 * 10 and then a scale by 2 take x = 3 to 16.
 */
#include "plix/gfx/gl_matrix.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "base/sys/assert.h"

namespace {

// m = m × operand.
void post_multiply(float* m, const float* operand) { matrix_multiply(m, operand, m); }

}  // namespace

void matrix_multiply(float* out, const float* a, const float* b) {
  // out = b × a, column-major: element (row r, column c) at c * 4 + r.
  float result[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += b[k * 4 + r] * a[c * 4 + k];
      result[c * 4 + r] = sum;
    }
  }
  // The product is finished before out is written: post_multiply passes m as both b and out, and
  // writing in place would feed new elements into later sums.
  std::memcpy(out, result, sizeof result);
}

void matrix_identity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void matrix_transform_point(float* out, const float* m, const float* p) {
  float result[4];
  for (int r = 0; r < 4; ++r) {
    result[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
  }
  std::memcpy(out, result, sizeof result);
}

void matrix_translate(float* m, float x, float y, float z) {
  float t[16];
  matrix_identity(t);
  t[12] = x;
  t[13] = y;
  t[14] = z;
  post_multiply(m, t);
}

void matrix_scale(float* m, float x, float y, float z) {
  float s[16];
  matrix_identity(s);
  s[0] = x;
  s[5] = y;
  s[10] = z;
  post_multiply(m, s);
}

void matrix_rotate(float* m, float degrees, float x, float y, float z) {
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0f) return;
  x /= length;
  y /= length;
  z /= length;
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const float k = 1.0f - c;
  float r[16];
  matrix_identity(r);
  // At 90 degrees about z, c = 0 and s = 1, so (1, 0, 0) turns to (0, 1, 0).
  r[0] = c + k * x * x;
  r[1] = k * x * y + s * z;
  r[2] = k * x * z - s * y;
  r[4] = k * x * y - s * z;
  r[5] = c + k * y * y;
  r[6] = k * y * z + s * x;
  r[8] = k * x * z + s * y;
  r[9] = k * y * z - s * x;
  r[10] = c + k * z * z;
  post_multiply(m, r);
}

void matrix_frustum(float* m, float left, float right, float bottom, float top, float near_z,
                    float far_z) {
  if (near_z <= 0.0f || far_z <= 0.0f || top == bottom || far_z == near_z || right == left) {
    return;
  }
  // Starts from zeros, not identity: f[15] has to stay 0 so that f[11] makes w equal to -z.
  float f[16] = {};
  f[0] = 2.0f * near_z / (right - left);
  f[5] = 2.0f * near_z / (top - bottom);
  f[8] = (right + left) / (right - left);
  f[9] = (top + bottom) / (top - bottom);
  f[10] = -(far_z + near_z) / (far_z - near_z);
  f[11] = -1.0f;
  // With near 1 and far 3, f[10] = -2 and f[14] = -3: z = -1 lands on depth -1, and z = -3 gives 3
  // / 3 = 1.
  f[14] = -2.0f * far_z * near_z / (far_z - near_z);
  post_multiply(m, f);
}

void matrix_ortho(float* m, float left, float right, float bottom, float top, float near_z,
                  float far_z) {
  if (left == right || bottom == top || near_z == far_z) return;
  float o[16];
  matrix_identity(o);
  // Bounds 0 and 800 give a scale of 0.0025 and an offset of -1, so 0 maps to -1 and 800 to 1;
  // swapped bounds mirror the axis.
  o[0] = 2.0f / (right - left);
  o[5] = 2.0f / (top - bottom);
  o[10] = -2.0f / (far_z - near_z);
  o[12] = -(right + left) / (right - left);
  o[13] = -(top + bottom) / (top - bottom);
  o[14] = -(far_z + near_z) / (far_z - near_z);
  post_multiply(m, o);
}

void matrix_dump(const float* m) {
  for (int row = 0; row < 4; ++row) {
    // Four consecutive elements are one column, so a translation shows in the last line printed.
    log_line("% 12f % 12f % 12f % 12f", m[row * 4], m[row * 4 + 1], m[row * 4 + 2],
             m[row * 4 + 3]);
  }
}
