// The minisign tool and the release signatures read each other: the tool verifies what the
// publisher signs, the launcher verifies what the tool signs, and the publisher signs with a key
// the tool encrypted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>

#include "base/minisign.h"
#include "publisher/publish_release.h"
#include "support/release_fixture.h"
#include "update/release/release_signature.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Runs a shell command line made of paths this test chose; its exit status.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::int64_t now() {
    return std::time(nullptr);
}

// The key pair made without a password by the minisign tool when the build was configured.
const fs::path kKeys = VELMOR_TEST_RELEASE_KEYS;
const fs::path kSecret = kKeys / "first.key";
const fs::path kPublic = kKeys / "first.pub";

TEST(MinisignTool, VerifiesThePublisherAndTheLauncherVerifiesIt) {
    test::TempDir work;
    write_file(work.path() / "client/bin/vxc.bin", "#!/bin/sh\necho started\n");
    auto key = publisher::SigningKey::read(kSecret, [] { return fail("no password here"); });
    ASSERT_TRUE(key.ok()) << key.error();
    const fs::path out = work.path() / "www";
    auto published = publisher::publish_release(
        {work.path() / "client", "1.0", out, std::nullopt,
         publisher::ReleaseSigning{std::move(key).value(), 1000, now() + 3600}});
    ASSERT_TRUE(published.ok()) << published.error();
    const fs::path manifest = out / "client/manifest.json";
    EXPECT_EQ(run("minisign -Vq -p '" + kPublic.string() + "' -m '" + manifest.string() + "'"), 0);

    const fs::path by_tool = work.path() / "by-tool.minisig";
    const update::ReleaseStamp stamp{.version = "1.0", .serial = 5, .expires = now() + 3600};
    ASSERT_EQ(
        run("minisign -S -s '" + kSecret.string() + "' -m '" + manifest.string() + "' -x '" +
            by_tool.string() + "' -t '" + update::trusted_comment_text(stamp) + "' >/dev/null"),
        0);
    auto public_key = minisign::read_public_key(read_file(kPublic));
    ASSERT_TRUE(public_key.ok());
    const std::vector<std::string> keys = {minisign::to_text(public_key.value())};
    auto checked = update::check_release_signature(read_file(manifest), read_file(by_tool),
                                                   {.public_keys = keys, .now = now()});
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_EQ(checked->serial, 5u);
    EXPECT_EQ(checked->version, "1.0");
}

// minisign encrypts secret keys with a password by default (scrypt, 1 GiB).
TEST(MinisignTool, EncryptedKeySignsWithItsPasswordOnly) {
    test::TempDir work;
    const fs::path secret = work.path() / "locked.key";
    const fs::path public_file = work.path() / "locked.pub";
    ASSERT_EQ(run("printf 'correct horse\\ncorrect horse\\n' | minisign -G -p '" +
                  public_file.string() + "' -s '" + secret.string() + "' >/dev/null 2>&1"),
              0);

    auto wrong = publisher::SigningKey::read(secret, [] { return Result<std::string>("wrong"); });
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "secret key " + secret.string() + ": wrong password");

    auto key = publisher::SigningKey::read(
        secret, [] { return Result<std::string>(std::string("correct horse")); });
    ASSERT_TRUE(key.ok()) << key.error();
    auto signature = key->sign("message", "comment", "untrusted");
    ASSERT_TRUE(signature.ok()) << signature.error();
    write_file(work.path() / "message", "message");
    write_file(work.path() / "message.minisig", minisign::to_text(signature.value()));
    EXPECT_EQ(run("minisign -Vq -p '" + public_file.string() + "' -m '" +
                  (work.path() / "message").string() + "'"),
              0);
}

}  // namespace
}  // namespace velmor
