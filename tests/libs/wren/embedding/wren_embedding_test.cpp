// Tests of the Wren embedding API (wren.h) as a host uses it: configuration, output and error callbacks,
// slots, handles and calls, lists and maps, module loading and resolution, foreign classes and methods, and
// misuse that must not crash. Each test builds its own VM through the Host fixture.

#include "wren.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

struct ErrorReport
{
    WrenErrorType type;
    std::string module; // "<null>" when the VM passes NULL
    int line;
    std::string message;
};

// Everything the callbacks see, reachable from the VM's user data.
struct HostState
{
    std::vector<std::string> writes;
    std::vector<ErrorReport> errors;
    std::map<std::string, std::string> modules;
    std::vector<std::string> loaded;
    std::vector<std::string> completed;
    std::map<std::string, WrenForeignMethodFn> methods; // "Class.signature" or "static Class.signature"
    std::map<std::string, WrenForeignClassMethods> classes;
    int finalized = 0;
    std::vector<uintptr_t> recordAddresses;

    std::string output() const
    {
        std::string all;
        for (const std::string& w : writes)
        {
            all += w;
        }
        return all;
    }
};

HostState& stateOf(WrenVM* vm)
{
    return *static_cast<HostState*>(wrenGetUserData(vm));
}

void writeToState(WrenVM* vm, const char* text)
{
    stateOf(vm).writes.emplace_back(text);
}

void errorToState(WrenVM* vm, WrenErrorType type, const char* module, int line, const char* message)
{
    stateOf(vm).errors.push_back({type, module ? module : "<null>", line, message ? message : "<null>"});
}

void completeLoad(WrenVM* vm, const char* name, WrenLoadModuleResult result)
{
    stateOf(vm).completed.emplace_back(name);
    std::free(const_cast<char*>(result.source));
}

WrenLoadModuleResult loadFromState(WrenVM* vm, const char* name)
{
    WrenLoadModuleResult result{};
    HostState& state = stateOf(vm);
    state.loaded.emplace_back(name);
    auto found = state.modules.find(name);
    if (found != state.modules.end())
    {
        result.source = strdup(found->second.c_str());
        result.onComplete = completeLoad;
    }
    return result;
}

WrenForeignMethodFn bindMethodFromState(WrenVM* vm, const char* /*module*/, const char* className, bool isStatic,
                                        const char* signature)
{
    const std::string key = std::string(isStatic ? "static " : "") + className + "." + signature;
    auto& methods = stateOf(vm).methods;
    auto found = methods.find(key);
    return found == methods.end() ? nullptr : found->second;
}

WrenForeignClassMethods bindClassFromState(WrenVM* vm, const char* /*module*/, const char* className)
{
    auto& classes = stateOf(vm).classes;
    auto found = classes.find(className);
    return found == classes.end() ? WrenForeignClassMethods{nullptr, nullptr} : found->second;
}

class Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wrenInitConfiguration(&config);
        config.writeFn = writeToState;
        config.errorFn = errorToState;
        config.loadModuleFn = loadFromState;
        config.bindForeignMethodFn = bindMethodFromState;
        config.bindForeignClassFn = bindClassFromState;
        config.userData = &state;
    }

    void TearDown() override
    {
        if (vm)
        {
            wrenFreeVM(vm);
        }
    }

    WrenVM* start()
    {
        vm = wrenNewVM(&config);
        return vm;
    }

    WrenInterpretResult run(const char* source)
    {
        if (!vm)
        {
            start();
        }
        return wrenInterpret(vm, "main", source);
    }

    WrenConfiguration config{};
    HostState state;
    WrenVM* vm = nullptr;
};

TEST(WrenConfiguration, InitSetsDocumentedDefaults)
{
    WrenConfiguration config;
    std::memset(&config, 0xAB, sizeof config);
    wrenInitConfiguration(&config);
    // reallocateFn may be left null or point at the built-in allocator; both mean realloc and free.
    EXPECT_EQ(config.resolveModuleFn, nullptr);
    EXPECT_EQ(config.loadModuleFn, nullptr);
    EXPECT_EQ(config.bindForeignMethodFn, nullptr);
    EXPECT_EQ(config.bindForeignClassFn, nullptr);
    EXPECT_EQ(config.writeFn, nullptr);
    EXPECT_EQ(config.errorFn, nullptr);
    EXPECT_EQ(config.initialHeapSize, size_t{1024 * 1024 * 10});
    EXPECT_EQ(config.minHeapSize, size_t{1024 * 1024});
    EXPECT_EQ(config.heapGrowthPercent, 50);
    EXPECT_EQ(config.userData, nullptr);
}

