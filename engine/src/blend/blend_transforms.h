// The transform of one object node in engine axes: from the object's own location, rotation and scale, or,
// for an unparented object with a meaningful world matrix, from that matrix. Reads only the values that
// the object phase hands it; the all-zero-scale fix is the object phase's.
#pragma once

namespace Orvel3D
{

// What the object phase read from one object element; a flag is false when its field is not readable.
struct ObjectTransformInput
{
    bool hasLoc = false;
    float loc[3] = {0.0f, 0.0f, 0.0f};
    bool hasRot = false;
    float rot[3] = {0.0f, 0.0f, 0.0f};
    bool hasQuat = false;
    float quat[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    bool hasScale = false;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    bool hasMatrix = false;
    float matrix[16] = {};
    bool hasRealParent = false;
    bool isCamera = false; // object type 11
};

struct ObjectTransform
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    bool hasObmat = false;
    float matrixTranslation[3] = {0.0f, 0.0f, 0.0f}; // m12, m13, m14 as read
};

// Computes the engine-axes transform of one object from `in`.
ObjectTransform ComputeObjectTransform(const ObjectTransformInput& in);

} // namespace Orvel3D
