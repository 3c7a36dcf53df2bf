#include "base/mapped_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/durable_file.h"
#include "support/release_fixture.h"
#include "support/system_texts.h"

namespace velmor {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(ReadOnlyMapping, GivesTheWholeFileAnEmptyOneAsNoBytes) {
    TempDir dir;
    for (const std::string& content : {std::string(), std::string("x"), test::noise(70000)}) {
        write_file(dir.path() / "f", content);
        auto mapping = ReadOnlyMapping::map(dir.path() / "f");
        ASSERT_TRUE(mapping.ok()) << mapping.error();
        EXPECT_TRUE(text_of(mapping->bytes()) == content) << content.size();
    }
}

TEST(ReadOnlyMapping, RefusesWhatReadOnlyFileRefuses) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    auto folder = ReadOnlyMapping::map(dir.path() / "folder");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), test::folder_as_file_text());
    EXPECT_FALSE(ReadOnlyMapping::map(dir.path() / "missing").ok());
}

// A temporary file as the fetcher makes it (a fixed name), mapped at a size, written through the
// mapping, then committed: the destination holds exactly those bytes.
TEST(WritableMapping, WritesADurableFileInPlaceAtItsExactSize) {
    struct Case {
        const char* name;
        std::string written_before;  // through write(), before the mapping
        std::size_t size;
        char fill;  // written through the mapping into every byte; 0 writes nothing
        std::string expected;
    };
    const Case cases[] = {
        {"filled", "", 70000, 'a', std::string(70000, 'a')},
        {"empty", "", 0, 'a', ""},
        {"grown with zeros", "abc", 6, 0, std::string("abc\0\0\0", 6)},
        {"cut to its size", "abcdef", 3, 0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto destination = dir.path() / "f";
        auto file = DurableFile::create_named(dir.path() / "f.vxtmp", destination, 0600);
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_TRUE(file->write(c.written_before).ok());
        {
            auto mapping = WritableMapping::map(file.value(), c.size);
            ASSERT_TRUE(mapping.ok()) << mapping.error();
            ASSERT_EQ(mapping->bytes().size(), c.size);
            EXPECT_EQ(text_of(mapping->bytes()).substr(0, c.written_before.size()),
                      c.written_before.substr(0, c.size));
            if (c.fill != 0) std::fill(mapping->bytes().begin(), mapping->bytes().end(), c.fill);
            ASSERT_TRUE(mapping->flush().ok());
        }
        ASSERT_TRUE(file->commit().ok());
        EXPECT_TRUE(read_file(destination) == c.expected);
    }
}

}  // namespace
}  // namespace velmor
