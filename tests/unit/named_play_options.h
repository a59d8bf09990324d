// The options of a scenario played by a unit test: pages and controls named
// as resource.h names them, as in the scenario files.
#ifndef TESTS_UNIT_NAMED_PLAY_OPTIONS_H
#define TESTS_UNIT_NAMED_PLAY_OPTIONS_H

#include <gtest/gtest.h>

#include <string>

#include "player.h"
#include "resource_names.h"

inline PlayOptions NamedPlayOptions() {
    PlayOptions options;
    std::string error;
    EXPECT_TRUE(ReadResourceNames(PROJECT_SOURCE_DIR "/resources/resource.h", &options.names, &error)) << error;
    return options;
}

#endif  // TESTS_UNIT_NAMED_PLAY_OPTIONS_H
