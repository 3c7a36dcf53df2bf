#include <gtest/gtest.h>

#include <map>

#include "support/fake_environment.h"
#include "update/game_directory.h"

namespace velmor::update {
namespace {

using test::environment_of;

TEST(GameDirectoryOnLinux, LocalAppDataFirstThenXdgThenHome) {
    struct Case {
        std::map<std::string, std::string> values;
        std::string expected;
    };
    const Case cases[] = {
        {{{"LOCALAPPDATA", "/data/local"}, {"HOME", "/home/p"}}, "/data/local/VelmorOT/game"},
        {{{"LOCALAPPDATA", ""}, {"HOME", "/home/p"}}, "VelmorOT/game"},
        {{{"LOCALAPPDATA", "rel/../x"}}, "rel/../x/VelmorOT/game"},
        // Not valid Unicode: as if unset.
        {{{"LOCALAPPDATA", "/bad\xFF"}, {"HOME", "/home/p"}}, "/home/p/.local/share/VelmorOT/game"},
        {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/p"}}, "/xdg/VelmorOT/game"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/p"}},
         "/home/p/.local/share/VelmorOT/game"},
        {{{"HOME", "/home/p"}}, "/home/p/.local/share/VelmorOT/game"},
        {{{"HOME", ""}}, "./VelmorOT/game"},
        {{}, "./VelmorOT/game"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game_directory(environment_of(c.values)).string(), c.expected) << c.expected;
    }
}

}  // namespace
}  // namespace velmor::update
