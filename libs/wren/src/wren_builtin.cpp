// The optional modules "meta" and "random" that the VM provides when the host's loader has none.
#include "wren_vm_internal.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kMetaSource = R"WREN(
class Meta {
  static getModuleVariables(module) {
    if (!(module is String)) Fiber.abort("Module name must be a string.")
    var result = getModuleVariables_(module)
    if (result != null) return result
    Fiber.abort("Could not find a module named '%(module)'.")
  }

  static eval(source) {
    if (!(source is String)) Fiber.abort("Source code must be a string.")
    var closure = compile_(source, false, false)
    if (closure == null) Fiber.abort("Could not compile source code.")
    closure.call()
  }

  static compileExpression(source) {
    if (!(source is String)) Fiber.abort("Source code must be a string.")
    return compile_(source, true, true)
  }

  static compile(source) {
    if (!(source is String)) Fiber.abort("Source code must be a string.")
    return compile_(source, false, true)
  }

  foreign static compile_(source, isExpression, printErrors)
  foreign static getModuleVariables_(module)
}
)WREN";

const char* const kRandomSource = R"WREN(
foreign class Random {
  construct new() {
    seed_()
  }

  construct new(seed) {
    if (seed is Num) {
      seed_(seed)
    } else if (seed is Sequence) {
      if (seed.isEmpty) Fiber.abort("Sequence cannot be empty.")
      // Up to 16 numbers, cycled to fill the 16 words of state.
      var seeds = []
      for (element in seed) {
        if (!(element is Num)) Fiber.abort("Sequence elements must all be numbers.")
        seeds.add(element)
        if (seeds.count == 16) break
      }
      var i = 0
      while (seeds.count < 16) {
        seeds.add(seeds[i])
        i = i + 1
      }
      seedState_(seeds)
    } else {
      Fiber.abort("Seed must be a number or a sequence of numbers.")
    }
  }

  foreign seed_()
  foreign seed_(seed)
  foreign seedState_(seeds)

  foreign float()
  float(end) { float() * end }
  float(start, end) { float() * (end - start) + start }

  foreign int()
  int(end) { (float() * end).floor }
  int(start, end) { (float() * (end - start)).floor + start }

  sample(list) {
    if (list.count == 0) Fiber.abort("Not enough elements to sample.")
    return list[int(list.count)]
  }

  sample(list, count) {
    if (!(count is Num) || !count.isInteger || count < 0) {
      Fiber.abort("Count must be a non-negative integer.")
    }
    if (count > list.count) Fiber.abort("Not enough elements to sample.")
    // A partial Fisher-Yates shuffle of a copy: the first [count] elements are the sample.
    var pool = list.toList
    for (i in 0...count) {
      var j = int(i, pool.count)
      var t = pool[i]
      pool[i] = pool[j]
      pool[j] = t
    }
    return pool[0...count]
  }

  shuffle(list) {
    if (list.isEmpty) return
    // Fisher-Yates shuffle.
    for (i in 0...list.count - 1) {
      var from = int(i, list.count)
      var temp = list[from]
      list[from] = list[i]
      list[i] = temp
    }
  }
}
)WREN";

// ---- meta

void MetaCompile(WrenVM* vm) {
  // Slot 0 is the receiver and the result slot. Slots 1 to 3 hold compile_'s three arguments in
  // order: source, isExpression, printErrors.
  const char* source = wrenGetSlotString(vm, 1);
  bool isExpression = wrenGetSlotBool(vm, 2);
  bool printErrors = wrenGetSlotBool(vm, 3);
  // Evaluate the code in the module where the calling function was defined. That's one stack frame back
  // from the top since the top-most frame is the helper method in Meta itself.
  ObjFiber* fiber = vm->fiber;
  // If there is no source text, or fewer than two frames so there is no caller to take a module
  // from, the result is null; eval turns that into a fiber abort, while compile and
  // compileExpression hand it back.
  if (source == nullptr || fiber->numFrames < 2) {
    wrenSetSlotNull(vm, 0);
    return;
  }
  // Example: a module function calls Meta.eval, which calls compile_; the module function's frame
  // is at numFrames - 2 and eval's is at numFrames - 1.
  ObjModule* module = fiber->frames[fiber->numFrames - 2].closure->fn->module;
  if (module == nullptr) {
    wrenSetSlotNull(vm, 0);
    return;
  }
  // An unnamed module is passed on as a null name.
  Value name = module->name ? ObjVal(module->name) : kNullVal;
  ObjClosure* closure = WrenCompileInModule(vm, name, source, isExpression, printErrors);
  // The result is written straight into the return slot, so a failed compile gives null rather
  // than a closure.
  vm->apiStack[0] = closure ? ObjVal(closure) : kNullVal;
}

