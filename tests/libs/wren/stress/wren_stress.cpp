// Stress test of the Wren VM: feeds it scripts generated from a small grammar and scripts made by mutating
// the script tests, and sessions of random embedding API calls (valid and misused), and fails on any crash,
// sanitizer report, leak or hang. It only uses wren.h.
//
// Each case runs in a forked child process, so a crash is caught and the run goes on. Children run batches
// of cases and report the index of the case they start through a pipe; the parent kills a child whose case
// runs past the deadline. Every case is first compiled without running (wrapped in a function that is never
// called), where a hang is always the VM's fault; then it runs. A running script may loop forever on purpose
// (a mutation turns `i = i + 1` into `i = i`, a generated range ends at infinity), so a run past its deadline
// is counted and skipped, as is a script that allocates more than the memory budget.
//
// Usage: wren_stress [--seed N] [--seconds S] [--cases N] [--corpus DIR] [--out DIR] [--print I]
//                    [--deadline-ms MS] [--api-seed N]
//   Failing cases are written to DIR (default: the working directory) as wren_stress_failure_<n>.wren.
//   --print I prints case I of the seed's sequence instead of running anything.
//   --deadline-ms MS is how long one compile or run may take (default 5000).
//   --api-seed N replays one session of random embedding API calls in this process.

#include "wren.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr int kBudgetExceededExit = 3;
constexpr size_t kMemoryBudget = size_t{512} * 1024 * 1024;
constexpr int kBatchSize = 40;

struct Case
{
    std::string source;
    std::string origin;
    uint64_t apiSeed = 0; // non-zero: a session of random embedding API calls instead of a script
};

// ---------------------------------------------------------------------------------------------------------
// The VM side, run inside the child.

struct AllocationHeader
{
    size_t size;
    size_t padding; // keeps the user block 16-byte aligned
};

// The live bytes of one VM, reached through the configuration's user data.
struct MemoryBudget
{
    size_t allocated = 0;
};

// Counts live bytes so that a script cannot take the machine's memory; past the budget the child stops.
void* budgetedReallocate(void* memory, size_t newSize, void* userData)
{
    MemoryBudget& budget = *static_cast<MemoryBudget*>(userData);
    AllocationHeader* header = memory ? static_cast<AllocationHeader*>(memory) - 1 : nullptr;
    const size_t oldSize = header ? header->size : 0;
    if (newSize == 0)
    {
        budget.allocated -= oldSize;
        std::free(header);
        return nullptr;
    }
    if (budget.allocated - oldSize + newSize > kMemoryBudget)
    {
        _exit(kBudgetExceededExit);
    }
    auto* grown = static_cast<AllocationHeader*>(std::realloc(header, sizeof(AllocationHeader) + newSize));
    if (!grown)
    {
        _exit(kBudgetExceededExit);
    }
    budget.allocated = budget.allocated - oldSize + newSize;
    grown->size = newSize;
    return grown + 1;
}

void discardWrite(WrenVM*, const char*) {}

void discardError(WrenVM*, WrenErrorType, const char*, int, const char*) {}

WrenLoadModuleResult loadNothing(WrenVM*, const char*)
{
    WrenLoadModuleResult result;
    result.source = nullptr;
    result.onComplete = nullptr;
    result.userData = nullptr;
    return result;
}

void interpretOnce(const std::string& source)
{
    MemoryBudget budget;
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.reallocateFn = budgetedReallocate;
    config.userData = &budget;
    config.writeFn = discardWrite;
    config.errorFn = discardError;
    config.loadModuleFn = loadNothing;
    // A small heap makes collections frequent, so that the collector sees the odd states scripts create.
    config.initialHeapSize = 1024 * 1024;
    config.minHeapSize = 256 * 1024;
    WrenVM* vm = wrenNewVM(&config);
    (void)wrenInterpret(vm, "main", source.c_str());
    wrenFreeVM(vm);
}

// Module code for the API sessions: values of every kind to read, and methods to call through handles.
constexpr const char* kApiPrelude = "class Api {\n"
                                    "  static call() { 1 }\n"
                                    "  static call(a) { a }\n"
                                    "  static echo(a) { a }\n"
                                    "  static fail() { Fiber.abort(\"failed\") }\n"
                                    "  static add(a) { [a] }\n"
                                    "}\n"
                                    "var value = 1\n"
                                    "var list = [1, \"two\", [3]]\n"
                                    "var map = {\"a\": 1, 2: \"b\"}\n"
                                    "var text = \"text\"\n"
                                    "var fiber = Fiber.new { Fiber.yield(1) }\n";

