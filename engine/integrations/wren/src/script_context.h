// What the engine's script bindings may touch: the window facts the host refreshes each frame and the requests
// a script leaves for it, the graphics state the renderer copies after draw(), the shader sources that hot
// reload watches, the animation state, the loaded .blend files, and the host's input, GUI, audio and texture
// loaders. The Wren host (`WrenVm`) is a ScriptContext; the bindings reach it through the VM's user data and see
// nothing else of it.
// Nothing here touches the Wren VM; the operations that do (releasing handles) live in wren_vm.h.
#pragma once

#include "core/design_viewport.h"
#include "core/input_state.h"
#include "graphics_state/graphics_state.h"
#include "scene/animation_state.h"
#include "instantiate/blend_library.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct nk_context;

namespace Orvel3D
{

class OpenALAudio;

class ScriptContext
{
public:
    // --- Window facts: written by the host before every frame's calls, read by the bindings. ---
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    std::string windowTitle;
    bool windowFullscreen = false;
    int32_t designWidth = 0; // 0 until the host first refreshes it
    int32_t designHeight = 0;
    ScaleMode scaleMode = ScaleMode::Stretch;

    // --- Requests: written by the bindings, carried out and cleared by the host after the frame's calls. ---
    bool fullscreenRequested = false;
    bool requestedFullscreen = false;
    bool sizeRequested = false;
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    bool designRequested = false;
    int32_t requestedDesignWidth = 0;
    int32_t requestedDesignHeight = 0;
    ScaleMode requestedScaleMode = ScaleMode::Stretch;
    bool lastEditCommitted = false; // set by the GUI edit field on Enter; the host clears it every frame
    // Whether a window that the script began with Gui.beginWindow is open in `gui`. The Wren host closes it after
    // every call into the VM (see CloseScriptGuiWindow), so it never outlives the call that opened it.
    bool guiWindowOpen = false;
    // One screenshot per frame: a second request before the host has saved the first is refused, so every
    // request a script was told was taken is saved.
    bool screenshotRequested = false;
    std::string screenshotPath; // relative to `screenshotFolder`; the host saves after drawing

    // --- Host services: set by the host. None is owned here; each owner outlives every call into the VM. ---
    const InputState* input = nullptr; // the host's snapshot, owned by AppHost; set every frame
    // The renderer's GUI context, owned by the renderer; set only while the renderer's GUI frame is open, null
    // without a GUI and between frames.
    nk_context* gui = nullptr;
    OpenALAudio* audio = nullptr;      // owned by AppHost; set only while the audio device is open
    TextureFromFileFn textureFromFile;
    TextureFromMemoryFn textureFromMemory;
    // The folder on disk a game's screenshots go below: the project's, or the one holding its package. Set by
    // the host when it mounts a project; empty without one (requests are then checked as paths only).
    std::string screenshotFolder;

    // --- Script state. ---
    // What the script asks the renderer to draw. Shaders, the active shader and the matrices persist until a
    // script, hot reload or `graphicsClear` changes them; the draw list lives for one frame (see
    // WrenVm::clearDrawCommands). Mesh pointers in the draw list stay valid until that list is cleared.
    GraphicsState graphics;
    // The key of a shader Graphics.loadShader registered (its compiled file's path less the extension, one entry
    // however the script spelled it) -> mounted path of the shader's ".slang" source. Hot reload watches these
    // sources and hands a recompiled one back with graphicsReloadShader under the same key.
    std::map<std::string, std::string> shaderSources;
    // The same keys -> the id of the shader that Graphics.loadShader registered for that path.
    std::map<std::string, uint32_t> shaderSourceIds;
    // The animation state of all scripts; it survives reloads and new VMs.
    AnimationState animation;
    // The .blend files the running game loaded and the textures their images became. The parsed files go with
    // the game's VM (WrenVm::shutdown); the textures survive reloads and new VMs.
    BlendLibrary blends;

    // Resets `graphics` to a default GraphicsState (with a fresh name stamp) and empties `shaderSources` and
    // `shaderSourceIds`. The queued draws' meshes are not released here: WrenVm::clearDrawCommands does that.
    void graphicsClear();

    // Registers the compiled shader at the mounted `path` under the name `name` and returns its id (NoShader, and
    // nothing registered, for an empty name or path). The shader's key is `path` less its ".spv" or ".h"
    // extension: a key registered before keeps its id and name and takes `path` (the generation rises only when
    // the path differs); a new key is appended with the next id (the generation rises). The first registered
    // shader's name becomes the active shader when none is.
    uint32_t graphicsAddOrUpdateShader(const std::string& name, const std::string& path);

    // Hot reload: the mounted path that a recompilation of the shader Graphics.loadShader registered for the
    // `shaderSources` key `sourceKey` is written to: the shader's key followed by ".spv", the first file that
    // loadShader looks for under that key. The new code thus replaces that shader's own file (never the file of
    // another shader of the same name in another folder) and is what the game loads again after a reload. ""
    // when no shader was registered for that key.
    std::string graphicsRecompiledShaderPath(const std::string& sourceKey) const;

    // Hot reload: the shader that Graphics.loadShader registered for the `shaderSources` key `sourceKey` was
    // compiled again to the mounted `compiledPath`. The shader keeps its id, name and key, takes the path and
    // counts as changed even when the path is the same (its revision and the generation rise), so the renderer
    // loads the new code. False, changing nothing, when no shader was registered for that key.
    bool graphicsReloadShader(const std::string& sourceKey, const std::string& compiledPath);

    // Queues a draw of `mesh` (not owned) with the shader id `shader` (from graphicsAddOrUpdateShader or
    // FindShaderByName); NoShader means the mesh's own shader name (resolved once per mesh, see
    // ResolveMeshShader), and an empty one the active shader. `model` null means identity without a model;
    // `material` null means the defaults. False, queuing nothing, when the list already holds MaxDrawCommands.
    bool graphicsDrawMesh(const Mesh* mesh, uint32_t shader, const float* model, const PBRMaterial* material);
};

} // namespace Orvel3D