TEST(WrenConfiguration, VersionNumberIs0_4_0)
{
    EXPECT_EQ(wrenGetVersionNumber(), 4000);
    EXPECT_EQ(WREN_VERSION_NUMBER, 4000);
}

TEST(WrenConfiguration, VmWithoutCallbacksRunsAndDiscardsOutput)
{
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    WrenVM* vm = wrenNewVM(&config);
    EXPECT_EQ(wrenInterpret(vm, "main", "System.print(\"nobody listens\")"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(wrenInterpret(vm, "main", "Fiber.abort(\"nobody hears\")"), WREN_RESULT_RUNTIME_ERROR);
    EXPECT_EQ(wrenInterpret(vm, "main", "var = "), WREN_RESULT_COMPILE_ERROR);
    wrenFreeVM(vm);
}

struct CountingAllocator
{
    long live = 0;
    long calls = 0;
};

void* countingReallocate(void* memory, size_t newSize, void* userData)
{
    auto* counter = static_cast<CountingAllocator*>(userData);
    ++counter->calls;
    if (memory)
    {
        --counter->live;
    }
    if (newSize == 0)
    {
        std::free(memory);
        return nullptr;
    }
    void* result = std::realloc(memory, newSize);
    ++counter->live;
    return result;
}

TEST(WrenConfiguration, ReallocateFnGetsConfiguredUserDataAndEveryBlockIsFreed)
{
    CountingAllocator counter;
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.reallocateFn = countingReallocate;
    config.userData = &counter;
    WrenVM* vm = wrenNewVM(&config);
    ASSERT_EQ(wrenInterpret(vm, "main", "var l = []\nfor (i in 1..1000) l.add(\"s%(i)\")"), WREN_RESULT_SUCCESS);
    wrenCollectGarbage(vm);
    wrenFreeVM(vm);
    EXPECT_GT(counter.calls, 0);
    EXPECT_EQ(counter.live, 0);
}

TEST_F(Host, UserDataCanBeReplaced)
{
    start();
    EXPECT_EQ(wrenGetUserData(vm), &state);
    int other = 0;
    wrenSetUserData(vm, &other);
    EXPECT_EQ(wrenGetUserData(vm), &other);
    wrenSetUserData(vm, &state);
}

TEST_F(Host, PrintWritesTextThenASeparateNewline)
{
    ASSERT_EQ(run("System.print(\"hello\")\nSystem.write(\"a\")\nSystem.print(12)"), WREN_RESULT_SUCCESS);
    ASSERT_EQ(state.writes.size(), 5u);
    EXPECT_EQ(state.writes[0], "hello");
    EXPECT_EQ(state.writes[1], "\n");
    EXPECT_EQ(state.writes[2], "a");
    EXPECT_EQ(state.writes[3], "12");
    EXPECT_EQ(state.writes[4], "\n");
}

TEST_F(Host, CompileErrorReportsModuleLineAndMessage)
{
    EXPECT_EQ(run("var a = 1\nvar b = )"), WREN_RESULT_COMPILE_ERROR);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_EQ(state.errors[0].type, WREN_ERROR_COMPILE);
    EXPECT_EQ(state.errors[0].module, "main");
    EXPECT_EQ(state.errors[0].line, 2);
    EXPECT_EQ(state.errors[0].message.rfind("Error at ')': ", 0), 0u) << state.errors[0].message;
}

TEST_F(Host, CompileErrorAtEndOfFileSaysSo)
{
    EXPECT_EQ(run("System.print(1 +"), WREN_RESULT_COMPILE_ERROR);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_EQ(state.errors[0].message.rfind("Error at end of file: ", 0), 0u) << state.errors[0].message;
}

TEST_F(Host, RuntimeErrorReportsMessageThenOneTraceEntryPerFrame)
{
    const char* source = "class Foo {\n"
                         "  static fail() {\n"
                         "    Fiber.abort(\"boom\")\n"
                         "  }\n"
                         "}\n"
                         "Foo.fail()\n";
    EXPECT_EQ(run(source), WREN_RESULT_RUNTIME_ERROR);
    ASSERT_EQ(state.errors.size(), 3u);
    EXPECT_EQ(state.errors[0].type, WREN_ERROR_RUNTIME);
    EXPECT_EQ(state.errors[0].module, "<null>");
    EXPECT_EQ(state.errors[0].line, -1);
    EXPECT_EQ(state.errors[0].message, "boom");
    EXPECT_EQ(state.errors[1].type, WREN_ERROR_STACK_TRACE);
    EXPECT_EQ(state.errors[1].module, "main");
    EXPECT_EQ(state.errors[1].line, 3);
    EXPECT_EQ(state.errors[2].type, WREN_ERROR_STACK_TRACE);
    EXPECT_EQ(state.errors[2].line, 6);
    EXPECT_EQ(state.errors[2].message, "(script)");
}

TEST_F(Host, InterpretKeepsModuleVariablesAcrossCalls)
{
    ASSERT_EQ(run("var counter = 1"), WREN_RESULT_SUCCESS);
    ASSERT_EQ(run("counter = counter + 1"), WREN_RESULT_SUCCESS);
    ASSERT_EQ(run("System.print(counter)"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "2\n");
}

TEST_F(Host, VmStaysUsableAfterErrors)
{
    EXPECT_EQ(run("Fiber.abort(\"first\")"), WREN_RESULT_RUNTIME_ERROR);
    EXPECT_EQ(run("var broken = "), WREN_RESULT_COMPILE_ERROR);
    EXPECT_EQ(run("System.print(\"still fine\")"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "still fine\n");
}

TEST_F(Host, NewSlotsAreNullAndCountGrows)
{
    start();
    wrenEnsureSlots(vm, 5);
    EXPECT_GE(wrenGetSlotCount(vm), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(wrenGetSlotType(vm, i), WREN_TYPE_NULL) << "slot " << i;
    }
}

TEST_F(Host, SlotValuesRoundTrip)
{
    start();
    wrenEnsureSlots(vm, 6);
    wrenSetSlotBool(vm, 0, true);
    wrenSetSlotDouble(vm, 1, -2.5);
    wrenSetSlotString(vm, 2, "text");
    const char bytes[] = {'a', '\0', 'b'};
    wrenSetSlotBytes(vm, 3, bytes, sizeof bytes);
    wrenSetSlotNull(vm, 4);
    wrenSetSlotNewList(vm, 5);

    EXPECT_TRUE(wrenGetSlotBool(vm, 0));
    EXPECT_DOUBLE_EQ(wrenGetSlotDouble(vm, 1), -2.5);
    EXPECT_STREQ(wrenGetSlotString(vm, 2), "text");
    int length = 0;
    const char* read = wrenGetSlotBytes(vm, 3, &length);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(read, bytes, 3), 0);
    EXPECT_EQ(wrenGetSlotType(vm, 4), WREN_TYPE_NULL);
    EXPECT_EQ(wrenGetSlotType(vm, 5), WREN_TYPE_LIST);
    EXPECT_EQ(wrenGetListCount(vm, 5), 0);
}

// A foreign record the tests allocate: it remembers its constructor arguments, and its finalizer counts
// itself in the host state that outlives the VM.
struct Record
{
    double first;
    double second;
    int argumentCount;
    HostState* owner;
};

void allocateRecord(WrenVM* vm)
{
    auto* record = static_cast<Record*>(wrenSetSlotNewForeign(vm, 0, 0, sizeof(Record)));
    record->owner = &stateOf(vm);
    record->owner->recordAddresses.push_back(reinterpret_cast<uintptr_t>(record));
    record->argumentCount = wrenGetSlotCount(vm) - 1;
    record->first = wrenGetSlotCount(vm) > 1 && wrenGetSlotType(vm, 1) == WREN_TYPE_NUM ? wrenGetSlotDouble(vm, 1) : 0;
    record->second = wrenGetSlotCount(vm) > 2 && wrenGetSlotType(vm, 2) == WREN_TYPE_NUM ? wrenGetSlotDouble(vm, 2) : 0;
}

void finalizeRecord(void* data)
{
    ++static_cast<Record*>(data)->owner->finalized;
}

void recordSum(WrenVM* vm)
{
    const auto* record = static_cast<const Record*>(wrenGetSlotForeign(vm, 0));
    wrenSetSlotDouble(vm, 0, record->first + record->second);
}

void recordAddress(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, static_cast<double>(reinterpret_cast<uintptr_t>(wrenGetSlotForeign(vm, 0)) % 16));
}

void abortWithMessage(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, "aborted by the host");
    wrenAbortFiber(vm, 0);
}

class ForeignHost : public Host
{
protected:
    void SetUp() override
    {
        Host::SetUp();
        state.classes["Record"] = {allocateRecord, finalizeRecord};
        state.methods["Record.sum"] = recordSum;
        state.methods["Record.alignment"] = recordAddress;
        state.methods["static Record.fail()"] = abortWithMessage;
    }

    static constexpr const char* kRecordClass = "foreign class Record {\n"
                                                "  construct new(a, b) {}\n"
                                                "  construct empty() {}\n"
                                                "  foreign sum\n"
                                                "  foreign alignment\n"
                                                "  foreign static fail()\n"
                                                "}\n";
};

TEST_F(ForeignHost, SlotTypesCoverAllEightKinds)
{
    ASSERT_EQ(run((std::string(kRecordClass) +
                   "class Plain {}\nvar values = [true, 1, Record.new(1, 2), [], {}, null, \"s\", Plain]")
                      .c_str()),
              WREN_RESULT_SUCCESS);
    wrenEnsureSlots(vm, 2);
    wrenGetVariable(vm, "main", "values", 0);
    ASSERT_EQ(wrenGetListCount(vm, 0), 8);
    const WrenType expected[] = {WREN_TYPE_BOOL, WREN_TYPE_NUM,  WREN_TYPE_FOREIGN, WREN_TYPE_LIST,
                                 WREN_TYPE_MAP,  WREN_TYPE_NULL, WREN_TYPE_STRING,  WREN_TYPE_UNKNOWN};
    for (int i = 0; i < 8; ++i)
    {
        wrenGetListElement(vm, 0, i, 1);
        EXPECT_EQ(wrenGetSlotType(vm, 1), expected[i]) << "element " << i;
    }
}

TEST_F(ForeignHost, AllocatorGetsConstructorArgumentsInSlotsOneToN)
{
    ASSERT_EQ(run((std::string(kRecordClass) + "System.print(Record.new(3, 4).sum)\nRecord.empty()").c_str()),
              WREN_RESULT_SUCCESS)
        << (state.errors.empty() ? "" : state.errors[0].message);
    EXPECT_EQ(state.output(), "7\n");
}

TEST_F(ForeignHost, ForeignDataIsAlignedTo16Bytes)
{
    ASSERT_EQ(run((std::string(kRecordClass) + "for (i in 1..20) System.write(Record.new(i, i).alignment)").c_str()),
              WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), std::string(20, '0'));
}

