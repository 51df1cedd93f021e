// The host of a game's Wren code: one WrenVm lives as long as the AppHost and makes a fresh Wren VM for every
// game load. It configures the VM (output, errors, modules from the project mount, foreign bindings), runs the
// project's main module, builds the `Game` object, calls init(), update(dt) and draw(), collects and runs the
// game's terminal commands and keeps the errors the VM reports. It is the ScriptContext the bindings work on.
// It does not draw, read input or play sound: the host hands those services in through ScriptContext.
//
// Who writes what:
//   - the host writes the window facts, `input`, `gui`, `audio` and the texture callbacks (ScriptContext), and
//     carries out and clears the requests; the bindings write the requests and `graphics`;
//   - every operation runs on the host's one thread; none may be called from inside a foreign method, except
//     retainQueuedMesh and retainQueuedKeeper (for the draw bindings), getOrCreateAnimationEventsMap and
//     register/unregisterAnimationHandleToRelease (for the animation bindings), the resource caches
//     (cachedResource, cacheResource, for the Resource bindings) and the handle ledger (handleLedger, for every
//     binding and finalizer that keeps a handle beyond one call).
#pragma once

#include "scene/scene_node.h"
#include "wren/repeated_errors.h"
#include "wren/host_memory.h"
#include "wren/script_context.h"
#include "wren/wren_handle_ledger.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct WrenVM;
struct WrenHandle;

namespace Orvel3D
{

// The animation clock in seconds: the sum of every frame time that WrenVm::update passed on. It starts at 0 with
// the process and is never reset, not by a reload either. Read by the animation bindings.
double AnimationClockSeconds();

// The path caches of the Resource bindings: which loads hand out the same object again for the same path.
enum class ResourceCache : uint8_t
{
    Config, // Resource.loadConfig: the Map of the file's root table
    Blend,  // Resource.loadBlend: the BlendResult object
    Sound,  // Resource.loadSound: the Source object
    Count
};

class WrenVm : public ScriptContext
{
public:
    // The kind of a reported error, numbered as Wren numbers them; Unknown for any number Wren may add later.
    enum class ErrorKind : uint8_t
    {
        Compile = 0,
        Runtime = 1,
        StackTrace = 2,
        Unknown = 3,
    };

    // One error that the Wren VM reported, kept until the next load or shutdown.
    struct Error
    {
        ErrorKind type = ErrorKind::Compile;
        std::string module; // empty when Wren gave none
        int32_t line = 0;
        std::string message; // empty when Wren gave none
    };

    // At most this many errors are kept; later ones are logged but not kept, and one last entry says so.
    static constexpr size_t MaxKeptErrors = 200;
    // An error's module and message are each cut at this many bytes, as a log line is cut.
    static constexpr size_t MaxErrorTextBytes = 8 * 1024;
    // The kept errors' modules and messages hold at most this many bytes in all; past it the oldest go.
    static constexpr size_t MaxKeptErrorBytes = 512 * 1024;
    // At most this many stack-trace entries of one runtime error are logged and kept; the rest are counted.
    static constexpr int MaxTraceEntries = 32;
    // The most memory one game may hold: its VM's heap and the engine objects its script creates (nodes, meshes,
    // sources; see host_memory.h). A script that asks for more gets the runtime error "Out of memory." (which it
    // may catch) instead of taking the machine's memory.
    static constexpr size_t MaxScriptHeapBytes = size_t{1} << 30;
    // The limit the next VM is made with; tests lower it.
    size_t heapLimitBytes = MaxScriptHeapBytes;
    // How long the script may run before the VM stops it with a runtime error that names the call and its budget;
    // a loop that never ends would otherwise freeze the window for good. A load (the main module, Game.new(),
    // init() and the commands' collection, together) reads files and builds scenes, and gets far more time than
    // each of a frame's calls (update(_), draw(), a terminal command). Tests lower them.
    double loadTimeBudgetSeconds = 30.0;
    double frameTimeBudgetSeconds = 10.0;
    // Asked while a call into the script runs long (every few milliseconds): true stops the call at once with a
    // runtime error, so that a request to quit (the window closed, SIGINT, SIGTERM) need not wait for a long load
    // or frame. Set by the host; empty asks nothing.
    std::function<bool()> quitRequested;

    WrenVm() = default;
    WrenVm(const WrenVm&) = delete;
    WrenVm& operator=(const WrenVm&) = delete;
    WrenVm(WrenVm&&) = delete;
    WrenVm& operator=(WrenVm&&) = delete;
    // Calls shutdown().
    ~WrenVm();

    // Creates and configures a Wren VM when none exists. Returns false after logging "Failed to create Wren VM".
    [[nodiscard]] bool ensureInitialized();

