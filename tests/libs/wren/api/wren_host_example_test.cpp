// A small host built the way a game runtime embeds the VM: an "engine" module served by the loader with a
// foreign class whose records hold C++ objects, a logger that reports the calling line and formats values
// through their own toString, factories that return foreign objects, and a script class "Game" driven
// frame by frame through call handles.
#include "wren.h"
#include "wren_ext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const char* const kEngineModule =
    "foreign class Body {\n"
    "  construct new(name, mass) {}\n"
    "  foreign name\n"
    "  foreign mass\n"
    "  foreign push(amount)\n"
    "  foreign history\n"
    "  foreign collide(other)\n"
    "  foreign tags\n"
    "}\n"
    "foreign class Physics {\n"
    "  foreign static spawn(name)\n"
    "  foreign static live\n"
    "}\n"
    "foreign class Logger {\n"
    "  foreign static info(message)\n"
    "  foreign static dump(value)\n"
    "}\n";

const char* const kGameModule =
    "import \"engine\" for Body, Physics, Logger\n"
    "import \"rules\" for Gravity\n"
    "class Game {\n"
    "  construct new() {\n"
    "    _player = Body.new(\"player\", 80)\n"
    "    _frames = 0\n"
    "  }\n"
    "  init() { Logger.info(\"init\") }\n"
    "  update(dt) {\n"
    "    _frames = _frames + 1\n"
    "    _player.push(dt * Gravity)\n"
    "    if (_frames == 3) _rock = Physics.spawn(\"rock\")\n"
    "    if (_rock != null) _player.collide(_rock)\n"
    "    if (_frames == 4) _player.collide(\"not a body\")\n"
    "    return _frames\n"
    "  }\n"
    "  draw() { Logger.dump(this) }\n"
    "  toString { \"Game(%(_player.name), %(_player.history))\" }\n"
    "}\n";

// The record of a Body: C++ objects that need their constructors and destructors to run.
struct BodyRecord {
  std::string name;
  double mass = 0;
  std::vector<double> history;
  WrenHandle* tags = nullptr;  // a Map kept for the object's life, released with the VM
};

struct Engine {
  std::vector<std::string> log;
  std::vector<std::string> errors;
  std::vector<std::string> completedModules;
  int liveBodies = 0;
  int finalizedBodies = 0;
  WrenHandle* bodyClass = nullptr;
  WrenHandle* toStringCall = nullptr;
};

Engine& EngineOf(WrenVM* vm) { return *static_cast<Engine*>(wrenGetUserData(vm)); }

// The finalizer gets no VM, so it reports through this pointer.
Engine* g_engine = nullptr;

void BodyAllocate(WrenVM* vm) {
  // Slot 0 holds the class, slots 1 and 2 the constructor arguments; make room for the Map.
  void* memory = wrenSetSlotNewForeign(vm, 0, 0, sizeof(BodyRecord));
  auto* body = new (memory) BodyRecord();
  body->name = wrenGetSlotType(vm, 1) == WREN_TYPE_STRING ? wrenGetSlotString(vm, 1) : "?";
  body->mass = wrenGetSlotDouble(vm, 2);
  wrenEnsureSlots(vm, 4);
  wrenSetSlotNewMap(vm, 3);
  body->tags = wrenGetSlotHandle(vm, 3);
  EngineOf(vm).liveBodies++;
}

void BodyFinalize(void* data) {
  auto* body = static_cast<BodyRecord*>(data);
  body->~BodyRecord();
  g_engine->liveBodies--;
  g_engine->finalizedBodies++;
}

BodyRecord* BodyIn(WrenVM* vm, int slot) {
  // Only a real Body may be read as a record. The class goes into a scratch slot past the arguments.
  const int scratch = wrenGetSlotCount(vm);
  wrenEnsureSlots(vm, scratch + 1);
  wrenSetSlotHandle(vm, scratch, EngineOf(vm).bodyClass);
  if (!wrenSlotIsInstanceOf(vm, slot, scratch)) return nullptr;
  return static_cast<BodyRecord*>(wrenGetSlotForeign(vm, slot));
}

