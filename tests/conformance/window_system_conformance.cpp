// The window calls the pages rely on: wsprintfA.
#include "conformance.h"

#include <cstring>
#include <string>

namespace {

TEST(WsprintfTest, RightAlignsTextFieldsAndCountsWhatItWrote) {
    struct Case {
        const char* format;
        const char* argument;
        const char* expected;
    } cases[] = {
        {"COM Port Setting : %5s", "COM 3", "COM Port Setting : COM 3"},
        {"COM Port Setting : %5s", "none", "COM Port Setting :  none"},
        {"Right Button Setting : %3s", " ON", "Right Button Setting :  ON"},
        {"Right Button Setting : %3s", "ON", "Right Button Setting :  ON"},
        {"[%3s]", "LONGER", "[LONGER]"},
        {"[%-4s]", "ab", "[ab  ]"},
        {"Now Write %s", "SETPAD.EXE", "Now Write SETPAD.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char out[64];
        std::memset(out, 0xbd, sizeof out);
        int length = wsprintfA(out, c.format, c.argument);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected)));
    }
    char out[32];
    EXPECT_EQ(wsprintfA(out, "Installation Driver OK !!"), 25);
    EXPECT_STREQ(out, "Installation Driver OK !!");
}

}  // namespace
