// The renderer facade the host holds by value: bring-up and teardown in a fixed order, the frame (acquire,
// record, submit, present), the design viewport, applying the script's graphics state, textures and screenshots.
// The pieces live in vk_device, vk_swapchain, vk_frame, vk_pipelines, vk_meshes, vk_textures and vk_screenshot.
// Usable for the viewport and terminal settings before `initialize`; does no Vulkan work before it or after
// `cleanup`. It also owns the GUI frame (the Nuklear backend in nuklear_vulkan_backend) and the debug terminal,
// whose members are defined in debug_terminal.cpp.
#pragma once

#include "debug_terminal.h"
#include "graphics_state.h"
#include "logger.h"
#include "nuklear_vulkan_backend.h"
#include "vk_device.h"
#include "vk_frame.h"
#include "vk_meshes.h"
#include "vk_pipelines.h"
#include "vk_swapchain.h"
#include "vk_textures.h"

#include <SDL3/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <deque>
#include <functional>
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

    // Marks the swapchain for rebuilding at the next `draw` when the window's pixel size is positive and differs
    // from the swapchain's. Call after a resize or pixel-size event and after changing the window size.
    void handleWindowResize();

    // One frame: clear, the applied mesh draws inside the design viewport, submit, present. Skips the frame
    // (nothing is drawn) while the window is 0 x 0 or when a step fails (logged); never blocks for ever.
    void draw();

    // Sets the design size (negative values count as 0) and the scale mode ("letterbox" or "integer" in any
    // case; anything else, or a size of 0, is stretch). Usable before `initialize`.
    void setViewportConfig(int32_t width, int32_t height, const std::string& mode);

    // "stretch", "letterbox" or "integer".
    [[nodiscard]] std::string getScaleMode() const;

    // Copies `state` and prepares its shaders, mesh buffers and draws for the next `draw`. Buffers of meshes the
    // list no longer names are released. False when a shader, pipeline or mesh buffer failed (each logged); what
    // could be prepared is drawn all the same.
    bool applyGraphicsState(const GraphicsState& state);

    // Drops the copied state with every shader pipeline and mesh buffer (the host calls it while no game runs).
    void clearGraphicsState();

    // Texture loaders; each returns a new handle (from 1 up, never reused while running) or 0 on failure (logged).
    // Only valid after `initialize`. At most 256 textures, the white default included, exist at a time.
    uint32_t createTextureFromMemory(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels);
    uint32_t loadTextureFromFile(const std::string& path);
    uint32_t loadTextureFromMemory(const uint8_t* data, uint64_t size);

    // Writes the last drawn frame (drawn again into an image of its own) as a PNG to `path` on the real file system, the local time inserted into the
    // name (see BuildScreenshotFileName); the path is used as given. True when the file was written.
    bool saveScreenshot(const std::string& path);

    // The screenshot a game asked for: `requested` must be a relative path without ".." (else WARN and false);
    // the file goes below `projectFolder` (the project's folder, or the folder holding its package), the time
    // inserted into the requested part of the name only.
    bool saveGameScreenshot(const std::string& projectFolder, const std::string& requested);

    // Keeps an error title and text for the host (`overlayVisible` set); no frame draws them.
    void showOverlay(const std::string& title, const std::string& message);
    // Clears the overlay record and drops a pending reload request (a load that succeeded supersedes it).
    void hideOverlay();

    // Whether the toggle key may show the terminal; disabling also hides it and empties the command line.
    void setTerminalEnabled(bool enabled);
    // The game's commands as (name, description) pairs; kept for the host, not shown.
    void setTerminalCommands(std::vector<std::pair<std::string, std::string>> commands);
    // Receives every entered command, trimmed and not empty. An empty callable removes it.
    void setTerminalCommandCallback(std::function<void(const std::string&)> callback);
    // Adds log text to the terminal (the logger's sink target): one line per non-empty line of `line`, trailing
    // line breaks dropped, the newest 500 lines kept. `level` is not used. Never logs.
    void appendTerminalLog(Orvel::Logger::LogLevel level, const std::string& line);
    // True once after `reloadRequested` was set, which it clears.
    bool consumeReloadRequested();

    // One SDL event after the host's own input handling: the grave-accent key (scancode 53) going down shows or
    // hides the terminal while it is enabled (repeats included), then the event is queued for the GUI when a GUI
    // backend exists. A null `event` does nothing.
    void processEvent(const SDL_Event* event);
    // Starts the GUI frame with `frameDeltaSeconds`, feeds it the queued events, oldest first, and completes the
    // frame's input, so that the windows laid out after it see the whole frame's input.
    void nuklearBeginFrame();
    // The GUI context that the terminal and the scripts' `Gui` build windows in, owned by the renderer; null
    // without a GUI backend. Valid until `cleanup`.
    [[nodiscard]] nk_context* nuklearContext() const;
    // Ends a window that a script began and did not end; the host calls it after a failed `init()` or `update(_)`,
    // and the terminal's layout before the terminal's own window.
    void closeOpenNuklearLayout();
    // Lays out the terminal window when it is visible: the log, the command line, "Execute", "Reload", "Close".
    void buildTerminalUI();
    // Closes the GUI frame's layout step (its input is already complete); the drawing follows in `draw`.
    void nuklearEndFrame();

    [[nodiscard]] const std::deque<std::string>& terminalLogLines() const { return terminalLog; }
    [[nodiscard]] const char* terminalCommandLine() const { return terminalInput; }
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& terminalCommandList() const
    {
        return terminalCommands;
    }
    [[nodiscard]] size_t pendingGuiEventCount() const { return pendingEvents.size(); }
    [[nodiscard]] bool hasGuiBackend() const { return nuklear != nullptr; }
    // Draw calls of the GUI in the last recorded frame; for tests.
    [[nodiscard]] uint32_t lastGuiDrawCallCount() const { return nuklear ? nuklear->lastDrawCallCount() : 0; }

    [[nodiscard]] bool isInitialized() const { return initialized; }
    // True when the validation layer is on and its messages reach the log.
    [[nodiscard]] bool isValidationReported() const { return device.validationMessenger != VK_NULL_HANDLE; }
    [[nodiscard]] VkExtent2D currentSwapchainExtent() const { return swapchain.swapchainExtent; }
    [[nodiscard]] size_t residentMeshCount() const { return meshBuffers.size(); }
    [[nodiscard]] size_t preparedDrawCount() const { return preparedDraws.size(); }
    [[nodiscard]] bool isShaderReady(const std::string& name) const;
    [[nodiscard]] const FrameTimings& lastFrameTimings() const { return timings; }

    // Members the host reads or writes directly.
    int32_t designWidth = 0;
    int32_t designHeight = 0;
    int32_t scaleMode = 0; // 0 stretch, 1 letterbox, 2 integer
    float frameDeltaSeconds = 1.0f / 60.0f;
    bool terminalEnabled = true;
    bool terminalVisible = false; // the host reads it to switch SDL text input on
    bool reloadRequested = false;
    bool overlayVisible = false;
    std::string overlayTitle;
    std::string overlayMessage;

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
    bool apply_meshes();
    bool prepare_draws();
    void record_command_buffer(VkCommandBuffer commands, uint32_t imageIndex);
    void begin_render_pass(VkCommandBuffer commands, VkRenderPass pass, VkFramebuffer framebuffer);
    void record_meshes(VkCommandBuffer commands);
    void abandon_acquired_image();
    void draw_frame();
    void discard_gui_frame();
    void submit_terminal_command();
    void hide_terminal();
    bool writeScreenshot(const std::string& name);

    // Declared in creation order, so that members release in reverse.
    SDL_Window* window = nullptr; // owned from `initialize` until `cleanup` destroys it
    VulkanDevice device;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VulkanSwapchain swapchain;
    FrameSlot frame;
    MeshUbo meshUbo;
    VulkanTextures textureStore;
    std::unordered_map<std::string, ShaderPipeline> shaderPipelines;
    std::unordered_map<uint64_t, MeshGpu> meshBuffers;
    std::vector<PreparedDraw> preparedDraws;

    bool initialized = false;
    bool swapchainReady = false;
    bool needsSwapchainRecreate = false;
    uint32_t failedRebuilds = 0; // swapchain rebuilds failed in a row
    bool hasDrawnFrame = false; // a frame was submitted, so a screenshot can draw it again
    FrameTimings timings;
    // Created last at bring-up and destroyed first at cleanup, while the device still exists.
    std::unique_ptr<NuklearVulkanBackend> nuklear;
    bool isGuiFrameRecorded = false;

    // The debug terminal.
    char terminalInput[TerminalInputBytes] = {};
    std::deque<std::string> terminalLog;
    TerminalScroll terminalScroll;
    std::vector<std::pair<std::string, std::string>> terminalCommands;
    std::function<void(const std::string&)> terminalCommandCallback;
    // An SDL event waiting for the GUI frame, with its own copy of the typed text (SDL's pointer may not live
    // until the next frame).
    struct PendingEvent
    {
        SDL_Event event;
        std::string text;
    };
    std::vector<PendingEvent> pendingEvents;

    uint64_t lastShaderGeneration = 0;
    std::string activeShader;
    bool viewProjectionEnabled = false; // copied for completeness; nothing reads it
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<DrawMeshCmd> drawCommands;
    bool hasDrawCommands = false;
};

} // namespace Orvel3D
