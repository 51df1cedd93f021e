// The module "engine" and its binding tables: the module text joined at build time from one api/<family>.wren
// per binding family, each family's constant tables of methods and foreign classes, and the one lookup that
// merges them (built once, duplicates refused) and answers Wren's two bind callbacks. What each binding does
// lives in its family's api/<family>.cpp; this file only finds them.
#pragma once

#include <wren.h>

#include <exception>
#include <span>
#include <string>
#include <vector>

namespace Orvel3D
{

// One foreign method: class, static flag, Wren signature ("name(_,_)", "name", "name=(_)") and the function.
struct WrenMethodBinding
{
    const char* className;
    bool isStatic;
    const char* signature;
    WrenForeignMethodFn function;
};

// One foreign class with an allocator: the allocator and finalizer that Wren calls.
struct WrenClassBinding
{
    const char* className;
    WrenForeignMethodFn allocate;
    WrenFinalizerFn finalize;
};

// A binding family: the methods and classes that one api/<family>.cpp exports (its Wren declarations sit beside
// it in api/<family>.wren).
struct WrenBindingFamily
{
    const char* name;
    std::span<const WrenMethodBinding> methods;
    std::span<const WrenClassBinding> classes;
};

// Every family of api/binding_list.def, defined by its api/<file>.cpp.
#define ORVEL_WREN_FAMILY(file, Name) extern const WrenBindingFamily Name##Family;
#include "wren/api/binding_list.def"

inline constexpr bool Static = true;
inline constexpr bool Instance = false;

// Logs a C++ exception that a binding let out (allocation failure is the only kind our code can raise) and
// answers null, so it never unwinds through the VM.
void ReportBindingException(WrenVM* vm, const char* what) noexcept;

// Every table entry goes through this wrapper: no C++ exception crosses into the VM.
template <WrenForeignMethodFn Method>
void Guarded(WrenVM* vm) noexcept
{
    try
    {
        Method(vm);
    }
    catch (const std::exception& error)
    {
        ReportBindingException(vm, error.what());
    }
    catch (...)
    {
        ReportBindingException(vm, "unknown exception");
    }
}

// Every family of the module, in the order their declarations are joined into the module text.
std::span<const WrenBindingFamily* const> WrenBindingFamilies();

// The module text: a constant NUL-terminated text, never freed.
const char* WrenEngineModuleSource();

// The function bound to `signature` of `className` (static or not) in `module`; null for any module other than
// "engine", a null argument or an unknown signature (logged with the full signature).
WrenForeignMethodFn WrenBindForeignMethod(WrenVM* vm, const char* module, const char* className, bool isStatic,
                                          const char* signature);

// The allocator and finalizer of `className` in `module`; both null for other modules, null arguments and classes
// without an allocator (constructing such a class is then Wren's own runtime error, never a call through null).
WrenForeignClassMethods WrenBindForeignClass(WrenVM* vm, const char* module, const char* className);

// The problems of the merged tables, one text each (duplicate entries); empty when the tables are sound. The
// lookup keeps the first of duplicates and logs each problem once when it is built.
const std::vector<std::string>& WrenBindingTableProblems();

} // namespace Orvel3D
