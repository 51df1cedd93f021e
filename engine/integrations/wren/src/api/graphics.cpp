// The Graphics bindings: shader lookup and registration, the active shader, mesh creation, queued draws and the
// view and projection matrices.
#include "wren/wren_api.h"

#include "wren/api/mesh.h"
#include "wren/api/shader.h"

#include "core/fs_mount.h"
#include "log/logger.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Orvel3D
{

namespace
{

// The path less a ".slang", ".spv" or ".h" extension; any other ending stays.
std::string shaderBase(const std::string& path)
{
    for (const char* extension : {".slang", ".spv", ".h"})
    {
        if (path.ends_with(extension))
        {
            return path.substr(0, path.rfind('.'));
        }
    }
    return path;
}

// The part of `base` after its last separator, up to its last ".".
std::string shaderName(const std::string& base)
{
    const size_t slash = base.find_last_of("/\\");
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Where a compiled shader may be, in the order they are tried.
std::vector<std::string> compiledCandidates(const std::string& base, const std::string& name)
{
    std::vector<std::string> candidates{base + ".spv", base + ".h", "shaders/bin/" + name + ".spv",
                                        "shaders/bin/" + name + ".h"};
    if (base.size() > 4 && (base.find("/bin/") != std::string::npos || base.find("\\bin\\") != std::string::npos))
    {
        candidates.push_back(base + ".spv");
        candidates.push_back(base + ".h");
    }
    else if (const size_t src = base.find("/src/"); src != std::string::npos)
    {
        std::string binBase = base;
        binBase.replace(src, 5, "/bin/");
        candidates.push_back(binBase + ".spv");
        candidates.push_back(binBase + ".h");
    }
    return candidates;
}

std::string triedList(const std::vector<std::string>& candidates)
{
    std::string text;
    for (size_t i = 0; i < candidates.size() && i < 4; ++i)
    {
        text += (i == 0 ? "" : ", ") + candidates[i];
    }
    if (candidates.size() > 4)
    {
        text += ", ...";
    }
    return text;
}

void Graphics_loadShader(WrenVM* vm)
{
    const char* argument = ReadString(vm, 1);
    if (argument == nullptr || argument[0] == '\0')
    {
        ORVEL_WARN("Graphics.loadShader(): path is empty");
        wrenSetSlotNull(vm, 0);
        return;
    }
    // One spelling per file ("/x", "./x" and "x" are one shader); a name the mount refuses (a backslash, "..")
    // is not found, and nothing is tried for it.
    const std::string given = shaderBase(argument);
    const std::optional<std::string> normalized = NormalizeProjectPath(given);
    const std::string base = normalized && !normalized->empty() ? *normalized : given;
    const std::string name = shaderName(base);
    const std::vector<std::string> candidates = compiledCandidates(base, name);
    const std::string* found = nullptr;
    for (const std::string& candidate : candidates)
    {
        if (normalized && !candidate.empty() && FsMount::exists(candidate.c_str()))
        {
            found = &candidate;
            break;
        }
    }
    if (found == nullptr)
    {
        ORVEL_WARN("Graphics.loadShader(): could not find compiled shader for '{}' (tried: {})", base,
                   triedList(candidates));
        wrenSetSlotNull(vm, 0);
        return;
    }
    WrenVm& host = HostOf(vm);
    const uint32_t id = host.graphicsAddOrUpdateShader(name, *found);
    // A source is a regular file: hot reload compiles it whenever its time changes.
    const auto isSource = [](const std::string& path) {
        return FsMount::kindOf(path.c_str()) == MountedFileKind::Regular;
    };
    std::string source = base + ".slang";
    if (!isSource(source))
    {
        source = "shaders/src/" + name + ".slang";
    }
    // Recorded under the registered shader (its compiled file's key), so that every spelling that finds this file
    // is one entry and one watcher; the latest spelling's source is the one watched.
    std::string key;
    if (id != NoShader)
    {
        key = host.graphics.shaders[id - 1].key.empty() ? shaderBase(*found) : host.graphics.shaders[id - 1].key;
    }
    if (!key.empty() && isSource(source))
    {
        host.shaderSources[key] = source;
        host.shaderSourceIds[key] = id;
    }
    ShaderRecord* shader = NewForeignObject<ShaderRecord>(vm, 0);
    if (shader == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    shader->name = name;
    shader->path = base;
    shader->id = id;
}

// The id of the registered shader that the Shader object `shader` was made for; NoShader when there is none.
uint32_t registeredId(const GraphicsState& graphics, const ShaderRecord* shader)
{
    if (shader == nullptr || shader->name.empty() || shader->id == NoShader || shader->id > graphics.shaders.size())
        return NoShader;
    return shader->id;
}

// A String names the active shader (the first of that name); a Shader object makes its own shader active.
void Graphics_useShader(WrenVM* vm)
{
    GraphicsState& graphics = HostOf(vm).graphics;
    switch (wrenGetSlotType(vm, 1))
    {
    case WREN_TYPE_STRING:
        graphics.activeShader = wrenGetSlotString(vm, 1);
        graphics.activeShaderId = NoShader;
        break;
    case WREN_TYPE_NULL:
        graphics.activeShader.clear();
        graphics.activeShaderId = NoShader;
        break;
    case WREN_TYPE_FOREIGN: {
        const ShaderRecord* shader = ReadForeign<ShaderRecord>(vm, 1);
        graphics.activeShader = shader != nullptr ? shader->name : "";
        graphics.activeShaderId = registeredId(graphics, shader);
        break;
    }
    default:
        break;
    }
}

// The shader a draw names in `slot`: a String by its name, a Shader object by its id; NoShader for anything else
// and for an empty name.
uint32_t shaderArgument(WrenVM* vm, int slot)
{
    const WrenVm& host = HostOf(vm);
    if (const char* text = ReadString(vm, slot))
    {
        return FindShaderByName(host.graphics, text);
    }
    const ShaderRecord* shader = ReadForeign<ShaderRecord>(vm, slot);
    if (shader == nullptr || shader->name.empty())
    {
        return NoShader;
    }
    const uint32_t id = registeredId(host.graphics, shader);
    return id != NoShader ? id : UnknownShader;
}

// The new mesh replaces the receiver (the class Graphics) in slot 0; the arguments stay readable in theirs.
void newMesh(WrenVM* vm, bool hasShaderArgument)
{
    MeshRecord* record = NewForeignObject<MeshRecord>(vm, 0);
    if (record == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    Mesh& mesh = record->mesh;
    if (SlotIsList(vm, 1))
    {
        mesh.vertices = WrenParseVertices(vm, 1);
        ++mesh.version;
    }
    const char* mode = ReadString(vm, 2);
    if (mode != nullptr && mode[0] != '\0')
    {
        mesh.drawMode = ParseDrawMode(mode);
        ++mesh.version;
    }
    if (!hasShaderArgument)
    {
        return;
    }
    if (const char* text = ReadString(vm, 3))
    {
        mesh.shaderName = text;
    }
    else if (const ShaderRecord* shader = ReadForeign<ShaderRecord>(vm, 3))
    {
        // The name may stand for another shader loaded first under it: the mesh keeps this one's id for good.
        mesh.shaderName = shader->name;
        if (const uint32_t id = registeredId(HostOf(vm).graphics, shader); id != NoShader)
        {
            mesh.resolvedShader = id;
            mesh.resolvedShaderStamp = PinnedShaderStamp;
        }
    }
    (void)SettleMeshMemory(vm, *record);
}

void Graphics_newMesh(WrenVM* vm)
{
    newMesh(vm, false);
}

void Graphics_newMesh_withShader(WrenVM* vm)
{
    newMesh(vm, true);
}

// Queues the Mesh in slot 1 with the given shader id and model; a mesh of any other type queues nothing.
void drawMesh(WrenVM* vm, uint32_t shader, const float* model, const char* nullWarning)
{
    MeshRecord* record = ReadForeign<MeshRecord>(vm, 1);
    if (record == nullptr)
    {
        if (nullWarning != nullptr && wrenGetSlotType(vm, 1) == WREN_TYPE_NULL)
        {
            ORVEL_WARN("{}", nullWarning);
        }
        return;
    }
    (void)QueueMeshDraw(vm, 1, record->mesh, shader, model);
}

void Graphics_drawMesh(WrenVM* vm)
{
    drawMesh(vm, NoShader, nullptr, "Graphics.drawMesh(mesh): mesh is null");
}

void Graphics_drawMesh_withShader(WrenVM* vm)
{
    drawMesh(vm, shaderArgument(vm, 2), nullptr, "Graphics.drawMesh(mesh, shader): mesh is null");
}

void Graphics_drawMesh_withModel(WrenVM* vm)
{
    float model[16];
    const bool hasModel = ReadMat4FromSlot(vm, 3, model);
    drawMesh(vm, shaderArgument(vm, 2), hasModel ? model : nullptr, nullptr);
}

void Graphics_setViewMatrix(WrenVM* vm)
{
    float matrix[16];
    if (ReadMat4FromSlot(vm, 1, matrix))
    {
        std::copy(matrix, matrix + 16, HostOf(vm).graphics.view);
    }
}

void Graphics_setProjectionMatrix(WrenVM* vm)
{
    float matrix[16];
    if (ReadMat4FromSlot(vm, 1, matrix))
    {
        std::copy(matrix, matrix + 16, HostOf(vm).graphics.projection);
    }
}

void Graphics_setViewProjectionEnabled(WrenVM* vm)
{
    HostOf(vm).graphics.viewProjectionEnabled = SlotIsBool(vm, 1) && wrenGetSlotBool(vm, 1);
}

constexpr std::array s_methods{
    WrenMethodBinding{"Graphics", Static, "loadShader(_)", Guarded<Graphics_loadShader>},
    WrenMethodBinding{"Graphics", Static, "useShader(_)", Guarded<Graphics_useShader>},
    WrenMethodBinding{"Graphics", Static, "newMesh(_,_)", Guarded<Graphics_newMesh>},
    WrenMethodBinding{"Graphics", Static, "newMesh(_,_,_)", Guarded<Graphics_newMesh_withShader>},
    WrenMethodBinding{"Graphics", Static, "drawMesh(_)", Guarded<Graphics_drawMesh>},
    WrenMethodBinding{"Graphics", Static, "drawMesh(_,_)", Guarded<Graphics_drawMesh_withShader>},
    WrenMethodBinding{"Graphics", Static, "drawMesh(_,_,_)", Guarded<Graphics_drawMesh_withModel>},
    WrenMethodBinding{"Graphics", Static, "setViewMatrix(_)", Guarded<Graphics_setViewMatrix>},
    WrenMethodBinding{"Graphics", Static, "setProjectionMatrix(_)", Guarded<Graphics_setProjectionMatrix>},
    WrenMethodBinding{"Graphics", Static, "setViewProjectionEnabled(_)", Guarded<Graphics_setViewProjectionEnabled>},
};

} // namespace

bool MakeDrawListRoom(WrenVM* vm)
{
    WrenVm& host = HostOf(vm);
    std::vector<DrawMeshCmd>& list = host.graphics.drawCommands;
    if (list.size() >= MaxDrawCommands)
    {
        RaiseOutOfMemory(vm);
        return false;
    }
    // The list grows only once its storage is counted, so a refused draw allocates nothing.
    if (list.size() == list.capacity())
    {
        const size_t grown = std::min(std::max<size_t>(list.capacity() * 2, 64), MaxDrawCommands);
        if (!host.drawListMemory.isOpen())
        {
            host.drawListMemory = HostMemoryAccount(host.vmLifetime());
        }
        if (!host.drawListMemory.resize(grown * sizeof(DrawMeshCmd)))
        {
            RaiseOutOfMemory(vm);
            return false;
        }
        list.reserve(grown);
    }
    return true;
}

bool QueueMeshDraw(WrenVM* vm, int meshSlot, const Mesh& mesh, uint32_t shader, const float* model)
{
    if (!MakeDrawListRoom(vm))
    {
        return false;
    }
    WrenVm& host = HostOf(vm);
    (void)host.graphicsDrawMesh(&mesh, shader, model, nullptr);
    const int scratch = wrenGetSlotCount(vm);
    wrenEnsureSlots(vm, scratch + 1);
    host.retainQueuedMesh(meshSlot, scratch);
    return true;
}

const WrenBindingFamily GraphicsFamily{"graphics", s_methods, {}};

} // namespace Orvel3D
