/*
 * Joins every binding family listed in binding_list.def into one lookup for methods and one for
 * foreign classes. Wren's bind callbacks are answered from these lookups for the module "engine"
 * only. The merged tables are built on the first lookup and never change afterwards. A duplicate
 * keeps the first family's entry; it is logged and kept in `problems` for
 * WrenBindingTableProblems.
 */
#include "wren/wren_api.h"

#include "log/logger.h"

#include "wren_engine_module.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace Orvel3D
{

namespace
{

// The families in the order their api/<file>.wren files are joined into the module text (the build reads the
// same list; script-only parts such as EngineHelper have no table).
constexpr std::array s_families{
#define ORVEL_WREN_FAMILY(file, Name) &Name##Family,
#include "wren/api/binding_list.def"
};

std::string methodKey(std::string_view className, bool isStatic, std::string_view signature)
{
    std::string key;
    key.reserve(className.size() + signature.size() + 2);
    // For example, class "Window", static, "getWidth()" gives "Window static getWidth()", while an
    // instance method gives "Window getWidth()". The spaced " static " keeps a static method and
    // an instance method with the same signature apart.
    key.append(className).append(isStatic ? " static " : " ").append(signature);
    return key;
}

// Every family's tables merged into two lookups, built once on first use and never changed afterwards.
struct MergedTables
{
    std::unordered_map<std::string, WrenForeignMethodFn> methods;
    std::unordered_map<std::string, WrenForeignClassMethods> classes;
    std::vector<std::string> problems;

    MergedTables()
    {
        for (const WrenBindingFamily* family : s_families)
        {
            for (const WrenMethodBinding& entry : family->methods)
            {
                const std::string key = methodKey(entry.className, entry.isStatic, entry.signature);
                // emplace does not overwrite, so the first family listed keeps a duplicated key.
                if (!methods.emplace(key, entry.function).second)
                {
                    problems.push_back("duplicate method " + key + " in family " + family->name);
                }
            }
            for (const WrenClassBinding& entry : family->classes)
            {
                // The same applies to classes: a second class of the same name is recorded as a
                // problem and not bound.
                if (!classes.emplace(entry.className, WrenForeignClassMethods{entry.allocate, entry.finalize}).second)
                {
                    problems.push_back(std::string("duplicate class ") + entry.className + " in family " +
                                       family->name);
                }
            }
        }
        for (const std::string& problem : problems)
        {
            // The problems are logged once, because the tables are built only once.
            ORVEL_ERROR("Wren binding tables: {}", problem);
        }
    }
};

const MergedTables& mergedTables()
{
    // A function-local static is built on its first use, and the language makes that build happen
    // once even if several threads call here.
    static const MergedTables tables;
    return tables;
}

bool isEngineModule(const char* module)
{
    // A null module name counts as not "engine".
    return module != nullptr && std::strcmp(module, "engine") == 0;
}

} // namespace

std::span<const WrenBindingFamily* const> WrenBindingFamilies()
{
    return s_families;
}

const char* WrenEngineModuleSource()
{
    return reinterpret_cast<const char*>(kWrenEngineModule);
}

WrenForeignMethodFn WrenBindForeignMethod(WrenVM*, const char* module, const char* className, bool isStatic,
                                          const char* signature)
{
    // Methods of other modules, or calls with null names, get no binding and no log line.
    if (!isEngineModule(module) || className == nullptr || signature == nullptr)
    {
        return nullptr;
    }
    const auto& methods = mergedTables().methods;
    const auto found = methods.find(methodKey(className, isStatic, signature));
    if (found == methods.end())
    {
        // An engine method with no table entry is logged with its static marker, class and
        // signature, and gets null.
        ORVEL_ERROR("No binding for foreign method {}{}.{}", isStatic ? "static " : "", className, signature);
        return nullptr;
    }
    return found->second;
}

WrenForeignClassMethods WrenBindForeignClass(WrenVM*, const char* module, const char* className)
{
    if (!isEngineModule(module) || className == nullptr)
    {
        // Classes outside "engine", and unknown classes, get a null pair, without the log line
        // that a missing method gets.
        return WrenForeignClassMethods{nullptr, nullptr};
    }
    const auto& classes = mergedTables().classes;
    const auto found = classes.find(className);
    return found != classes.end() ? found->second : WrenForeignClassMethods{nullptr, nullptr};
}

const std::vector<std::string>& WrenBindingTableProblems()
{
    return mergedTables().problems;
}

void ReportBindingException(WrenVM* vm, const char* what) noexcept
{
    // The function is noexcept, so an exception thrown by the logger must be caught here; escaping
    // would end the program.
    try
    {
        ORVEL_ERROR("A foreign method of the module \"engine\" failed: {}", what);
    }
    catch (...)
    {
        // Logging itself failed (out of memory); the null result below still reaches the script.
    }
    // The foreign method's result becomes null in every case.
    wrenSetSlotNull(vm, 0);
}

} // namespace Orvel3D
