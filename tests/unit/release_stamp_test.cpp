#include "update/release/release_stamp.h"

#include <gtest/gtest.h>

namespace velmor::update {
namespace {

TEST(ReleaseStamp, TrustedCommentReadsBackWhatIsWritten) {
    const ReleaseStamp stamp{
        .version = "2.0 \"beta\" ç", .serial = 18446744073709551615u, .expires = 1719850117};
    const std::string text = trusted_comment_text(stamp);
    EXPECT_EQ(
        text,
        R"({"type":"velmor-release","version":"2.0 \"beta\" ç","serial":18446744073709551615,)"
        R"("expires":"2024-07-01T16:08:37Z"})");
    auto read = read_trusted_comment(text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->version, stamp.version);
    EXPECT_EQ(read->serial, stamp.serial);
    EXPECT_EQ(read->expires, stamp.expires);
}

TEST(ReleaseStamp, RefusesCommentsThatAreNotAReleaseStamp) {
    const struct {
        const char* comment;
        const char* error;
    } cases[] = {
        // minisign's own default comment, from a file signed with the same key for another use
        {"timestamp:1719850117\tfile:manifest.json\thashed", "não é de uma versão publicada"},
        {R"({"type":"other","version":"1","serial":1,"expires":"2024-07-01T16:08:37Z"})",
         "não é de uma versão publicada"},
        {R"({"type":"velmor-release","version":"1","expires":"2024-07-01T16:08:37Z"})",
         "sem versão, série ou validade"},
        {R"({"type":"velmor-release","version":"1","serial":-1,"expires":"2024-07-01T16:08:37Z"})",
         "sem versão, série ou validade"},
        {R"({"type":"velmor-release","version":"1","serial":1.5,"expires":"2024-07-01T16:08:37Z"})",
         "sem versão, série ou validade"},
        {R"({"type":"velmor-release","version":1,"serial":1,"expires":"2024-07-01T16:08:37Z"})",
         "sem versão, série ou validade"},
        {R"({"type":"velmor-release","version":"1","serial":1,"expires":1719850117})",
         "sem versão, série ou validade"},
        {R"({"type":"velmor-release","version":"1","serial":1,"expires":"2024-02-30T00:00:00Z"})",
         "validade data inválida"},
    };
    for (const auto& c : cases) {
        auto read = read_trusted_comment(c.comment);
        ASSERT_FALSE(read.ok()) << c.comment;
        EXPECT_EQ(read.error(), c.error) << c.comment;
    }
}

TEST(ReleaseStamp, UtcTimesAreReadOnlyInTheirOneForm) {
    EXPECT_EQ(read_utc_text("1970-01-01T00:00:00Z").value(), 0);
    EXPECT_EQ(read_utc_text("2024-02-29T23:59:59Z").value(), 1709251199);
    for (const char* text :
         {"2023-02-29T00:00:00Z", "2024-7-01T16:08:37Z", "2024-07-01 16:08:37Z",
          "2024-07-01T16:08:37", "2024-07-01T16:08:37Z ", "2024-07-01T24:00:00Z", ""}) {
        EXPECT_FALSE(read_utc_text(text).ok()) << text;
    }
}

}  // namespace
}  // namespace velmor::update