// Makes random embedding API calls with slots, indexes and handles both valid and not: misuse must give
// empty values or a runtime error, never a crash. Handles left unreleased are freed by wrenFreeVM.
void runApiSession(uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    static constexpr const char* kNames[] = {"value", "list", "map", "Api", "text", "fiber", "missing", "System"};
    // No toString: values that share nested lists print in exponential time, which is no fault of the VM.
    static constexpr const char* kSignatures[] = {"call()", "call(_)", "echo(_)",    "fail()", "add(_)", "count",
                                                  "[_]",    "[_]=(_)", "iterate(_)", "==(_)",  "call",   "clear()"};
    MemoryBudget budget;
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.reallocateFn = budgetedReallocate;
    config.userData = &budget;
    config.writeFn = discardWrite;
    config.errorFn = discardError;
    config.loadModuleFn = loadNothing;
    WrenVM* vm = wrenNewVM(&config);
    (void)wrenInterpret(vm, "main", kApiPrelude);
    std::vector<WrenHandle*> handles;
    for (int step = 0; step < 300; ++step)
    {
        const int slot = below(12) - 1;
        const int other = below(12) - 1;
        const int third = below(12) - 1;
        const int index = below(9) - 4;
        switch (below(26))
        {
        case 0: wrenEnsureSlots(vm, below(12)); break;
        case 1: (void)wrenGetSlotCount(vm); (void)wrenGetSlotType(vm, slot); break;
        case 2: wrenSetSlotBool(vm, slot, below(2) == 0); break;
        case 3: wrenSetSlotDouble(vm, slot, below(100) - 50); break;
        case 4: wrenSetSlotString(vm, slot, "text"); break;
        case 5: wrenSetSlotBytes(vm, slot, "a\0b", 3); break;
        case 6: wrenSetSlotNull(vm, slot); break;
        case 7: wrenSetSlotNewList(vm, slot); break;
        case 8: wrenSetSlotNewMap(vm, slot); break;
        case 9: (void)wrenGetSlotBool(vm, slot); (void)wrenGetSlotDouble(vm, slot); break;
        case 10:
        {
            int length = 0;
            (void)wrenGetSlotBytes(vm, slot, &length);
            (void)wrenGetSlotString(vm, slot);
            (void)wrenGetSlotForeign(vm, slot);
            break;
        }
        case 11: (void)wrenGetListCount(vm, slot); (void)wrenGetMapCount(vm, slot); break;
        case 12: wrenGetListElement(vm, slot, index, other); break;
        case 13: wrenSetListElement(vm, slot, index, other); break;
        case 14: wrenInsertInList(vm, slot, index, other); break;
        case 15: (void)wrenGetMapContainsKey(vm, slot, other); wrenGetMapValue(vm, slot, other, third); break;
        case 16: wrenSetMapValue(vm, slot, other, third); break;
        case 17: wrenRemoveMapValue(vm, slot, other, third); break;
        case 18:
        {
            const char* name = kNames[below(8)];
            (void)wrenHasVariable(vm, "main", name);
            (void)wrenHasModule(vm, below(2) == 0 ? "main" : "nowhere");
            wrenGetVariable(vm, below(4) == 0 ? "nowhere" : "main", name, slot);
            break;
        }
        case 19:
            if (handles.size() < 64)
            {
                handles.push_back(wrenGetSlotHandle(vm, slot));
            }
            break;
        case 20:
            if (!handles.empty() && handles[static_cast<size_t>(below(static_cast<int>(handles.size())))])
            {
                wrenSetSlotHandle(vm, slot, handles[static_cast<size_t>(below(static_cast<int>(handles.size())))]);
            }
            break;
        case 21:
        {
            WrenHandle* call = wrenMakeCallHandle(vm, kSignatures[below(12)]);
            if (call)
            {
                (void)wrenCall(vm, call);
                wrenReleaseHandle(vm, call);
            }
            break;
        }
        case 22:
            if (!handles.empty())
            {
                const size_t at = static_cast<size_t>(below(static_cast<int>(handles.size())));
                if (handles[at])
                {
                    wrenReleaseHandle(vm, handles[at]);
                }
                handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 23: wrenCollectGarbage(vm); break;
        case 24:
            (void)wrenInterpret(vm, "main", below(2) == 0 ? "list.add(map)\nvalue = value + 1" : "Api.fail()");
            break;
        default:
            wrenEnsureSlots(vm, 3);
            wrenGetVariable(vm, "main", "Api", 0);
            wrenGetVariable(vm, "main", kNames[below(8)], 1);
            break;
        }
    }
    for (WrenHandle* handle : handles)
    {
        if (handle && below(2) == 0)
        {
            wrenReleaseHandle(vm, handle);
        }
    }
    wrenFreeVM(vm);
}

// Compiles `source` without running it, through Meta.compile: the source travels as a string literal, so
// no text in it can close a wrapper early and run code at module level.
std::string compileOnly(const std::string& source)
{
    std::string literal;
    literal.reserve(source.size() * 2 + 2);
    for (const unsigned char ch : source)
    {
        if (ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\' && ch != '%')
        {
            literal += static_cast<char>(ch);
        }
        else
        {
            static const char kHex[] = "0123456789abcdef";
            literal += "\\x";
            literal += kHex[ch >> 4];
            literal += kHex[ch & 15];
        }
    }
    return "import \"meta\" for Meta\nMeta.compile(\"" + literal + "\")\n";
}

// Runs cases [first, last) in order, reporting each index (as two steps: compile, run) before starting it.
[[noreturn]] void childMain(const std::vector<Case>& cases, size_t first, size_t last, int progressFd)
{
    for (size_t i = first; i < last; ++i)
    {
        for (uint32_t step = 0; step < 2; ++step)
        {
            const uint32_t message[2] = {static_cast<uint32_t>(i), step};
            if (write(progressFd, message, sizeof message) != static_cast<ssize_t>(sizeof message))
            {
                _exit(4);
            }
            if (cases[i].apiSeed != 0)
            {
                if (step == 1)
                {
                    runApiSession(cases[i].apiSeed);
                }
            }
            else
            {
                interpretOnce(step == 0 ? compileOnly(cases[i].source) : cases[i].source);
            }
        }
    }
    close(progressFd);
    std::exit(0); // a normal exit, so that LeakSanitizer checks the VM's frees
}

// ---------------------------------------------------------------------------------------------------------
// Script generation.

class Generator
{
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    int below(int n)
    {
        return static_cast<int>(rng_() % static_cast<uint64_t>(n));
    }

    bool chance(int percent)
    {
        return below(100) < percent;
    }

    template <size_t N>
    const char* pick(const char* const (&items)[N])
    {
        return items[below(static_cast<int>(N))];
    }

    // A whole program: straight-line statements, bounded loops, classes and fibers. It always terminates.
    std::string program()
    {
        names_.clear();
        classCount_ = 0;
        nameCount_ = 0;
        std::string out = "var a = " + guarded("return " + expression(2) + "\n");
        names_.push_back("a");
        out += "var b = " + guarded("return " + expression(2) + "\n");
        names_.push_back("b");
        const int count = 3 + below(12);
        for (int i = 0; i < count; ++i)
        {
            out += statement(0);
        }
        return out;
    }

    std::string expression(int depth)
    {
        if (depth > 3)
        {
            return atom();
        }
        switch (below(14))
        {
        case 0:
        case 1:
            return atom();
        case 2:
            return expression(depth + 1) + " " + pick(kBinaryOperators) + " " + expression(depth + 1);
        case 3:
            return std::string(pick(kUnaryOperators)) + "(" + expression(depth + 1) + ")";
        case 4:
            return "[" + expressionList(depth + 1) + "]";
        case 5:
            return "{" + mapEntries(depth + 1) + "}";
        case 6:
            return "(" + expression(depth + 1) + ")." + pick(kGetters);
        case 7:
            return "(" + expression(depth + 1) + ")." + pick(kOneArgMethods) + "(" + expression(depth + 1) + ")";
        case 8:
            return "(" + expression(depth + 1) + ")[" + expression(depth + 1) + "]";
        case 9:
            return "\"%(" + expression(depth + 1) + ") text \\n\\u00e9\"";
        case 10:
            return expression(depth + 1) + " ? (" + expression(depth + 1) + ") : " + expression(depth + 1);
        case 11:
            return "Fn.new {|x| " + expression(depth + 1) + " }.call(" + expression(depth + 1) + ")";
        case 12:
            return "(" + expression(depth + 1) + ")." + pick(kBlockMethods) + " {|x| " + expression(depth + 1) +
                   " }";
        default:
            return "Fiber.new { " + expression(depth + 1) + " }.try()";
        }
    }

private:
    static constexpr const char* kAtoms[] = {
        "0", "1", "-1", "2.5", "0/0", "1/0", "-0", "1e308", "0xff", "4294967296", "null", "true", "false",
        "\"\"", "\"abc\"", "\"s\\0z\"", "\"\\xff\\xfe\"", "\"\\U0001F680\"", "[]", "{}", "1..3", "3...0",
        "-2..2", "Num", "String", "List", "Map", "Object", "Fiber", "System", "Fn.new {}", "Fiber.current",
        "\"a,b,,c\"", "[1, \"x\", null]", "{1: 2, \"k\": [3]}", "Num.pi", "Num.nan", "Num.largest"};
    static constexpr const char* kBinaryOperators[] = {
        "+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "&", "|", "^", "<<", ">>", "..", "...",
        "&&", "||", "is"};
    static constexpr const char* kUnaryOperators[] = {"-", "!", "~"};
    static constexpr const char* kGetters[] = {
        "count", "toString", "type", "isEmpty", "toList", "keys", "values", "bytes", "codePoints", "abs",
        "floor", "sqrt", "isInteger", "isNan", "min", "max", "from", "to", "name", "supertype", "isDone",
        "error", "arity", "trim()", "sort()", "clear()", "hash", "iterate(null)", "sign", "fraction"};
    static constexpr const char* kOneArgMethods[] = {
        "contains", "indexOf", "add", "removeAt", "remove", "split", "startsWith", "endsWith", "join",
        "skip", "take", "iterate", "iteratorValue", "containsKey", "pow", "atan", "min", "max", "call",
        "try", "transfer", "insert(0, 1).add", "swap(0, 1) ==", "replace(\"a\", \"b\").contains", "trim"};
    static constexpr const char* kBlockMethods[] = {"map", "where", "all", "any", "each", "reduce", "count",
                                                    "sort"};

    std::string atom()
    {
        if (!names_.empty() && chance(35))
        {
            return names_[static_cast<size_t>(below(static_cast<int>(names_.size())))];
        }
        return pick(kAtoms);
    }

    std::string expressionList(int depth)
    {
        std::string out;
        const int count = below(4);
        for (int i = 0; i < count; ++i)
        {
            out += (i ? ", " : "") + expression(depth);
        }
        return out;
    }

    std::string mapEntries(int depth)
    {
        std::string out;
        const int count = below(3);
        for (int i = 0; i < count; ++i)
        {
            out += (i ? ", " : "") + std::string("(") + pick(kAtoms) + "): " + expression(depth);
        }
        return out;
    }

    // Writes `text` as the inside of a Wren string literal.
    static std::string escapeForString(const std::string& text)
    {
        std::string out;
        for (char c : text)
        {
            if (c == '\\' || c == '"' || c == '%')
            {
                out += '\\';
                out += c;
            }
            else if (c == '\n')
            {
                out += "\\n";
            }
            else
            {
                out += c;
            }
        }
        return out;
    }

    std::string guarded(const std::string& code)
    {
        return "Fiber.new {\n" + code + "}.try()\n";
    }

    // Declares a variable named `name` holding `value`; only module-level names are used later, since a
    // block's locals end with it.
    std::string declare(const std::string& name, const std::string& value, int depth)
    {
        std::string out = "var " + name + " = " + value;
        if (depth == 0)
        {
            names_.push_back(name);
        }
        return out;
    }

    std::string statement(int depth)
    {
        const std::string name = "v" + std::to_string(nameCount_++);
        switch (depth > 1 ? below(4) : below(13))
        {
        case 0:
            return declare(name, guarded("return " + expression(0) + "\n"), depth);
        case 1:
            return guarded("System.print(" + expression(0) + ")\n");
        case 2:
            return guarded(names_[static_cast<size_t>(below(static_cast<int>(names_.size())))] + " = " +
                           expression(0) + "\n");
        case 3:
            return "if (Fiber.new { " + expression(1) + " }.try()) {\n" + statement(depth + 1) + "} else {\n" +
                   statement(depth + 1) + "}\n";
        case 4:
            return "for (i in " + std::to_string(below(5) - 2) + ".." + std::to_string(below(6)) + ") {\n" +
                   statement(depth + 1) + (chance(30) ? "if (i == 1) break\n" : "") +
                   (chance(30) ? "if (i == 2) continue\n" : "") + statement(depth + 1) + "}\n";
        case 5:
            // Classes only at module level, so that later classes can inherit from any earlier one.
            return depth == 0 ? classDefinition() : "System.gc()\n";
        case 6:
            return "var " + name + "f = Fiber.new {|x|\n  Fiber.yield(" + expression(1) + ")\n  " +
                   "Fiber.yield(x)\n}\n" + guarded(name + "f.call(1)\n" + name + "f.call(2)\n" + name +
                                                   "f.call(3)\n" + name + "f.call(4)\n");
        case 7:
            return declare(name, guarded("var l = [" + expressionList(1) + "]\nl.add(" + expression(1) +
                                         ")\nl.sort {|p, q| p == q }\nreturn l[" + expression(1) + "]\n"),
                           depth);
        case 8:
            return guarded("var m = {}\nfor (k in [" + expressionList(1) + "]) m[k] = " + expression(1) +
                           "\nfor (e in m) System.print(e.key)\nm.remove(" + expression(1) + ")\n");
        case 9:
            return "System.gc()\n";
        case 10:
            return fiberHandingOutClosures();
        case 11:
            return tryLeftThroughTransfer();
        default:
            if (chance(50))
            {
                // Compiling while a fiber runs: the compiler's objects must survive collections the
                // running code triggers, and its errors must leave the VM usable.
                return guarded("import \"meta\" for Meta\nvar e = Meta.compileExpression(\"" +
                               escapeForString(expression(1)) + "\")\nSystem.print(e == null ? e : e.call())\n" +
                               "Meta.eval(\"" + escapeForString(expression(1)) + "\")\n");
            }
            return guarded("import \"random\" for Random\nvar r = Random.new(" + std::to_string(below(1000)) +
                           ")\nvar l = [1, 2, 3]\nr.shuffle(l)\nSystem.print(r.sample(l, " +
                           std::to_string(below(5)) + "))\n");
        }
    }

    // A fiber hands out closures over its locals and is dropped (suspended, aborted or finished); the
    // closures must keep the variables alive through collections.
    std::string fiberHandingOutClosures()
    {
        const char* const kEnds[] = {"", "Fiber.abort(local)\n", "return local\n"};
        return guarded("var f = Fiber.new {\n  var local = " + atom() + "\n  var other = [local]\n" +
                       "  Fiber.yield([Fn.new { local }, Fn.new {|x| local = x }, Fn.new { other }])\n  " +
                       pick(kEnds) + "  local = other\n}\nvar fns = f.call()\n" +
                       (chance(50) ? "f.try()\n" : "") + "f = null\nSystem.gc()\nfns[1].call(" + atom() +
                       ")\nSystem.gc()\nSystem.print(fns[0].call())\nSystem.print(fns[2].call())\n");
    }

    // A fiber run with try() leaves through transfer(). Usually it comes back while the fiber that tried it
    // still waits, and its error or value goes there; sometimes that fiber is resumed by the transfer and
    // finishes first, and the later error has no caller left (it ends the run).
    std::string tryLeftThroughTransfer()
    {
        const std::string late = chance(50) ? "Fiber.abort(" + atom() + ")" : "Fiber.yield(" + atom() + ")";
        if (chance(75))
        {
            return guarded("var t = null\nvar x = Fiber.new {|v| t.transfer(v) }\nt = Fiber.new {\n  x.transfer(" +
                           atom() + ")\n  " + late + "\n}\nvar w = Fiber.new {\n  System.print(t.try())\n" +
                           "  return " + atom() + "\n}\nSystem.print(w.call())\nSystem.print(t.error)\n");
        }
        return guarded("var t = null\nvar w = Fiber.new {\n  System.print(t.try())\n  return " + atom() +
                       "\n}\nt = Fiber.new {\n  w.transfer(" + atom() + ")\n  " + late +
                       "\n}\nvar h = Fiber.new { System.print(w.call()) }\nh.call()\nSystem.gc()\nt.transfer()\n");
    }

    std::string classDefinition()
    {
        const std::string name = "C" + std::to_string(classCount_++);
        std::string base = classCount_ > 1 && chance(40) ? " is C" + std::to_string(below(classCount_ - 1)) : "";
        std::string out = (chance(20) ? "#!tag = " + std::to_string(below(9)) + "\n" : "") + "class " + name +
                          base + " {\n  construct new(x) {\n" + (base.empty() ? "" : "    super(x)\n") +
                          "    _f = x\n  }\n  f { _f }\n  f=(v) { _f = v }\n  +(o) { " + expression(2) +
                          " }\n  [i] { _f }\n  static s { __s }\n  method(p) { " + expression(2) +
                          " }\n  toString { \"" + name + "\" }\n}\n";
        out += guarded("var o = " + name + ".new(" + expression(1) + ")\no.f = o + " + expression(1) +
                       "\nSystem.print(o.method(" + expression(1) + "))\nSystem.print(o[0])\nSystem.print(" + name +
                       ".attributes)\n");
        return out;
    }

    std::mt19937_64 rng_;
    std::vector<std::string> names_;
    int classCount_ = 0;
    int nameCount_ = 0;
};

constexpr const char* kTokens[] = {
    "class", "is", "static", "construct", "foreign", "import", "for", "as", "var", "if", "else", "while",
    "break", "continue", "return", "this", "super", "null", "true", "false", "Fiber.yield()", "Fiber.abort(1)",
    "(", ")", "[", "]", "{", "}", "{|x|", "%(", "\"", "\"\"\"", "..", "...", ".", ",", ":", "?", "=", "==",
    "!", "~", "-", "+", "*", "/", "%", "<<", ">>", "&&", "||", "#!", "#", "_field", "__static", "\\", "\n",
    "0x", "1e", "1e+", ".5", "\\u", "\\U0010FFFF", "\\x", "/*", "*/", "//", "\t", " ", "\r"};

// The position just after the first of `\`, `%`, `"`, `(`, `{`, `[`, `#` or `/` at or after `from`, or
// `from` when there is none.
size_t truncationAfterOpener(Generator& gen, const std::string& source, size_t from)
{
    static constexpr char kOpeners[] = "\\%\"({[#/";
    const char opener = kOpeners[gen.below(static_cast<int>(sizeof kOpeners) - 1)];
    const size_t found = source.find(opener, from);
    return found == std::string::npos ? from : found + 1;
}

// Duplicates, deletes or swaps whole lines, which keeps tokens intact but breaks the structure of blocks.
std::string mutateLines(Generator& gen, const std::string& source)
{
    std::vector<std::string> lines;
    std::stringstream stream(source);
    std::string line;
    while (std::getline(stream, line))
    {
        lines.push_back(line);
    }
    if (lines.empty())
    {
        return source;
    }
    const size_t a = static_cast<size_t>(gen.below(static_cast<int>(lines.size())));
    const size_t b = static_cast<size_t>(gen.below(static_cast<int>(lines.size())));
    switch (gen.below(3))
    {
    case 0:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(b), lines[a]);
        break;
    case 1:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(a));
        break;
    default:
        std::swap(lines[a], lines[b]);
        break;
    }
    std::string out;
    for (const std::string& l : lines)
    {
        out += l + "\n";
    }
    return out;
}

