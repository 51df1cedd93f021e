// Small crafted .blend files whose counts and pointers make a careless loader work for minutes: thousands
// of meshes sharing one huge corner or position array, and thousands of objects whose pointer-sized words
// all fall inside a pile of overlapping blocks. Shared by the tests (the load must end, loaded or failed)
// and the loader's benchmark (how long it takes).
#pragma once

#include <cstdint>
#include <string>

namespace BlendContentTest
{

// `meshes` field-layout meshes of one vertex whose single face of `corners` corners names no vertex.
std::string cornerFloodFile(uint32_t meshes = 2000, uint32_t corners = 1u << 20);
// `meshes` field-layout meshes without faces, all naming one array of `vertices` positions.
std::string sharedPositionsFile(uint32_t meshes = 2000, uint32_t vertices = 2u << 20);
// `objects` objects whose every word points into the middle of `spans` overlapping struct blocks, on no
// element boundary of any of them.
std::string overlappingSpansFile(uint32_t objects = 10000, uint32_t spans = 4096);

} // namespace BlendContentTest
