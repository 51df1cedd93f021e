/*
 * Keeps the script's shader registry and draw list in `graphics`. Shaders are keyed by their
 * compiled path less its extension, and each shader's id is its position in the list plus one. Hot
 * reload maps a watched source key to such an id through shaderSourceIds. Every change the
 * renderer must notice raises shaderGeneration, or the name stamp when a new name appears.
 */
#include "wren/script_context.h"

#include <algorithm>
#include <string>

namespace Orvel3D
{

namespace
{

// The registry key of a compiled shader's mounted path: the path less a ".spv" or ".h" extension, so that the
// two compiled forms of one shader are one shader.
std::string shaderKey(const std::string& path)
{
    // "shaders/lit.spv" and "shaders/lit.h" both give "shaders/lit". A path with neither extension
    // is its own key.
    for (const char* extension : {".spv", ".h"})
    {
        if (path.ends_with(extension))
        {
            return path.substr(0, path.size() - std::char_traits<char>::length(extension));
        }
    }
    return path;
}

} // namespace

void ScriptContext::graphicsClear()
{
    graphics = GraphicsState{};
    // The default state's stamp is replaced by a new one from NextShaderNamesStamp.
    graphics.shaderNamesStamp = NextShaderNamesStamp();
    shaderSources.clear();
    shaderSourceIds.clear();
}

uint32_t ScriptContext::graphicsAddOrUpdateShader(const std::string& name, const std::string& path)
{
    if (name.empty() || path.empty())
    {
        return NoShader;
    }
    const std::string key = shaderKey(path);
    uint32_t id = NoShader;
    for (size_t i = 0; i < graphics.shaders.size(); ++i)
    {
        ShaderSpec& spec = graphics.shaders[i];
        // A spec stored with an empty key is compared by the key of its path instead.
        if ((spec.key.empty() ? shaderKey(spec.path) : spec.key) != key)
        {
            continue;
        }
        // Ids are the position plus one: the shader at index 0 has id 1.
        id = static_cast<uint32_t>(i + 1);
        if (spec.path != path)
        {
            // Only a different path raises the generation; registering the same path again changes
            // nothing.
            spec.path = path;
            ++graphics.shaderGeneration;
        }
        break;
    }
    if (id == NoShader)
    {
        // The name is checked before the push, because afterwards it would always be found.
        const bool nameIsNew = FindShaderByName(graphics, name) == UnknownShader;
        graphics.shaders.push_back(ShaderSpec{name, path, key, 0});
        id = static_cast<uint32_t>(graphics.shaders.size());
        ++graphics.shaderGeneration;
        if (nameIsNew)
        {
            graphics.shaderNamesStamp = NextShaderNamesStamp();
        }
    }
    // The first shader registered becomes the active one, with both its name and its id.
    if (graphics.activeShader.empty())
    {
        graphics.activeShader = name;
        graphics.activeShaderId = id;
    }
    return id;
}

std::string ScriptContext::graphicsRecompiledShaderPath(const std::string& sourceKey) const
{
    const auto found = shaderSourceIds.find(sourceKey);
    // An id past the end of the list gives "", as does a key that was never registered.
    if (found == shaderSourceIds.end() || found->second == NoShader || found->second > graphics.shaders.size())
    {
        return {};
    }
    const ShaderSpec& spec = graphics.shaders[found->second - 1];
    const std::string key = spec.key.empty() ? shaderKey(spec.path) : spec.key;
    // A shader registered as "shaders/lit.h" has the key "shaders/lit", so its recompiled path is
    // "shaders/lit.spv".
    return key.empty() ? std::string() : key + ".spv";
}

bool ScriptContext::graphicsReloadShader(const std::string& sourceKey, const std::string& compiledPath)
{
    const auto found = shaderSourceIds.find(sourceKey);
    if (found == shaderSourceIds.end() || found->second == NoShader || found->second > graphics.shaders.size() ||
        compiledPath.empty())
    {
        return false;
    }
    ShaderSpec& spec = graphics.shaders[found->second - 1];
    spec.path = compiledPath;
    // The revision rises even when compiledPath equals the old path, so the renderer reloads the
    // same file.
    ++spec.revision;
    ++graphics.shaderGeneration;
    return true;
}

bool ScriptContext::graphicsDrawMesh(const Mesh* mesh, uint32_t shader, const float* model,
                                     const PBRMaterial* material)
{
    // A full list refuses the draw, and the caller learns it from the false result.
    if (graphics.drawCommands.size() >= MaxDrawCommands)
    {
        return false;
    }
    DrawMeshCmd& cmd = graphics.drawCommands.emplace_back();
    cmd.mesh = mesh;
    // An explicit shader, or a null mesh, is kept as given; otherwise the shader is resolved from
    // the mesh.
    cmd.shader = shader != NoShader || mesh == nullptr ? shader : ResolveMeshShader(graphics, *mesh);
    if (model != nullptr)
    {
        cmd.hasModel = true;
        // The 16 floats are a 4x4 model matrix.
        std::copy(model, model + 16, cmd.model);
    }
    if (material != nullptr)
    {
        cmd.hasMaterial = true;
        cmd.material = *material;
    }
    graphics.hasDrawCommands = true;
    return true;
}

} // namespace Orvel3D
