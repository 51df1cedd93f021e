// The renderer facade the host holds by value: bring-up and teardown in a fixed order, the frame (acquire,
// record, submit, present), the design viewport, applying the script's graphics state, textures and screenshots.
// The pieces live in vk_device, vk_swapchain, vk_frame, vk_pipelines, vk_meshes, vk_textures and vk_screenshot;
// the viewport maths in core/design_viewport.
// Usable for the viewport and terminal settings before `initialize`; does no Vulkan work before it or after
// `cleanup`. It also owns the GUI frame (the Nuklear backend in nuklear_vulkan_backend) and the debug terminal
// (terminal/debug_terminal), which it lays out in that frame.
#pragma once

#include "core/design_viewport.h"
#include "graphics_state/graphics_state.h"
#include "log/logger.h"
#include "nuklear_vulkan_backend.h"
#include "terminal/debug_terminal.h"
#include "vk_device.h"
#include "vk_frame.h"
#include "vk_meshes.h"
#include "vk_pipelines.h"
#include "vk_shader_trial.h"
#include "vk_swapchain.h"
#include "vk_textures.h"

#include <SDL3/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct nk_context;

namespace Orvel3D
{

// Where the CPU time of the last `draw` went, in milliseconds: waiting for the previous frame's fence, acquiring
// an image (with any swapchain rebuild), recording the command buffer, and submitting and presenting. For
// benchmarks and diagnostics only.
struct FrameTimings
{
    double waitMs = 0.0;
    double acquireMs = 0.0;
    double recordMs = 0.0;
    double submitMs = 0.0;
};

// The design size and scale mode in effect (see `setViewportConfig`).
struct ViewportConfig
{
    int32_t designWidth = 0;
    int32_t designHeight = 0;
    ScaleMode scaleMode = ScaleMode::Stretch;
};

// What the renderer holds and did last, for tests, benchmarks and diagnostics.
struct RendererStats
{
    VkExtent2D swapchainExtent{0, 0};
    size_t residentMeshes = 0;         // meshes with GPU buffers
    size_t preparedDraws = 0;          // draws the next frame records
    size_t liveTextures = 0;           // textures that exist, the white default included
    uint32_t guiDrawCalls = 0;         // GUI draw calls of the last recorded frame
    size_t pendingGuiEvents = 0;       // events queued for the next GUI frame
    bool hasGuiBackend = false;        // false when the GUI failed to start (or before `initialize`)
    bool isValidationReported = false; // the validation layer is on and its messages reach the log
    FrameTimings lastFrame;
};

class VulkanRenderer
{
public:
    VulkanRenderer() = default;
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;
    // Releases members only; Vulkan teardown is `cleanup`, which the host calls at shutdown.
    ~VulkanRenderer() = default;

    // Brings the renderer up on `window` with the `extensionCount` instance extensions of `extensionNames` (those
    // SDL_Vulkan_GetInstanceExtensions names). The renderer takes the window over and destroys it in `cleanup`.
    // False after an ERROR line naming the failed step; the Vulkan objects made so far are released then.
    [[nodiscard]] bool initialize(uint32_t extensionCount, const char* const* extensionNames, SDL_Window* window);

    // Waits for the GPU and destroys every Vulkan object in reverse order of creation, then the window, and
    // unloads SDL's Vulkan library. Does nothing unless initialised; safe to call twice.
    void cleanup();
    [[nodiscard]] bool isInitialized() const { return initialized; }

    // Marks the swapchain for rebuilding at the next `draw` when the window's pixel size is positive and differs
    // from the swapchain's. Call after a resize or pixel-size event and after changing the window size.
    void handleWindowResize();

    // One frame: clear, the applied mesh draws inside the design viewport, the GUI over the whole window,
    // submit, present. Skips the frame (nothing is drawn) while the window is 0 x 0 or when a step fails
    // (logged); a failed swapchain rebuild is tried again next frame. Never blocks for ever.
    void draw();

