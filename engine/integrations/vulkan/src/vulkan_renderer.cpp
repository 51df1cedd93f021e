#include "vulkan_renderer.h"

#include "core/screenshot_path.h"
#include "log/logger.h"
#include "vk_result.h"
#include "vk_screenshot.h"
#include "vk_shader_check.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace Orvel3D
{
namespace
{

constexpr float DefaultMaterialPush[8] = {0.8f, 0.8f, 0.8f, 1.0f, 0.0f, 0.5f, 0.5f, 1.0f};
constexpr float IdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The 96-byte push block of one draw: model matrix, base colour, then metallic, roughness, specular, alpha.
void fillPushBlock(const DrawMeshCmd& command, float push[24])
{
    std::memcpy(push, command.hasModel ? command.model : IdentityMatrix, sizeof(float) * 16);
    if (!command.hasMaterial)
    {
        std::memcpy(push + 16, DefaultMaterialPush, sizeof(DefaultMaterialPush));
        return;
    }
    const PBRMaterial& material = command.material;
    std::memcpy(push + 16, material.baseColor, sizeof(float) * 4);
    push[20] = material.metallic;
    push[21] = material.roughness;
    push[22] = material.specular;
    push[23] = material.alpha;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::tm localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The ERROR line of `initialize` for a swapchain build step that failed at bring-up.
const char* bringUpMessage(VulkanSwapchain::BuildStep step)
{
    switch (step)
    {
    case VulkanSwapchain::BuildStep::ImageViews: return "Could not create image views!";
    case VulkanSwapchain::BuildStep::DepthResources: return "Could not create depth resources!";
    case VulkanSwapchain::BuildStep::Framebuffers: return "Could not create framebuffers!";
    case VulkanSwapchain::BuildStep::Semaphores: return "Could not create fence and semaphores!";
    default: return "Could not create swapchain!";
    }
}

const char* rebuildMessage(VulkanSwapchain::BuildStep step)
{
    switch (step)
    {
    case VulkanSwapchain::BuildStep::ImageViews: return "Failed to recreate image views!";
    case VulkanSwapchain::BuildStep::DepthResources: return "Failed to recreate depth resources!";
    case VulkanSwapchain::BuildStep::Framebuffers: return "Failed to recreate framebuffers!";
    case VulkanSwapchain::BuildStep::Semaphores: return "Failed to recreate render finished semaphores!";
    default: return "Failed to recreate swapchain!";
    }
}

} // namespace

// A fixed sequence of named steps; each failure names its step once and releases what was made.
bool VulkanRenderer::initialize(uint32_t extensionCount, const char* const* extensionNames, SDL_Window* sdlWindow)
{
    if (initialized)
        return true;
    window = sdlWindow;
    const auto fail = [this](const std::string& message) {
        ORVEL_ERROR("{}", message);
        release_vulkan_objects();
        window = nullptr;
        return false;
    };
    if (!device.create_vulkan_instance(extensionCount, extensionNames))
        return fail("Could not create Vulkan instance!");
    if (window == nullptr || !SDL_Vulkan_CreateSurface(window, device.instance, nullptr, &surface))
    {
        surface = VK_NULL_HANDLE;
        return fail(fmt::format("Could not create Vulkan surface! SDL error: {}", SDL_GetError()));
    }
    if (!device.create_physical_device())
        return fail("Could not create physical device!");
    if (!device.create_device(surface))
        return fail("Could not create logical device!");
    if (!device.find_depth_format())
        return fail("Could not find suitable depth format!");
    if (!swapchain.create_render_pass(device, surface))
        return fail("Could not create render pass!");
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    const VulkanSwapchain::BuildStep step = swapchain.build(device, surface, width, height);
    if (step != VulkanSwapchain::BuildStep::Done && step != VulkanSwapchain::BuildStep::ZeroExtent)
        return fail(fmt::format("{} ({})", bringUpMessage(step), swapchain.failure));
    // A window that starts minimised gets its swapchain once it has a size.
    swapchainReady = step == VulkanSwapchain::BuildStep::Done;
    needsSwapchainRecreate = !swapchainReady;
    if (!frame.create(device.device, device.queueFamilyIndex))
    {
        release_vulkan_objects(); // the frame slot logged which of its objects failed
        window = nullptr;
        return false;
    }
    textureStore.attach(&device, frame.commandPool.get());
    nuklear = std::make_unique<NuklearVulkanBackend>();
    if (!nuklear->init(device.device, device.physicalDevice, device.graphicsQueue, device.queueFamilyIndex,
                       swapchain.renderPass.get(), swapchain.colorFormat, swapchain.swapchainExtent.width,
                       swapchain.swapchainExtent.height))
    {
        ORVEL_WARN("Nuklear init failed; GUI disabled.");
        nuklear.reset();
    }
    initialized = true;
    return true;
}

void VulkanRenderer::cleanup()
{
    if (!initialized)
        return;
    // The GUI backend goes first: it waits for the device and frees its objects while the device exists.
    nuklear.reset();
    pendingEvents.clear();
    release_vulkan_objects();
    if (window != nullptr)
        SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Vulkan_UnloadLibrary();
    initialized = false;
}

// Reverse order of creation; every step tolerates objects that were never made.
void VulkanRenderer::release_vulkan_objects()
{
    shaderTrial.stop();
    if (device.device != VK_NULL_HANDLE)
    {
        vkDeviceWaitIdle(device.device);
        swapchain.cleanup_swapchain();
        meshUbo.cleanup(device.device);
        textureStore.cleanup_texture_resources();
        frame.destroy();
        shaderPipelines.clear();
        meshBuffers.clear();
        freeMeshRecords.clear();
        residentMeshCount = 0;
        preparedDraws.clear();
        swapchain.destroy();
    }
    swapchainReady = false;
    hasDrawnFrame = false;
    device.destroy_device();
    if (surface != VK_NULL_HANDLE)
        SDL_Vulkan_DestroySurface(device.instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
    device.destroy_instance();
}

void VulkanRenderer::handleWindowResize()
{
    if (!initialized)
        return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (width <= 0 || height <= 0)
        return;
    if (static_cast<uint32_t>(width) != swapchain.swapchainExtent.width ||
        static_cast<uint32_t>(height) != swapchain.swapchainExtent.height)
        needsSwapchainRecreate = true;
}

void VulkanRenderer::recreate_swapchain()
{
    vkDeviceWaitIdle(device.device);
    frame.retired.clear();
    swapchainReady = false;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    const VulkanSwapchain::BuildStep step = swapchain.build(device, surface, width, height);
    if (step == VulkanSwapchain::BuildStep::ZeroExtent)
    {
        // Minimised: keep asking until the window has a size again.
        needsSwapchainRecreate = true;
        return;
    }
    if (step != VulkanSwapchain::BuildStep::Done)
    {
        // Tried again next frame; a failure streak is logged once, when it starts.
        if (failedRebuilds++ == 0)
            ORVEL_ERROR("{} ({}); retrying every frame", rebuildMessage(step), swapchain.failure);
        swapchain.cleanup_swapchain();
        needsSwapchainRecreate = true;
        return;
    }
    if (failedRebuilds != 0)
        ORVEL_INFO("Swapchain rebuilt after {} failed attempts", failedRebuilds);
    failedRebuilds = 0;
    swapchainReady = true;
    const VkExtent2D extent = swapchain.swapchainExtent;
    if (nuklear && extent.width != 0 && extent.height != 0)
        nuklear->resize(extent.width, extent.height);
}

void VulkanRenderer::draw()
{
    isGuiFrameRecorded = false;
    draw_frame();
    // Every path that recorded no GUI drops the GUI frame, so that the next one starts clean.
    if (!isGuiFrameRecorded)
        discard_gui_frame();
}

void VulkanRenderer::discard_gui_frame()
{
    if (nuklear)
        nuklear->discardFrame();
}

// Reads top to bottom: fence, retire, rebuild, begin, acquire, record, submit, present. The fence is reset only
// right before the submit, so every early return leaves it signalled for the next frame's wait.
void VulkanRenderer::draw_frame()
{
    if (!initialized)
        return;
    VkFence fence = frame.inFlightFence.get();
    timings = FrameTimings{};
    auto phase = std::chrono::steady_clock::now();
    vkWaitForFences(device.device, 1, &fence, VK_TRUE, UINT64_MAX);
    timings.waitMs = millisecondsSince(phase);
    phase = std::chrono::steady_clock::now();
    frame.retired.clear();
    if (needsSwapchainRecreate)
    {
        needsSwapchainRecreate = false;
        recreate_swapchain();
    }
    if (!swapchainReady)
        return; // the rebuild is retried next frame (and logged once per failure streak)
    const std::optional<uint32_t> imageIndex = begin_and_acquire();
    timings.acquireMs = millisecondsSince(phase);
    phase = std::chrono::steady_clock::now();
    if (!imageIndex)
        return;
    VkCommandBuffer commands = frame.commandBuffer;
    record_command_buffer(commands, *imageIndex);
    if (!VkCheck(vkEndCommandBuffer(commands), "vkEndCommandBuffer", "Could not end command buffer!"))
    {
        abandon_acquired_image();
        return;
    }
    timings.recordMs = millisecondsSince(phase);
    phase = std::chrono::steady_clock::now();
    if (submit_frame(*imageIndex))
        present_frame(*imageIndex);
    timings.submitMs = millisecondsSince(phase);
}

// Begins the frame's command buffer and acquires an image. Nothing when there is no image to draw this frame:
// out of date (rebuilt next frame), a failure (logged), or an index without its semaphore (the image is given
// back through a rebuild).
std::optional<uint32_t> VulkanRenderer::begin_and_acquire()
{
    VkCommandBuffer commands = frame.commandBuffer;
    vkResetCommandBuffer(commands, 0);
    const auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    if (!VkCheck(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer", "Could not begin command buffer!"))
        return std::nullopt;
    uint32_t imageIndex = 0;
    const VkResult acquired = vkAcquireNextImageKHR(device.device, swapchain.swapchain.get(), UINT64_MAX,
                                                    frame.imageAvailableSemaphore.get(), VK_NULL_HANDLE, &imageIndex);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR)
    {
        // Nothing was acquired and the semaphore stays unsignalled: rebuild next frame, wait on nothing.
        needsSwapchainRecreate = true;
        return std::nullopt;
    }
    if (acquired != VK_SUBOPTIMAL_KHR &&
        !VkCheck(acquired, "vkAcquireNextImageKHR", "Failed to acquire swapchain image!"))
        return std::nullopt;
    // A suboptimal image is still acquired and its semaphore signalled: draw it, then rebuild.
    needsSwapchainRecreate = needsSwapchainRecreate || acquired == VK_SUBOPTIMAL_KHR;
    if (imageIndex >= swapchain.renderFinishedSemaphores.size())
    {
        ORVEL_ERROR("Image index {} out of bounds for semaphore array (size: {})", imageIndex,
                    swapchain.renderFinishedSemaphores.size());
        abandon_acquired_image();
        return std::nullopt;
    }
    return imageIndex;
}

bool VulkanRenderer::submit_frame(uint32_t imageIndex)
{
    VkDevice vk = device.device;
    VkFence fence = frame.inFlightFence.get();
    VkCommandBuffer commands = frame.commandBuffer;
    const VkSemaphore waitSemaphore = frame.imageAvailableSemaphore.get();
    const VkSemaphore signalSemaphore = swapchain.renderFinishedSemaphores[imageIndex].get();
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    auto submit = MakeInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &waitSemaphore;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &signalSemaphore;
    vkResetFences(vk, 1, &fence);
    if (!VkCheck(vkQueueSubmit(device.graphicsQueue, 1, &submit, fence), "vkQueueSubmit"))
    {
        // The fence would never be signalled; replace it so the next wait returns.
        if (!frame.replaceFence(vk))
            ORVEL_ERROR("Could not create fence and semaphores!");
        abandon_acquired_image();
        return false;
    }
    hasDrawnFrame = true;
    return true;
}

void VulkanRenderer::present_frame(uint32_t imageIndex)
{
    const VkSemaphore waitSemaphore = swapchain.renderFinishedSemaphores[imageIndex].get();
    const VkSwapchainKHR swapchainHandle = swapchain.swapchain.get();
    auto present = MakeInfo<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &waitSemaphore;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchainHandle;
    present.pImageIndices = &imageIndex;
    const VkResult presented = vkQueuePresentKHR(device.graphicsQueue, &present);
    if (presented == VK_SUBOPTIMAL_KHR || presented == VK_ERROR_OUT_OF_DATE_KHR)
        needsSwapchainRecreate = true;
    else
        (void)VkCheck(presented, "vkQueuePresentKHR", "Failed to present swapchain image!");
}

// An image was acquired but cannot be submitted: its semaphore is signalled with no one to wait on it. Wait for
// the GPU, swap in a fresh semaphore and rebuild the swapchain, which gives the image back.
void VulkanRenderer::abandon_acquired_image()
{
    vkDeviceWaitIdle(device.device);
    if (!frame.replaceImageAvailableSemaphore(device.device))
        ORVEL_ERROR("Could not create fence and semaphores!");
    needsSwapchainRecreate = true;
}

void VulkanRenderer::record_command_buffer(VkCommandBuffer commands, uint32_t imageIndex)
{
    begin_render_pass(commands, swapchain.renderPass.get(), swapchain.framebuffers[imageIndex].get());
    record_meshes(commands);
    // The GUI last, over every mesh.
    if (nuklear)
        nuklear->recordDraw(commands, imageIndex);
    isGuiFrameRecorded = true;
    vkCmdEndRenderPass(commands);
}

void VulkanRenderer::begin_render_pass(VkCommandBuffer commands, VkRenderPass pass, VkFramebuffer framebuffer)
{
    VkClearValue clears[2]{};
    clears[0].color = {{100.0f / 255.0f, 149.0f / 255.0f, 237.0f / 255.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    auto info = MakeInfo<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = pass;
    info.framebuffer = framebuffer;
    info.renderArea = {{0, 0}, swapchain.swapchainExtent};
    info.clearValueCount = 2;
    info.pClearValues = clears;
    vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
}

// The prepared draws inside the design viewport, in list order, binding only what changes between them. Kept
// whole: it is the frame's hot loop, and its bound-state locals span every draw.
void VulkanRenderer::record_meshes(VkCommandBuffer commands)
{
    const MeshViewport area = ComputeMeshViewport(swapchain.swapchainExtent.width, swapchain.swapchainExtent.height,
                                                  viewport.designWidth, viewport.designHeight, viewport.scaleMode);
    const VkViewport meshViewport{static_cast<float>(area.x),
                                  static_cast<float>(area.y),
                                  static_cast<float>(area.width),
                                  static_cast<float>(area.height),
                                  0.0f,
                                  1.0f};
    const VkRect2D scissor{{static_cast<int32_t>(area.x), static_cast<int32_t>(area.y)}, {area.width, area.height}};
    vkCmdSetViewport(commands, 0, 1, &meshViewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
    if (preparedDraws.empty() || meshUbo.mapped == nullptr)
        return;
    std::memcpy(meshUbo.mapped, viewMatrix, sizeof(viewMatrix));
    std::memcpy(static_cast<char*>(meshUbo.mapped) + sizeof(viewMatrix), projectionMatrix, sizeof(projectionMatrix));
    // What is bound, so that each draw issues only its push constants, its draw and what changed.
    VkPipeline boundPipeline = VK_NULL_HANDLE;
    VkDescriptorSet boundTexture = VK_NULL_HANDLE;
    VkPrimitiveTopology boundTopology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    VkBuffer boundVertices = VK_NULL_HANDLE;
    VkBuffer boundIndices = VK_NULL_HANDLE;
    const VkDeviceSize offset = 0;
    for (const PreparedDraw& item : preparedDraws)
    {
        if (item.pipeline != boundPipeline)
        {
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, item.pipeline);
            vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, item.layout, 0, 1, &meshUbo.set, 0,
                                    nullptr);
            boundPipeline = item.pipeline;
            boundTexture = VK_NULL_HANDLE;
        }
        if (item.topology != boundTopology)
        {
            vkCmdSetPrimitiveTopology(commands, item.topology);
            boundTopology = item.topology;
        }
        if (item.textureSet != VK_NULL_HANDLE && item.textureSet != boundTexture)
        {
            vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, item.layout, 1, 1, &item.textureSet, 0,
                                    nullptr);
            boundTexture = item.textureSet;
        }
        vkCmdPushConstants(commands, item.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(item.push), item.push);
        if (item.vertexBuffer != boundVertices)
        {
            vkCmdBindVertexBuffers(commands, 0, 1, &item.vertexBuffer, &offset);
            boundVertices = item.vertexBuffer;
        }
        if (item.indexBuffer == VK_NULL_HANDLE)
        {
            vkCmdDraw(commands, item.count, 1, 0, 0);
            continue;
        }
        if (item.indexBuffer != boundIndices)
        {
            vkCmdBindIndexBuffer(commands, item.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
            boundIndices = item.indexBuffer;
        }
        vkCmdDrawIndexed(commands, item.count, 1, 0, 0, 0);
    }
}

// Without a whole design size there is nothing to scale, so the mode falls back to stretch.
void VulkanRenderer::setViewportConfig(int32_t width, int32_t height, ScaleMode mode)
{
    viewport.designWidth = width < 0 ? 0 : width;
    viewport.designHeight = height < 0 ? 0 : height;
    viewport.scaleMode = (width <= 0 || height <= 0) ? ScaleMode::Stretch : mode;
}

bool VulkanRenderer::applyGraphicsState(const GraphicsState& state)
{
    viewProjectionEnabled = state.viewProjectionEnabled;
    std::memcpy(viewMatrix, state.view, sizeof(viewMatrix));
    std::memcpy(projectionMatrix, state.projection, sizeof(projectionMatrix));
    if (!initialized)
        return true;
    // Scripts project near and far to clip depth -1 and 1. Without depth clip control the device clips at 0, so
    // the projection's depth row becomes (depth + w) / 2, which maps -1..1 onto 0..1 and keeps the near plane.
    if (!device.hasNegativeOneToOneDepth)
        for (int column = 0; column < 4; ++column)
            projectionMatrix[column * 4 + 2] = 0.5f * (state.projection[column * 4 + 2] + state.projection[column * 4 + 3]);
    bool ok = true;
    if (state.shaderGeneration != lastShaderGeneration)
    {
        // Stored first, so that a shader that fails is not tried again until the registry changes.
        lastShaderGeneration = state.shaderGeneration;
        ok = apply_shaders(state);
    }
    ok = prepare_draws(state) && ok;
    return ok;
}

// A failing shader is logged and the others still load; the result says whether all of them did. Entries follow
// the registry by position (the shader's id); those past its end are dropped.
bool VulkanRenderer::apply_shaders(const GraphicsState& state)
{
    for (size_t i = state.shaders.size(); i < shaderPipelines.size(); ++i)
        RetireShaderPipeline(shaderPipelines[i], frame.retired);
    shaderPipelines.resize(state.shaders.size());
    bool ok = true;
    for (size_t i = 0; i < state.shaders.size(); ++i)
    {
        const ShaderSpec& spec = state.shaders[i];
        ShaderPipeline& entry = shaderPipelines[i];
        entry.name = spec.name;
        if (spec.name.empty())
        {
            RetireShaderPipeline(entry, frame.retired);
            entry.path.clear();
            entry.spirv.clear();
            entry.checkedWithTextureSet.reset();
            continue;
        }
        if (entry.path == spec.path && entry.revision == spec.revision)
        {
            if (!entry.ready && !entry.spirv.empty())
                ok = ensure_pipeline_for_shader(spec.name, entry) && ok;
            continue;
        }
        entry.path = spec.path;
        entry.revision = spec.revision;
        entry.spirv = LoadShaderWords(spec.path);
        entry.checkedWithTextureSet.reset();
        ok = ensure_pipeline_for_shader(spec.name, entry) && ok;
    }
    return ok;
}

bool VulkanRenderer::ensure_pipeline_for_shader(const std::string& name, ShaderPipeline& entry)
{
    RetireShaderPipeline(entry, frame.retired);
    if (entry.spirv.empty())
        return true; // nothing readable registered: the shader's draws are skipped
    // The texture set is part of the layout the module is checked against, so it is made first.
    textureStore.ensure_texture_resources();
    const bool hasTextureSet = textureStore.setLayout() != VK_NULL_HANDLE;
    if (entry.checkedWithTextureSet != hasTextureSet)
    {
        std::string refusal = IsUsableShaderModule(entry.spirv)
                                  ? ShaderModuleRefusal(entry.spirv, hasTextureSet, device.shaderLimits)
                                  : std::string("it lacks the SPIR-V framing or its entry points");
        // What the check cannot bound, the driver's time and memory for the module, the trial build measures.
        if (refusal.empty())
            refusal = shaderTrial.refusal(entry.spirv, hasTextureSet,
                                          {PhysicalDeviceUuid(device.physicalDevice), swapchain.colorFormat});
        if (!refusal.empty())
        {
            ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error,
                                "Shader '{}' ({}) is not a SPIR-V module with the entry points \"vertex\" and "
                                "\"fragment\" that the renderer can use: {}",
                                name, entry.path, refusal);
            entry.spirv.clear();
            entry.checkedWithTextureSet.reset();
            return false;
        }
        entry.checkedWithTextureSet = hasTextureSet;
    }
    if (!meshUbo.ensure(device.physicalDevice, device.device))
        return false;
    const PipelineTarget target{device.device, swapchain.renderPass.get(), meshUbo.setLayout.get(),
                                textureStore.setLayout(), device.hasNegativeOneToOneDepth};
    if (BuildShaderPipeline(target, entry))
        return true;
    RetireShaderPipeline(entry, frame.retired);
    return false;
}

// The mesh's buffer record, reached through the mesh's own hint and made (and uploaded) when it has none or an
// older version. `ok` turns false when an upload failed (logged).
MeshGpu* VulkanRenderer::mesh_record(const Mesh& mesh, bool& ok)
{
    const uint64_t key = MeshKeyOf(mesh);
    MeshGpu* gpu = nullptr;
    if (mesh.gpuSlot != 0 && mesh.gpuSlot <= meshBuffers.size() && meshBuffers[mesh.gpuSlot - 1].meshId == key)
        gpu = &meshBuffers[mesh.gpuSlot - 1];
    if (gpu == nullptr)
    {
        uint32_t index = 0;
        if (!freeMeshRecords.empty())
        {
            index = freeMeshRecords.back();
            freeMeshRecords.pop_back();
        }
        else
        {
            index = static_cast<uint32_t>(meshBuffers.size());
            meshBuffers.emplace_back();
        }
        gpu = &meshBuffers[index];
        *gpu = MeshGpu{};
        gpu->meshId = key;
        mesh.gpuSlot = index + 1;
        ++residentMeshCount;
    }
    if (gpu->lastUsed != applyCount)
    {
        gpu->lastUsed = applyCount;
        ++usedMeshCount;
    }
    if (gpu->version != mesh.version)
        ok = UploadMesh(device.physicalDevice, device.device, mesh, *gpu, frame.retired) && ok;
    return gpu;
}

// The buffers of meshes this apply did not draw go: their owner may be gone. Nothing to look at when every
// resident mesh was drawn.
void VulkanRenderer::release_unused_meshes()
{
    if (usedMeshCount == residentMeshCount)
        return;
    for (size_t i = 0; i < meshBuffers.size(); ++i)
    {
        MeshGpu& gpu = meshBuffers[i];
        if (gpu.meshId == 0 || gpu.lastUsed == applyCount)
            continue;
        RetireMeshBuffers(gpu, frame.retired);
        gpu = MeshGpu{};
        freeMeshRecords.push_back(static_cast<uint32_t>(i));
        --residentMeshCount;
    }
}

// One pass over the script's list, in its order: meshes uploaded when they changed, each draw resolved to the
// Vulkan objects recording needs. Uploads happen for every named mesh, also when the list is not to be drawn.
bool VulkanRenderer::prepare_draws(const GraphicsState& state)
{
    preparedDraws.clear();
    ++applyCount;
    usedMeshCount = 0;
    bool ok = true;
    const PipelineTarget target{device.device, swapchain.renderPass.get(), meshUbo.setLayout.get(),
                                textureStore.setLayout(), device.hasNegativeOneToOneDepth};
    const uint32_t activeShader = ActiveShader(state);
    preparedDraws.reserve(state.hasDrawCommands ? state.drawCommands.size() : 0);
    for (const DrawMeshCmd& command : state.drawCommands)
    {
        if (command.mesh == nullptr)
            continue;
        const MeshGpu* gpu = mesh_record(*command.mesh, ok);
        if (!state.hasDrawCommands || gpu->vertexCount == 0 || !gpu->vertices.buffer)
            continue;
        const uint32_t shader = command.shader == NoShader ? activeShader : command.shader;
        if (shader == NoShader || shader > shaderPipelines.size() || !shaderPipelines[shader - 1].ready)
            continue;
        ShaderPipeline& pipeline = shaderPipelines[shader - 1];
        PreparedDraw& item = preparedDraws.emplace_back();
        item.topology = TopologyForDrawMode(command.mesh->drawMode);
        const TopologyClass topologyClass = TopologyClassOf(item.topology);
        if (!EnsureTopologyPipeline(target, pipeline, topologyClass))
        {
            preparedDraws.pop_back();
            ok = false;
            continue;
        }
        item.pipeline = pipeline.pipelines[static_cast<size_t>(topologyClass)].get();
        item.layout = pipeline.layout.get();
        item.vertexBuffer = gpu->vertices.buffer.get();
        const bool indexed = gpu->indexCount != 0 && gpu->indices.buffer;
        item.indexBuffer = indexed ? gpu->indices.buffer.get() : VK_NULL_HANDLE;
        item.count = indexed ? gpu->indexCount : gpu->vertexCount;
        item.textureSet = textureStore.descriptorSetFor(command.hasMaterial ? command.material.baseColorTexture : 0);
        fillPushBlock(command, item.push);
    }
    release_unused_meshes();
    return ok;
}

void VulkanRenderer::clearGraphicsState()
{
    lastShaderGeneration = 0;
    preparedDraws.clear();
    if (!initialized)
        return;
    for (ShaderPipeline& entry : shaderPipelines)
        RetireShaderPipeline(entry, frame.retired);
    shaderPipelines.clear();
    for (MeshGpu& gpu : meshBuffers)
        RetireMeshBuffers(gpu, frame.retired);
    meshBuffers.clear();
    freeMeshRecords.clear();
    residentMeshCount = 0;
}

RendererStats VulkanRenderer::stats() const
{
    RendererStats result;
    result.swapchainExtent = swapchain.swapchainExtent;
    result.residentMeshes = residentMeshCount;
    result.preparedDraws = preparedDraws.size();
    result.liveTextures = textureStore.textures.size();
    result.guiDrawCalls = nuklear ? nuklear->lastDrawCallCount() : 0;
    result.pendingGuiEvents = pendingEvents.size();
    result.hasGuiBackend = nuklear != nullptr;
    result.isValidationReported = device.validationMessenger != VK_NULL_HANDLE;
    result.lastFrame = timings;
    return result;
}

bool VulkanRenderer::processEvent(const SDL_Event* event)
{
    if (event == nullptr)
        return false;
    const TerminalEventRoute route = debugTerminal.handleEvent(*event);
    if (route == TerminalEventRoute::Nobody)
        return false;
    if (nuklear)
    {
        PendingEvent pending{*event, {}};
        if (event->type == SDL_EVENT_TEXT_INPUT && event->text.text != nullptr)
            pending.text = event->text.text;
        pendingEvents.push_back(std::move(pending));
    }
    return route == TerminalEventRoute::Everyone;
}

void VulkanRenderer::setFrameDeltaSeconds(float seconds)
{
    frameDeltaSeconds = seconds > 0.0f ? seconds : 1.0f / 60.0f;
}

// The frame's input is complete before any window is laid out: Nuklear measures the mouse movement when input
// ends, and window and scrollbar drags read that movement while the windows are laid out.
void VulkanRenderer::nuklearBeginFrame()
{
    if (nuklear)
    {
        nuklear->beginFrame(frameDeltaSeconds);
        const float density = window != nullptr ? SDL_GetWindowPixelDensity(window) : 1.0f;
        for (PendingEvent& pending : pendingEvents)
        {
            if (pending.event.type == SDL_EVENT_TEXT_INPUT)
                pending.event.text.text = pending.text.c_str();
            nuklear->feedEvent(GuiEventInPixels(pending.event, density));
        }
        nuklear->endFrame();
    }
    pendingEvents.clear();
}

nk_context* VulkanRenderer::nuklearContext() const
{
    return nuklear ? nuklear->context() : nullptr;
}

void VulkanRenderer::closeOpenNuklearLayout()
{
    if (nuklear)
        nuklear->endOpenWindow();
}

void VulkanRenderer::buildTerminalUI()
{
    debugTerminal.buildUI(nuklearContext(), static_cast<float>(swapchain.swapchainExtent.width),
                          static_cast<float>(swapchain.swapchainExtent.height));
}

void VulkanRenderer::nuklearEndFrame()
{
    // The input already ended in nuklearBeginFrame. Ending it again after the layout only drops a drag that a
    // press and release within this one frame started; the frame's drawing is consumed by `draw`.
    if (nuklear)
        nuklear->endFrame();
}

bool VulkanRenderer::isShaderReady(const std::string& name) const
{
    for (const ShaderPipeline& entry : shaderPipelines)
        if (entry.name == name)
            return entry.ready;
    return false;
}

bool VulkanRenderer::isShaderReady(uint32_t id) const
{
    return id != NoShader && id <= shaderPipelines.size() && shaderPipelines[id - 1].ready;
}

uint32_t VulkanRenderer::createTextureFromMemory(const uint8_t* pixels, int32_t width, int32_t height,
                                                 int32_t channels)
{
    return initialized ? textureStore.createTextureFromMemory(pixels, width, height, channels) : 0;
}

uint32_t VulkanRenderer::loadTextureFromFile(const std::string& path)
{
    return initialized ? textureStore.loadTextureFromFile(path) : 0;
}

uint32_t VulkanRenderer::loadTextureFromMemory(const uint8_t* data, uint64_t size)
{
    return initialized ? textureStore.loadTextureFromMemory(data, size) : 0;
}

bool VulkanRenderer::saveScreenshot(const std::string& path)
{
    if (!initialized || window == nullptr)
    {
        ORVEL_ERROR("Cannot save screenshot: renderer not initialized");
        return false;
    }
    return writeScreenshot(BuildScreenshotFileName(path, localTimeNow()));
}

bool VulkanRenderer::saveGameScreenshot(const std::string& projectFolder, const std::string& requested)
{
    if (!initialized || window == nullptr)
    {
        ORVEL_ERROR("Cannot save screenshot: renderer not initialized");
        return false;
    }
    const std::optional<std::string> checked = CheckGameScreenshotPath(requested);
    if (!checked)
        return false;
    if (projectFolder.empty())
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Warn, "Screenshot path '{}' refused: no project folder to save it in",
                            requested);
        return false;
    }
    const std::optional<std::vector<uint8_t>> rgba = captureScreenshot();
    if (!rgba)
        return false;
    // The file is made only now, so a frame that could not be captured leaves nothing behind.
    const char* problem = nullptr;
    std::optional<GameScreenshotFile> file =
        GameScreenshotFile::Create(projectFolder, *checked, localTimeNow(), &problem);
    if (!file)
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Warn, "Screenshot path '{}' refused: {}", requested, problem);
        return false;
    }
    return WriteScreenshotPng(*file, *rgba, swapchain.swapchainExtent);
}