void BodyName(WrenVM* vm) { wrenSetSlotString(vm, 0, BodyIn(vm, 0)->name.c_str()); }
void BodyMass(WrenVM* vm) { wrenSetSlotDouble(vm, 0, BodyIn(vm, 0)->mass); }
void BodyPush(WrenVM* vm) {
  BodyIn(vm, 0)->history.push_back(wrenGetSlotDouble(vm, 1));
  wrenSetSlotNull(vm, 0);
}
void BodyHistory(WrenVM* vm) {
  const std::vector<double> history = BodyIn(vm, 0)->history;
  wrenEnsureSlots(vm, 2);
  wrenSetSlotNewList(vm, 0);
  for (double value : history) {
    wrenSetSlotDouble(vm, 1, value);
    wrenInsertInList(vm, 0, -1, 1);
  }
}
void BodyCollide(WrenVM* vm) {
  BodyRecord* other = BodyIn(vm, 1);
  if (other == nullptr) {
    wrenSetSlotString(vm, 0, "Body.collide expects a Body.");
    wrenAbortFiber(vm, 0);
    return;
  }
  BodyIn(vm, 0)->mass += other->mass;
  wrenSetSlotNull(vm, 0);
}
void BodyTags(WrenVM* vm) { wrenSetSlotHandle(vm, 0, BodyIn(vm, 0)->tags); }

void PhysicsSpawn(WrenVM* vm) {
  // A factory builds the object from C, the way the allocator would.
  wrenEnsureSlots(vm, 3);
  wrenSetSlotHandle(vm, 2, EngineOf(vm).bodyClass);
  auto* body = new (wrenSetSlotNewForeign(vm, 0, 2, sizeof(BodyRecord))) BodyRecord();
  body->name = wrenGetSlotString(vm, 1);
  body->mass = 5;
  wrenSetSlotNewMap(vm, 2);
  body->tags = wrenGetSlotHandle(vm, 2);
  EngineOf(vm).liveBodies++;
}
void PhysicsLive(WrenVM* vm) { wrenSetSlotDouble(vm, 0, EngineOf(vm).liveBodies); }

std::string Where(WrenVM* vm) {
  const char* module = nullptr;
  int line = 0;
  if (!wrenGetCallerLocation(vm, &module, &line)) return "[?] ";
  return "[" + std::string(module) + ":" + std::to_string(line) + "] ";
}

void LoggerInfo(WrenVM* vm) {
  const char* text = wrenGetSlotString(vm, 1);
  EngineOf(vm).log.push_back(Where(vm) + (text ? text : "<not a string>"));
}

void LoggerDump(WrenVM* vm) {
  wrenEnsureSlots(vm, 3);
  std::string text = "<no text>";
  if (wrenCallNested(vm, EngineOf(vm).toStringCall, 1, 2) == WREN_RESULT_SUCCESS &&
      wrenGetSlotType(vm, 2) == WREN_TYPE_STRING) {
    text = wrenGetSlotString(vm, 2);
  }
  EngineOf(vm).log.push_back(Where(vm) + text);
}

WrenForeignMethodFn BindMethod(WrenVM*, const char* module, const char* className, bool isStatic,
                               const char* signature) {
  if (std::strcmp(module, "engine") != 0) return nullptr;
  struct Entry {
    const char* className;
    bool isStatic;
    const char* signature;
    WrenForeignMethodFn fn;
  };
  static const Entry kTable[] = {
      {"Body", false, "name", BodyName},           {"Body", false, "mass", BodyMass},
      {"Body", false, "push(_)", BodyPush},        {"Body", false, "history", BodyHistory},
      {"Body", false, "collide(_)", BodyCollide},  {"Body", false, "tags", BodyTags},
      {"Physics", true, "spawn(_)", PhysicsSpawn}, {"Physics", true, "live", PhysicsLive},
      {"Logger", true, "info(_)", LoggerInfo},     {"Logger", true, "dump(_)", LoggerDump},
  };
  for (const Entry& e : kTable) {
    if (e.isStatic == isStatic && std::strcmp(e.className, className) == 0 && std::strcmp(e.signature, signature) == 0) {
      return e.fn;
    }
  }
  return nullptr;
}

WrenForeignClassMethods BindClass(WrenVM*, const char* module, const char* className) {
  if (std::strcmp(module, "engine") == 0 && std::strcmp(className, "Body") == 0) return {BodyAllocate, BodyFinalize};
  return {nullptr, nullptr};
}

void FreeModuleText(WrenVM* vm, const char* name, WrenLoadModuleResult result) {
  EngineOf(vm).completedModules.emplace_back(name);
  std::free(result.userData);
}

WrenLoadModuleResult LoadModule(WrenVM*, const char* name) {
  WrenLoadModuleResult result{nullptr, nullptr, nullptr};
  if (std::strcmp(name, "engine") == 0) {
    result.source = kEngineModule;  // static text: no completion callback
  } else if (std::strcmp(name, "rules") == 0) {
    char* text = strdup("var Gravity = 10\n");
    result.source = text;
    result.onComplete = FreeModuleText;
    result.userData = text;
  }
  return result;
}

