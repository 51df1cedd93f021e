#include "vk_meshes.h"

#include "log/logger.h"
#include "vk_device.h"

#include <optional>

namespace Orvel3D
{
namespace
{

constexpr VkMemoryPropertyFlags HostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

bool upload(VkPhysicalDevice physicalDevice, VkDevice device, const void* data, VkDeviceSize size,
            VkBufferUsageFlags usage, const BufferMessages& messages, GpuBuffer& out)
{
    std::optional<GpuBuffer> made = CreateGpuBuffer(physicalDevice, device, size, usage, HostMemory, messages);
    if (!made)
        return false;
    if (!WriteHostBuffer(device, *made, data, size, "Could not map mesh buffer memory"))
        return false;
    out = std::move(*made);
    return true;
}

} // namespace

void RetireMeshBuffers(MeshGpu& gpu, RetireList& retired)
{
    if (gpu.vertices.buffer)
        retired.buffers.push_back(std::move(gpu.vertices));
    if (gpu.indices.buffer)
        retired.buffers.push_back(std::move(gpu.indices));
    gpu.vertices = GpuBuffer{};
    gpu.indices = GpuBuffer{};
    gpu.vertexCount = 0;
    gpu.indexCount = 0;
}

bool UploadMesh(VkPhysicalDevice physicalDevice, VkDevice device, const Mesh& mesh, MeshGpu& gpu,
                RetireList& retired)
{
    gpu.version = mesh.version;
    RetireMeshBuffers(gpu, retired);
    const size_t vertexCount = mesh.vertices.size();
    if (vertexCount == 0 || vertexCount > 0xFFFFFFFFu || mesh.vertexMap.size() > 0xFFFFFFFFu)
        return true;
    // An index past the vertex list would make the GPU read outside the vertex buffer.
    for (const uint32_t index : mesh.vertexMap)
        if (index >= vertexCount)
        {
            ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error,
                                "Mesh index {} is out of range for {} vertices; the mesh is not drawn", index,
                                vertexCount);
            return true;
        }
    const VkDeviceSize vertexBytes = static_cast<VkDeviceSize>(vertexCount) * sizeof(VertexPC);
    if (!upload(physicalDevice, device, mesh.vertices.data(), vertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                {"Failed to create vertex buffer", "Failed to find suitable memory type for vertex buffer",
                 "Failed to allocate vertex buffer memory"},
                gpu.vertices))
        return false;
    if (!mesh.vertexMap.empty())
    {
        const VkDeviceSize indexBytes = static_cast<VkDeviceSize>(mesh.vertexMap.size()) * sizeof(uint32_t);
        if (!upload(physicalDevice, device, mesh.vertexMap.data(), indexBytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                    {"Failed to create index buffer", "Failed to find suitable memory type for index buffer",
                     "Failed to allocate index buffer memory"},
                    gpu.indices))
        {
            RetireMeshBuffers(gpu, retired);
            return false;
        }
        gpu.indexCount = static_cast<uint32_t>(mesh.vertexMap.size());
    }
    gpu.vertexCount = static_cast<uint32_t>(vertexCount);
    return true;
}

} // namespace Orvel3D
