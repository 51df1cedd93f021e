// The caps a shader module must fit before the SPIR-V validator reads it (vk_shader_check.h holds their values):
// one pass over the module's words that counts what the validator's time grows with. It judges only size and
// shape; whether the module is sound or fits the renderer is vk_shader_check's job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

// Why `words` are too large for the validator to read in bounded time (the cap they pass, as a reason), or ""
// when they fit the caps. A word count of 0 or one that runs past the end stops the count: the validator refuses
// such framing as soon as it reads it.
[[nodiscard]] std::string ShaderModuleCapRefusal(const std::vector<uint32_t>& words);

} // namespace Orvel3D
