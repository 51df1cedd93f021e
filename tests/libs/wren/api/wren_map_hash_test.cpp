// How a Map spreads number keys over its index: keys chosen to collide, by a script that knows how numbers
// are hashed, spread as well as any others, so inserting and finding them stays linear in their count.
#include "wren.h"
#include "wren_ext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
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

struct KeyPattern {
  const char* name;
  std::function<double(int)> key;
};

std::vector<double> Keys(const KeyPattern& pattern, int count) {
  if (pattern.key == nullptr) return KeysCollidingUnderAnUnkeyedMix(count);
  std::vector<double> keys;
  for (int i = 0; i < count; ++i) keys.push_back(pattern.key(i));
  return keys;
}

class WrenMapKeys : public ::testing::TestWithParam<KeyPattern> {
 protected:
  void SetUp() override {
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    vm = wrenNewVM(&config);
    ASSERT_NE(vm, nullptr);
  }
  void TearDown() override { wrenFreeVM(vm); }

  WrenVM* vm = nullptr;
};

TEST_P(WrenMapKeys, SpreadSoThatFindingEachKeyLooksAtAFewSlots) {
  constexpr int kCount = 4000;
  const std::vector<double> keys = Keys(GetParam(), kCount);
  wrenEnsureSlots(vm, 3);
  wrenSetSlotNewMap(vm, 0);
  for (double key : keys) {
    wrenSetSlotDouble(vm, 1, key);
    wrenSetSlotBool(vm, 2, true);
    wrenSetMapValue(vm, 0, 1, 2);
  }
  ASSERT_EQ(wrenGetMapCount(vm, 0), kCount);
  // An index at most three quarters full averages under three slots a key; keys sharing one run of slots
  // would need count * (count + 1) / 2, eight million here.
  EXPECT_LE(wrenGetMapProbeCount(vm, 0), size_t{4} * kCount);
  for (double key : keys) {
    wrenSetSlotDouble(vm, 1, key);
    ASSERT_TRUE(wrenGetMapContainsKey(vm, 0, 1)) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WrenMapKeys,
    ::testing::Values(KeyPattern{"CollidingUnderAnUnkeyedMix", nullptr},
                      KeyPattern{"DifferingInHighBitsOnly", [](int i) { return static_cast<double>(i) * 0x1p40; }},
                      KeyPattern{"PowersOfTwo", [](int i) { return std::ldexp(1.0, i % 2000 - 1000) * (1 + 2 * (i / 2000)); }},
                      KeyPattern{"Fractions", [](int i) { return i / 1024.0; }},
                      KeyPattern{"NegativeStrided", [](int i) { return -17.0 * i - 3; }}),
    [](const ::testing::TestParamInfo<KeyPattern>& p) { return std::string(p.param.name); });

}  // namespace
