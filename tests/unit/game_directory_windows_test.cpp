#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <optional>

#include "base/utf8_path.h"
#include "support/fake_environment.h"
#include "support/scoped_environment.h"
#include "update/game_directory.h"

namespace velmor::update {
namespace {

TEST(GameDirectoryOnWindows, LocalAppDataOrTheCurrentFolder) {
    struct Case {
        std::map<std::string, std::string> values;
        std::string expected;
    };
    const Case cases[] = {
        {{{"LOCALAPPDATA", "C:\\Users\\p\\AppData\\Local"}},
         "C:\\Users\\p\\AppData\\Local\\VelmorOT\\game"},
        // UTF-8 in, the same name out: not the ANSI code page's idea of it.
        {{{"LOCALAPPDATA", "C:\\Users\\Jo\xC3\xA3o \xE6\x9D\xB1\\AppData\\Local"}},
         "C:\\Users\\Jo\xC3\xA3o \xE6\x9D\xB1\\AppData\\Local\\VelmorOT\\game"},
        {{{"LOCALAPPDATA", ""}}, "VelmorOT\\game"},
        {{{"LOCALAPPDATA", "rel\\..\\x"}}, "rel\\..\\x\\VelmorOT\\game"},
        {{}, ".\\VelmorOT\\game"},
        // The Linux fallbacks mean nothing here.
        {{{"XDG_DATA_HOME", "C:\\xdg"}, {"HOME", "C:\\home"}}, ".\\VelmorOT\\game"},
        // A lone surrogate as the process environment gives it: not Unicode, as if unset.
        {{{"LOCALAPPDATA", "C:\\bad\xED\xA0\x80"}}, ".\\VelmorOT\\game"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_of(game_directory(test::environment_of(c.values))), c.expected)
            << c.expected;
    }
}

// Through the real environment: the wide variable, not the C library's narrow copy.
TEST(GameDirectoryOnWindows, ReadsTheSystemsVariable) {
    const test::ScopedEnvironment environment(
        {{"LOCALAPPDATA", std::string("C:\\Users\\Jo\xC3\xA3o\\AppData\\Local")}});
    EXPECT_EQ(utf8_of(game_directory(process_environment())),
              "C:\\Users\\Jo\xC3\xA3o\\AppData\\Local\\VelmorOT\\game");

    const wchar_t lone_surrogate[] = {L'C', L':', L'\\', 0xD800, 0};
    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", lone_surrogate));
    EXPECT_EQ(utf8_of(game_directory(process_environment())), ".\\VelmorOT\\game");

    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
    EXPECT_EQ(utf8_of(game_directory(process_environment())), ".\\VelmorOT\\game");
}

}  // namespace
}  // namespace velmor::update
