#include "update/release/windows_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmor::update {
namespace {

using Problem = WindowsNameProblem;

TEST(WindowsNames, JudgesEverySegmentOfAPath) {
    struct Case {
        const char* path;
        Problem problem;
    };
    const Case cases[] = {
        {"bin/vxc.bin", Problem::None},
        {"bin/a b/ç.dat", Problem::None},
        {"bin/.cfg", Problem::None},
        {"bin/a..b", Problem::None},
        // Device names, in any case, before any extension, whatever spaces end the name.
        {"bin/CON", Problem::DeviceName},
        {"bin/con.txt", Problem::DeviceName},
        {"bin/Nul.tar.gz", Problem::DeviceName},
        {"bin/aux .dat", Problem::DeviceName},
        {"bin/PRN  ..log", Problem::DeviceName},
        {"bin/com1", Problem::DeviceName},
        {"bin/COM9.x", Problem::DeviceName},
        {"bin/lpt5", Problem::DeviceName},
        {"bin/COM\u00B9", Problem::DeviceName},
        {"bin/lpt\u00B2.txt", Problem::DeviceName},
        {"bin/LPT\u00B3", Problem::DeviceName},
        {"bin/conin$", Problem::DeviceName},
        {"bin/CONOUT$.log", Problem::DeviceName},
        {"bin/CON/readme", Problem::DeviceName},  // a folder too
        {"bin/data/nul/a", Problem::DeviceName},
        // Names that only look like one.
        {"bin/CONFIG", Problem::None},
        {"bin/console.txt", Problem::None},
        {"bin/a.con", Problem::None},
        {"bin/xcon", Problem::None},
        {"bin/ CON", Problem::None},
        {"bin/COM10", Problem::None},
        {"bin/COM0", Problem::None},
        {"bin/LPT", Problem::None},
        {"bin/COM\u2074", Problem::None},  // superscript four: no port
        {"bin/COM1x", Problem::None},
        {"bin/NUL_", Problem::None},
        // Characters Windows refuses anywhere in a name.
        {"bin/a<b", Problem::ForbiddenCharacter},
        {"bin/a>b", Problem::ForbiddenCharacter},
        {"bin/a:b", Problem::ForbiddenCharacter},
        {"bin/a\"b", Problem::ForbiddenCharacter},
        {"bin/a|b", Problem::ForbiddenCharacter},
        {"bin/a?b", Problem::ForbiddenCharacter},
        {"bin/a*b", Problem::ForbiddenCharacter},
        {"bin/a\\b", Problem::ForbiddenCharacter},
        {"bin/a\x01"
         "b",
         Problem::ForbiddenCharacter},
        {"bin/a\x1f/b", Problem::ForbiddenCharacter},
        {"bin/tab\tname", Problem::ForbiddenCharacter},
        {"bin/a\x7f", Problem::None},
        // Windows would drop a trailing dot or space, in a file or a folder.
        {"bin/a.", Problem::EndsInDotOrSpace},
        {"bin/a ", Problem::EndsInDotOrSpace},
        {"bin/a. ", Problem::EndsInDotOrSpace},
        {"bin/dir./a", Problem::EndsInDotOrSpace},
        {"bin/dir /a", Problem::EndsInDotOrSpace},
        {"bin/.", Problem::EndsInDotOrSpace},
        // The first faulty segment decides.
        {"bin/a./CON", Problem::EndsInDotOrSpace},
        {"bin/CON./a", Problem::DeviceName},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windows_name_problem(c.path), c.problem) << c.path;
    EXPECT_EQ(windows_name_problem(std::string_view("bin/a\0b", 7)), Problem::ForbiddenCharacter);
}

TEST(WindowsNames, CaseKeyJoinsWhatWindowsUpperCasesAlike) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"bin/readme.txt", "BIN/README.TXT", true},
        {"bin/ação", "bin/AÇÃO", true},               // Latin-1
        {"bin/ÿ", "bin/Ÿ", true},                     // U+00FF and U+0178, far apart
        {"bin/ŧŋ", "bin/ŦŊ", true},                   // Latin Extended-A
        {"bin/ǆ", "bin/Ǆ", true},                     // a digraph and its capital
        {"bin/ǅ", "bin/Ǆ", true},                     // its titlecase form
        {"bin/αβγ", "bin/ΑΒΓ", true},                 // Greek
        {"bin/σ", "bin/ς", true},                     // both sigmas are Σ
        {"bin/ᾳ", "bin/ᾼ", true},                     // iota subscript: titlecase form
        {"bin/данные", "bin/ДАННЫЕ", true},           // Cyrillic
        {"bin/ё", "bin/Ё", true},                     // Cyrillic beyond the basic block
        {"bin/ա", "bin/Ա", true},                     // Armenian
        {"bin/ḁ", "bin/Ḁ", true},                     // Latin Extended Additional
        {"bin/ａ", "bin/Ａ", true},                   // fullwidth Latin
        {"bin/µ", "bin/Μ", true},                     // micro sign and capital mu
        {"bin/ı", "bin/I", true},                     // dotless i
        {"bin/ß", "bin/SS", false},                   // no one-unit capital
        {"bin/ß", "bin/ẞ", false},                    // U+1E9E lower-cases to ß, not back
        {"bin/i", "bin/İ", false},                    // İ has no simple upper-case partner
        {"bin/e\u0301", "bin/\u00e9", false},         // no normalisation
        {"bin/\U00010428", "bin/\U00010400", false},  // Deseret: beyond one UTF-16 unit
        {"bin/a", "bin/b", false},
        {"bin/\xff", "bin/\xfe", false},                  // stray bytes stay apart
        {"bin/\xc3", "bin/\xc3\xa3", false},              // a cut character
        {"bin/\xed\xa0\x80", "bin/\xed\xa0\x81", false},  // encoded surrogates are stray bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_case_key(c.a) == windows_case_key(c.b), c.same) << c.a << " " << c.b;
    }
    // A stray byte never meets the character it would be as a code point.
    EXPECT_NE(windows_case_key("\xe9"), windows_case_key("\u00e9"));
    EXPECT_NE(windows_case_key("\xe9"), windows_case_key("\u00c9"));
}