    // Releases every handle this host holds (game handles, command handles, binding handles, queued meshes, the
    // resource caches), frees the VM and clears the per-game state: `ready`, `errors`, `moduleName`, the graphics
    // state and shader sources, the terminal commands, the animation parameters. Leaves `scriptName`, the window
    // facts and requests, the services and the rest of `animation` alone; `blends` forgets its parsed files (a load
    // of the next game parses them again) and keeps its textures. Safe to call twice. After it, no mesh pointer of
    // the old game is valid: a copy of `graphics` that the renderer keeps must be cleared before it draws again.
    void shutdown();

    // Loads a game in a fresh VM: runs `source` as module `moduleName` ("game" when empty), constructs `Game`,
    // calls init() once and collects the terminal commands. An empty source logs "Wren script source is empty"
    // and changes nothing. Returns false (logged once; details in `errors`) when the module fails to compile or
    // run, defines no class `Game`, or Game.new() or init() fails; the VM then stays without a ready game.
    [[nodiscard]] bool loadGameScript(const std::string& moduleName, const std::string& source);

    // Calls init() on the game object again (the host does this on the first frame after a load). Returns false
    // when the call failed; true when it succeeded or no game is ready.
    bool callInit();

    // Advances the animation clock by `dt` seconds and calls update(dt). Returns false when the call failed;
    // true when it succeeded or no game is ready (the clock then stays).
    bool update(double dt);

    // Empties the draw list (see clearDrawCommands), then calls draw() when a game is ready. Failures reach the
    // log and `errors` only. After it `graphics` holds this frame's draws for the renderer to copy.
    void draw();

    // The frame calls above log the first failure of a run whole (error and trace) and then only count failures
    // that read the same, logging the count at most every RepeatedErrors::DefaultSummaryInterval seconds of the
    // animation clock and when the call succeeds again (each call kind counts on its own).
    //
    // The call whose failure is showing, "update(dt)", "draw()" or "init()" (update first), or "" when none
    // fails: update(dt) and draw() show until they succeed again, init() until the next load.
    [[nodiscard]] std::string failingFrameCall() const;
    // The errors of that call's last failure, one line each ("[Wren][runtime] ..." and its trace); "" when none.
    [[nodiscard]] std::string failingFrameCallText() const;

    // Empties `graphics.drawCommands`, clears `graphics.hasDrawCommands` and lets the queued meshes go (each
    // queued Mesh object is kept alive from its draw call until here). draw() calls it first; the host may call
    // it too. Mesh pointers of the previous draw list are not valid afterwards.
    void clearDrawCommands();

    // Calls the game's instance method `name`() when a game is ready. Only identifier-shaped names are tried
    // (others log a warning); a failure reaches the log and `errors` only.
    void executeTerminalCommand(const std::string& name);

    // What failed in the last loadGameScript, as a title for the user ("The script does not compile",
    // "Game.init() failed"); "" when it succeeded.
    [[nodiscard]] const std::string& failedLoad() const { return failedLoadStep; }

    // The kept errors, one line each: "[Wren][kind] module:line message\n" (module and line only when given).
    // Empty when there are none.
    [[nodiscard]] std::string errorsText() const;

    // Releases the handles that foreign finalizers gave up (the ledger's releaseAfterCall). Run after every call
    // into the VM; the host need not call it.
    void drainDeferredReleases();

    // Keeps the Mesh object in `meshSlot` alive until the next clearDrawCommands. Called by the draw bindings
    // from inside their foreign method; `scratchSlot` must be an ensured slot the binding does not need.
    void retainQueuedMesh(int meshSlot, int scratchSlot);

    // Keeps `keeper` (a scene node's hold on its mesh) until the next clearDrawCommands, so that a mesh a scene
    // queued stays alive even when its node lets it go before the frame is applied. Each keeper is held once per
    // draw list however many nodes share it. Callable from inside a foreign method.
    void retainQueuedKeeper(const std::shared_ptr<MeshKeeper>& keeper);

    // The handle cached under `path` in `cache`, or null. Handles belong to the current VM: shutdown() releases and
    // empties every cache, so after a reload the same path gives an object of the new VM.
    [[nodiscard]] WrenHandle* cachedResource(ResourceCache cache, const std::string& path) const;

    // Stores `handle` (taken over; a handle of the current VM) under `path` in `cache`. An older handle under that
    // path is released after the running call into the VM returns.
    void cacheResource(ResourceCache cache, const std::string& path, WrenHandle* handle);

    // The number of handles held in `cache`.
    [[nodiscard]] size_t cachedResourceCount(ResourceCache cache) const;

    // The events Map of the clip key `key` (blend path, 0x01, prefix, 0x01, clip name): made in `scratchSlot` on
    // first use and kept until shutdown, so every AnimationState object of one clip shares it. Null without a VM.
    WrenHandle* getOrCreateAnimationEventsMap(const std::string& key, int scratchSlot);

    // The callback handles that AnimationEvent.addCallback stores: kept in the handle ledger, released by
    // shutdown() before the VM is freed. unregister answers whether `handle` was kept (and forgets it); the
    // caller then owns its release.
    void registerAnimationHandleToRelease(WrenHandle* handle) { ledger.keep(handle); }
    bool unregisterAnimationHandleToRelease(WrenHandle* handle) { return ledger.stopKeeping(handle); }

