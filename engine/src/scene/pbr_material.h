// The surface parameters of a drawn mesh: a base colour, metal-roughness values and four renderer texture
// handles (0 means no texture). A plain record shared by scene nodes, draw commands and the renderer; it holds no
// textures itself and has no behaviour.
#pragma once

#include <cstdint>

namespace Orvel3D
{

struct PBRMaterial
{
    float baseColor[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float metallic = 0.0f;
    float roughness = 0.5f;
    float specular = 0.5f;
    float alpha = 1.0f;
    uint32_t baseColorTexture = 0;
    uint32_t metallicTexture = 0;
    uint32_t roughnessTexture = 0;
    uint32_t normalTexture = 0;
};

} // namespace Orvel3D
