#include "wren/script_context.h"

#include <algorithm>

namespace Orvel3D
{

void ScriptContext::graphicsClear()
{
    graphics = GraphicsState{};
    shaderSources.clear();
}

void ScriptContext::graphicsAddOrUpdateShader(const std::string& name, const std::string& path, bool recompiled)
{
    if (name.empty())
    {
        return;
    }
    bool found = false;
    for (ShaderSpec& spec : graphics.shaders)
    {
        if (spec.name != name)
        {
            continue;
        }
        found = true;
        if (spec.path != path || recompiled)
        {
            spec.path = path;
            spec.revision += recompiled ? 1 : 0;
            ++graphics.shaderGeneration;
        }
        break;
    }
    if (!found)
    {
        graphics.shaders.push_back(ShaderSpec{name, path, 0});
        ++graphics.shaderGeneration;
    }
    if (graphics.activeShader.empty())
    {
        graphics.activeShader = name;
    }
}

void ScriptContext::graphicsDrawMesh(const Mesh* mesh, const char* shader, const float* model,
                                     const PBRMaterial* material)
{
    DrawMeshCmd& cmd = graphics.drawCommands.emplace_back();
    cmd.mesh = mesh;
    if (shader != nullptr && shader[0] != '\0')
    {
        cmd.shaderName = shader;
    }
    else if (mesh != nullptr)
    {
        cmd.shaderName = mesh->shaderName;
    }
    if (model != nullptr)
    {
        cmd.hasModel = true;
        std::copy(model, model + 16, cmd.model);
    }
    if (material != nullptr)
    {
        cmd.hasMaterial = true;
        cmd.material = *material;
    }
    graphics.hasDrawCommands = true;
}

} // namespace Orvel3D
