// How a Map spreads its keys over its index: number and string keys chosen to collide, by a script that
// knows a fixed hash, and ranges of every shape (a NaN end included) and NaN numbers spread as well as any
// others, so inserting and finding them stays linear in their count.
#include "wren.h"
#include "wren_ext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Keys whose bits, run through the fixed mix xorshift 33, multiply, xorshift 33, all end in the same 32 low
// bits, and so share one index slot in any Map hashed by that mix alone: the mix is invertible, so a script
// can compute as many as it likes. Each step of the inverse undoes one step of the mix.
std::vector<double> KeysCollidingUnderAnUnkeyedMix(int count) {
  constexpr uint64_t kMultiplier = 0xff51afd7ed558ccdull;
  uint64_t inverse = kMultiplier;  // Newton's iteration for the inverse modulo 2^64
  for (int i = 0; i < 5; ++i) inverse *= 2 - kMultiplier * inverse;
  std::vector<double> keys;
  for (uint64_t high = 1; static_cast<int>(keys.size()) < count; ++high) {
    uint64_t h = high << 32;  // the same low half every time
    h ^= h >> 33;
    h *= inverse;
    h ^= h >> 33;
    if (((h >> 52) & 0x7ff) == 0x7ff) continue;  // an infinity or a NaN is no key a script can make
    double key;
    std::memcpy(&key, &h, sizeof key);
    keys.push_back(key);
  }
  return keys;
}

uint32_t Fnv1a(uint32_t h, const std::string& bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

// Strings that all have the same 32-bit FNV-1a hash: each is a chain of 5-byte blocks, the block at each
// place one of two that leave FNV-1a in the same state after the blocks before them, so that the 2^places
// chains collide in full. A pair is found among blocks spelled from a fixed sequence of well-mixed numbers
// (splitmix64), after about 2^16 of them, as two that leave one state.
std::vector<std::string> StringsCollidingUnderFnv1a(int count) {
  std::vector<std::pair<std::string, std::string>> pairs;
  uint32_t state = 2166136261u;
  uint64_t sequence = 0;
  while ((size_t{1} << pairs.size()) < static_cast<size_t>(count)) {
    std::unordered_map<uint32_t, std::string> seen;
    for (;;) {
      uint64_t z = (sequence += 0x9e3779b97f4a7c15ull);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      z ^= z >> 31;
      std::string block(5, 'a');
      for (char& c : block) {
        c = static_cast<char>(z & 0xff);
        z >>= 8;
      }
      uint32_t after = Fnv1a(state, block);
      auto [it, added] = seen.emplace(after, block);
      if (!added && it->second != block) {
        pairs.emplace_back(it->second, block);
        state = after;
        break;
      }
    }
  }
  std::vector<std::string> keys;
  for (int k = 0; k < count; ++k) {
    std::string key;
    for (size_t p = 0; p < pairs.size(); ++p) key += (k >> p & 1) ? pairs[p].second : pairs[p].first;
    keys.push_back(key);
  }
  return keys;
}

// A Range key from..to (inclusive) or from...to.
struct RangeKey {
  double from;
  double to;
  bool isInclusive;
};

using Key = std::variant<double, std::string, RangeKey>;

struct KeyPattern {
  const char* name;
  std::function<std::vector<Key>(int count)> keys;
  // Whether an equal key made afresh finds each key again: a range with a NaN end equals no other range.
  bool isFoundAgain = true;
};

std::vector<Key> NumberKeys(const std::function<double(int)>& key, int count) {
  std::vector<Key> keys;
  for (int i = 0; i < count; ++i) keys.emplace_back(key(i));
  return keys;
}

std::vector<Key> RangeKeys(const std::function<RangeKey(double)>& key, int count) {
  std::vector<Key> keys;
  for (int i = 0; i < count; ++i) keys.emplace_back(key(i));
  return keys;
}

template <typename T>
std::vector<Key> AsKeys(const std::vector<T>& values) {
  return std::vector<Key>(values.begin(), values.end());
}

std::string Describe(const Key& key) {
  if (const double* number = std::get_if<double>(&key)) return std::to_string(*number);
  if (const RangeKey* range = std::get_if<RangeKey>(&key)) {
    return std::to_string(range->from) + (range->isInclusive ? ".." : "...") + std::to_string(range->to);
  }
  return std::get<std::string>(key);
}

class WrenMapKeys : public ::testing::TestWithParam<KeyPattern> {
 protected:
  void SetUp() override {
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    vm = wrenNewVM(&config);
    ASSERT_NE(vm, nullptr);
    // The embedding API makes no ranges: a script function makes them.
    ASSERT_EQ(wrenInterpret(vm, "main",
                            "var MakeRange = Fn.new {|from, to, inclusive| inclusive ? from..to : from...to }"),
              WREN_RESULT_SUCCESS);
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "MakeRange", 0);
    makeRange = wrenGetSlotHandle(vm, 0);
    callMakeRange = wrenMakeCallHandle(vm, "call(_,_,_)");
  }
  void TearDown() override {
    for (WrenHandle* handle : {map, makeRange, callMakeRange}) {
      if (handle != nullptr) wrenReleaseHandle(vm, handle);
    }
    wrenFreeVM(vm);
  }

  // Puts a new Map into slot 0 and keeps it in `map`.
  void NewMap() {
    wrenEnsureSlots(vm, 1);
    wrenSetSlotNewMap(vm, 0);
    map = wrenGetSlotHandle(vm, 0);
  }

  // Puts `map` into slot 0 and `key` into slot 1, with at least three slots.
  void SetMapAndKeySlots(const Key& key) {
    if (const RangeKey* range = std::get_if<RangeKey>(&key)) {
      wrenEnsureSlots(vm, 4);
      wrenSetSlotHandle(vm, 0, makeRange);
      wrenSetSlotDouble(vm, 1, range->from);
      wrenSetSlotDouble(vm, 2, range->to);
      wrenSetSlotBool(vm, 3, range->isInclusive);
      ASSERT_EQ(wrenCall(vm, callMakeRange), WREN_RESULT_SUCCESS);
      WrenHandle* made = wrenGetSlotHandle(vm, 0);
      wrenEnsureSlots(vm, 3);
      wrenSetSlotHandle(vm, 1, made);
      wrenReleaseHandle(vm, made);
    } else if (const double* number = std::get_if<double>(&key)) {
      wrenEnsureSlots(vm, 3);
      wrenSetSlotDouble(vm, 1, *number);
    } else {
      const std::string& text = std::get<std::string>(key);
      wrenEnsureSlots(vm, 3);
      wrenSetSlotBytes(vm, 1, text.data(), text.size());
    }
    wrenSetSlotHandle(vm, 0, map);
  }

  WrenVM* vm = nullptr;
  WrenHandle* map = nullptr;
  WrenHandle* makeRange = nullptr;
  WrenHandle* callMakeRange = nullptr;
};

