#include "wren/api/shader.h"

#include <array>

namespace Orvel3D
{

namespace
{

void Shader_getName(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, ReceiverRecord<ShaderRecord>(vm).name.c_str());
}

void Shader_finalize(void* data)
{
    static_cast<ShaderRecord*>(data)->~ShaderRecord();
}

// Shader objects come only from Graphics.loadShader, so a script never runs this allocator; Wren still needs one
// for a foreign class with a finalizer. It makes an empty record.
void Shader_allocate(WrenVM* vm)
{
    (void)NewForeignRecord<ShaderRecord>(vm, 0, 0);
}

constexpr std::array s_methods{
    WrenMethodBinding{"Shader", Instance, "name", Guarded<Shader_getName>},
};
constexpr std::array s_classes{
    WrenClassBinding{"Shader", Guarded<Shader_allocate>, Shader_finalize},
};

} // namespace

const WrenBindingFamily ShaderFamily{"shader", s_methods, s_classes};

} // namespace Orvel3D