// Changes `source` by one to four random edits: byte changes, deletions, duplications, token insertions,
// splices with `other`, and truncation.
std::string mutate(Generator& gen, std::string source, const std::string& other)
{
    const int edits = 1 + gen.below(4);
    for (int e = 0; e < edits; ++e)
    {
        const int size = static_cast<int>(source.size());
        const size_t at = size > 0 ? static_cast<size_t>(gen.below(size + 1)) : 0;
        switch (gen.below(10))
        {
        case 0:
            if (size > 0)
            {
                static constexpr char kBytes[] = "{}()[]\"%.,:=!<>+-*/\\\n #_0a\xff";
                source[std::min(at, source.size() - 1)] = kBytes[gen.below(static_cast<int>(sizeof kBytes) - 1)];
            }
            break;
        case 1:
            source.erase(at, static_cast<size_t>(gen.below(40)));
            break;
        case 2:
        {
            const size_t length = static_cast<size_t>(gen.below(80));
            const std::string span = source.substr(at, length);
            source.insert(static_cast<size_t>(gen.below(static_cast<int>(source.size()) + 1)), span);
            break;
        }
        case 3:
        case 4:
            source.insert(at, std::string(" ") + gen.pick(kTokens) + " ");
            break;
        case 5:
            if (!other.empty())
            {
                source = source.substr(0, at) + other.substr(static_cast<size_t>(gen.below(
                                                    static_cast<int>(other.size()))));
            }
            break;
        case 6:
            source.resize(at);
            break;
        case 7:
            // End the file right after a character that opens something: the lexer must not read on.
            source.resize(truncationAfterOpener(gen, source, at));
            break;
        default:
            source = mutateLines(gen, source);
            break;
        }
    }
    return source;
}

