// Signed releases: what the publisher signs, the launcher installs only when a key it trusts
// signed it, the signature still holds and the serial does not go back.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <set>

#include "base/minisign.h"
#include "base/sha256.h"
#include "base/utf8_path.h"
#include "install/bootstrap_install.h"
#include "install/installation_status.h"
#include "publisher/signing_key.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/signed_publication.h"
#include "update/accepted_serial.h"
#include "update/update_client_files.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The expected texts below spell out 1000 and 1001, so they have to change together with this
// value.
constexpr std::uint64_t kSerial = 1000;

// Seconds since the epoch, the unit in which expiry times are passed to the publisher.
std::int64_t now() {
    return std::time(nullptr);
}

// A throw-away key pair, made without a password by the minisign tool when the build was
// configured.
struct KeyPair {
    fs::path secret;
    fs::path public_file;
    std::string public_line;  // the base64 line a build carries
    std::string id;           // as minisign prints it
};

KeyPair test_key(const std::string& name) {
    const fs::path folder = path_from_utf8(VELMOR_TEST_RELEASE_KEYS);
    KeyPair pair{folder / (name + ".key"), folder / (name + ".pub"), "", ""};
    auto key = minisign::read_public_key(read_file(pair.public_file));
    EXPECT_TRUE(key.ok());
    pair.public_line = minisign::to_text(key.value());
    // The id as the tool itself prints it: "untrusted comment: minisign public key <ID>", in
    // hexadecimal without leading zeros; the launcher writes all 16 digits.
    const std::string text = read_file(pair.public_file);
    // Cutting at either line-end character keeps a carriage return out of the id, which is the
    // last word of this line.
    const std::string first_line = text.substr(0, text.find_first_of("\r\n"));
    pair.id = first_line.substr(first_line.rfind(' ') + 1);
    // An id printed with 15 digits gets one zero in front. The min keeps the unsigned subtraction
    // from wrapping around if the text were longer than 16.
    pair.id.insert(0, 16 - std::min<std::size_t>(16, pair.id.size()), '0');
    return pair;
}

publisher::SigningKey signing_key(const KeyPair& pair) {
    // The callback is asked for a password. These keys have none, so a key that did need one fails
    // here with a clear message instead of waiting for input.
    auto key = publisher::SigningKey::read(pair.secret, [] { return fail("no password here"); });
    EXPECT_TRUE(key.ok()) << key.error();
    return std::move(key).value();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Holds a small client folder, the publisher's output and the server that offers it. A test
// publishes first, then alters what is served, then runs the launcher code with the keys it
// chooses to trust.
class SignedRelease : public testing::Test {
protected:
    void SetUp() override {
        write_file(client / "bin/vxc.bin", "#!/bin/sh\necho started\n");
        // The noise depends on its two arguments alone, so a test can generate the same 100000
        // bytes again to check the installed file.
        write_file(client / "bin/data/map.dat", test::noise(100000, 3));
    }
    // Publishes version 1.0 signed by `key`, then serves the output folder as a web server would.
    void publish_and_serve(const KeyPair& key, std::int64_t expires) {
        // Called once per case in a loop, so the output of the previous release has to go before
        // the new one is written and served.
        fs::remove_all(out);
        auto published =
            test::publish_signed(client, out, signing_key(key),
                                 {.version = "1.0", .serial = kSerial, .expires = expires});
        ASSERT_TRUE(published.ok()) << published.error();
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) {
                // Putting each file again also undoes the previous case: an altered body or a 404
                // at the same address is replaced. The generic form gives forward slashes on
                // Windows too, as a URL path needs.
                server.put("/" + entry.path().lexically_relative(out).generic_string(),
                           read_file(entry.path()));
            }
        }
    }
    ServerAddresses trusting(const std::vector<const KeyPair*>& keys) const {
        // Works on a copy, so the keys one case trusts do not carry over to the next.
        ServerAddresses addresses = server.addresses();
        for (const KeyPair* key : keys)
            addresses.release_keys.push_back(key->public_line);
        return addresses;
    }
    // Lets the case table name keys by value; key() maps them to the key pairs of the fixture.
    enum class Key { First, Second };
    const KeyPair& key(Key which) const { return which == Key::First ? first : second; }
    std::string manifest() const { return read_file(out / "client/manifest.json"); }
    std::string signature() const { return read_file(out / "client/manifest.json.minisig"); }

    test::TempDir work;
    // This and the next member are built from the temporary folder, so that folder has to be
    // declared before them.
    fs::path client = work.path() / "client";
    fs::path out = work.path() / "www";
    KeyPair first = test_key("first");
    KeyPair second = test_key("second");
    test::ReleaseServer server;
    test::RecordingProgress progress;
};

// Files of a folder, relative paths.
std::set<std::string> entries_of(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    // The iterator yields subfolders as well as files, so an empty folder left behind would also
    // show. The set makes the comparison independent of the order in which the file system lists
    // entries.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).generic_string());
    return names;
}