TEST_F(ForeignHost, ForeignDataDoesNotMoveWhileTheObjectLives)
{
    ASSERT_EQ(run((std::string(kRecordClass) + "var kept = Record.new(5, 6)\n"
                                               "var garbage = []\n"
                                               "for (i in 1..3000) garbage.add([i, \"%(i)\"])\n"
                                               "garbage = null\n")
                      .c_str()),
              WREN_RESULT_SUCCESS);
    wrenCollectGarbage(vm);
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "kept", 0);
    ASSERT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_FOREIGN);
    ASSERT_FALSE(state.recordAddresses.empty());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wrenGetSlotForeign(vm, 0)), state.recordAddresses[0]);
    const auto* record = static_cast<const Record*>(wrenGetSlotForeign(vm, 0));
    EXPECT_EQ(record->first, 5);
    EXPECT_EQ(record->second, 6);
}

TEST_F(ForeignHost, FinalizerRunsOnceOnCollectionAndForSurvivorsAtFreeVm)
{
    ASSERT_EQ(run((std::string(kRecordClass) + "var kept = Record.new(1, 1)\n"
                                               "for (i in 1..10) Record.new(i, i)\n")
                      .c_str()),
              WREN_RESULT_SUCCESS);
    wrenCollectGarbage(vm);
    EXPECT_EQ(state.finalized, 10);
    wrenFreeVM(vm);
    vm = nullptr;
    EXPECT_EQ(state.finalized, 11);
}

