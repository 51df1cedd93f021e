#include "vulkan_renderer.h"

#include "log/logger.h"
#include "vk_result.h"
#include "vk_screenshot.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <unordered_set>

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
    if (device.device != VK_NULL_HANDLE)
    {
        vkDeviceWaitIdle(device.device);
        swapchain.cleanup_swapchain();
        meshUbo.cleanup(device.device);
        textureStore.cleanup_texture_resources();
        frame.destroy();
        shaderPipelines.clear();
        meshBuffers.clear();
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
    hasDrawCommands = state.hasDrawCommands;
    activeShader = state.activeShader;
    viewProjectionEnabled = state.viewProjectionEnabled;
    std::memcpy(viewMatrix, state.view, sizeof(viewMatrix));
    std::memcpy(projectionMatrix, state.projection, sizeof(projectionMatrix));
    drawCommands = state.drawCommands;
    if (!initialized)
        return true;
    bool ok = true;
    if (state.shaderGeneration != lastShaderGeneration)
    {
        // Stored first, so that a shader that fails is not tried again until the registry changes.
        lastShaderGeneration = state.shaderGeneration;
        ok = apply_shaders(state);
    }
    ok = apply_meshes() && ok;
    ok = prepare_draws() && ok;
    return ok;
}

// A failing shader is logged and the others still load; the result says whether all of them did.
bool VulkanRenderer::apply_shaders(const GraphicsState& state)
{
    std::unordered_set<std::string> registered;
    for (const ShaderSpec& spec : state.shaders)
        registered.insert(spec.name);
    for (auto it = shaderPipelines.begin(); it != shaderPipelines.end();)
    {
        if (registered.count(it->first) != 0)
        {
            ++it;
            continue;
        }
        RetireShaderPipeline(it->second, frame.retired);
        it = shaderPipelines.erase(it);
    }
    bool ok = true;
    for (const ShaderSpec& spec : state.shaders)
    {
        if (spec.name.empty())
            continue;
        ShaderPipeline& entry = shaderPipelines[spec.name];
        if (entry.path == spec.path && entry.revision == spec.revision)
        {
            if (!entry.ready && !entry.spirv.empty())
                ok = ensure_pipeline_for_shader(spec.name, entry) && ok;
            continue;
        }
        entry.path = spec.path;
        entry.revision = spec.revision;
        entry.spirv = LoadShaderWords(spec.path);
        ok = ensure_pipeline_for_shader(spec.name, entry) && ok;
    }
    return ok;
}

bool VulkanRenderer::ensure_pipeline_for_shader(const std::string& name, ShaderPipeline& entry)
{
    RetireShaderPipeline(entry, frame.retired);
    if (entry.spirv.empty())
        return true; // nothing readable registered: the shader's draws are skipped
    if (!IsUsableShaderModule(entry.spirv))
    {
        ORVEL_ERROR("Shader '{}' ({}) is not a SPIR-V module with the entry points \"vertex\" and \"fragment\"",
                    name, entry.path);
        entry.spirv.clear();
        return false;
    }
    if (!meshUbo.ensure(device.physicalDevice, device.device))
        return false;
    textureStore.ensure_texture_resources();
    const PipelineTarget target{device.device, swapchain.renderPass.get(), meshUbo.setLayout.get(),
                                textureStore.setLayout()};
    if (BuildShaderPipeline(target, entry))
        return true;
    RetireShaderPipeline(entry, frame.retired);
    return false;
}

// Uploads what changed and releases the buffers of meshes this frame does not name: their owner may be gone, and
// a new mesh at the same address must not inherit them.
bool VulkanRenderer::apply_meshes()
{
    for (auto& [key, gpu] : meshBuffers)
        gpu.mesh = nullptr;
    bool ok = true;
    for (const DrawMeshCmd& command : drawCommands)
    {
        if (command.mesh == nullptr)
            continue;
        MeshGpu& gpu = meshBuffers[MeshKeyOf(*command.mesh)];
        gpu.mesh = command.mesh;
        if (gpu.version != command.mesh->version)
            ok = UploadMesh(device.physicalDevice, device.device, *command.mesh, gpu, frame.retired) && ok;
    }
    for (auto it = meshBuffers.begin(); it != meshBuffers.end();)
    {
        if (it->second.mesh != nullptr)
        {
            ++it;
            continue;
        }
        RetireMeshBuffers(it->second, frame.retired);
        it = meshBuffers.erase(it);
    }
    return ok;
}

