// A light stored with a scene: type, colour, energy and shape, with its transform taken from a node. The scene
// only keeps lights; nothing here draws or shades with them.
#pragma once

#include "scene/life_token.h"
#include "scene/scene_node.h"

#include <cstdint>
#include <string>

namespace Orvel3D
{

struct Light
{
    uint32_t id = 0;
    std::string tag;
    // 0 Point, 1 Sun, 2 Spot, 3 Hemi, 4 Area.
    uint8_t type = 0;
    float color[3] = {1.0f, 1.0f, 1.0f};
    float energy = 1000.0f;
    float radius = 0.1f;
    float spotAngle = 1.309f;
    float spotBlend = 0.15f;
    float areaWidth = 0.1f;
    float areaHeight = 0.1f;
    // The node that carries the light's transform; reads as null once that node is destroyed.
    WeakRef<SceneNode> node;
};

} // namespace Orvel3D