TEST_F(ForeignHost, AbortFiberFromAForeignMethodIsCatchable)
{
    ASSERT_EQ(run((std::string(kRecordClass) + "System.print(Fiber.new { Record.fail() }.try())").c_str()),
              WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "aborted by the host\n");
    EXPECT_EQ(run("Record.fail()"), WREN_RESULT_RUNTIME_ERROR);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_EQ(state.errors[0].message, "aborted by the host");
}

TEST_F(ForeignHost, UnknownForeignMethodIsARuntimeErrorWhenTheClassIsDefined)
{
    EXPECT_EQ(run("class Lonely {\n  foreign missing(a)\n}\n"), WREN_RESULT_RUNTIME_ERROR);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_EQ(state.errors[0].message, "Could not find foreign method 'missing(_)' for class Lonely in module 'main'.");
    EXPECT_EQ(run("System.print(\"usable\")"), WREN_RESULT_SUCCESS);
}

TEST_F(ForeignHost, ConstructingAForeignClassWithoutAllocatorIsARuntimeError)
{
    EXPECT_EQ(run("foreign class NoAllocator {\n  construct new() {}\n}\nNoAllocator.new()\n"),
              WREN_RESULT_RUNTIME_ERROR);
    EXPECT_EQ(run("System.print(\"usable\")"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "usable\n");
}

TEST_F(Host, CallHandleInvokesAMethodWithArguments)
{
    ASSERT_EQ(run("class Calc {\n"
                  "  static add(a, b) { a + b }\n"
                  "  static name { \"calc\" }\n"
                  "}\n"),
              WREN_RESULT_SUCCESS);
    WrenHandle* add = wrenMakeCallHandle(vm, "add(_,_)");
    WrenHandle* name = wrenMakeCallHandle(vm, "name");
    wrenEnsureSlots(vm, 3);
    wrenGetVariable(vm, "main", "Calc", 0);
    WrenHandle* calc = wrenGetSlotHandle(vm, 0);
    wrenSetSlotDouble(vm, 1, 2);
    wrenSetSlotDouble(vm, 2, 40);
    ASSERT_EQ(wrenCall(vm, add), WREN_RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(wrenGetSlotDouble(vm, 0), 42);

    wrenEnsureSlots(vm, 1);
    wrenSetSlotHandle(vm, 0, calc);
    ASSERT_EQ(wrenCall(vm, name), WREN_RESULT_SUCCESS);
    EXPECT_STREQ(wrenGetSlotString(vm, 0), "calc");
    wrenReleaseHandle(vm, add);
    wrenReleaseHandle(vm, name);
    wrenReleaseHandle(vm, calc);
}

TEST_F(Host, FailedCallLeavesTheVmUsableForTheNextCall)
{
    ASSERT_EQ(run("class Api {\n"
                  "  static fail() { Fiber.abort(\"call failed\") }\n"
                  "  static ok() { \"ok\" }\n"
                  "}\n"),
              WREN_RESULT_SUCCESS);
    WrenHandle* fail = wrenMakeCallHandle(vm, "fail()");
    WrenHandle* ok = wrenMakeCallHandle(vm, "ok()");
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "Api", 0);
    WrenHandle* api = wrenGetSlotHandle(vm, 0);
    EXPECT_EQ(wrenCall(vm, fail), WREN_RESULT_RUNTIME_ERROR);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_EQ(state.errors[0].message, "call failed");

    wrenEnsureSlots(vm, 1);
    wrenSetSlotHandle(vm, 0, api);
    EXPECT_EQ(wrenCall(vm, ok), WREN_RESULT_SUCCESS);
    EXPECT_STREQ(wrenGetSlotString(vm, 0), "ok");
    EXPECT_EQ(run("System.print(\"after\")"), WREN_RESULT_SUCCESS);
    wrenReleaseHandle(vm, fail);
    wrenReleaseHandle(vm, ok);
    wrenReleaseHandle(vm, api);
}

TEST_F(Host, HandlesKeepValuesAliveAcrossCollections)
{
    ASSERT_EQ(run("var temp = [1, 2, 3]"), WREN_RESULT_SUCCESS);
    wrenEnsureSlots(vm, 2);
    wrenGetVariable(vm, "main", "temp", 0);
    WrenHandle* list = wrenGetSlotHandle(vm, 0);
    ASSERT_EQ(run("temp = null\nvar junk = []\nfor (i in 1..2000) junk.add(\"%(i)\")\njunk = null"),
              WREN_RESULT_SUCCESS);
    wrenCollectGarbage(vm);
    wrenEnsureSlots(vm, 2);
    wrenSetSlotHandle(vm, 0, list);
    ASSERT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_LIST);
    EXPECT_EQ(wrenGetListCount(vm, 0), 3);
    wrenGetListElement(vm, 0, 2, 1);
    EXPECT_DOUBLE_EQ(wrenGetSlotDouble(vm, 1), 3);
    wrenReleaseHandle(vm, list);
}

