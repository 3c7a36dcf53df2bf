#include "net/http_log.h"

#include <gtest/gtest.h>

namespace velmor::net {
namespace {

TEST(HttpLog, UrlsLoseWhatMayBeSecret) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://update.example/client/manifest.json",
         "https://update.example/client/manifest.json"},
        {"https://user:pass@cdn.example/f.zip", "https://cdn.example/f.zip"},
        {"https://cdn.example/f.zip?token=abc&e=1", "https://cdn.example/f.zip?…"},
        {"https://cdn.example/f.zip#part", "https://cdn.example/f.zip?…"},
        {"https://cdn.example?sig=1", "https://cdn.example?…"},
        {"https://a@b@cdn.example/x", "https://cdn.example/x"},
        {"https://cdn.example/path@here", "https://cdn.example/path@here"},
        {"not a url ?q", "not a url ?…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(url_for_log(c.url), c.shown) << c.url;
}

TEST(HttpLog, AFailureEntryIsTheDiagnosticTextWithItsUrlCleaned) {
    ClientError error;
    error.kind = ErrorKind::Request;
    error.url = "https://cdn.example/f.zip?token=secret";
    error.causes = {"TLS error (OpenSSL): certificate verify failed"};
    const std::string entry = failure_entry(error);
    EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
    EXPECT_NE(entry.find("certificate verify failed"), std::string::npos) << entry;
    EXPECT_NE(entry.find("https://cdn.example/f.zip?…"), std::string::npos) << entry;
    EXPECT_TRUE(entry.starts_with("http failure: ClientError {")) << entry;
}

}  // namespace
}  // namespace velmor::net