    // Every handle that bindings keep beyond one call, and the handles waiting to be released after the running
    // call; shutdown() releases all of them before it frees the VM.
    [[nodiscard]] WrenHandleLedger& handleLedger() { return ledger; }
    [[nodiscard]] const WrenHandleLedger& handleLedger() const { return ledger; }

    // Names the current VM for the host memory accounts of script objects (see host_memory.h); cleared once the VM
    // is freed. Null without a VM.
    [[nodiscard]] std::shared_ptr<const VmLifetime> vmLifetime() const { return lifetime; }

    // The current VM, or null. Owned by this host; valid until the next shutdown() or load.
    [[nodiscard]] WrenVM* vm() const { return currentVm; }

    // True only after a load has completed every step; the frame calls and terminal commands need it.
    [[nodiscard]] bool ready() const { return isGameReady; }

    // The name of the main module of the current game (empty after shutdown).
    [[nodiscard]] const std::string& moduleName() const { return mainModule; }

    // Every error the VM reported since the last load, in order, each text cut at MaxErrorTextBytes; at most
    // MaxKeptErrors, then one notice entry, and at most MaxKeptErrorBytes, past which the oldest are dropped.
    [[nodiscard]] const std::vector<Error>& errors() const { return keptErrors; }

    // The terminal commands the game declares: (name, description), in the order collected.
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& terminalCommands() const
    {
        return collectedCommands;
    }

    // File name that log lines show for the main module; the host sets "main.wren" after a successful load.
    std::string scriptName;

    // The storage of `graphics.drawCommands`, counted in the current VM's heap by the draw bindings (see
    // QueueMeshDraw); a fresh account for every VM.
    HostMemoryAccount drawListMemory;

    // The per-VM handles of the engine's foreign classes, used by the bindings' class checks (wren_slots.h).
    // Made on first use, released by shutdown(). Index: the ForeignClass of wren_slots.h.
    std::vector<WrenHandle*> foreignClassHandles;

private:
    friend struct WrenVmCallbacks; // the VM's static callbacks (write, error, modules, binders)

    void releaseHandle(WrenHandle*& handle);
    [[nodiscard]] bool callHandle(WrenHandle* method, const char* what, double budgetSeconds);
    void setTimeBudget(const char* what, double budgetSeconds);
    [[nodiscard]] bool constructGame();
    void collectTerminalCommands();
    void reportError(ErrorKind type, const char* module, int line, const char* message, size_t length);
    void keepError(ErrorKind type, const char* module, int line, std::string_view message);
    void finishCall();
    // The frame calls that the repeat counting covers, in the order failingFrameCall() prefers them.
    enum FrameCall : size_t
    {
        UpdateCall,
        DrawCall,
        InitCall,
        FrameCallCount
    };
    [[nodiscard]] bool callFrame(FrameCall kind, WrenHandle* method);
    void logError(std::string line);

    WrenVM* currentVm = nullptr;
    // While loadGameScript runs, its calls share one budget, which ends here.
    bool isLoading = false;
    std::chrono::steady_clock::time_point loadDeadline{};
    WrenHandle* gameClass = nullptr;
    WrenHandle* gameInstance = nullptr;
    WrenHandle* initCall = nullptr;
    WrenHandle* updateCall = nullptr;
    WrenHandle* drawCall = nullptr;
    bool isGameReady = false;
    std::string mainModule;
    std::string failedLoadStep;
    std::vector<Error> keptErrors;
    // Stack-trace entries of the runtime error being reported; past MaxTraceEntries they are only counted and
    // summed up in one line when the call returns, so runaway recursion logs a bounded trace.
    int traceEntries = 0;
    int omittedTraceEntries = 0;
    // While a frame call runs, its error lines are collected here instead of logged, for the repeat counting.
    std::vector<std::string>* heldErrorLines = nullptr;
    std::array<RepeatedErrors, FrameCallCount> frameRepeats;
    std::array<std::string, FrameCallCount> frameFailures;
    std::vector<std::pair<std::string, std::string>> collectedCommands;
    std::unordered_map<std::string, WrenHandle*> commandCalls;
    std::array<std::unordered_map<std::string, WrenHandle*>, static_cast<size_t>(ResourceCache::Count)> resourceCaches;
    // One Wren List holding every Mesh object queued since the last clearDrawCommands, so none is collected
    // while the renderer may still read it.
    WrenHandle* queuedMeshes = nullptr;
    // The mesh keepers Scene.draw queued since the last clearDrawCommands, each once, and the draw list they
    // were held for (a value no earlier draw list of the process had).
    std::vector<std::shared_ptr<MeshKeeper>> queuedKeepers;
    uint64_t drawListStamp = 0;
    std::unordered_map<std::string, WrenHandle*> animationEventsMaps;
    WrenHandleLedger ledger;
    std::shared_ptr<VmLifetime> lifetime;
};

} // namespace Orvel3D
