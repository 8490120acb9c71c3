// Test points: unarmed points answer 2; points armed by the test program or through the
// environment answer their value; a mistyped environment entry arms nothing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/testpoint/testpoint.h"

namespace {

int query(const char* module, const char* point, int* value) {
    return testpoint_hitn(1, module, point, __FILE__, __LINE__, value);
}

TEST(TestPointTest, ArmedByTheTestProgram) {
    testpoint_disarm_all();
    int value = 0;
    EXPECT_EQ(query("sblapi", "disableVmAsstant", &value), 0);
    EXPECT_EQ(value, 2);
    testpoint_arm("sblapi", "disableVmAsstant", 1);
    testpoint_arm("Operation", "reserve", 0);
    EXPECT_NE(query("sblapi", "disableVmAsstant", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_NE(query("Operation", "reserve", &value), 0);
    EXPECT_EQ(value, 0);
    // Points are told apart by module and name, exactly.
    EXPECT_EQ(query("Operation", "disableVmAsstant", &value), 0);
    EXPECT_EQ(query("SBLAPI", "disableVmAsstant", nullptr), 0);
    EXPECT_EQ(query(nullptr, "reserve", &value), 0);
    testpoint_disarm_all();
    EXPECT_EQ(query("Operation", "reserve", &value), 0);
    EXPECT_EQ(value, 2);
}

// The environment is read once per process, at its first query: each case runs in a child
// process of its own.
TEST(TestPointTest, ArmedThroughTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* list;
        const char* module;
        const char* point;
        int expected;  // the answer's value; 2 when it must not be armed
    };
    const Case cases[] = {
        {"sblapi:disableVmAsstant", "sblapi", "disableVmAsstant", 1},
        {"Operation:reserve=0,sblapi:x=5", "Operation", "reserve", 0},
        {"Operation:reserve=0, sblapi:x=-5", "sblapi", "x", -5},
        {"  a:b\tc:d=7\n", "c", "d", 7},
        {"sblapi", "sblapi", "", 2},
        {":disableVmAsstant", "", "disableVmAsstant", 2},
        {"sblapi:", "sblapi", "", 2},
        {"sblapi:p=abc", "sblapi", "p", 2},
        {"sblapi:p=", "sblapi", "p", 2},
        {"sblapi=1:p", "sblapi=1", "p", 2},
        {"", "sblapi", "p", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("CORBEL_TESTPOINTS", c.list, 1);
                int value = 99;
                int armed = query(c.module, c.point, &value);
                bool right = value == c.expected && (armed != 0) == (c.expected != 2);
                exit(right ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.list;
    }
}

}  // namespace
