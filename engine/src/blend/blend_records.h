// Plain value records that the blend loader fills from one parsed .blend file and hands to the rest of the
// engine. They hold their data by value, own everything they hold and have no behaviour: no methods, no
// validation; the one free function derives a camera's field of view, so that every reader agrees on it. Coordinates are in engine axes, angles in radians, colours linear. Standard library only.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvel3D
{

// One key of an animation curve: the centre point of the Bezier key.
struct BlendKeyframe
{
    float frame = 0.0f;
    float value = 0.0f;
};

// One animation curve: the data path it drives, the component within that path, and its keys. An action
// that animates several objects keeps each object's curves in a slot of its own: `slotHandle` names the
// slot the curve belongs to, 0 for a curve outside any slot.
struct BlendFCurveData
{
    std::string rnaPath;
    int32_t arrayIndex = 0;
    std::vector<BlendKeyframe> keys;
    int32_t slotHandle = 0;
};

// One timeline marker; `frame` is the marker's integer frame converted to float.
struct BlendMarkerData
{
    std::string name;
    float frame = 0.0f;
};

// One action: its ID name without the type code, its frame range, curves and markers.
struct BlendActionData
{
    std::string name;
    float frameStart = 0.0f;
    float frameEnd = 0.0f;
    std::vector<BlendFCurveData> fcurves;
    std::vector<BlendMarkerData> markers;
};

// Which side of the rendered frame a camera's sensor size spans: Auto picks the longer side (the width when
// the frame is square), Horizontal the width (`sensorX`), Vertical the height (`sensorY`).
enum class BlendSensorFit : uint8_t
{
    Auto = 0,
    Horizontal = 1,
    Vertical = 2,
};

// The camera an object carries, as read from a Camera block; defaults for a missing field come from the
// phase that reads it (0.1, 100, 50, 36, 24, Auto). `frameWidth` x `frameHeight` is the shape of the picture
// the file renders (resolution times pixel aspect; both 0 when the file has no scene, which counts as square).
struct BlendCameraData
{
    float clipStart = 0.0f;
    float clipEnd = 0.0f;
    float lens = 0.0f;
    float sensorX = 0.0f;
    float sensorY = 0.0f;
    BlendSensorFit sensorFit = BlendSensorFit::Auto;
    float frameWidth = 0.0f;
    float frameHeight = 0.0f;
};

// The vertical field of view, in radians, of the frame that `camera` renders: the sensor size (`sensorY` for a
// vertical fit, else `sensorX`; 24 or 36 mm when not above 0) over the focal length (50 mm when not above 0)
// gives the angle across the fitted side (for Auto the longer one), and the frame's shape turns it into the
// angle from top to bottom. A frame without a usable size counts as square. Never fails.
[[nodiscard]] inline double ComputeCameraVerticalFov(const BlendCameraData& camera)
{
    const double lens = camera.lens > 0.0f ? camera.lens : 50.0;
    const double width = camera.frameWidth;
    const double height = camera.frameHeight;
    const bool isFramed = width > 0.0 && height > 0.0 && std::isfinite(width) && std::isfinite(height);
    const double heightPerWidth = isFramed ? height / width : 1.0;
    // Auto spans the sensor width across the longer side; only an explicit vertical fit uses the sensor height.
    bool fitsWidth = heightPerWidth <= 1.0;
    double size = camera.sensorX > 0.0f ? camera.sensorX : 36.0;
    if (camera.sensorFit == BlendSensorFit::Horizontal)
        fitsWidth = true;
    else if (camera.sensorFit == BlendSensorFit::Vertical)
    {
        fitsWidth = false;
        size = camera.sensorY > 0.0f ? camera.sensorY : 24.0;
    }
    const double halfTangent = size / (2.0 * lens);
    return 2.0 * std::atan(fitsWidth ? halfTangent * heightPerWidth : halfTangent);
}

// The light an object carries. `type`: 0 point, 1 sun, 2 spot, 3 hemi, 4 area, 255 any other value.
struct BlendLightData
{
    uint8_t type = 0;
    float color[3] = {0.0f, 0.0f, 0.0f};
    float energy = 0.0f;
    float radius = 0.0f;
    float spotSize = 0.0f;
    float spotBlend = 0.0f;
    float areaSize = 0.0f;
    float areaSizeY = 0.0f;
};

// One object or collection. Ids start at 1 (objects first, then collections); `parentId` 0 means none.
// `customStrings` / `customInts` stay empty for objects and hold a collection's raw custom properties.
// `actionNames` lists the object's active action first, then the actions of its NLA strips, each once;
// `actionSlots` runs parallel to it: the slot of that action the object's animation uses, whose curves
// (those with that `slotHandle`) are the object's; 0 when the file names no slot, and then every curve of
// the action is the object's.
struct BlendNodeData
{
    uint32_t id = 0;
    uint32_t parentId = 0;
    bool hasRealParent = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    std::string name;
    std::string nodeId;
    uint32_t tags = 0;
    uint32_t collisionLayers = 1;
    int32_t meshIndex = -1;
    std::string className;
    std::string shaderName;
    std::vector<std::string> actionNames;
    std::vector<int32_t> actionSlots;
    std::unordered_map<std::string, std::string> customStrings;
    std::unordered_map<std::string, int64_t> customInts;
    BlendCameraData camera;
    bool isCamera = false;
    BlendLightData light;
    bool isLight = false;
};

// One vertex: position (engine axes), colour r g b a, texture coordinate with v already flipped.
struct BlendVertex
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float uv[2] = {0.0f, 0.0f};
};

// One triangle mesh; three indices per triangle, winding already turned for the engine.
struct BlendMeshData
{
    std::vector<BlendVertex> vertices;
    std::vector<uint32_t> indices;
    std::string shaderName;
    int32_t materialIndex = -1;
};

// One material; texture fields index the result's `textures`, -1 for none.
struct BlendMaterialData
{
    std::string name;
    float baseColor[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float metallic = 0.0f;
    float roughness = 0.5f;
    float specular = 0.5f;
    float alpha = 1.0f;
    int32_t baseColorTexture = -1;
    int32_t metallicTexture = -1;
    int32_t roughnessTexture = -1;
    int32_t normalTexture = -1;
};

// One image: a path (leading "//" removed) or packed bytes; a record always has one of the two.
struct BlendTextureData
{
    std::string name;
    std::string path;
    bool packed = false;
    std::vector<uint8_t> packedBytes;
};

// One parsed .blend file. Consumers look at `ok` first: a failed result holds only `ok` false and the
// `error` text (which begins "blend_load: ").
struct LoadBlendResult
{
    std::string gameConfigPath;
    std::vector<BlendNodeData> nodes;
    std::vector<BlendMeshData> meshes;
    std::vector<BlendMaterialData> materials;
    std::vector<BlendTextureData> textures;
    std::vector<std::string> classNames;
    std::unordered_map<std::string, std::string> configs;
    std::unordered_map<std::string, std::string> scripts;
    std::unordered_map<std::string, BlendActionData> actions;
    std::map<uint64_t, std::string> actionNames;
    bool ok = false;
    std::string error;
};

} // namespace Orvel3D