void MetaGetModuleVariables(WrenVM* vm) {
  // Three slots are reserved before the list and its strings are allocated.
  wrenEnsureSlots(vm, 3);
  Value moduleValue = vm->apiStack[1];
  // A non-string or unknown module name gives null, which the Wren-side getModuleVariables turns
  // into a fiber abort naming the module.
  ObjModule* module = IsString(moduleValue) ? WrenGetModule(vm, moduleValue) : nullptr;
  if (module == nullptr) {
    vm->apiStack[0] = kNullVal;
    return;
  }
  ObjList* names = WrenNewList(vm, 0);
  // The list goes into the result slot before the loop, so it is reachable from the API stack
  // while each name string is allocated.
  vm->apiStack[0] = ObjVal(names);
  // Each entry of the module's variable-name table becomes one string, in symbol order. Inserting
  // at index count appends.
  for (const std::string& n : module->variableNames->names) {
    Value s = WrenNewStringLength(vm, n.data(), n.size());
    WrenListInsert(vm, names, s, names->elements.count);
  }
}

// ---- random: WELL512a

struct Well512 {
  // These are the 16 words of generator state. index selects the word that the next step starts
  // from.
  uint32_t state[16];
  // Kept in 0..15 by masking with 15 at every move.
  uint32_t index;
};

