// Custom properties of objects and collections: a tree of IDProperty records flattened into two raw maps
// (name to text, name to integer), and the mapping of those maps onto a node's engine values. Walks never
// revisit a record and stop at a fixed nesting depth; nothing here logs.
#pragma once

#include "blend/blend_context.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Orvel3D
{

using RawStrings = std::unordered_map<std::string, std::string>;
using RawInts = std::unordered_map<std::string, int64_t>;

// Empties both maps, then collects the property group (or list) at `propsAddress` into them: string
// properties into `rawStrings`, integer properties into `rawInts`, members of groups and arrays under their
// own names. `from` is the block the pointer was read from (its ID's blocks are searched first).
void collectIdPropertiesToMap(BlendLoadContext& ctx, uint64_t propsAddress, size_t from, RawStrings& rawStrings,
                              RawInts& rawInts);

// The engine values of one node that custom properties may set.
struct EngineProps
{
    std::string className;
    std::string configPath;
    std::string scriptPath;
    std::string nodeId;
    std::string shaderName;
    uint32_t tags = 0;
    uint32_t collisionLayers = 1;
};

// Fills every value of `props` that is still unset from the raw maps (plain key, then "orvel3d_" key,
// then any name ending with the key for texts), and `gameConfigPath` when given and empty; an integer
// "orvel3d_enabled" of 0 then clears the class name, configuration path and script path.
void mapRawPropsToEngine(const RawStrings& rawStrings, const RawInts& rawInts, EngineProps& props,
                         std::string* gameConfigPath);

} // namespace Orvel3D