TEST_F(Host, FreeVmReleasesHandlesStillOutstanding)
{
    ASSERT_EQ(run("var a = \"kept by a handle\"\nclass K {\n  static f() {}\n}"), WREN_RESULT_SUCCESS);
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "a", 0);
    (void)wrenGetSlotHandle(vm, 0);
    (void)wrenMakeCallHandle(vm, "f()");
    wrenFreeVM(vm); // LeakSanitizer reports the handles if they are not freed here
    vm = nullptr;
}

TEST_F(Host, ListFunctionsAcceptNegativeIndexes)
{
    start();
    wrenEnsureSlots(vm, 3);
    wrenSetSlotNewList(vm, 0);
    for (int i = 1; i <= 3; ++i)
    {
        wrenSetSlotDouble(vm, 1, i);
        wrenInsertInList(vm, 0, -1, 1); // -1 appends
    }
    wrenSetSlotString(vm, 1, "first");
    wrenInsertInList(vm, 0, 0, 1);
    ASSERT_EQ(wrenGetListCount(vm, 0), 4);
    wrenGetListElement(vm, 0, -1, 2);
    EXPECT_DOUBLE_EQ(wrenGetSlotDouble(vm, 2), 3);
    wrenGetListElement(vm, 0, 0, 2);
    EXPECT_STREQ(wrenGetSlotString(vm, 2), "first");
    wrenSetSlotBool(vm, 1, false);
    wrenSetListElement(vm, 0, -2, 1);
    wrenGetListElement(vm, 0, 2, 2);
    EXPECT_EQ(wrenGetSlotType(vm, 2), WREN_TYPE_BOOL);
    wrenSetSlotDouble(vm, 1, 9);
    wrenInsertInList(vm, 0, -2, 1); // before the last element
    wrenGetListElement(vm, 0, 3, 2);
    EXPECT_DOUBLE_EQ(wrenGetSlotDouble(vm, 2), 9);
    EXPECT_EQ(wrenGetListCount(vm, 0), 5);
}

