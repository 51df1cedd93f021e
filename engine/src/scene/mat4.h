// The 4 x 4 matrix helpers and the spatial conventions every part of the engine shares.
// Conventions: a matrix is 16 floats in column-major order (row r, column c is element 4c + r), translation in
// elements 12-14, points are column vectors (M · p). Angles are radians; Euler rotations are stored as
// (pitch about X, yaw about Y, roll about Z) and compose as T · Rz · Ry · Rx · S. The world is right-handed,
// +Y up, +X right, -Z forward. This file does no allocation and no logging.
#pragma once

namespace Orvel3D
{

// Writes the inverse of `m` to `out`, computed by cofactor expansion in single precision. A matrix whose
// determinant is below 1e-9 in magnitude has no usable inverse: `out` becomes the identity. A determinant that
// is not a number yields non-numbers. `out` may alias `m`.
void mat4Inverse(const float m[16], float out[16]);

// Writes the local transform T(position) · Rz(roll) · Ry(yaw) · Rx(pitch) · S(scale) to `out`; `rotation`
// holds (pitch, yaw, roll) in radians.
void mat4FromPositionRotationScale(const float position[3], const float rotation[3], const float scale[3],
                                   float out[16]);

// Writes the identity matrix to `out`.
void mat4Identity(float out[16]);

// Writes `a` · `b` to `out`; `out` may alias either input.
void mat4Multiply(const float a[16], const float b[16], float out[16]);

// Writes `m` · `v` for the column vector `v` (x, y, z, w) to `out`; `out` must not alias `v`.
void mat4MultiplyVec4(const float m[16], const float v[4], float out[4]);

// Writes the point `m` · (p, 1) divided by its w to `out`; a w below 1e-9 in magnitude is taken as 1.
// `out` may alias `p`.
void mat4TransformPoint(const float m[16], const float p[3], float out[3]);

// Writes the local unit vector of an axis index: 0 forward (0, 0, -1), 1 backward (0, 0, 1), 2 left (-1, 0, 0),
// 3 right (1, 0, 0), 4 up (0, 1, 0), 5 down (0, -1, 0). Any other index, negative ones included, means forward.
void GetLocalAxisVector(int axis, float out[3]);

// Whether all `count` floats from `values` are numbers (no infinity, no NaN): a matrix or point that fails this
// must not reach a script or the renderer.
bool AllFinite(const float* values, int count);

} // namespace Orvel3D
