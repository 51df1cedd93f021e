// The Logger bindings. Script text is only ever the message, never a format: it reaches the logger as it is, which
// escapes and cuts it and holds it to the script budget.
#include "wren/wren_api.h"

#include "log/logger.h"
#include "wren/wren_slots.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace Orvel3D
{

namespace
{

// Logs `message` at `level` with the module and line of the script call that is running. The main module shows
// as the host's script name once that is set; without running script code the line names this binding.
void logFromScript(WrenVM* vm, Orvel::Logger::LogLevel level, std::string_view message)
{
    constexpr Orvel::Logger::Origin script = Orvel::Logger::Origin::Script;
    std::string module;
    int line = 0;
    if (!ReadCallerLocation(vm, module, line))
    {
        Orvel::Logger::Log(level, message, __FILE__, __LINE__, script);
        return;
    }
    const WrenVm& host = HostOf(vm);
    if (!host.scriptName.empty() && module == host.moduleName())
    {
        module = host.scriptName;
    }
    Orvel::Logger::Log(level, message, module.c_str(), line, script);
}

// The String in `slot` as it is (a view into the VM's string, never copied: the logger reads at most a line of
// it); empty for any other value.
std::string_view stringIn(WrenVM* vm, int slot)
{
    if (wrenGetSlotType(vm, slot) != WREN_TYPE_STRING)
    {
        return {};
    }
    int length = 0;
    const char* bytes = wrenGetSlotBytes(vm, slot, &length);
    return std::string_view(bytes, static_cast<size_t>(length));
}

void logMessage(WrenVM* vm, Orvel::Logger::LogLevel level)
{
    logFromScript(vm, level, stringIn(vm, 1));
}

void Logger_info(WrenVM* vm)
{
    logMessage(vm, Orvel::Logger::Info);
}

void Logger_warn(WrenVM* vm)
{
    logMessage(vm, Orvel::Logger::Warn);
}

void Logger_error(WrenVM* vm)
{
    logMessage(vm, Orvel::Logger::Error);
}

// The shortest text that reads back as the same double, in plain notation unless scientific is shorter; the
// non-finite values as Wren writes them.
std::string numberText(double value)
{
    if (std::isnan(value))
    {
        return "nan";
    }
    if (std::isinf(value))
    {
        return value > 0 ? "infinity" : "-infinity";
    }
    char buffer[64];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, written.ptr);
}

// How deep Logger.dump writes nested Lists and Maps, and how many of their values it writes in all: a Map nested
// a hundred thousand deep would otherwise take minutes to turn into text.
constexpr int MaxDumpDepth = 16;
constexpr int MaxDumpValues = 10000;

// The dump text of the object in `slot` from EngineHelper.dumpText (bounded Lists and Maps, toString for the
// rest); false when the call fails or gives no String. A game that never imports "engine" has no helper, and
// then the value's own toString is used.
bool callDumpText(WrenVM* vm, int slot, std::string& out)
{
    if (!wrenHasModule(vm, "engine") || !wrenHasVariable(vm, "engine", "EngineHelper"))
    {
        return CallToString(vm, slot, out);
    }
    const int first = EnsureScratchSlots(vm, 5);
    wrenGetVariable(vm, "engine", "EngineHelper", first);
    WrenHandle* value = wrenGetSlotHandle(vm, slot);
    wrenSetSlotHandle(vm, first + 1, value);
    wrenReleaseHandle(vm, value);
    wrenSetSlotDouble(vm, first + 2, MaxDumpDepth);
    wrenSetSlotNewList(vm, first + 3);
    wrenSetSlotDouble(vm, first + 4, MaxDumpValues);
    wrenInsertInList(vm, first + 3, -1, first + 4);
    WrenHandle* call = wrenMakeCallHandle(vm, "dumpText(_,_,_)");
    const bool called = call != nullptr && CallNested(vm, call, first, first + 4);
    if (call != nullptr)
    {
        wrenReleaseHandle(vm, call);
    }
    if (!called || wrenGetSlotType(vm, first + 4) != WREN_TYPE_STRING)
    {
        return false;
    }
    int length = 0;
    const char* bytes = wrenGetSlotBytes(vm, first + 4, &length);
    out.assign(bytes, static_cast<size_t>(length));
    return true;
}

// The dump text of any value but a String, which Logger_dump logs as it is.
std::string dumpText(WrenVM* vm, int slot)
{
    switch (wrenGetSlotType(vm, slot))
    {
    case WREN_TYPE_BOOL:
        return wrenGetSlotBool(vm, slot) ? "true" : "false";
    case WREN_TYPE_NUM:
        return numberText(wrenGetSlotDouble(vm, slot));
    case WREN_TYPE_FOREIGN:
        return "<foreign>";
    case WREN_TYPE_NULL:
        return "null";
    default: {
        std::string text;
        return callDumpText(vm, slot, text) ? text : "<toString failed>";
    }
    }
}

void Logger_dump(WrenVM* vm)
{
    if (wrenGetSlotType(vm, 1) == WREN_TYPE_STRING)
    {
        logFromScript(vm, Orvel::Logger::Info, stringIn(vm, 1));
        return;
    }
    logFromScript(vm, Orvel::Logger::Info, dumpText(vm, 1));
}

constexpr std::array s_methods{
    WrenMethodBinding{"Logger", Static, "info(_)", Guarded<Logger_info>},
    WrenMethodBinding{"Logger", Static, "warn(_)", Guarded<Logger_warn>},
    WrenMethodBinding{"Logger", Static, "error(_)", Guarded<Logger_error>},
    WrenMethodBinding{"Logger", Static, "dump(_)", Guarded<Logger_dump>},
};

} // namespace

const WrenBindingFamily LoggerFamily{"logger", s_methods, {}};

} // namespace Orvel3D
