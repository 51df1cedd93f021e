// Vertex and index buffers of the meshes a frame draws: host-visible memory written directly, re-uploaded only
// when a mesh's version changes, with the index list checked against the vertex count first. Which meshes stay
// resident is the facade's decision; this file only uploads and retires.
#pragma once

#include "scene/mesh.h"
#include "vk_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace Orvel3D
{

// The key under which a mesh's buffers are kept: the mesh's process-unique id, never its address, which a later
// mesh could reuse with the same version.
inline uint64_t MeshKeyOf(const Mesh& mesh)
{
    return mesh.id;
}

struct MeshGpu
{
    GpuBuffer vertices;
    GpuBuffer indices;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint64_t version = 0; // mesh versions start at 1, so a new entry always uploads
    uint64_t meshId = 0;  // MeshKeyOf the mesh these buffers hold; 0 for a free record
    uint64_t lastUsed = 0; // the apply that last drew the mesh (the renderer's count)
};

// Moves `gpu`'s buffers into `retired` (the previous frame may still read them) and zeroes the counts.
void RetireMeshBuffers(MeshGpu& gpu, RetireList& retired);

// Uploads `mesh` into fresh buffers of `gpu`, retiring the old ones, and stores its version. A mesh whose index
// list names a vertex it does not have is refused (logged) and keeps no buffers. False when a buffer could not be
// made (logged); the version is stored all the same, so a failed mesh is not retried until it changes.
[[nodiscard]] bool UploadMesh(VkPhysicalDevice physicalDevice, VkDevice device, const Mesh& mesh, MeshGpu& gpu,
                              RetireList& retired);

} // namespace Orvel3D
