// The bulk read of a List of numbers into floats (wrenGetListFloats): where it stops, how it converts, and the
// arguments it refuses.
#include "wren.h"
#include "wren_ext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

class ListFloats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WrenConfiguration config;
        wrenInitConfiguration(&config);
        vm = wrenNewVM(&config);
        ASSERT_EQ(wrenInterpret(vm, "main",
                                "var numbers = [1.5, -2, 1e300, -1e300, 0/0, 7]\n"
                                "var mixed = [1, 2, \"three\", 4]\n"
                                "var notList = 3\n"),
                  WREN_RESULT_SUCCESS);
        wrenEnsureSlots(vm, 1);
    }
    void TearDown() override { wrenFreeVM(vm); }

    int read(const char* variable, int first, int count, float* out)
    {
        wrenGetVariable(vm, "main", variable, 0);
        return wrenGetListFloats(vm, 0, first, count, out);
    }

    WrenVM* vm = nullptr;
};

TEST_F(ListFloats, ConvertsLikeTheHostsCheckedFloatConversion)
{
    float out[6] = {};
    ASSERT_EQ(read("numbers", 0, 6, out), 6);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], FLT_MAX);
    EXPECT_EQ(out[3], -FLT_MAX);
    EXPECT_EQ(out[4], 0.0f); // NaN
    EXPECT_EQ(out[5], 7.0f);
}

TEST_F(ListFloats, StopsAtTheEndOrTheFirstNonNumberAndWritesNothingPastIt)
{
    float out[8];
    for (float& value : out)
        value = -9.0f;
    EXPECT_EQ(read("numbers", 4, 8, out), 2); // only two elements left
    EXPECT_EQ(out[1], 7.0f);
    EXPECT_EQ(out[2], -9.0f);
    EXPECT_EQ(read("mixed", 0, 4, out), 2);
    EXPECT_EQ(out[2], -9.0f);
    EXPECT_EQ(read("mixed", 3, 1, out), 1);
    EXPECT_EQ(out[0], 4.0f);
}

TEST_F(ListFloats, RefusedArgumentsReadNothing)
{
    float out[2] = {-9.0f, -9.0f};
    struct Case
    {
        const char* variable;
        int first;
        int count;
    };
    for (const Case& c : {Case{"notList", 0, 2}, Case{"numbers", -1, 2}, Case{"numbers", 6, 2},
                          Case{"numbers", 0, 0}, Case{"numbers", 0, -3}})
    {
        EXPECT_EQ(read(c.variable, c.first, c.count, out), 0) << c.variable << " " << c.first << " " << c.count;
    }
    EXPECT_EQ(out[0], -9.0f);
    wrenGetVariable(vm, "main", "numbers", 0);
    EXPECT_EQ(wrenGetListFloats(vm, 0, 0, 2, nullptr), 0);
    EXPECT_EQ(wrenGetListFloats(vm, 5, 0, 2, out), 0); // a slot that does not exist
}

} // namespace
