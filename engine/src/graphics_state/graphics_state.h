// What a script asks the renderer to draw: the registered shaders with a generation counter, the active shader,
// the view and projection matrices and the draw list of one frame. Plain records only: the Wren host fills them,
// the renderer copies them after every draw(); nothing here loads, draws or logs.
// Matrices are 16 floats, column-major (see mat4.h).
#pragma once

#include "scene/mesh.h"
#include "scene/pbr_material.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

// The handle value that means "no texture" (and the result of every failed texture load).
inline constexpr uint32_t InvalidTextureHandle = 0;

// One registered shader: its name and the mounted path of its compiled form (a ".spv" module or a ".h" text
// holding the module's words).
struct ShaderSpec
{
    std::string name;
    std::string path;
    // Raised by each registration that shader hot reload makes after a recompilation, so that the renderer
    // reloads the code even when `path` stays the same; other registrations leave it alone.
    uint64_t revision = 0;
};

// One queued draw. `mesh` is not owned: the script object or blend result that owns the mesh keeps it alive at
// least until the frame that queued the command has been applied and recorded.
struct DrawMeshCmd
{
    const Mesh* mesh = nullptr;
    std::string shaderName;
    bool hasModel = false;
    float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool hasMaterial = false;
    PBRMaterial material;
};

struct GraphicsState
{
    std::vector<ShaderSpec> shaders;
    // Rises by 1 whenever a shader is added, a registered path changes or hot reload registers a recompiled file.
    uint64_t shaderGeneration = 0;
    std::string activeShader;
    bool viewProjectionEnabled = false;
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<DrawMeshCmd> drawCommands;
    bool hasDrawCommands = false;
};

} // namespace Orvel3D