    // Sets the design size (negative values count as 0) and the scale mode (stretch whatever `mode` says when
    // either size is 0 or below). Usable before `initialize`.
    void setViewportConfig(int32_t width, int32_t height, ScaleMode mode);
    [[nodiscard]] const ViewportConfig& viewportConfig() const { return viewport; }
    // The scale mode in effect.
    [[nodiscard]] ScaleMode getScaleMode() const { return viewport.scaleMode; }

    // Prepares `state`'s shaders, mesh buffers and draws for the next `draw`, reading its draw list in place: no
    // mesh pointer is kept past this call. Draws keep their list order. Buffers of meshes the list no longer
    // names are released. False when a shader, pipeline or mesh buffer failed, or a draw was
    // skipped (points with a shader that does not write the point size), each logged; what could be prepared is
    // drawn all the same.
    bool applyGraphicsState(const GraphicsState& state);
    // Drops the prepared draws with every shader pipeline and mesh buffer (the host calls it while no game runs).
    void clearGraphicsState();
    // Whether the first shader registered as `name` has its pipeline; `isShaderReady(id)` asks by shader id.
    [[nodiscard]] bool isShaderReady(const std::string& name) const;
    [[nodiscard]] bool isShaderReady(uint32_t id) const;

    // Texture loaders; each returns a new handle (from 1 up, never reused while running) or 0 on failure (logged).
    // Only valid after `initialize`. At most 256 textures, the white default included, exist at a time; an image
    // past the device's size limit, the pixel budget or what is left of the texture memory budget is refused
    // (an encoded image by its header, before it is decoded).
    uint32_t createTextureFromMemory(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels);
    uint32_t loadTextureFromFile(const std::string& path);
    uint32_t loadTextureFromMemory(const uint8_t* data, uint64_t size);
    // Replaces the texture budgets (MaxTexturePixels and MaxTextureBytesTotal by default); tests lower them.
    void setTextureBudgets(uint64_t maxPixels, uint64_t maxTotalBytes)
    {
        textureStore.maxPixels = maxPixels;
        textureStore.maxTotalBytes = maxTotalBytes;
    }

    // Writes the last drawn frame (drawn again into an image of its own) as a PNG to `path` on the real file
    // system, the local time inserted into the name (see BuildScreenshotFileName); the path is used as given.
    // True when the file was written.
    bool saveScreenshot(const std::string& path);
    // The screenshot a game asked for: `requested` must pass GameScreenshotPathProblem and lead through no
    // symbolic link (else WARN and false); the file goes below `projectFolder` (the project's folder, or the
    // folder holding its package), its folders made as needed, under a new ".png" name that replaces no file
    // (see GameScreenshotFile). True when the file was written.
    bool saveGameScreenshot(const std::string& projectFolder, const std::string& requested);

    // The error overlay (see DebugTerminal): shown in a window of its own until hidden.
    void showOverlay(const std::string& title, const std::string& message)
    {
        debugTerminal.showOverlay(title, message);
    }
    void hideOverlay() { debugTerminal.hideOverlay(); }

    // The debug terminal the renderer owns and lays out each GUI frame: its log (the logger's sink), commands,
    // reload request and visibility. Valid for the renderer's life, before `initialize` too.
    [[nodiscard]] DebugTerminal& terminal() { return debugTerminal; }
    [[nodiscard]] const DebugTerminal& terminal() const { return debugTerminal; }

    // One SDL event: the terminal's toggle key, then the event is queued for the GUI when a GUI backend exists,
    // unless it is the terminal's own (the toggle key and its text). True when the game's input may see it too:
    // false for the terminal's own events and for keys and text while the terminal's command line has the
    // keyboard (see DebugTerminal::handleEvent). A null `event` does nothing and gives false.
    bool processEvent(const SDL_Event* event);
    // The GUI's frame time for the next `nuklearBeginFrame`; a value that is not positive counts as 1/60.
    void setFrameDeltaSeconds(float seconds);
    // Starts the GUI frame, feeds it the queued events, oldest first (mouse positions in framebuffer pixels), and
    // completes the frame's input, so that the windows laid out after it see the whole frame's input.
    void nuklearBeginFrame();
    // The GUI context that the terminal and the scripts' `Gui` build windows in, owned by the renderer; null
    // without a GUI backend. Valid until `cleanup`.
    [[nodiscard]] nk_context* nuklearContext() const;
    // Ends a window that a script began and did not end; the host calls it after a failed `init()` or `update(_)`.
    void closeOpenNuklearLayout();
    // Lays out the error overlay and the terminal window when they are shown.
    void buildTerminalUI();
    // Closes the GUI frame's layout step (its input is already complete); the drawing follows in `draw`.
    void nuklearEndFrame();

