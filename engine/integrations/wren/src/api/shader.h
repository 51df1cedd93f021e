// The record of a `Shader` object of the module "engine": what Graphics.loadShader found. Shared by the Shader
// and Graphics bindings; nothing here touches the VM beyond making the object.
#pragma once

#include "wren/wren_api.h"
#include "wren/wren_slots.h"

#include <cstdint>
#include <string>

namespace Orvel3D
{

inline constexpr uint32_t ShaderTag = 0x53484452; // 'SHDR'

struct ShaderRecord
{
    static constexpr ForeignClass Class = ForeignClass::Shader;
    uint32_t tag = ShaderTag;
    std::string name; // the name the shader is registered under
    std::string path; // the path the script gave, less its extension
    uint32_t id = 0;  // the registered shader's id (graphics_state.h); 0 in an empty record
};

} // namespace Orvel3D
