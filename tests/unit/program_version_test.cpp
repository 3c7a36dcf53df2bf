// A Windows program's own version, read from its bytes: the version resource of a well-formed
// program, and no version (never a crash or a read past the end) from a program cut short or
// with headers that point anywhere.
#include "selfupdate/program_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/windows_program.h"

namespace velmor::selfupdate {
namespace {

ProgramVersion version_of(const std::string& program) {
    return read_program_version(
        [&](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
            if (offset >= program.size()) return std::string();
            return program.substr(offset, length);
        });
}

std::string text_of(const ProgramVersion& version) {
    if (const auto* found = std::get_if<LauncherVersion>(&version)) return found->text();
    switch (std::get<ProgramVersionFault>(version)) {
        case ProgramVersionFault::NotAProgram:
            return "not a program";
        case ProgramVersionFault::NoVersionResource:
            return "no version resource";
        case ProgramVersionFault::Unreadable:
            return "unreadable";
    }
    return "?";
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(ProgramVersion, IsTheProductVersionOfTheVersionResource) {
    struct Case {
        const char* version;
        const char* read;
    };
    const Case cases[] = {
        {"3.0.1", "3.0.1.0"}, {"3.10.0.7", "3.10.0.7"}, {"65535.0.0.1", "65535.0.0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const ProgramVersion read = version_of(test::windows_program(c.version));
        EXPECT_EQ(text_of(read), c.read);
        EXPECT_TRUE(std::get<LauncherVersion>(read) == LauncherVersion::read(c.version).value());
    }
}

TEST(ProgramVersion, IsNoneForAProgramCutShortOrPointingAnywhere) {
    const std::string program = test::windows_program("3.1.0", 0x400);
    const auto changed = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = program;
        put32(bytes, at, value);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* read;
    };
    const Case cases[] = {
        {"nothing", "", "not a program"},
        {"the first header only", program.substr(0, 64), "not a program"},
        {"up to the sections", program.substr(0, 0x148), "not a program"},
        {"the headers, no resources", program.substr(0, 0x200), "no version resource"},
        {"the resource directories, no block", program.substr(0, 0x260), "no version resource"},
        {"the block cut", program.substr(0, 0x290), "no version resource"},
        {"no PE signature", changed(0x40, 0), "not a program"},
        {"the PE header past the end", changed(0x3C, 0xFFFFFFF0), "not a program"},
        {"a magic neither PE32 nor PE32+", changed(0x58, 0x30B), "not a program"},
        {"no resource table", changed(0x58 + 112 + 16, 0), "no version resource"},
        {"the resource table outside every section", changed(0x58 + 112 + 16, 0x9000),
         "no version resource"},
        {"a section past the end of the file", changed(0x148 + 20, 0xFFFFFF00),
         "no version resource"},
        {"65535 entries claimed", changed(0x200 + 12, 0xFFFF0000), "no version resource"},
        {"a directory that names itself", changed(0x200 + 0x18 + 20, 0x80000018),
         "no version resource"},
        {"data where a directory must be", changed(0x200 + 20, 0x48), "no version resource"},
        {"the data outside the sections", changed(0x200 + 0x48, 0x7FFFFFFF), "no version resource"},
        {"no fixed information's signature", changed(0x200 + 0x58 + 40, 0), "no version resource"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text_of(version_of(c.bytes)), c.read);
    }
}

TEST(ProgramVersion, OfAFileThatCannotBeReadIsUnreadable) {
    EXPECT_EQ(text_of(read_program_version(std::filesystem::path("/nonexistent/velmor.exe"))),
              "unreadable");
}

}  // namespace
}  // namespace velmor::selfupdate