// Draws the last frame once more (its prepared meshes and its GUI geometry) into an image of its own and reads
// that back: the swapchain's images may not allow copying, and a presented image belongs to the presentation
// engine.
std::optional<std::vector<uint8_t>> VulkanRenderer::captureScreenshot()
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (width < 1 || height < 1 || !swapchainReady)
    {
        ORVEL_ERROR("Cannot save screenshot: invalid window size");
        return std::nullopt;
    }
    if (!hasDrawnFrame)
    {
        ORVEL_ERROR("Cannot save screenshot: no frame has been presented yet");
        return std::nullopt;
    }
    // The frame's own command buffer and buffers may still be in use; the capture waits for them.
    VkFence fence = frame.inFlightFence.get();
    vkWaitForFences(device.device, 1, &fence, VK_TRUE, UINT64_MAX);
    const CaptureTarget target{swapchain.captureRenderPass.get(), swapchain.colorFormat, device.depthFormat,
                               swapchain.swapchainExtent};
    return CaptureFrame(device, frame.commandPool.get(), target, [this](VkCommandBuffer commands, VkFramebuffer fb) {
        begin_render_pass(commands, swapchain.captureRenderPass.get(), fb);
        record_meshes(commands);
        if (nuklear)
            nuklear->replayLastFrame(commands);
        vkCmdEndRenderPass(commands);
    });
}

bool VulkanRenderer::writeScreenshot(const std::string& name)
{
    const std::optional<std::vector<uint8_t>> rgba = captureScreenshot();
    if (!rgba)
        return false;
    const VkExtent2D extent = swapchain.swapchainExtent;
    const int stride = static_cast<int>(extent.width) * 4;
    if (stbi_write_png(name.c_str(), static_cast<int>(extent.width), static_cast<int>(extent.height), 4, rgba->data(),
                       stride) == 0)
    {
        ORVEL_ERROR("Failed to write screenshot to: {}", name);
        return false;
    }
    ORVEL_INFO("Screenshot saved to: {}", name);
    return true;
}

} // namespace Orvel3D