std::vector<std::string> loadCorpus(const std::string& directory)
{
    std::vector<std::string> corpus;
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_directory(directory, error))
    {
        return corpus;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, error))
    {
        if (entry.is_regular_file() && entry.path().extension() == ".wren")
        {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end()); // the directory order must not change the cases of a seed
    for (const auto& path : paths)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (text.str().size() < 100000)
        {
            corpus.push_back(text.str());
        }
    }
    return corpus;
}

std::vector<Case> makeCases(uint64_t seed, size_t count, const std::vector<std::string>& corpus)
{
    Generator gen(seed);
    std::vector<Case> cases;
    cases.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        Case c;
        if (gen.chance(15))
        {
            c.apiSeed = (static_cast<uint64_t>(gen.below(1 << 30)) << 20) | static_cast<uint64_t>(i + 1);
            c.origin = "API session " + std::to_string(c.apiSeed);
        }
        else if (corpus.empty() || gen.chance(40))
        {
            c.source = gen.program();
            c.origin = "generated";
        }
        else
        {
            const size_t a = static_cast<size_t>(gen.below(static_cast<int>(corpus.size())));
            const size_t b = static_cast<size_t>(gen.below(static_cast<int>(corpus.size())));
            c.source = mutate(gen, corpus[a], corpus[b]);
            c.origin = "mutated corpus script " + std::to_string(a);
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// ---------------------------------------------------------------------------------------------------------
// The parent: runs batches in children and judges how each child ended.

struct Outcome
{
    bool finished = false;      // the whole batch ran
    size_t stoppedAt = 0;       // the case running when the child ended or was killed
    uint32_t stoppedStep = 0;   // 0: compiling only, 1: running
    bool timedOut = false;
    bool budgetExceeded = false;
    std::string how;            // how the child ended, for the report
};

Outcome runBatch(const std::vector<Case>& cases, size_t first, size_t last, int deadlineMs)
{
    Outcome outcome;
    outcome.stoppedAt = first;
    int fds[2];
    if (pipe(fds) != 0)
    {
        outcome.how = "pipe failed";
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
    {
        outcome.how = "fork failed";
        return outcome;
    }
    if (pid == 0)
    {
        close(fds[0]);
        childMain(cases, first, last, fds[1]);
    }
    close(fds[1]);

    bool started = false;
    auto deadline = std::chrono::steady_clock::now();
    for (;;)
    {
        int waitMs = 60000;
        if (started)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd pfd = {fds[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR)
        {
            continue;
        }
        if (ready == 0)
        {
            outcome.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        uint32_t message[2];
        const ssize_t got = read(fds[0], message, sizeof message);
        if (got != static_cast<ssize_t>(sizeof message))
        {
            break; // the child closed the pipe: it finished or died
        }
        started = true;
        outcome.stoppedAt = message[0];
        outcome.stoppedStep = message[1];
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (outcome.timedOut)
    {
        outcome.how = "timed out";
    }
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
        outcome.finished = true;
    }
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kBudgetExceededExit)
    {
        outcome.budgetExceeded = true;
        outcome.how = "memory budget exceeded";
    }
    else if (WIFEXITED(status))
    {
        outcome.how = "exit code " + std::to_string(WEXITSTATUS(status)) + " (a sanitizer report?)";
    }
    else if (WIFSIGNALED(status))
    {
        outcome.how = std::string("signal ") + strsignal(WTERMSIG(status));
    }
    return outcome;
}

struct Options
{
    uint64_t seed = 12345;
    double seconds = 20;
    size_t cases = 100000;
    std::string corpus;
    std::string out = ".";
    long long print = -1;
    int deadlineMs = 5000;
    uint64_t apiSeed = 0;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--seed")
        {
            options.seed = std::strtoull(value, nullptr, 10);
        }
        else if (flag == "--seconds")
        {
            options.seconds = std::atof(value);
        }
        else if (flag == "--cases")
        {
            options.cases = std::strtoull(value, nullptr, 10);
        }
        else if (flag == "--corpus")
        {
            options.corpus = value;
        }
        else if (flag == "--out")
        {
            options.out = value;
        }
        else if (flag == "--print")
        {
            options.print = std::atoll(value);
        }
        else if (flag == "--api-seed")
        {
            options.apiSeed = std::strtoull(value, nullptr, 10);
        }
        else if (flag == "--deadline-ms")
        {
            options.deadlineMs = std::max(100, std::atoi(value));
        }
        else
        {
            return false;
        }
    }
    return argc % 2 == 1;
}

void saveFailure(const Options& options, const Case& c, int number, const std::string& how, uint32_t step)
{
    const std::string path = options.out + "/wren_stress_failure_" + std::to_string(number) + ".wren";
    std::ofstream file(path, std::ios::binary);
    if (c.apiSeed != 0)
    {
        file << "// Not a script: replay with wren_stress --api-seed " << c.apiSeed << "\n";
    }
    else
    {
        file << (step == 0 ? compileOnly(c.source) : c.source);
    }
    std::printf("FAIL: %s while %s a case (%s); saved as %s\n", how.c_str(), step == 0 ? "compiling" : "running",
                c.origin.c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: %s [--seed N] [--seconds S] [--cases N] [--corpus DIR] [--out DIR] [--print I] "
                     "[--deadline-ms MS] [--api-seed N]\n",
                     argv[0]);
        return 2;
    }
    if (options.apiSeed != 0)
    {
        runApiSession(options.apiSeed); // in this process, for a debugger
        return 0;
    }
    const std::vector<std::string> corpus = loadCorpus(options.corpus);
    const std::vector<Case> cases = makeCases(options.seed, options.cases, corpus);
    if (options.print >= 0)
    {
        if (static_cast<size_t>(options.print) >= cases.size())
        {
            return 2;
        }
        std::fwrite(cases[static_cast<size_t>(options.print)].source.data(), 1,
                    cases[static_cast<size_t>(options.print)].source.size(), stdout);
        return 0;
    }
    std::printf("seed %llu, %zu corpus scripts, up to %zu cases or %.0f s\n",
                static_cast<unsigned long long>(options.seed), corpus.size(), cases.size(), options.seconds);

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(
                                                            static_cast<long long>(options.seconds * 1000));
    int failures = 0;
    size_t ran = 0;
    size_t skipped = 0;
    size_t next = 0;
    while (next < cases.size() && std::chrono::steady_clock::now() < end)
    {
        const size_t last = std::min(cases.size(), next + kBatchSize);
        const Outcome outcome = runBatch(cases, next, last, options.deadlineMs);
        if (outcome.finished)
        {
            ran += last - next;
            next = last;
            continue;
        }
        const Case& culprit = cases[outcome.stoppedAt];
        ran += outcome.stoppedAt - next + 1;
        next = outcome.stoppedAt + 1;
        const bool runawayScript = outcome.timedOut && outcome.stoppedStep == 1;
        if ((outcome.budgetExceeded || runawayScript) && culprit.apiSeed == 0)
        {
            ++skipped; // a script may legitimately loop or allocate forever
            std::printf("note: case %zu (%s) %s\n", outcome.stoppedAt, culprit.origin.c_str(), outcome.how.c_str());
            continue;
        }
        saveFailure(options, culprit, ++failures, outcome.how, outcome.stoppedStep);
        if (failures >= 20)
        {
            break;
        }
    }
    std::printf("%zu cases run, %zu stopped for looping or allocating without end, %d failures\n", ran, skipped,
                failures);
    return failures == 0 ? 0 : 1;
}
