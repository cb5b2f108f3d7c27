#pragma once
// 4 × 4 float matrices, column-major as OpenGL stores them. Every operation post-multiplies
// its operand: m = m × operand, so the last transform applied is the first one a point meets.

// out = b × a (out may be a or b).
void matrix_multiply(float* out, const float* a, const float* b);
void matrix_identity(float* m);
// out = m × p for a point of 4 components (out may be p).
void matrix_transform_point(float* out, const float* m, const float* p);
void matrix_translate(float* m, float x, float y, float z);
void matrix_scale(float* m, float x, float y, float z);
// Degrees about the axis (normalised); a zero axis leaves m unchanged.
void matrix_rotate(float* m, float degrees, float x, float y, float z);
// Nothing for near or far not above 0, or equal bounds.
void matrix_frustum(float* m, float left, float right, float bottom, float top, float near_z,
                    float far_z);
// Nothing for equal bounds.
void matrix_ortho(float* m, float left, float right, float bottom, float top, float near_z,
                  float far_z);
// Four lines of "% 12f % 12f % 12f % 12f" through the system log.
void matrix_dump(const float* m);