bool VulkanRenderer::prepare_draws()
{
    preparedDraws.clear();
    if (!hasDrawCommands)
        return true;
    bool ok = true;
    const PipelineTarget target{device.device, swapchain.renderPass.get(), meshUbo.setLayout.get(),
                                textureStore.setLayout()};
    for (const DrawMeshCmd& command : drawCommands)
    {
        if (command.mesh == nullptr)
            continue;
        const std::string& name = command.shaderName.empty() ? activeShader : command.shaderName;
        auto shader = shaderPipelines.find(name);
        if (shader == shaderPipelines.end() || !shader->second.ready)
            continue;
        auto gpu = meshBuffers.find(MeshKeyOf(*command.mesh));
        if (gpu == meshBuffers.end() || !gpu->second.vertices.buffer || gpu->second.vertexCount == 0)
            continue;
        PreparedDraw item;
        item.topology = TopologyForDrawMode(command.mesh->drawMode);
        const TopologyClass topologyClass = TopologyClassOf(item.topology);
        if (!EnsureTopologyPipeline(target, shader->second, topologyClass))
        {
            ok = false;
            continue;
        }
        item.pipeline = shader->second.pipelines[static_cast<size_t>(topologyClass)].get();
        item.layout = shader->second.layout.get();
        item.vertexBuffer = gpu->second.vertices.buffer.get();
        const bool indexed = gpu->second.indexCount != 0 && gpu->second.indices.buffer;
        item.indexBuffer = indexed ? gpu->second.indices.buffer.get() : VK_NULL_HANDLE;
        item.count = indexed ? gpu->second.indexCount : gpu->second.vertexCount;
        item.textureSet =
            textureStore.descriptorSetFor(command.hasMaterial ? command.material.baseColorTexture : 0);
        fillPushBlock(command, item.push);
        preparedDraws.push_back(item);
    }
    // Grouped by pipeline, then texture, so that recording binds each once; within a group the list order
    // stays, so that draws of one shader at equal depth resolve as before.
    std::stable_sort(preparedDraws.begin(), preparedDraws.end(), [](const PreparedDraw& a, const PreparedDraw& b) {
        return a.pipeline != b.pipeline ? a.pipeline < b.pipeline : a.textureSet < b.textureSet;
    });
    return ok;
}

void VulkanRenderer::clearGraphicsState()
{
    activeShader.clear();
    drawCommands.clear();
    hasDrawCommands = false;
    lastShaderGeneration = 0;
    preparedDraws.clear();
    if (!initialized)
        return;
    for (auto& [name, entry] : shaderPipelines)
        RetireShaderPipeline(entry, frame.retired);
    shaderPipelines.clear();
    for (auto& [key, gpu] : meshBuffers)
        RetireMeshBuffers(gpu, frame.retired);
    meshBuffers.clear();
}

RendererStats VulkanRenderer::stats() const
{
    RendererStats result;
    result.swapchainExtent = swapchain.swapchainExtent;
    result.residentMeshes = meshBuffers.size();
    result.preparedDraws = preparedDraws.size();
    result.liveTextures = textureStore.textures.size();
    result.guiDrawCalls = nuklear ? nuklear->lastDrawCallCount() : 0;
    result.pendingGuiEvents = pendingEvents.size();
    result.hasGuiBackend = nuklear != nullptr;
    result.isValidationReported = device.validationMessenger != VK_NULL_HANDLE;
    result.lastFrame = timings;
    return result;
}

void VulkanRenderer::processEvent(const SDL_Event* event)
{
    if (event == nullptr)
        return;
    debugTerminal.handleEvent(*event);
    if (!nuklear)
        return;
    PendingEvent pending{*event, {}};
    if (event->type == SDL_EVENT_TEXT_INPUT && event->text.text != nullptr)
        pending.text = event->text.text;
    pendingEvents.push_back(std::move(pending));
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
    auto found = shaderPipelines.find(name);
    return found != shaderPipelines.end() && found->second.ready;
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
        ORVEL_WARN("Screenshot path '{}' refused: no project folder to save it in", requested);
        return false;
    }
    return writeScreenshot(projectFolder + "/" + BuildGameScreenshotFileName(*checked, localTimeNow()));
}

// Draws the last frame once more (its prepared meshes and its GUI geometry) into an image of its own and writes
// that: the swapchain's images may not allow copying, and a presented image belongs to the presentation engine.
bool VulkanRenderer::writeScreenshot(const std::string& name)
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (width < 1 || height < 1 || !swapchainReady)
    {
        ORVEL_ERROR("Cannot save screenshot: invalid window size");
        return false;
    }
    if (!hasDrawnFrame)
    {
        ORVEL_ERROR("Cannot save screenshot: no frame has been presented yet");
        return false;
    }
    // The frame's own command buffer and buffers may still be in use; the capture waits for them.
    VkFence fence = frame.inFlightFence.get();
    vkWaitForFences(device.device, 1, &fence, VK_TRUE, UINT64_MAX);
    const CaptureTarget target{swapchain.captureRenderPass.get(), swapchain.colorFormat, device.depthFormat,
                               swapchain.swapchainExtent};
    const std::optional<std::vector<uint8_t>> rgba =
        CaptureFrame(device, frame.commandPool.get(), target, [this](VkCommandBuffer commands, VkFramebuffer fb) {
            begin_render_pass(commands, swapchain.captureRenderPass.get(), fb);
            record_meshes(commands);
            if (nuklear)
                nuklear->replayLastFrame(commands);
            vkCmdEndRenderPass(commands);
        });
    if (!rgba)
        return false;
    const VkExtent2D extent = swapchain.swapchainExtent;
    const int stride = static_cast<int>(extent.width) * 4;
    if (stbi_write_png(name.c_str(), static_cast<int>(extent.width), static_cast<int>(extent.height), 4,
                       rgba->data(), stride) == 0)
    {
        ORVEL_ERROR("Failed to write screenshot to: {}", name);
        return false;
    }
    ORVEL_INFO("Screenshot saved to: {}", name);
    return true;
}

} // namespace Orvel3D