TEST_F(Host, MapFunctionsReadWriteAndRemove)
{
    start();
    wrenEnsureSlots(vm, 4);
    wrenSetSlotNewMap(vm, 0);
    wrenSetSlotString(vm, 1, "key");
    wrenSetSlotDouble(vm, 2, 7);
    wrenSetMapValue(vm, 0, 1, 2);
    wrenSetSlotDouble(vm, 1, 1.5);
    wrenSetSlotString(vm, 2, "number key");
    wrenSetMapValue(vm, 0, 1, 2);
    EXPECT_EQ(wrenGetMapCount(vm, 0), 2);

    wrenSetSlotString(vm, 1, "key");
    EXPECT_TRUE(wrenGetMapContainsKey(vm, 0, 1));
    wrenGetMapValue(vm, 0, 1, 3);
    EXPECT_DOUBLE_EQ(wrenGetSlotDouble(vm, 3), 7);

    wrenSetSlotString(vm, 1, "absent");
    EXPECT_FALSE(wrenGetMapContainsKey(vm, 0, 1));
    wrenGetMapValue(vm, 0, 1, 3);
    EXPECT_EQ(wrenGetSlotType(vm, 3), WREN_TYPE_NULL);

    wrenSetSlotDouble(vm, 1, 1.5);
    wrenRemoveMapValue(vm, 0, 1, 3);
    EXPECT_STREQ(wrenGetSlotString(vm, 3), "number key");
    EXPECT_EQ(wrenGetMapCount(vm, 0), 1);
    EXPECT_FALSE(wrenGetMapContainsKey(vm, 0, 1));
}

