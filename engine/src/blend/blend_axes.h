// Conversion of Blender's Z-up data into engine axes (Y up, forward -Z, right +X): a vector (x, y, z)
// becomes (x, z, -y). Euler angles are (X, Y, Z) radians applied X first, R = Rz * Ry * Rx, on both sides;
// quaternions are (w, x, y, z). Single-precision arithmetic throughout; nothing here reads files.
#pragma once

#include "blend/blend_records.h"

namespace Orvel3D
{

// Euler angles (X, Y, Z) of a rotation matrix M = Rz * Ry * Rx, written to `rot`, from the entries it
// needs (Mij: row i, column j); at gimbal lock (|M20| at 0.9999 or beyond) Z is 0.
void DecomposeRotation(float m00, float m01, float m10, float m11, float m20, float m21, float m22, float rot[3]);
// Quaternion `q` (w, x, y, z, not normalised) to Euler angles (X, Y, Z) written to `out`.
void quatToEulerXYZ(const float q[4], float out[3]);
// Replaces the Blender Euler rotation `rot` of an object by the engine rotation of the same orientation
// (the axis change applied on both sides).
void convertBlenderToEngineRotation(float rot[3]);
// The same for a camera object: the axis change applied on the left only, so that a Blender camera looking
// along the horizon becomes an engine camera looking along -Z.
void convertBlenderToEngineCameraRotation(float rot[3]);
// Converts every vertex position of `mesh` and reverses the winding of every complete triangle.
void convertMeshToEngineCoordinates(BlendMeshData& mesh);

} // namespace Orvel3D
