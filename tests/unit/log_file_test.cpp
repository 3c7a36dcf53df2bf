#include "base/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace velmor {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        do {
            m_path = std::filesystem::temp_directory_path() / ("log-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(m_path));
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

TEST(LogLine, KeepsOneEntryOnOneLine) {
    struct Case {
        std::string entry;
        std::string line;
    };
    const Case cases[] = {
        {"stage: baixando…", "T stage: baixando…\n"},
        {"two\nlines\r\n", "T two\\nlines\\r\\n\n"},
        {"tab\tstays", "T tab\tstays\n"},
        {std::string("nul\0bell\x07"
                     "del\x7f",
                     13),
         "T nul\\x00bell\\x07del\\x7f\n"},
        {"", "T \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log_line("T", c.entry), c.line) << c.entry;
}

TEST(LogFile, AppendsTimedLinesInAPrivateFileAndFolder) {
    TempFolder temp;
    const auto path = temp.path() / "state" / "VelmorOT" / "launcher.log";
    {
        LogFile log(path, LogEcho::None);
        ASSERT_FALSE(log.failure()) << *log.failure();
        log.write("first");
    }
    LogFile again(path, LogEcho::None);
    again.write("second");

    const std::string text = read_file(path);
    EXPECT_NE(text.find("Z first\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("Z second\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
#ifndef _WIN32
    // Windows has no mode bits: a user's own folders are private there by their access rules.
    struct stat file {
    }, folder{};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
#endif
}

TEST(LogFile, StartsAFreshFileAndKeepsOneOlderBeforeTheBound) {
    TempFolder temp;
    const auto path = temp.path() / "launcher.log";
    const auto older = temp.path() / "launcher.log.1";
    const std::string entry(60, 'x');  // 86 bytes a line with its time
    LogFile log(path, LogEcho::None, 200);
    for (int i = 0; i < 7; ++i)
        log.write(entry + std::to_string(i));

    // Two lines fit under 200 bytes: lines 0-1, 2-3 and 4-5 filled a file each, 6 started one.
    EXPECT_LE(std::filesystem::file_size(path), 200u);
    EXPECT_LE(std::filesystem::file_size(older), 200u);
    const std::string current = read_file(path);
    EXPECT_NE(current.find(entry + "6\n"), std::string::npos) << current;
    const std::string previous = read_file(older);
    EXPECT_NE(previous.find(entry + "4\n"), std::string::npos) << previous;
    EXPECT_NE(previous.find(entry + "5\n"), std::string::npos) << previous;
    EXPECT_EQ(previous.find(entry + "3\n"), std::string::npos) << previous;
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "launcher.log.2"));
}

TEST(LogFile, WithoutAFileSaysWhyAndStillTakesEntries) {
    TempFolder temp;
    const auto blocked = temp.path() / "not-a-folder";
    std::ofstream(blocked) << "a file where the folder should be";
    LogFile log(blocked / "launcher.log", LogEcho::None);
    ASSERT_TRUE(log.failure());
    EXPECT_NE(log.failure()->find("not-a-folder"), std::string::npos) << *log.failure();
    log.write("goes nowhere");

    LogFile nameless(std::nullopt, LogEcho::None);
    ASSERT_TRUE(nameless.failure());
    nameless.write("goes nowhere either");
}

}  // namespace
}  // namespace velmor