TEST_F(Host, MapsMadeByTheHostAreUsableFromScripts)
{
    ASSERT_EQ(run("class Sink {\n  static show(m) { System.print(m[\"a\"] + m.count) }\n}"), WREN_RESULT_SUCCESS);
    WrenHandle* show = wrenMakeCallHandle(vm, "show(_)");
    wrenEnsureSlots(vm, 4);
    wrenGetVariable(vm, "main", "Sink", 0);
    wrenSetSlotNewMap(vm, 1);
    wrenSetSlotString(vm, 2, "a");
    wrenSetSlotDouble(vm, 3, 40);
    wrenSetMapValue(vm, 1, 2, 3);
    wrenSetSlotString(vm, 2, "b");
    wrenSetMapValue(vm, 1, 2, 3);
    ASSERT_EQ(wrenCall(vm, show), WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "42\n");
    wrenReleaseHandle(vm, show);
}

TEST_F(Host, VariableQueries)
{
    ASSERT_EQ(run("var Answer = 42"), WREN_RESULT_SUCCESS);
    EXPECT_TRUE(wrenHasModule(vm, "main"));
    EXPECT_FALSE(wrenHasModule(vm, "nowhere"));
    EXPECT_TRUE(wrenHasVariable(vm, "main", "Answer"));
    EXPECT_FALSE(wrenHasVariable(vm, "main", "Question"));
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "Answer", 0);
    EXPECT_DOUBLE_EQ(wrenGetSlotDouble(vm, 0), 42);
}

TEST_F(Host, LoaderSourceIsHandedBackThroughOnComplete)
{
    state.modules["shapes"] = "var Sides = 4\nSystem.print(\"loading shapes\")";
    ASSERT_EQ(run("import \"shapes\" for Sides\nimport \"shapes\" for Sides as S\nSystem.print(Sides + S)"),
              WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "loading shapes\n8\n");
    ASSERT_EQ(state.completed.size(), 1u);
    EXPECT_EQ(state.completed[0], "shapes");
    EXPECT_TRUE(wrenHasModule(vm, "shapes"));
}

TEST_F(Host, MissingModuleIsARuntimeError)
{
    EXPECT_EQ(run("import \"nowhere\" for X"), WREN_RESULT_RUNTIME_ERROR);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_EQ(state.errors[0].message, "Could not load module 'nowhere'.");
}