TEST_P(WrenMapKeys, SpreadSoThatFindingEachKeyLooksAtAFewSlots) {
  constexpr int kCount = 4000;
  const std::vector<Key> keys = GetParam().keys(kCount);
  ASSERT_EQ(keys.size(), size_t{kCount});
  NewMap();
  for (const Key& key : keys) {
    SetMapAndKeySlots(key);
    wrenSetSlotBool(vm, 2, true);
    wrenSetMapValue(vm, 0, 1, 2);
  }
  ASSERT_EQ(wrenGetMapCount(vm, 0), kCount);
  // An index at most three quarters full averages under three slots a key; keys sharing one run of slots
  // would need count * (count + 1) / 2, eight million here.
  EXPECT_LE(wrenGetMapProbeCount(vm, 0), size_t{4} * kCount);
  for (const Key& key : keys) {
    SetMapAndKeySlots(key);
    ASSERT_EQ(wrenGetMapContainsKey(vm, 0, 1), GetParam().isFoundAgain) << Describe(key);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WrenMapKeys,
    ::testing::Values(
        KeyPattern{"CollidingUnderAnUnkeyedMix", [](int n) { return AsKeys(KeysCollidingUnderAnUnkeyedMix(n)); }},
        KeyPattern{"DifferingInHighBitsOnly",
                   [](int n) { return NumberKeys([](int i) { return static_cast<double>(i) * 0x1p40; }, n); }},
        KeyPattern{"PowersOfTwo",
                   [](int n) {
                     return NumberKeys([](int i) { return std::ldexp(1.0, i % 2000 - 1000) * (1 + 2 * (i / 2000)); }, n);
                   }},
        KeyPattern{"Fractions", [](int n) { return NumberKeys([](int i) { return i / 1024.0; }, n); }},
        KeyPattern{"NegativeStrided", [](int n) { return NumberKeys([](int i) { return -17.0 * i - 3; }, n); }},
        KeyPattern{"StringsCollidingUnderFnv1a", [](int n) { return AsKeys(StringsCollidingUnderFnv1a(n)); }},
        KeyPattern{"NumberedStrings",
                   [](int n) {
                     std::vector<Key> keys;
                     for (int i = 0; i < n; ++i) keys.emplace_back("key" + std::to_string(i));
                     return keys;
                   }},
        // Ranges: equal ends, one fixed end, ends mirrored about 0, exclusive and inclusive ranges of the same
        // ends side by side, and fractional ends.
        KeyPattern{"RangesWithEqualEnds",
                   [](int n) { return RangeKeys([](double i) { return RangeKey{i, i, true}; }, n); }},
        KeyPattern{"RangesFromZero", [](int n) { return RangeKeys([](double i) { return RangeKey{0, i, true}; }, n); }},
        KeyPattern{"RangesToZero", [](int n) { return RangeKeys([](double i) { return RangeKey{i, 0, true}; }, n); }},
        KeyPattern{"RangesWithMirroredEnds",
                   [](int n) { return RangeKeys([](double i) { return RangeKey{i, -i, true}; }, n); }},
        KeyPattern{"RangesBothInclusiveAndExclusive",
                   [](int n) {
                     return RangeKeys(
                         [](double i) { return RangeKey{std::floor(i / 2), std::floor(i / 2), std::fmod(i, 2) == 0}; },
                         n);
                   }},
        KeyPattern{"RangesOfFractions",
                   [](int n) {
                     return RangeKeys([](double i) { return RangeKey{i / 1024, i / 1024 + 1, false}; }, n);
                   }},
        // Ranges with a NaN end are all different keys, however alike their ends: none of them equals another
        // range. (A NaN number entering the VM takes one bit pattern per sign, so NaN numbers make at most two keys.)
        KeyPattern{"RangesFromNaN",
                   [](int n) { return RangeKeys([](double) { return RangeKey{NAN, 1, true}; }, n); }, false},
        KeyPattern{"RangesToNaN",
                   [](int n) { return RangeKeys([](double) { return RangeKey{1, NAN, false}; }, n); }, false},
        KeyPattern{"RangesOfNaNOnly",
                   [](int n) {
                     return RangeKeys([](double i) { return RangeKey{NAN, NAN, std::fmod(i, 2) == 0}; }, n);
                   },
                   false}),
    [](const ::testing::TestParamInfo<KeyPattern>& p) { return std::string(p.param.name); });

}  // namespace
