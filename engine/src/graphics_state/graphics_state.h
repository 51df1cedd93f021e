// What a script asks the renderer to draw: the registered shaders with a generation counter, the active shader,
// the view and projection matrices and the draw list of one frame. Plain records only: the Wren host fills them,
// the renderer reads them after every draw(); nothing here loads, draws or logs.
// Matrices are 16 floats, column-major (see mat4.h). A shader is known by a small number, its id, given once when
// it is registered, so that draws name shaders without strings.
#pragma once

#include "scene/mesh.h"
#include "scene/pbr_material.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvel3D
{

// The handle value that means "no texture" (and the result of every failed texture load).
inline constexpr uint32_t InvalidTextureHandle = 0;

// The id of a shader is its position in `GraphicsState::shaders` plus one; 0 means "no shader named" (a draw
// then uses the active shader).
inline constexpr uint32_t NoShader = 0;
// The id a draw carries when it names a shader that is not registered: such a draw is skipped.
inline constexpr uint32_t UnknownShader = 0xFFFFFFFFu;

// One registered shader: its name, the mounted path of its compiled form (a ".spv" module or a ".h" text holding
// the module's words) and the key it is registered under.
struct ShaderSpec
{
    // What scripts call it (the file name less its extension). Two shaders may share a name; the name then
    // stands for the first of them, the others are reached through their Shader objects (their ids).
    std::string name;
    std::string path;
    // The compiled file the shader was first found as, less its ".spv" or ".h" extension: "one/hello" and
    // "two/hello" are two shaders, "shaders/bin/basic.spv" and "shaders/bin/basic.h" one. Empty in a spec made by
    // hand, which is then keyed by its path.
    std::string key = {};
    // Raised by each registration that shader hot reload makes after a recompilation, so that the renderer
    // reloads the code even when `path` stays the same; other registrations leave it alone.
    uint64_t revision = 0;
};

// One queued draw. `mesh` is not owned: the script object or blend result that owns the mesh keeps it alive at
// least until the frame that queued the command has been applied (the renderer keeps no mesh pointer past that).
struct DrawMeshCmd
{
    const Mesh* mesh = nullptr;
    // The shader's id; NoShader: the active shader; UnknownShader: a name no shader is registered under.
    uint32_t shader = NoShader;
    bool hasModel = false;
    float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool hasMaterial = false;
    PBRMaterial material;
};

// The most draws one frame's list holds. The list is rebuilt every frame and the renderer does work for each
// entry, so it has a length no real game reaches (a scene of that many meshes is far past what one frame can
// show); a draw queued past it is refused.
inline constexpr size_t MaxDrawCommands = size_t{1} << 16;

struct GraphicsState
{
    // Registered shaders in registration order; a shader's id is its position plus one and never changes while
    // it is registered.
    std::vector<ShaderSpec> shaders;
    // Rises by 1 whenever a shader is added, a registered path changes or hot reload registers a recompiled file.
    uint64_t shaderGeneration = 0;
    // Changes (to a value no other state of the process has had) whenever a name comes to stand for a shader,
    // so that a mesh can keep the id its shader name resolved to until then (see ResolveMeshShader).
    uint64_t shaderNamesStamp = 0;
    std::string activeShader;
    // The id of the active shader when a Shader object (or a registration) made it active: a name may stand for
    // another shader loaded first under it. NoShader when the active shader is known by its name only.
    uint32_t activeShaderId = NoShader;
    bool viewProjectionEnabled = false;
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<DrawMeshCmd> drawCommands;
    bool hasDrawCommands = false;
};

// A value for `shaderNamesStamp` that no state of the process has had before.
inline uint64_t NextShaderNamesStamp()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// The id of the first shader registered under `name`; NoShader for an empty name, UnknownShader when none is.
inline uint32_t FindShaderByName(const GraphicsState& state, std::string_view name)
{
    if (name.empty())
        return NoShader;
    for (size_t i = 0; i < state.shaders.size(); ++i)
        if (state.shaders[i].name == name)
            return static_cast<uint32_t>(i + 1);
    return UnknownShader;
}

// The shader a draw that names none uses: the active shader's own id when one is kept, else the first shader of
// the active name (NoShader for none, UnknownShader for a name no shader is registered under).
inline uint32_t ActiveShader(const GraphicsState& state)
{
    if (state.activeShaderId != NoShader && state.activeShaderId <= state.shaders.size())
        return state.activeShaderId;
    return FindShaderByName(state, state.activeShader);
}

// The stamp of a mesh whose shader was given as a Shader object: its `resolvedShader` is that shader's id for
// good, whatever its name comes to stand for. No value of `shaderNamesStamp` ever reaches it.
inline constexpr uint64_t PinnedShaderStamp = UINT64_MAX;

// The id that `mesh`'s own shader name stands for in `state`, kept in the mesh until the state's names change,
// so that drawing a mesh many times a frame looks its name up once. A mesh pinned to a shader keeps its id.
inline uint32_t ResolveMeshShader(const GraphicsState& state, const Mesh& mesh)
{
    if (mesh.shaderName.empty())
        return NoShader;
    if (mesh.resolvedShaderStamp == PinnedShaderStamp)
        return mesh.resolvedShader != NoShader && mesh.resolvedShader <= state.shaders.size() ? mesh.resolvedShader
                                                                                              : UnknownShader;
    if (mesh.resolvedShaderStamp != state.shaderNamesStamp || state.shaderNamesStamp == 0)
    {
        mesh.resolvedShader = FindShaderByName(state, mesh.shaderName);
        mesh.resolvedShaderStamp = state.shaderNamesStamp;
    }
    return mesh.resolvedShader;
}

} // namespace Orvel3D