TEST_F(SignedRelease, InstallsOnlyWhatATrustedKeySignedAndStillHolds) {
    enum class Tamper { None, FlipManifestByte, DropSignature, AlterTrustedComment };
    struct Case {
        const char* name;
        // Signer and trusted keys are set apart so that a case can sign with a key the launcher
        // does not know, or with the second of two keys it trusts.
        Key signer;
        std::vector<Key> trusted;
        std::int64_t expires_in;                // seconds from now
        std::optional<std::uint64_t> accepted;  // release_serial.txt before the run
        Tamper tamper;
        std::string refusal;  // empty: installs; {id} and {expiry} are filled in
    };
    constexpr std::int64_t kDay = 86400;
    // The serial cases sit on both sides of the limit: a release with 1000 installs where 1000 was
    // accepted and is refused where 1001 was. The expired case is signed with a time one minute in
    // the past, so no waiting is needed.
    const std::vector<Case> cases = {
        {"valid", Key::First, {Key::First}, kDay, std::nullopt, Tamper::None, ""},
        {"same serial as accepted", Key::First, {Key::First}, kDay, kSerial, Tamper::None, ""},
        {"one byte of the manifest flipped",
         Key::First,
         {Key::First},
         kDay,
         std::nullopt,
         Tamper::FlipManifestByte,
         "versão recusada: a assinatura não confere com o manifest"},
        {"signed by another key",
         Key::Second,
         {Key::First},
         kDay,
         std::nullopt,
         Tamper::None,
         "versão recusada: assinada por uma chave desconhecida ({id})"},
        {"signature missing",
         Key::First,
         {Key::First},
         kDay,
         std::nullopt,
         Tamper::DropSignature,
         "versão recusada: manifest sem assinatura (HTTP 404 Not Found)"},
        {"expired",
         Key::First,
         {Key::First},
         -60,
         std::nullopt,
         Tamper::None,
         "versão recusada: a assinatura expirou em {expiry}"},
        {"serial lower than accepted",
         Key::First,
         {Key::First},
         kDay,
         kSerial + 1,
         Tamper::None,
         "versão recusada: série 1000 anterior à já aceita nesta pasta (1001)"},
        {"second key during rotation",
         Key::Second,
         {Key::First, Key::Second},
         kDay,
         std::nullopt,
         Tamper::None,
         ""},
        {"trusted comment altered",
         Key::First,
         {Key::First},
         kDay,
         std::nullopt,
         Tamper::AlterTrustedComment,
         "versão recusada: o comentário confiável da assinatura foi alterado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyPair& signer = key(c.signer);
        // Computed once, because the signature, the altered comment and the expected message must
        // all carry the same time.
        const std::int64_t expires = now() + c.expires_in;
        publish_and_serve(signer, expires);
        switch (c.tamper) {
            case Tamper::None:
                break;
            case Tamper::FlipManifestByte: {
                std::string bytes = manifest();
                // Flipping the lowest bit of the middle byte keeps the length, so the change
                // cannot be noticed by size.
                bytes[bytes.size() / 2] ^= 0x01;
                server.put("/client/manifest.json", bytes);
                break;
            }
            case Tamper::DropSignature:
                server.put_status("/client/manifest.json.minisig", 404);
                break;
            // This relies on the trusted comment writing the expiry in the form utc_text gives. If
            // the text were not found, the signature would be served unchanged and the case would
            // fail by installing.
            case Tamper::AlterTrustedComment:
                // A later expiry is what a server that wants to keep players on this release
                // would write.
                server.put("/client/manifest.json.minisig",
                           replaced(signature(), update::utc_text(expires),
                                    update::utc_text(expires + 365 * kDay)));
                break;
        }
        std::vector<const KeyPair*> trusted;
        for (const Key k : c.trusted)
            trusted.push_back(&key(k));
        const ServerAddresses addresses = trusting(trusted);

        // A new folder per case keeps the serial accepted in one case from deciding the next.
        test::TempDir game;
        if (c.accepted) {
            write_file(game.path() / update::kAcceptedSerialFile, std::to_string(*c.accepted));
        }
        // Taken after the serial file is prepared, so that file counts as already there.
        const auto before = entries_of(game.path());
        auto installed = install::install_bootstrap(progress, addresses, {}, game.path());
        const auto status = install::desktop_status_in(addresses, {}, game.path());
        if (c.refusal.empty()) {
            EXPECT_TRUE(installed.ok()) << installed.error();
            // The update runs on the folder the bootstrap has just filled and must accept the same
            // release, including its now recorded serial.
            auto version = update::update_client_files(progress, addresses, {}, game.path());
            // Choosing between value and error puts the refusal text into the failure message
            // instead of a bare false.
            EXPECT_EQ(version ? version.value() : version.error(), "1.0");
            EXPECT_EQ(read_file(game.path() / "bin/data/map.dat"), test::noise(100000, 3));
            EXPECT_EQ(read_file(game.path() / update::kAcceptedSerialFile), "1000");
            EXPECT_EQ(status.published_version, "1.0");
        } else {
            // Texts without a placeholder pass through unchanged, so one expression serves every
            // refusal.
            const std::string expected = replaced(replaced(c.refusal, "{id}", signer.id),
                                                  "{expiry}", update::utc_text(expires));
            EXPECT_EQ(installed ? "installed" : installed.error(), expected);
            // Install and update have to refuse with the same words, as either can be the first to
            // meet a bad release.
            auto updated = update::update_client_files(progress, addresses, {}, game.path());
            EXPECT_EQ(updated ? "updated to " + updated.value() : updated.error(), expected);
            // Refused before anything was written: not a file, not the package, not the serial.
            EXPECT_EQ(entries_of(game.path()), before);
            // A refused release is not shown as the published version either.
            EXPECT_EQ(status.published_version, std::nullopt);
        }
    }
}

TEST_F(SignedRelease, SerialIsRaisedOnlyByARunThatEnds) {
    publish_and_serve(first, now() + 3600);
    const ServerAddresses addresses = trusting({&first});
    test::TempDir game;
    // 7 is lower than the release's 1000, so the serial check lets this run go on to the
    // downloads.
    write_file(game.path() / update::kAcceptedSerialFile, "7");
    // A file the server cannot deliver ends the run after the manifest passed its checks: at its
    // path and its object, wherever the release tells the launcher to fetch it.
    const std::string map = read_file(out / "client/files/bin/data/map.dat");
    const std::vector<std::string> map_addresses{"/client/files/bin/data/map.dat",
                                                 "/client/objects/" + sha256_hex(map)};
    for (const std::string& address : map_addresses)
        server.put_status(address, 404);
    auto broken = update::update_client_files(progress, addresses, {}, game.path());
    ASSERT_FALSE(broken.ok());
    // The manifest was accepted, yet the failed download leaves the old serial in place: it is
    // written when the run has succeeded, not when the signature is checked.
    EXPECT_EQ(read_file(game.path() / update::kAcceptedSerialFile), "7");

    // Serving the content again replaces the 404 at both addresses, so the second run in the same
    // folder can finish and raise the serial to 1000.
    for (const std::string& address : map_addresses)
        server.put(address, map);
    ASSERT_TRUE(update::update_client_files(progress, addresses, {}, game.path()).ok());
    EXPECT_EQ(read_file(game.path() / update::kAcceptedSerialFile), "1000");
}

// The release itself is valid and newer than any serial hinted at here, so the refusal can come
// from the serial file alone. Treating a damaged file like a missing one would let an older
// release in.
TEST_F(SignedRelease, UnreadableAcceptedSerialRefusesRatherThanForgets) {
    publish_and_serve(first, now() + 3600);
    const std::string not_a_serial = "versão recusada: release_serial.txt não contém uma série";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& serial_file)> make;
        std::string refusal;
    };
    // Reading "12abc" as 12 would pass, since 12 is below 1000, so the whole content has to be
    // digits. The largest 64-bit number has 20 digits, which puts 21 nines out of range.
    std::vector<Case> cases = {
        {"letters after the digits", [](const auto& file) { write_file(file, "12abc"); },
         not_a_serial},
        {"more digits than any serial has",
         [](const auto& file) { write_file(file, std::string(21, '9')); }, not_a_serial},
        // Only the first bytes are read: a gibibyte costs nothing.
        {"a serial followed by a gibibyte",
         [](const auto& file) {
             write_file(file, "7");
             // Growing the file fills it with zero bytes, so the leading 7 is not the whole
             // content and must not be taken as the serial.
             std::filesystem::resize_file(file, 1ull << 30);
         },
         not_a_serial},
    };
    // A link could lend the folder a lower serial kept anywhere else. (The C++ library for mingw
    // cannot make links.)
    if (!test::kWindows) {
        cases.push_back({"a link to a file holding a lower serial",
                         [](const auto& file) {
                             write_file(file.parent_path() / "elsewhere", "5");
                             // The relative target is resolved from the folder of the link, where
                             // "elsewhere" was just written. Followed, it would give 5 and the
                             // release would pass; the refusal is about the kind of file, not its
                             // content.
                             std::filesystem::create_symlink("elsewhere", file);
                         },
                         "versão recusada: ler release_serial.txt: não é um arquivo comum"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir game;
        c.make(game.path() / update::kAcceptedSerialFile);
        auto updated = update::update_client_files(progress, trusting({&first}), {}, game.path());
        EXPECT_EQ(updated ? "updated to " + updated.value() : updated.error(), c.refusal);
    }
}

// The server offers a signature and the release has a serial, but addresses without keys make the
// launcher ignore both. Install and update each run once before the requests are searched, so the
// check covers both paths.
TEST_F(SignedRelease, WithoutKeysNoSignatureIsAskedForAndNothingIsRecorded) {
    publish_and_serve(first, now() + 3600);
    test::TempDir game;
    ASSERT_TRUE(install::install_bootstrap(progress, server.addresses(), {}, game.path()).ok());
    ASSERT_TRUE(update::update_client_files(progress, server.addresses(), {}, game.path()).ok());
    for (const std::string& request : server.requests()) {
        EXPECT_EQ(request.find(".minisig"), std::string::npos) << request;
    }
    EXPECT_FALSE(test::path_exists(game.path() / update::kAcceptedSerialFile));
}

}  // namespace
}  // namespace velmor