TEST_F(Host, BuiltInModulesAreUsedOnlyWhenTheLoaderHasNoSource)
{
    ASSERT_EQ(run("import \"meta\" for Meta\nSystem.print(Meta.compileExpression(\"1 + 2\").call())"),
              WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "3\n");
    EXPECT_NE(std::find(state.loaded.begin(), state.loaded.end(), "meta"), state.loaded.end());

    // A project file named random.wren takes the built-in's place.
    state.modules["random"] = "class Random {\n  static kind { \"project random\" }\n}";
    ASSERT_EQ(run("import \"random\" for Random\nSystem.print(Random.kind)"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "3\nproject random\n");
}

const char* resolveSame(WrenVM* vm, const char* importer, const char* name)
{
    stateOf(vm).writes.push_back(std::string("resolve ") + importer + " " + name + "\n");
    return name;
}

const char* resolveOwned(WrenVM*, const char*, const char* name)
{
    const std::string resolved = std::string("lib/") + name;
    char* copy = static_cast<char*>(std::malloc(resolved.size() + 1));
    std::memcpy(copy, resolved.c_str(), resolved.size() + 1);
    return copy; // owned and freed by the VM; LeakSanitizer catches it otherwise
}

const char* resolveNothing(WrenVM*, const char*, const char*)
{
    return nullptr;
}

TEST_F(Host, ResolverReturningTheSameNameUsesItAsIs)
{
    config.resolveModuleFn = resolveSame;
    state.modules["plain"] = "var P = 1";
    ASSERT_EQ(run("import \"plain\" for P\nSystem.print(P)"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "resolve main plain\n1\n");
}

TEST_F(Host, ResolverReturningANewStringRenamesTheModuleAndTheVmFreesIt)
{
    config.resolveModuleFn = resolveOwned;
    state.modules["lib/util"] = "var U = \"util\"";
    ASSERT_EQ(run("import \"util\" for U\nSystem.print(U)"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(state.output(), "util\n");
    EXPECT_TRUE(wrenHasModule(vm, "lib/util"));
    ASSERT_EQ(state.loaded.size(), 1u);
    EXPECT_EQ(state.loaded[0], "lib/util");
}

TEST_F(Host, ResolverReturningNullIsARuntimeError)
{
    config.resolveModuleFn = resolveNothing;
    EXPECT_EQ(run("import \"anything\" for A"), WREN_RESULT_RUNTIME_ERROR);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_NE(state.errors[0].message.find("Could not resolve module"), std::string::npos) << state.errors[0].message;
    EXPECT_TRUE(state.loaded.empty());
}

TEST_F(Host, CallWithTooFewSlotsForTheHandleIsAnErrorNotACrash)
{
    WrenConfiguration fresh;
    wrenInitConfiguration(&fresh);
    fresh.writeFn = writeToState;
    fresh.errorFn = errorToState;
    fresh.userData = &state;
    vm = wrenNewVM(&fresh);
    ASSERT_EQ(wrenInterpret(vm, "main", "class Calc {\n  static add(a, b) { a + b }\n}"), WREN_RESULT_SUCCESS);
    WrenHandle* add = wrenMakeCallHandle(vm, "add(_,_)");
    wrenEnsureSlots(vm, 2); // the receiver and one argument, but add(_,_) takes two
    wrenGetVariable(vm, "main", "Calc", 0);
    wrenSetSlotDouble(vm, 1, 1);
    if (wrenGetSlotCount(vm) < 3)
    {
        EXPECT_NE(wrenCall(vm, add), WREN_RESULT_SUCCESS);
    }
    EXPECT_EQ(wrenInterpret(vm, "main", "System.print(\"usable\")"), WREN_RESULT_SUCCESS);
    wrenReleaseHandle(vm, add);
}

TEST_F(Host, ReleasedHandleReadsAsNull)
{
    ASSERT_EQ(run("var value = [1]"), WREN_RESULT_SUCCESS);
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "value", 0);
    WrenHandle* handle = wrenGetSlotHandle(vm, 0);
    wrenReleaseHandle(vm, handle);
    wrenSetSlotDouble(vm, 0, 5);
    wrenSetSlotHandle(vm, 0, handle);
    EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_NULL);
}

TEST_F(Host, MisuseGivesEmptyValuesInsteadOfCrashing)
{
    ASSERT_EQ(run("var text = \"s\""), WREN_RESULT_SUCCESS);
    wrenEnsureSlots(vm, 2);
    wrenGetVariable(vm, "main", "missingVariable", 0);
    EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_NULL);
    wrenGetVariable(vm, "main", "text", 1);
    EXPECT_FALSE(wrenGetSlotBool(vm, 1));
    EXPECT_EQ(wrenGetSlotDouble(vm, 1), 0);
    EXPECT_EQ(wrenGetSlotForeign(vm, 1), nullptr);
    EXPECT_EQ(wrenGetListCount(vm, 1), 0);
    EXPECT_EQ(wrenGetMapCount(vm, 1), 0);
    EXPECT_EQ(wrenGetSlotType(vm, 100), WREN_TYPE_NULL);
    wrenSetSlotDouble(vm, 0, 1);
    EXPECT_EQ(wrenGetSlotString(vm, 0), nullptr);
    int length = 7;
    EXPECT_EQ(wrenGetSlotBytes(vm, 0, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(Host, ListElementOfANonListIsNull)
{
    start();
    wrenEnsureSlots(vm, 2);
    wrenSetSlotDouble(vm, 0, 1);
    wrenSetSlotString(vm, 1, "previous");
    wrenGetListElement(vm, 0, 0, 1);
    EXPECT_EQ(wrenGetSlotType(vm, 1), WREN_TYPE_NULL);
    wrenSetSlotNewList(vm, 0);
    wrenSetSlotString(vm, 1, "previous");
    wrenGetListElement(vm, 0, 3, 1); // out of range
    EXPECT_EQ(wrenGetSlotType(vm, 1), WREN_TYPE_NULL);
}

} // namespace