void Write(WrenVM* vm, const char* text) { EngineOf(vm).log.emplace_back(text); }

void Error(WrenVM* vm, WrenErrorType type, const char* module, int line, const char* message) {
  EngineOf(vm).errors.push_back(std::to_string(type) + " " + (module ? module : "-") + ":" + std::to_string(line) +
                                " " + (message ? message : "-"));
}

class HostExample : public ::testing::Test {
 protected:
  void SetUp() override {
    g_engine = &engine;
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.writeFn = Write;
    config.errorFn = Error;
    config.loadModuleFn = LoadModule;
    config.bindForeignMethodFn = BindMethod;
    config.bindForeignClassFn = BindClass;
    config.userData = &engine;
    vm = wrenNewVM(&config);
  }
  void TearDown() override {
    if (vm != nullptr) wrenFreeVM(vm);
    g_engine = nullptr;
  }

  // Loads the game and builds its Game object; returns the handles the host keeps.
  bool Load() {
    if (wrenInterpret(vm, "game", kGameModule) != WREN_RESULT_SUCCESS) return false;
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "engine", "Body", 0);
    engine.bodyClass = wrenGetSlotHandle(vm, 0);
    engine.toStringCall = wrenMakeCallHandle(vm, "toString");
    wrenGetVariable(vm, "game", "Game", 0);
    gameClass = wrenGetSlotHandle(vm, 0);
    WrenHandle* newCall = wrenMakeCallHandle(vm, "new()");
    WrenInterpretResult made = wrenCall(vm, newCall);
    wrenReleaseHandle(vm, newCall);
    if (made != WREN_RESULT_SUCCESS) return false;
    game = wrenGetSlotHandle(vm, 0);
    initCall = wrenMakeCallHandle(vm, "init()");
    updateCall = wrenMakeCallHandle(vm, "update(_)");
    drawCall = wrenMakeCallHandle(vm, "draw()");
    return true;
  }

  WrenInterpretResult Frame(double dt) {
    wrenEnsureSlots(vm, 2);
    wrenSetSlotHandle(vm, 0, game);
    wrenSetSlotDouble(vm, 1, dt);
    WrenInterpretResult result = wrenCall(vm, updateCall);
    if (result != WREN_RESULT_SUCCESS) return result;
    wrenEnsureSlots(vm, 1);
    wrenSetSlotHandle(vm, 0, game);
    return wrenCall(vm, drawCall);
  }

  void ReleaseAll() {
    for (WrenHandle* h : {engine.bodyClass, engine.toStringCall, gameClass, game, initCall, updateCall, drawCall}) {
      wrenReleaseHandle(vm, h);
    }
  }

  Engine engine;
  WrenVM* vm = nullptr;
  WrenHandle* gameClass = nullptr;
  WrenHandle* game = nullptr;
  WrenHandle* initCall = nullptr;
  WrenHandle* updateCall = nullptr;
  WrenHandle* drawCall = nullptr;
};