TEST(WindowsNames, FindsPathsThatWouldMeetOnWindows) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::vector<std::string_view> paths;
        Pairs collisions;
    };
    const Case cases[] = {
        {"distinct", {"bin/a", "bin/b", "bin/data/a"}, {}},
        {"files equal but for case", {"bin/A.dat", "bin/a.dat"}, {{"bin/A.dat", "bin/a.dat"}}},
        {"listed twice", {"bin/a", "bin/a"}, {}},
        {"one folder in two spellings", {"bin/Data/a", "bin/data/b"}, {}},
        {"the same file in two folder spellings",
         {"bin/Data/a", "bin/data/a"},
         {{"bin/Data/a", "bin/data/a"}}},
        {"a file where a folder goes", {"bin/A/b", "bin/a"}, {{"bin/A/b", "bin/a"}}},
        {"a folder where a file is", {"bin/a", "bin/A/b"}, {{"bin/a", "bin/A/b"}}},
        {"a file where a deeper folder goes", {"bin/X/y/z", "bin/x/Y"}, {{"bin/X/y/z", "bin/x/Y"}}},
        {"even in one spelling", {"bin/a", "bin/a/b"}, {{"bin/a", "bin/a/b"}}},
        {"each later path with the first it meets",
         {"bin/A", "bin/a", "bin/ä", "bin/Ä", "bin/a/x"},
         {{"bin/A", "bin/a"}, {"bin/ä", "bin/Ä"}, {"bin/A", "bin/a/x"}}},
        {"non-ASCII folders", {"bin/Ωmega/1", "bin/ωMEGA/1"}, {{"bin/Ωmega/1", "bin/ωMEGA/1"}}},
    };
    for (const Case& c : cases) {
        Pairs found;
        for (const auto& [first, second] : windows_name_collisions(c.paths))
            found.emplace_back(first, second);
        EXPECT_EQ(found, c.collisions) << c.name;
    }
}

TEST(WindowsNames, LauncherRefusesWithTheFirstFaultInItsOwnWords) {
    struct Case {
        std::vector<std::string_view> paths;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {{"bin/a", "bin/Data/x", "bin/data/y", "bin/vxc.bin"}, ""},
        {{"bin/a", "bin/CON.txt"}, "caminho que o Windows não aceita no manifest: bin/CON.txt"},
        {{"bin/a.", "bin/b?"}, "caminho que o Windows não aceita no manifest: bin/a."},
        // A name Windows cannot create is told before any collision.
        {{"bin/A.dat", "bin/a.dat", "bin/z|"},
         "caminho que o Windows não aceita no manifest: bin/z|"},
        {{"bin/A.dat", "bin/a.dat"},
         "caminhos que o Windows não distingue no manifest: bin/A.dat e bin/a.dat"},
        {{"bin/A/b", "bin/a", "bin/c", "bin/C"},
         "caminhos que o Windows não distingue no manifest: bin/A/b e bin/a"},
    };
    for (const Case& c : cases) {
        auto checked = check_windows_names(c.paths);
        if (*c.error == '\0') {
            EXPECT_TRUE(checked.ok()) << checked.error();
        } else {
            ASSERT_FALSE(checked.ok()) << c.error;
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}

}  // namespace
}  // namespace velmor::update
