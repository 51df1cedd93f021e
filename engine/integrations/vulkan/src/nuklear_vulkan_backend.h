// The GUI backend: the one Nuklear context with its baked default font, the translation of SDL events into
// Nuklear input, and the recording of Nuklear's draw list into the renderer's command buffer after the mesh draws.
// It owns only what it draws (font atlas image, vertex, index and uniform buffers, its pipeline); the device, the
// render pass and the command buffer belong to the renderer. It keeps one set of buffers: the renderer has one
// frame in flight and waits for it before recording. It lays out no windows (the terminal and scripts do).
#pragma once

#include "vk_handles.h"

#include <SDL3/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct nk_context;
struct nk_rect;

namespace Orvel3D
{

// First sizes of the persistently mapped GUI buffers (26,214 vertices of 20 bytes and 65,536 16-bit indices);
// they grow when a frame's GUI needs more.
inline constexpr uint64_t GuiVertexBufferBytes = 524288;
inline constexpr uint64_t GuiIndexBufferBytes = 131072;
inline constexpr uint64_t GuiVertexBytes = 20;

// Feeds one SDL event to `ctx` as Nuklear input (keys, text, mouse motion, buttons and wheel). True when the
// event was of a handled kind; false for every other event and for a null `ctx`. Between nk_input_begin and
// nk_input_end only.
bool FeedSdlEventToNuklear(nk_context* ctx, const SDL_Event& event);

// `event` with its mouse position (motion and buttons) turned from window coordinates into framebuffer pixels,
// in which the GUI is laid out, by the window's pixel `density`; other events, and a density that is not a
// positive number, leave it unchanged.
SDL_Event GuiEventInPixels(const SDL_Event& event, float density);

// The scissor rectangle for a Nuklear clip rectangle `clip` in a `width` x `height` framebuffer: negative sizes
// flip the rectangle, the edges are truncated to whole pixels and the result is cut to the framebuffer. Nothing
// when no pixel is left (also for non-finite input).
std::optional<VkRect2D> GuiScissorForClip(const struct nk_rect& clip, uint32_t width, uint32_t height);

// The column-major projection that maps pixel (0, 0) to the top-left and (`width`, `height`) to the bottom-right
// corner (the vertex shader flips y). Writes 16 floats to `out`.
void GuiProjection(uint32_t width, uint32_t height, float out[16]);

class NuklearVulkanBackend
{
public:
    NuklearVulkanBackend();
    NuklearVulkanBackend(const NuklearVulkanBackend&) = delete;
    NuklearVulkanBackend& operator=(const NuklearVulkanBackend&) = delete;
    // Calls `shutdown`.
    ~NuklearVulkanBackend();

    // Builds the context, bakes and uploads the font, and makes the buffers, descriptors and pipeline for
    // `renderPass` (subpass 0) on `device`. `width` x `height` is the framebuffer size in pixels (0 is allowed:
    // nothing is drawn until `resize`). False when a step fails, with everything released again.
    [[nodiscard]] bool init(VkDevice device, VkPhysicalDevice physicalDevice, VkQueue queue, uint32_t queueFamily,
                            VkRenderPass renderPass, VkFormat colorFormat, uint32_t width, uint32_t height);

    // Waits for the device and releases everything; does nothing before `init` or a second time.
    void shutdown();

    // The Nuklear context, owned by the backend; null without one. Valid until `shutdown`.
    [[nodiscard]] nk_context* context() const;

    // Starts the frame's input with `deltaSeconds` as the context's frame time.
    void beginFrame(float deltaSeconds);
    // Translates one event (see FeedSdlEventToNuklear); true when it was used.
    bool feedEvent(const SDL_Event& event);
    // Ends the frame's input.
    void endFrame();
    // Ends a window that was begun and not ended (a script that forgot to end its window).
    void endOpenWindow();

    // Records the frame's GUI into `commands` inside the running render pass (one scissored indexed draw per
    // Nuklear command, through a viewport over the whole framebuffer) and clears the Nuklear frame. The vertex
    // and index buffers grow to what the frame needs; the GPU must be done with the previous frame. A frame past
    // 65,536 vertices (what 16-bit indices reach) is drawn up to what fits (WARN once). Draws nothing, but still
    // clears, when the conversion fails or a buffer cannot grow; does nothing at all without a context, without a
    // pipeline or at a size of 0.
    void recordDraw(VkCommandBuffer commands, uint32_t imageIndex);

    // Records the draws of the last `recordDraw` again (its geometry stays in the buffers until the next one),
    // for a screenshot of the frame just shown. Records nothing when that frame drew no GUI.
    void replayLastFrame(VkCommandBuffer commands);

    // Clears the Nuklear frame without drawing; for every frame path that records nothing.
    void discardFrame();

    // Takes the new framebuffer size and rebuilds the pipeline after waiting for the device. False (logged) when
    // the pipeline cannot be made; the backend then draws nothing.
    bool resize(uint32_t newWidth, uint32_t newHeight);

    // How many draw calls the last `recordDraw` issued; for tests and diagnostics.
    [[nodiscard]] uint32_t lastDrawCallCount() const { return drawCalls; }

private:
    struct NuklearState;

    bool create_context_and_font();
    bool create_font_image(uint32_t atlasWidth, uint32_t atlasHeight);
    void upload_font_pixels(const void* pixels, uint32_t atlasWidth, uint32_t atlasHeight);
    bool create_font_view_and_sampler();
    bool create_buffers();
    void convert_frame();
    void issue_draws(VkCommandBuffer commands);
    struct MappedBuffer;
    bool make_mapped_buffer(MappedBuffer& target, VkDeviceSize size, VkBufferUsageFlags usage);
    bool ensure_capacity(MappedBuffer& target, VkDeviceSize bytes, VkBufferUsageFlags usage);
    bool create_descriptors();
    bool createPipeline();
    void destroyPipelineAndDescriptors();

    // A host-visible buffer mapped for the backend's life; the mapping ends with the memory.
    struct MappedBuffer
    {
        GpuBuffer gpu;
        void* mapped = nullptr;
    };

    std::unique_ptr<NuklearState> state;
    VkDevice device = VK_NULL_HANDLE; // the renderer's; it destroys the backend before the device
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkRenderPass renderPass = VK_NULL_HANDLE; // the renderer's; outlives every swapchain rebuild
    VkFormat colorFormat = VK_FORMAT_UNDEFINED;
    uint32_t width = 0;
    uint32_t height = 0;
    MappedBuffer vertexBuffer;
    MappedBuffer indexBuffer;
    MappedBuffer uniformBuffer;
    UniqueMemory fontMemory;
    UniqueImage fontImage;
    UniqueImageView fontImageView;
    UniqueSampler fontSampler;
    UniqueDescriptorSetLayout uniformSetLayout;
    UniqueDescriptorSetLayout textureSetLayout;
    UniqueDescriptorPool descriptorPool;
    VkDescriptorSet descriptorSets[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE}; // freed with the pool
    UniquePipelineLayout pipelineLayout;
    UniquePipeline pipeline;
    uint32_t drawCalls = 0;
    bool hasWarnedOfTruncation = false;

    // One scissored draw of the last converted frame.
    struct GuiDraw
    {
        VkRect2D scissor;
        uint32_t indexCount;
        uint32_t firstIndex;
    };
    std::vector<GuiDraw> lastDraws;
};

} // namespace Orvel3D