TEST_F(HostExample, RunsAGameThroughHandlesForeignRecordsAndLoadedModules) {
  ASSERT_TRUE(Load()) << (engine.errors.empty() ? "" : engine.errors[0]);
  // The loader's text was handed back once the VM was done with it; the static engine text was not.
  EXPECT_EQ(engine.completedModules, (std::vector<std::string>{"rules"}));

  wrenEnsureSlots(vm, 1);
  wrenSetSlotHandle(vm, 0, game);
  ASSERT_EQ(wrenCall(vm, initCall), WREN_RESULT_SUCCESS);
  ASSERT_EQ(engine.log, (std::vector<std::string>{"[game:8] init"}));
  engine.log.clear();

  // update(_) returns the frame number in slot 0.
  wrenEnsureSlots(vm, 2);
  wrenSetSlotHandle(vm, 0, game);
  wrenSetSlotDouble(vm, 1, 0.5);
  ASSERT_EQ(wrenCall(vm, updateCall), WREN_RESULT_SUCCESS);
  EXPECT_EQ(wrenGetSlotDouble(vm, 0), 1);
  wrenEnsureSlots(vm, 1);
  wrenSetSlotHandle(vm, 0, game);
  ASSERT_EQ(wrenCall(vm, drawCall), WREN_RESULT_SUCCESS);
  EXPECT_EQ(engine.log, (std::vector<std::string>{"[game:17] Game(player, [5])"}));

  // Frames 2 and 3: the third spawns a rock through the factory and collides with it.
  ASSERT_EQ(Frame(0.5), WREN_RESULT_SUCCESS);
  ASSERT_EQ(Frame(0.1), WREN_RESULT_SUCCESS);
  EXPECT_EQ(engine.liveBodies, 2);
  ASSERT_EQ(wrenInterpret(vm, "stats", "import \"engine\" for Physics\nSystem.print(Physics.live)"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(engine.log.back(), "\n");
  EXPECT_EQ(engine.log[engine.log.size() - 2], "2");

  // Frame 4 passes a String where a Body is expected: the class test refuses it, the call fails with the
  // binding's message and a trace, and the next frame runs on a fresh fiber.
  engine.errors.clear();
  EXPECT_EQ(Frame(0.1), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_GE(engine.errors.size(), 2u);
  EXPECT_EQ(engine.errors[0], "1 -:-1 Body.collide expects a Body.");
  EXPECT_EQ(engine.errors[1], "2 game:14 update(_)");
  ASSERT_EQ(Frame(0.1), WREN_RESULT_SUCCESS);

  // The map kept by a record's handle is the one scripts see.
  ASSERT_EQ(wrenInterpret(vm, "probe", "import \"engine\" for Body\nvar b = Body.new(\"probe\", 1)\n"
                                       "b.tags[\"kind\"] = \"test\"\nvar Tags = b.tags\n"),
            WREN_RESULT_SUCCESS);
  wrenEnsureSlots(vm, 2);
  wrenGetVariable(vm, "probe", "Tags", 0);
  wrenSetSlotString(vm, 1, "kind");
  wrenGetMapValue(vm, 0, 1, 1);
  EXPECT_STREQ(wrenGetSlotString(vm, 1), "test");

  // Every frame pushed dt * Gravity, the failed fourth one included.
  wrenEnsureSlots(vm, 1);
  wrenSetSlotHandle(vm, 0, game);
  WrenHandle* dump = wrenMakeCallHandle(vm, "toString");
  ASSERT_EQ(wrenCall(vm, dump), WREN_RESULT_SUCCESS);
  EXPECT_STREQ(wrenGetSlotString(vm, 0), "Game(player, [5, 5, 1, 1, 1])");
  wrenReleaseHandle(vm, dump);

  // Once the host lets go of the Game object, its player and rock are collected; the module variable b of
  // "probe" survives until the VM goes. The records' Map handles are released by wrenFreeVM.
  ReleaseAll();
  wrenCollectGarbage(vm);
  EXPECT_EQ(engine.liveBodies, 1);
  EXPECT_EQ(engine.finalizedBodies, 2);
  wrenFreeVM(vm);
  vm = nullptr;
  EXPECT_EQ(engine.liveBodies, 0);
  EXPECT_EQ(engine.finalizedBodies, 3);
}

TEST_F(HostExample, UnreachableRecordsAreFinalizedByCollectionWithTheirCppMembers) {
  ASSERT_TRUE(Load());
  ASSERT_EQ(wrenInterpret(vm, "churn",
                          "import \"engine\" for Body\n"
                          "for (i in 1..200) {\n"
                          "  var b = Body.new(\"body %(i) with a name too long for small strings\", i)\n"
                          "  b.push(i)\n"
                          "}\n"),
            WREN_RESULT_SUCCESS);
  wrenCollectGarbage(vm);
  EXPECT_EQ(engine.finalizedBodies, 200);
  EXPECT_EQ(engine.liveBodies, 1);  // the game's player
  ReleaseAll();
}

TEST_F(HostExample, AGameWithoutInitFailsTheCallAndKeepsTheVm) {
  ASSERT_TRUE(Load());
  WrenHandle* missing = wrenMakeCallHandle(vm, "start()");
  wrenEnsureSlots(vm, 1);
  wrenSetSlotHandle(vm, 0, game);
  EXPECT_EQ(wrenCall(vm, missing), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(engine.errors.empty());
  EXPECT_EQ(engine.errors[0], "1 -:-1 Game does not implement 'start()'.");
  wrenReleaseHandle(vm, missing);
  EXPECT_EQ(Frame(1), WREN_RESULT_SUCCESS);
  // Variables the game never defined, and a module never loaded, read as null.
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "game", "Missing", 0);
  EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_NULL);
  wrenGetVariable(vm, "tools", "Helper", 0);
  EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_NULL);
  ReleaseAll();
}

}  // namespace