    // What the renderer holds and did in its last frame; zeros and false before `initialize`.
    [[nodiscard]] RendererStats stats() const;

private:
    // One draw resolved at apply time, so that recording touches no script-owned memory.
    struct PreparedDraw
    {
        VkPipeline pipeline = VK_NULL_HANDLE;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkBuffer vertexBuffer = VK_NULL_HANDLE;
        VkBuffer indexBuffer = VK_NULL_HANDLE; // null: draw the vertices in order
        uint32_t count = 0;
        VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkDescriptorSet textureSet = VK_NULL_HANDLE;
        float push[24] = {};
    };

    void release_vulkan_objects();
    void recreate_swapchain();
    bool ensure_pipeline_for_shader(const std::string& name, ShaderPipeline& entry);
    bool apply_shaders(const GraphicsState& state);
    bool prepare_draws(const GraphicsState& state);
    MeshGpu* mesh_record(const Mesh& mesh, bool& ok);
    void release_unused_meshes();
    void record_command_buffer(VkCommandBuffer commands, uint32_t imageIndex);
    void begin_render_pass(VkCommandBuffer commands, VkRenderPass pass, VkFramebuffer framebuffer);
    void record_meshes(VkCommandBuffer commands);
    void abandon_acquired_image();
    std::optional<uint32_t> begin_and_acquire();
    bool submit_frame(uint32_t imageIndex);
    void present_frame(uint32_t imageIndex);
    void draw_frame();
    void discard_gui_frame();
    std::optional<std::vector<uint8_t>> captureScreenshot();
    bool writeScreenshot(const std::string& name);

    // Declared in creation order, so that members release in reverse.
    SDL_Window* window = nullptr; // owned from `initialize` until `cleanup` destroys it
    VulkanDevice device;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VulkanSwapchain swapchain;
    FrameSlot frame;
    MeshUbo meshUbo;
    VulkanTextures textureStore;
    // By shader id - 1 (graphics_state.h), as registered at the last generation change.
    std::vector<ShaderPipeline> shaderPipelines;
    ShaderTrial shaderTrial; // builds each checked module once in a worker process first
    // Mesh buffer records; a mesh finds its own through its `gpuSlot` hint (index + 1), checked by mesh id.
    std::vector<MeshGpu> meshBuffers;
    std::vector<uint32_t> freeMeshRecords; // indices of records with no mesh
    size_t residentMeshCount = 0;
    size_t usedMeshCount = 0; // distinct meshes the running apply drew
    uint64_t applyCount = 0;
    std::vector<PreparedDraw> preparedDraws;

    bool initialized = false;
    bool swapchainReady = false;
    bool needsSwapchainRecreate = false;
    uint32_t failedRebuilds = 0; // swapchain rebuilds failed in a row
    bool hasDrawnFrame = false;  // a frame was submitted, so a screenshot can draw it again
    FrameTimings timings;
    // Created last at bring-up and destroyed first at cleanup, while the device still exists.
    std::unique_ptr<NuklearVulkanBackend> nuklear;
    bool isGuiFrameRecorded = false;

    // The GUI frame and the terminal laid out in it.
    ViewportConfig viewport;
    float frameDeltaSeconds = 1.0f / 60.0f;
    DebugTerminal debugTerminal;
    // An SDL event waiting for the GUI frame, with its own copy of the typed text (SDL's pointer may not live
    // until the next frame).
    struct PendingEvent
    {
        SDL_Event event;
        std::string text;
    };
    std::vector<PendingEvent> pendingEvents;

    uint64_t lastShaderGeneration = 0;
    bool viewProjectionEnabled = false; // copied for completeness; nothing reads it
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The script's projection as the device clips it (see applyGraphicsState).
    float projectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

} // namespace Orvel3D