// One step mixes the word at index with the words 13 and 9 places ahead, wrapping through & 15,
// and stores the result at index. It then moves index back one place ((0 + 15) & 15 is 15),
// rewrites that word and returns it.
uint32_t AdvanceState(Well512* well) {
  uint32_t a = well->state[well->index];
  uint32_t c = well->state[(well->index + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = well->state[(well->index + 9) & 15];
  c ^= (c >> 11);
  a = well->state[well->index] = b ^ c;
  uint32_t d = a ^ ((a << 5) & 0xda442d24U);
  well->index = (well->index + 15) & 15;
  a = well->state[well->index];
  well->state[well->index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  return well->state[well->index];
}

// A seed number's low 32 bits, as a C cast gives them on x86-64; NaN and numbers past 2^63 give 0.
uint32_t ToSeedWord(double d) {
  // The negated test also rejects NaN, because every comparison with NaN is false. Inside this
  // range the int64_t cast is defined, and it truncates toward zero. Examples: -1.0 becomes -1 and
  // then 4294967295; 4294967297.5 truncates to 4294967297 and keeps 1.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(d));
}

// Fills the state from one number as Wren 0.4.0 does: the C library's rand() seeded with srand(seed), one
// call per word. glibc's rand() is random() of its default 128-byte state; the reentrant form of that
// generator gives the same words without disturbing the host's own rand().
void SeedFromNumber(Well512* well, uint32_t seed) {
#if defined(__GLIBC__)
  // A zeroed control block and a 128-byte state buffer for initstate_r. Each word from random_r
  // lies in 0..2^31-1, so words seeded from a number have a clear top bit.
  random_data data{};
  char state[128] = {};
  initstate_r(seed, state, sizeof state, &data);
  for (uint32_t& word : well->state) {
    int32_t value = 0;
    random_r(&data, &value);
    word = static_cast<uint32_t>(value);
  }
#else
  // This path uses the process-wide srand and rand, so seeding here restarts the host's own rand()
  // sequence.
  std::srand(seed);
  for (uint32_t& word : well->state) word = static_cast<uint32_t>(std::rand());
#endif
  // Generation restarts reading from state[0].
  well->index = 0;
}

// When a Random method runs, slot 0 holds the receiver instance, and its foreign bytes are its
// Well512.
Well512* SlotWell(WrenVM* vm) { return static_cast<Well512*>(wrenGetSlotForeign(vm, 0)); }

void RandomAllocate(WrenVM* vm) {
  // Slot 0 becomes a new foreign instance sized for a Well512. It is seeded with 1 so its state is
  // defined before the constructor calls a seed_ method.
  auto* well = static_cast<Well512*>(wrenSetSlotNewForeign(vm, 0, 0, sizeof(Well512)));
  if (well) SeedFromNumber(well, 1);
}

void RandomSeed0(WrenVM* vm) {
  Well512* well = SlotWell(vm);
  if (!well) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Nanoseconds since the epoch, with the high 32 bits XORed into the low 32 before the result is
  // truncated to a word.
  auto ticks = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  SeedFromNumber(well, static_cast<uint32_t>(ticks ^ (ticks >> 32)));
}

void RandomSeed1(WrenVM* vm) {
  Well512* well = SlotWell(vm);
  if (!well) return;
  SeedFromNumber(well, ToSeedWord(wrenGetSlotDouble(vm, 1)));
}

void RandomSeedState(WrenVM* vm) {
  Well512* well = SlotWell(vm);
  if (!well) return;
  // Slot 2 receives each list element in turn.
  wrenEnsureSlots(vm, 3);
  // Exactly 16 elements are read; the Wren constructor pads any sequence to that count before it
  // calls this. Each element goes through ToSeedWord, so 2.9 gives 2.
  for (int i = 0; i < 16; i++) {
    wrenGetListElement(vm, 1, i, 2);
    well->state[i] = ToSeedWord(wrenGetSlotDouble(vm, 2));
  }
  well->index = 0;
}

void RandomFloat(WrenVM* vm) {
  Well512* well = SlotWell(vm);
  if (!well) return;
  // A double has 53 bits of mantissa: 32 random bits shifted up by 21, plus 21 more.
  double result = static_cast<double>(AdvanceState(well)) * (1 << 21);
  result += static_cast<double>(AdvanceState(well) & ((1 << 21) - 1));
  result /= 9007199254740992.0;
  wrenSetSlotDouble(vm, 0, result);
}

void RandomInt0(WrenVM* vm) {
  Well512* well = SlotWell(vm);
  if (!well) return;
  // One raw 32-bit word as a number, in 0..4294967295.
  wrenSetSlotDouble(vm, 0, static_cast<double>(AdvanceState(well)));
}

}  // namespace

const char* WrenBuiltinModuleSource(const char* name) {
  // Only "meta" and "random" have source here; any other name, or null, gives null.
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "meta") == 0) return kMetaSource;
  if (std::strcmp(name, "random") == 0) return kRandomSource;
  return nullptr;
}

WrenForeignClassMethods WrenBuiltinForeignClass(WrenVM*, const char* module, const char* className) {
  // Only Random in module random gets an allocator, and it gets no finalizer; every other class
  // gets neither.
  if (module && className && std::strcmp(module, "random") == 0 && std::strcmp(className, "Random") == 0) {
    return WrenForeignClassMethods{RandomAllocate, nullptr};
  }
  return WrenForeignClassMethods{nullptr, nullptr};
}

WrenForeignMethodFn WrenBuiltinForeignMethod(WrenVM*, const char* module, const char* className, bool isStatic,
                                             const char* signature) {
  // Matching uses the module, the class, the static flag and the exact signature text. Meta's
  // methods must be static and Random's must not, so a static "float()" on Random finds nothing.
  if (!module || !className || !signature) return nullptr;
  if (std::strcmp(module, "meta") == 0 && std::strcmp(className, "Meta") == 0 && isStatic) {
    if (std::strcmp(signature, "compile_(_,_,_)") == 0) return MetaCompile;
    if (std::strcmp(signature, "getModuleVariables_(_)") == 0) return MetaGetModuleVariables;
  }
  if (std::strcmp(module, "random") == 0 && std::strcmp(className, "Random") == 0 && !isStatic) {
    if (std::strcmp(signature, "seed_()") == 0) return RandomSeed0;
    if (std::strcmp(signature, "seed_(_)") == 0) return RandomSeed1;
    if (std::strcmp(signature, "seedState_(_)") == 0) return RandomSeedState;
    if (std::strcmp(signature, "float()") == 0) return RandomFloat;
    if (std::strcmp(signature, "int()") == 0) return RandomInt0;
  }
  return nullptr;
}
