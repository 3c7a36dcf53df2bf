#include "update/verify_local_file.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "support/release_fixture.h"
#include "support/system_texts.h"

namespace velmor::update {
namespace {

using test::TempDir;
using test::write_file;

TEST(VerifyLocalFile, MatchesSizeAndDigestInAnyCase) {
    TempDir dir;
    // Larger than one read block, so the digest spans several reads.
    const std::string content(300 * 1024 + 7, 'x');
    write_file(dir.path() / "f", content);
    const std::string hash = sha256_hex(content);
    std::string upper = hash;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_TRUE(verify_local_file(dir.path() / "f", content.size(), hash).value());
    EXPECT_TRUE(verify_local_file(dir.path() / "f", content.size(), upper).value());
    EXPECT_FALSE(verify_local_file(dir.path() / "f", content.size() - 1, hash).value());
    EXPECT_FALSE(verify_local_file(dir.path() / "f", content.size(), sha256_hex("y")).value());
}

TEST(VerifyLocalFile, AbsenceIsFalseNotAnError) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    const std::string hash = sha256_hex("x");
    for (const char* missing : {"nothing", "no/folder/here", "file/below-a-file"}) {
        auto result = verify_local_file(dir.path() / missing, 1, hash);
        ASSERT_TRUE(result.ok()) << missing << ": " << result.error();
        EXPECT_FALSE(result.value()) << missing;
    }
}

// In the system's own words for a folder opened as a file.
TEST(VerifyLocalFile, AFolderAtThePathIsAnError) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    auto folder = verify_local_file(dir.path() / "folder", 4096, sha256_hex(""));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), test::folder_as_file_text());
}

TEST(VerifyLocalFile, MalformedHashIsAnError) {
    TempDir dir;
    write_file(dir.path() / "f", "x");
    for (const std::string& hash :
         {std::string(63, 'a'), std::string(63, 'a') + "g", std::string()}) {
        auto result = verify_local_file(dir.path() / "f", 1, hash);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "SHA-256 invalido no manifest");
    }
}

}  // namespace
}  // namespace velmor::update
