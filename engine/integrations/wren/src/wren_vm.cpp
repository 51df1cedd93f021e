#include "wren/wren_vm.h"

#include "core/fs_mount.h"
#include "log/logger.h"
#include "wren/api/gui.h"
#include "wren/wren_api.h"

#include <wren.h>
#include <wren_ext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Orvel3D
{

namespace
{

// The animation clock; process-wide by design (it survives every reload), written only by WrenVm::update.
double s_animTime = 0.0;

const char* errorKindName(WrenVm::ErrorKind type)
{
    switch (type)
    {
    case WrenVm::ErrorKind::Compile:
        return "compile";
    case WrenVm::ErrorKind::Runtime:
        return "runtime";
    case WrenVm::ErrorKind::StackTrace:
        return "trace";
    case WrenVm::ErrorKind::Unknown:
        break;
    }
    return "unknown";
}

WrenVm::ErrorKind errorKindOf(WrenErrorType type)
{
    switch (type)
    {
    case WREN_ERROR_COMPILE:
        return WrenVm::ErrorKind::Compile;
    case WREN_ERROR_RUNTIME:
        return WrenVm::ErrorKind::Runtime;
    case WREN_ERROR_STACK_TRACE:
        return WrenVm::ErrorKind::StackTrace;
    default:
        return WrenVm::ErrorKind::Unknown;
    }
}

// Whether an import name climbs out of the project: any path segment "..".
bool climbsOutOfProject(const char* name)
{
    const char* segment = name;
    while (true)
    {
        const char* end = std::strchr(segment, '/');
        const size_t length = end ? static_cast<size_t>(end - segment) : std::strlen(segment);
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
        {
            return true;
        }
        if (end == nullptr)
        {
            return false;
        }
        segment = end + 1;
    }
}

// Terminal command names become call signatures, so only identifier-shaped names are accepted.
bool isIdentifier(const std::string& name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    {
        return false;
    }
    for (char c : name)
    {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
        {
            return false;
        }
    }
    return true;
}

} // namespace

double AnimationClockSeconds()
{
    return s_animTime;
}

// The VM's callbacks. Each finds its WrenVm through the VM's user data, which is always the ScriptContext base
// of the WrenVm that made the VM.
struct WrenVmCallbacks
{
    static WrenVm* host(WrenVM* vm)
    {
        auto* context = static_cast<ScriptContext*>(wrenGetUserData(vm));
        return static_cast<WrenVm*>(context);
    }

    // Asked by the VM while a call runs long; the host's answer must not call into the VM.
    static bool quitRequested(WrenVM* vm) noexcept
    {
        WrenVm* self = host(vm);
        try
        {
            return self != nullptr && self->quitRequested && self->quitRequested();
        }
        catch (...)
        {
            return false;
        }
    }

    // The callbacks run inside the VM: no C++ exception may leave them. Only allocation can fail in them, and
    // then the text is dropped.
    // The whole printed text, NUL bytes included: the logger writes those escaped, with what follows them. A
    // text of any length is logged without a copy of it whole: the logger copies no more than a line shows.
    static void write(WrenVM*, const char* text, size_t length) noexcept
    {
        if (text != nullptr)
        {
            Orvel::Logger::LogWithText(Orvel::Logger::Info, "[Wren] ", std::string_view(text, length), __FILE__,
                                       __LINE__, Orvel::Logger::Origin::Script);
        }
    }

    // The whole message, NUL bytes included: a script may abort a fiber with any text.
    static void error(WrenVM* vm, WrenErrorType type, const char* module, int line, const char* message,
                      size_t length) noexcept
    {
        try
        {
            if (WrenVm* self = host(vm))
            {
                self->reportError(errorKindOf(type), module, line, message, length);
            }
        }
        catch (...)
        {
        }
    }

    // Every import names a path from the project root, whoever imports it; a name that climbs out of the
    // project is refused, which Wren reports as its own "could not resolve" runtime error.
    static const char* resolveModule(WrenVM*, const char*, const char* name)
    {
        if (name == nullptr || climbsOutOfProject(name))
        {
            return nullptr;
        }
        return name;
    }

    static void freeLoadedModule(WrenVM*, const char*, WrenLoadModuleResult result)
    {
        std::free(const_cast<char*>(result.source));
    }

    // "engine" is the embedded module text; any other name is a project file "<name>.wren". Without a source
    // Wren falls back to its own "meta" and "random" modules, so a project file of that name replaces them.
    static WrenLoadModuleResult loadModule(WrenVM*, const char* name) noexcept
    {
        try
        {
            return readModule(name);
        }
        catch (...)
        {
            return WrenLoadModuleResult{nullptr, nullptr, nullptr};
        }
    }

    static WrenLoadModuleResult readModule(const char* name)
    {
        WrenLoadModuleResult result{nullptr, nullptr, nullptr};
        if (name == nullptr)
        {
            return result;
        }
        if (std::strcmp(name, "engine") == 0)
        {
            result.source = WrenEngineModuleSource();
            return result;
        }
        std::string path = name;
        if (!path.ends_with(".wren"))
        {
            path += ".wren";
        }
        if (!FsMount::exists(path.c_str()))
        {
            return result;
        }
        const std::string text = FsMount::readTextFile(path.c_str());
        if (text.empty())
        {
            return result;
        }
        char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
        if (buffer == nullptr)
        {
            return result;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        result.source = buffer;
        result.onComplete = freeLoadedModule;
        return result;
    }

    static WrenForeignMethodFn bindForeignMethod(WrenVM* vm, const char* module, const char* className, bool isStatic,
                                                 const char* signature)
    {
        return WrenBindForeignMethod(vm, module, className, isStatic, signature);
    }

    static WrenForeignClassMethods bindForeignClass(WrenVM* vm, const char* module, const char* className)
    {
        return WrenBindForeignClass(vm, module, className);
    }
};

WrenVm::~WrenVm()
{
    shutdown();
}

bool WrenVm::ensureInitialized()
{
    if (currentVm != nullptr)
    {
        return true;
    }
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.resolveModuleFn = WrenVmCallbacks::resolveModule;
    config.loadModuleFn = WrenVmCallbacks::loadModule;
    config.bindForeignMethodFn = WrenVmCallbacks::bindForeignMethod;
    config.bindForeignClassFn = WrenVmCallbacks::bindForeignClass;
    config.userData = static_cast<ScriptContext*>(this);
    config.maxHeapSize = heapLimitBytes;
    currentVm = wrenNewVM(&config);
    if (currentVm == nullptr)
    {
        ORVEL_ERROR("Failed to create Wren VM");
        return false;
    }
    wrenSetWriteBytesFn(currentVm, WrenVmCallbacks::write);
    wrenSetErrorBytesFn(currentVm, WrenVmCallbacks::error);
    wrenSetInterruptCheck(currentVm, WrenVmCallbacks::quitRequested, "The script was stopped: the runtime quits.");
    ledger.open(currentVm);
    lifetime = std::make_shared<VmLifetime>(VmLifetime{currentVm});
    return true;
}

void WrenVm::releaseHandle(WrenHandle*& handle)
{
    if (handle != nullptr)
    {
        wrenReleaseHandle(currentVm, handle);
        handle = nullptr;
    }
}

// Order: every handle goes before the VM is freed; the VM's finalizers may still defer handles while it is being
// freed, and those die with it, so the list is dropped afterwards without releasing.
void WrenVm::shutdown()
{
    isGameReady = false;
    // A count of repeats not yet logged belongs to this game: log it before the next game's errors.
    for (size_t kind = 0; kind < FrameCallCount; ++kind)
    {
        frameRepeats[kind].reportSuccess(s_animTime);
        frameFailures[kind].clear();
    }
    keptErrors.clear();
    traceEntries = 0;
    omittedTraceEntries = 0;
    mainModule.clear();
    graphicsClear();
    drawListMemory = HostMemoryAccount();
    blends.forgetParsedFiles();
    queuedKeepers.clear(); // a script object's keeper hands its handle to the ledger, released below
    collectedCommands.clear();
    // Parameters are the game's: their memory counts in its VM, which goes now.
    animation.clearParameters();
    if (currentVm == nullptr)
    {
        return;
    }
    for (auto& entry : commandCalls)
    {
        releaseHandle(entry.second);
    }
    commandCalls.clear();
    releaseHandle(drawCall);
    releaseHandle(updateCall);
    releaseHandle(initCall);
    releaseHandle(gameInstance);
    releaseHandle(gameClass);
    releaseHandle(queuedMeshes);
    for (auto& cache : resourceCaches)
    {
        for (auto& entry : cache)
        {
            releaseHandle(entry.second);
        }
        cache.clear();
    }
    for (auto& entry : animationEventsMaps)
    {
        releaseHandle(entry.second);
    }
    animationEventsMaps.clear();
    ledger.releaseAll();
    for (WrenHandle*& handle : foreignClassHandles)
    {
        releaseHandle(handle);
    }
    foreignClassHandles.clear();
    wrenFreeVM(currentVm);
    currentVm = nullptr;
    ledger.close();
    // Accounts that outlive the VM (scenes kept by process-wide tables) must not release into freed memory.
    lifetime->vm = nullptr;
    lifetime.reset();
}

bool WrenVm::loadGameScript(const std::string& moduleName, const std::string& source)
{
    failedLoadStep.clear();
    if (source.empty())
    {
        ORVEL_ERROR("Wren script source is empty");
        failedLoadStep = "The script is empty";
        return false;
    }
    shutdown();
    if (!ensureInitialized())
    {
        failedLoadStep = "The script engine could not start";
        return false;
    }
    mainModule = moduleName.empty() ? "game" : moduleName;
    keptErrors.clear();
    // One budget for the whole load: a game cannot stretch its load by spreading the work over its steps.
    isLoading = true;
    loadDeadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(loadTimeBudgetSeconds));
    setTimeBudget("The main module", loadTimeBudgetSeconds);
    WrenInterpretResult result = WREN_RESULT_SUCCESS;
    {
        const Orvel::Logger::ScriptCallScope scriptCall;
        result = wrenInterpret(currentVm, mainModule.c_str(), source.c_str());
        finishCall();
    }
    if (result != WREN_RESULT_SUCCESS)
    {
        isLoading = false;
        ORVEL_ERROR("Wren interpret failed for '{}'", mainModule);
        failedLoadStep = result == WREN_RESULT_COMPILE_ERROR ? "The script does not compile"
                                                             : "The script failed while its top level ran";
        return false;
    }
    const bool constructed = constructGame();
    if (constructed)
    {
        collectTerminalCommands();
    }
    isLoading = false;
    isGameReady = constructed;
    return constructed;
}

// Steps of a load after the main module ran: the class Game, its object, the call handles and the first init().
// Each failure is logged once here; the VM stays for the next shutdown.
bool WrenVm::constructGame()
{
    // The lookup must not read outside the module's own variables: a project without the class fails here.
    if (!wrenHasVariable(currentVm, mainModule.c_str(), "Game"))
    {
        ORVEL_ERROR("Module '{}' defines no class Game; a game's main.wren must declare 'class Game'", mainModule);
        keepError(ErrorKind::Runtime, mainModule.c_str(), 0, "no class Game in the main module");
        failedLoadStep = "The script defines no class Game";
        return false;
    }
    wrenEnsureSlots(currentVm, 1);
    wrenGetVariable(currentVm, mainModule.c_str(), "Game", 0);
    gameClass = wrenGetSlotHandle(currentVm, 0);
    WrenHandle* newCall = wrenMakeCallHandle(currentVm, "new()");
    wrenEnsureSlots(currentVm, 1);
    wrenSetSlotHandle(currentVm, 0, gameClass);
    const bool constructed = callHandle(newCall, "Game.new()", loadTimeBudgetSeconds);
    releaseHandle(newCall);
    if (!constructed)
    {
        ORVEL_ERROR("Failed to construct Game instance (Game.new())");
        failedLoadStep = "Game.new() failed";
        return false;
    }
    gameInstance = wrenGetSlotHandle(currentVm, 0);
    initCall = wrenMakeCallHandle(currentVm, "init()");
    updateCall = wrenMakeCallHandle(currentVm, "update(_)");
    drawCall = wrenMakeCallHandle(currentVm, "draw()");
    wrenEnsureSlots(currentVm, 1);
    wrenSetSlotHandle(currentVm, 0, gameInstance);
    if (!callHandle(initCall, "Game.init()", loadTimeBudgetSeconds))
    {
        ORVEL_ERROR("Game.init() failed");
        isGameReady = false;
        failedLoadStep = "Game.init() failed";
        return false;
    }
    return true;
}

void WrenVm::setTimeBudget(const char* what, double budgetSeconds)
{
    if (!isLoading)
    {
        wrenSetTimeBudget(currentVm, budgetSeconds,
                          fmt::format("{} ran past its time budget of {} seconds.", what, budgetSeconds).c_str());
        return;
    }
    // A step of a load gets what the earlier steps left; one that finds nothing left stops at its first check.
    const double secondsLeft = std::chrono::duration<double>(loadDeadline - std::chrono::steady_clock::now()).count();
    wrenSetTimeBudget(
        currentVm, std::max(secondsLeft, 1e-9),
        fmt::format("{} ran past the load's time budget of {} seconds.", what, loadTimeBudgetSeconds).c_str());
}

bool WrenVm::callHandle(WrenHandle* method, const char* what, double budgetSeconds)
{
    setTimeBudget(what, budgetSeconds);
    const Orvel::Logger::ScriptCallScope scriptCall;
    const WrenInterpretResult result = wrenCall(currentVm, method);
    finishCall();
    return result == WREN_RESULT_SUCCESS;
}

// Runs after every call into the VM: closes a GUI window the script left open (whether the call failed or not),
// sums up a trace cut short, then lets go of the handles that finalizers gave up during the call.
void WrenVm::finishCall()
{
    CloseScriptGuiWindow(*this);
    if (omittedTraceEntries > 0)
    {
        const std::string note = fmt::format("... {} more stack frames not shown", omittedTraceEntries);
        logError("[Wren][trace] " + note);
        keepError(ErrorKind::StackTrace, nullptr, 0, note.c_str());
    }
    traceEntries = 0;
    omittedTraceEntries = 0;
    drainDeferredReleases();
}

// The last step of a load; it never fails the load. A game that never imports "engine" has no EngineHelper to
// ask, and then declares no commands.
void WrenVm::collectTerminalCommands()
{
    collectedCommands.clear();
    if (!wrenHasModule(currentVm, "engine") || !wrenHasVariable(currentVm, "engine", "EngineHelper"))
    {
        return;
    }
    wrenEnsureSlots(currentVm, 4);
    wrenGetVariable(currentVm, "engine", "EngineHelper", 0);
    wrenSetSlotHandle(currentVm, 1, gameClass);
    WrenHandle* collect = wrenMakeCallHandle(currentVm, "collectTerminalCommands(_)");
    if (collect == nullptr)
    {
        return;
    }
    const bool called = callHandle(collect, "Collecting the terminal commands", loadTimeBudgetSeconds);
    releaseHandle(collect);
    if (!called || wrenGetSlotType(currentVm, 0) != WREN_TYPE_LIST)
    {
        return;
    }
    wrenEnsureSlots(currentVm, 4);
    const int count = wrenGetListCount(currentVm, 0);
    for (int i = 0; i < count; ++i)
    {
        wrenGetListElement(currentVm, 0, i, 1);
        if (wrenGetSlotType(currentVm, 1) != WREN_TYPE_LIST || wrenGetListCount(currentVm, 1) < 2)
        {
            continue;
        }
        wrenGetListElement(currentVm, 1, 0, 2);
        wrenGetListElement(currentVm, 1, 1, 3);
        const char* name = wrenGetSlotType(currentVm, 2) == WREN_TYPE_STRING ? wrenGetSlotString(currentVm, 2) : "";
        const char* text = wrenGetSlotType(currentVm, 3) == WREN_TYPE_STRING ? wrenGetSlotString(currentVm, 3) : "";
        if (name[0] == '\0')
        {
            continue;
        }
        if (!isIdentifier(name))
        {
            ORVEL_GAME_DATA_LOG(Orvel::Logger::Warn,
                                "Terminal command '{}' is not a plain method name; it is not offered", name);
            continue;
        }
        collectedCommands.emplace_back(name, text);
    }
}

bool WrenVm::callInit()
{
    if (!isGameReady || currentVm == nullptr || initCall == nullptr || gameInstance == nullptr)
    {
        return true;
    }
    wrenEnsureSlots(currentVm, 1);
    wrenSetSlotHandle(currentVm, 0, gameInstance);
    return callFrame(InitCall, initCall);
}

bool WrenVm::update(double dt)
{
    if (!isGameReady || currentVm == nullptr || updateCall == nullptr || gameInstance == nullptr)
    {
        return true;
    }
    s_animTime += dt;
    animation.update(s_animTime);
    wrenEnsureSlots(currentVm, 2);
    wrenSetSlotHandle(currentVm, 0, gameInstance);
    wrenSetSlotDouble(currentVm, 1, dt);
    return callFrame(UpdateCall, updateCall);
}

void WrenVm::draw()
{
    clearDrawCommands();
    if (!isGameReady || currentVm == nullptr || drawCall == nullptr || gameInstance == nullptr)
    {
        return;
    }
    wrenEnsureSlots(currentVm, 1);
    wrenSetSlotHandle(currentVm, 0, gameInstance);
    (void)callFrame(DrawCall, drawCall);
}

// A script that fails the same way every frame would log its error and trace 60 times a second: the lines of
// each failure are held back and handed to the call kind's repeat counting, which logs a new error whole and
// a repeated one as a count.
bool WrenVm::callFrame(FrameCall kind, WrenHandle* method)
{
    std::vector<std::string> lines;
    heldErrorLines = &lines;
    static constexpr std::array<const char*, FrameCallCount> calls{"Game.update(_)", "Game.draw()", "Game.init()"};
    const double budget = kind == InitCall ? loadTimeBudgetSeconds : frameTimeBudgetSeconds;
    const bool isDone = callHandle(method, calls[kind], budget);
    heldErrorLines = nullptr;
    if (isDone)
    {
        for (std::string& line : lines)
            logError(std::move(line));
        frameRepeats[kind].reportSuccess(s_animTime);
        // init() runs once per load: its failure stays shown until the next load.
        if (kind != InitCall)
            frameFailures[kind].clear();
        return true;
    }
    frameRepeats[kind].reportFailure(lines, s_animTime);
    frameFailures[kind].clear();
    for (const std::string& line : lines)
        frameFailures[kind] += line + "\n";
    return false;
}

std::string WrenVm::failingFrameCall() const
{
    static constexpr std::array<const char*, FrameCallCount> names{"update(dt)", "draw()", "init()"};
    for (size_t kind = 0; kind < FrameCallCount; ++kind)
    {
        if (!frameFailures[kind].empty())
            return names[kind];
    }
    return "";
}

std::string WrenVm::failingFrameCallText() const
{
    for (const std::string& text : frameFailures)
    {
        if (!text.empty())
            return text;
    }
    return "";
}

void WrenVm::logError(std::string line)
{
    if (heldErrorLines != nullptr)
        heldErrorLines->push_back(std::move(line));
    else
        ORVEL_SCRIPT_LOG(Orvel::Logger::Error, "{}", line);
}

void WrenVm::clearDrawCommands()
{
    graphics.drawCommands.clear();
    graphics.hasDrawCommands = false;
    if (currentVm != nullptr)
    {
        releaseHandle(queuedMeshes);
    }
    queuedKeepers.clear();
    static uint64_t lastDrawList = 0;
    drawListStamp = ++lastDrawList;
}

void WrenVm::retainQueuedKeeper(const std::shared_ptr<MeshKeeper>& keeper)
{
    if (!keeper || keeper->heldForDrawList == drawListStamp)
    {
        return;
    }
    keeper->heldForDrawList = drawListStamp;
    queuedKeepers.push_back(keeper);
}

void WrenVm::retainQueuedMesh(int meshSlot, int scratchSlot)
{
    if (queuedMeshes == nullptr)
    {
        wrenSetSlotNewList(currentVm, scratchSlot);
        queuedMeshes = wrenGetSlotHandle(currentVm, scratchSlot);
    }
    else
    {
        wrenSetSlotHandle(currentVm, scratchSlot, queuedMeshes);
    }
    wrenInsertInList(currentVm, scratchSlot, -1, meshSlot);
}

void WrenVm::executeTerminalCommand(const std::string& name)
{
    if (!isGameReady || currentVm == nullptr || gameInstance == nullptr || name.empty())
    {
        return;
    }
    if (!isIdentifier(name))
    {
        ORVEL_WARN("Terminal command '{}' is not a method name; nothing was called", name);
        return;
    }
    WrenHandle*& handle = commandCalls[name];
    if (handle == nullptr)
    {
        handle = wrenMakeCallHandle(currentVm, (name + "()").c_str());
        if (handle == nullptr)
        {
            commandCalls.erase(name);
            return;
        }
    }
    wrenEnsureSlots(currentVm, 1);
    wrenSetSlotHandle(currentVm, 0, gameInstance);
    (void)callHandle(handle, "The terminal command", frameTimeBudgetSeconds);
}

// Texts are cut first, so every copy of an error (log lines, held lines, the failure text) is bounded.
void WrenVm::reportError(ErrorKind type, const char* module, int line, const char* message, size_t length)
{
    const std::string_view messageBytes = message != nullptr ? std::string_view(message, length) : std::string_view();
    const std::string moduleText = Orvel::Logger::CutText(module != nullptr ? module : "<unknown>", MaxErrorTextBytes);
    const std::string messageText =
        Orvel::Logger::CutText(message != nullptr ? messageBytes : "<no message>", MaxErrorTextBytes);
    switch (type)
    {
    case ErrorKind::Compile:
        logError(fmt::format("[Wren][compile] {}:{} {}", moduleText, line, messageText));
        break;
    case ErrorKind::Runtime:
        traceEntries = 0;
        logError(fmt::format("[Wren][runtime] {}", messageText));
        break;
    case ErrorKind::StackTrace:
        if (++traceEntries > MaxTraceEntries)
        {
            ++omittedTraceEntries;
            return;
        }
        logError(fmt::format("[Wren][trace] {}:{} {}", moduleText, line, messageText));
        break;
    case ErrorKind::Unknown:
        break;
    }
    keepError(type, module, line, messageBytes);
}

void WrenVm::keepError(ErrorKind type, const char* module, int line, std::string_view message)
{
    if (keptErrors.size() > MaxKeptErrors)
    {
        return;
    }
    if (keptErrors.size() == MaxKeptErrors)
    {
        keptErrors.push_back(Error{ErrorKind::Runtime, "", 0, "further errors are logged but not kept"});
        return;
    }
    Error error{type, Orvel::Logger::CutText(module != nullptr ? module : "", MaxErrorTextBytes), line,
                Orvel::Logger::CutText(message, MaxErrorTextBytes)};
    const auto bytesOf = [](const Error& kept) { return kept.module.size() + kept.message.size(); };
    size_t keptBytes = bytesOf(error);
    for (const Error& kept : keptErrors)
        keptBytes += bytesOf(kept);
    // Past the byte bound the oldest go: the newest errors tell what is failing now.
    size_t dropped = 0;
    while (dropped < keptErrors.size() && keptBytes > MaxKeptErrorBytes)
        keptBytes -= bytesOf(keptErrors[dropped++]);
    keptErrors.erase(keptErrors.begin(), keptErrors.begin() + static_cast<std::ptrdiff_t>(dropped));
    keptErrors.push_back(std::move(error));
}

std::string WrenVm::errorsText() const
{
    std::string text;
    for (const Error& error : keptErrors)
    {
        text += "[Wren][";
        text += errorKindName(error.type);
        text += "] ";
        if (!error.module.empty())
        {
            text += error.module;
            if (error.line > 0)
            {
                text += ":" + std::to_string(error.line);
            }
            text += " ";
        }
        text += error.message;
        text += "\n";
    }
    return text;
}

WrenHandle* WrenVm::cachedResource(ResourceCache cache, const std::string& path) const
{
    const auto& entries = resourceCaches[static_cast<size_t>(cache)];
    const auto found = entries.find(path);
    return found != entries.end() ? found->second : nullptr;
}

void WrenVm::cacheResource(ResourceCache cache, const std::string& path, WrenHandle* handle)
{
    WrenHandle*& slot = resourceCaches[static_cast<size_t>(cache)][path];
    ledger.releaseAfterCall(slot);
    slot = handle;
}

size_t WrenVm::cachedResourceCount(ResourceCache cache) const
{
    return resourceCaches[static_cast<size_t>(cache)].size();
}

void WrenVm::drainDeferredReleases()
{
    ledger.releasePending();
}

WrenHandle* WrenVm::getOrCreateAnimationEventsMap(const std::string& key, int scratchSlot)
{
    if (currentVm == nullptr)
    {
        return nullptr;
    }
    WrenHandle*& handle = animationEventsMaps[key];
    if (handle == nullptr)
    {
        wrenSetSlotNewMap(currentVm, scratchSlot);
        handle = wrenGetSlotHandle(currentVm, scratchSlot);
    }
    return handle;
}

} // namespace Orvel3D
