// The running launcher staging a newer build of itself from the signed launcher record, against
// an in-process HTTPS server: what it stages, what it refuses before fetching any build, and what
// a failed or stopped download leaves (nothing a starter could run), and the patch from the
// running build tried first.
#include "selfupdate/stage_build.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "base/minisign.h"
#include "base/sha256.h"
#include "base/update_server.h"
#include "base/utf8_path.h"
#include "publisher/signing_key.h"
#include "support/operation_process.h"
#include "support/recording_log.h"
#include "support/release_fixture.h"
#include "support/test_server.h"
#include "support/windows_program.h"
#include "support/zstd_frames.h"
#include "update/accepted_serial.h"
#include "update/release/release_stamp.h"
#include "update/run_lock.h"

namespace velmor::selfupdate {
namespace {

namespace fs = std::filesystem;
namespace server_paths = update_server;

// Starts the path of both whole builds and patches, so one test on it sends either kind of request
// to answer_build and counts it in `builds_asked`.
const std::string kBuildsFolder = "/" + std::string(server_paths::kLauncherBuildsFolder) + "/";

// Unwraps the result without a check, so it is meant for literals known to parse as versions.
LauncherVersion version(std::string_view text) {
    return LauncherVersion::read(text).value();
}

// The folder comes from the build system as a macro in UTF-8, hence the conversion before the name
// is joined to it.
std::string key_file(const std::string& name) {
    return test::read_file(path_from_utf8(VELMOR_TEST_RELEASE_KEYS) / name);
}

// Reads the key's .pub file and writes it back as text, the form that
// ServerAddresses::release_keys and the stage-build process take.
std::string public_line(const std::string& name) {
    return minisign::to_text(minisign::read_public_key(key_file(name + ".pub")).value());
}

// The record's detached signature, made with the test key `name`.
std::string signature_of(const std::string& record, const std::string& name,
                         std::int64_t expires = std::time(nullptr) + 86400,
                         std::uint64_t serial = 7) {
    // The password callback answers with a failure, so the test keys have to load without a
    // password. The result is used unchecked just below.
    auto key =
        publisher::SigningKey::read(path_from_utf8(VELMOR_TEST_RELEASE_KEYS) / (name + ".key"),
                                    [] { return fail("no password here"); });
    // The stamp travels in the trusted comment, which a minisign signature also covers, so expiry
    // and serial cannot be altered without the key. Its version stays 3.1.0, like the record's own
    // top-level version, even when the record names a build such as 3.10.0.
    const update::ReleaseStamp stamp{.version = "3.1.0", .serial = serial, .expires = expires};
    auto signature = key->sign(record, update::trusted_comment_text(stamp), "test signature");
    return minisign::to_text(signature.value());
}

// With `patches`, the build's entry lists them.
std::string record_of(std::string_view build_version, const std::string& build,
                      const nlohmann::json& patches = nullptr) {
    // Size and hash are taken from the bytes passed in, so the entry fits whatever `build` holds,
    // even noise. A test that wants a mismatch has to serve something else than it lists.
    nlohmann::json entry = {
        {"version", build_version}, {"size", build.size()}, {"sha256", sha256_hex(build)}};
    // Null leaves the key out altogether. Any other value goes in as it is, even one that is not a
    // list, which is how the tests publish a malformed entry.
    if (!patches.is_null()) entry["patches"] = patches;
    // The fields beside "builds" are placeholders that the staging tests do not depend on. The
    // signature covers the exact text dumped here, so the string has to be served as returned and
    // not dumped again.
    return nlohmann::json{{"version", "3.1.0"},
                          {"size", 1},
                          {"hash", "ab"},
                          {"url", "https://example.invalid/setup.exe"},
                          {"builds", {{server_paths::kWindowsPlatform, entry}}}}
        .dump(2);
}

// A patch's entry in the record: the frame `frame`, listed as made from `old`.
nlohmann::json patch_entry(std::string_view old, const std::string& frame) {
    // "from" hashes the old program, while "hash" and "size" describe the compressed frame as
    // downloaded, not the program it decodes to. That one is checked against the build's own
    // sha256.
    return {{"from", sha256_hex(old)}, {"hash", sha256_hex(frame)}, {"size", frame.size()}};
}

// Where the server serves 3.1.0 and its patch from `old`.
const std::string kWholeBuildPath =
    "/" + server_paths::launcher_build_path(server_paths::kWindowsPlatform, "3.1.0");
// The hash of the old build is part of the path, so patches from different builds to 3.1.0 can be
// served and counted separately.
std::string patch_path(std::string_view old) {
    return "/" + server_paths::launcher_build_patch_path(server_paths::kWindowsPlatform, "3.1.0",
                                                         sha256_hex(old));
}

// The build of a version as the publisher would have published it: a program that says it is
// that version.
std::string program_of(std::string_view build_version) {
    // The same version has to give the same bytes on each call, since the server makes the program
    // anew and the tests compare it with `build`. The 300000 bytes also appear in expected
    // messages and set the length of the slow download.
    return test::windows_program(build_version, 300000);
}

// How the server answers the build's GET.
enum class Body { AsPublished, OtherBytes, Longer, CutHalfWay, Slowly };

// Each test starts with 3.0.0 installed and a signed record naming 3.1.0. The server's handler
// runs on other threads, so the record, the signature, the request counts and the maps of served
// files are guarded by `mutex`, while `body` and `builds_asked` are atomic and can be used without
// it.
class StageBuild : public testing::Test {
protected:
    void SetUp() override {
        test::write_file(layout.starter(), "starter");
        // Plain text is enough for the running build as long as no patch is made from it. The
        // patch tests overwrite it through run_program_with_patches.
        test::write_file(layout.program(version("3.0.0")), "build 3.0.0");
        // Published before the server starts, so even the first request finds a record and its
        // signature.
        serve(record_of("3.1.0", build));
        // One pattern takes every GET, so `requests` also counts paths that end in a 404.
        server.http().Get(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                // Held until the handler returns, answer_build included. std::mutex is not
                // recursive, so answer_build must not lock it again.
                const std::lock_guard lock(mutex);
                ++requests[request.path];
                const std::string files = "/" + std::string(server_paths::kFilesFolder) + "/";
                if (request.path == files + std::string(server_paths::kLauncherRecord)) {
                    response.set_content(record, "application/json");
                } else if (request.path ==
                               files + std::string(server_paths::kLauncherRecordSignature) &&
                           !signature.empty()) {
                    // Reached only with a signature set. An empty one fails the condition above
                    // and falls through to the 404, which is how a test publishes a record without
                    // a signature.
                    response.set_content(signature, "text/plain");
                } else if (request.path.starts_with(kBuildsFolder)) {
                    // Counted before the answer is chosen, so a patch request or one that ends in
                    // a 404 counts too.
                    ++builds_asked;
                    answer_build(request.path, response);
                } else {
                    response.status = 404;
                }
            });
        server.start();
    }

    // The build the record names, at the path it names, and the patches there are.
    void answer_build(const std::string& path, httplib::Response& response) const {
        // Patches come first and are not affected by `body`. A patch path missing from the map
        // goes on to the comparison with the whole build's path, differs from it and gets a 404.
        if (const auto patch = patch_files.find(path); patch != patch_files.end()) {
            return response.set_content(patch->second, "application/octet-stream");
        }
        // Read from the current record at each request, so the build on offer follows the last
        // serve() with nothing else to update. This reads `record`, so the caller has to hold
        // `mutex`.
        const std::string named_version =
            nlohmann::json::parse(record)["builds"][server_paths::kWindowsPlatform]["version"]
                .get<std::string>();
        if (path != "/" + server_paths::launcher_build_path(server_paths::kWindowsPlatform,
                                                            named_version)) {
            response.status = 404;
            return;
        }
        // An entry here replaces the generated program under the same version and path, which lets
        // a test publish a program whose contents disagree with its version.
        const auto other = programs.find(named_version);
        const std::string bytes =
            other != programs.end() ? other->second : program_of(named_version);
        switch (body) {
            case Body::AsPublished:
                return response.set_content(bytes, "application/octet-stream");
            case Body::OtherBytes:
                // Noise of the same length passes any check of the size, so the SHA-256 alone has
                // to refuse it.
                return response.set_content(test::noise(bytes.size(), 9),
                                            "application/octet-stream");
            case Body::Longer:
                // One byte more than the record lists: 300001 instead of 300000.
                return response.set_content(bytes + "x", "application/octet-stream");
            case Body::Slowly:
                // In pieces of 10 KB, 20 ms apart: a download that a kill can land inside.
                response.set_content_provider(
                    bytes.size(), "application/octet-stream",
                    [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                        // The library calls this again with a growing offset until the whole
                        // length is sent: 300000 bytes in pieces of 10000 are 30 calls, about 600
                        // ms in all. The lambda holds its own copy of `bytes` because it runs
                        // after answer_build has returned.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        sink.write(bytes.data() + offset,
                                   std::min<size_t>(10000, bytes.size() - offset));
                        return true;
                    });
                return;
            case Body::CutHalfWay:
                // The response announces the full 300000 bytes, but the first call sends 150000
                // and the second one aborts, so the client can tell that the body is short.
                response.set_content_provider(
                    bytes.size(), "application/octet-stream",
                    [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset > 0) return false;  // the connection drops after half the body
                        sink.write(bytes.data(), bytes.size() / 2);
                        return true;
                    });
                return;
        }
    }

    // What the server answers from now on; by default signed with the key built in.
    void serve(const std::string& new_record, std::optional<std::string> new_signature = {}) {
        // Leaving the argument out signs the record with "first". An empty string is a value of
        // its own, kept as it is, and makes the server answer 404 for the signature.
        const std::string signed_by_first =
            new_signature ? *new_signature : signature_of(new_record, "first");
        // Record and signature are replaced under one lock, so no request is answered between the
        // two assignments.
        const std::lock_guard lock(mutex);
        record = new_record;
        signature = signed_by_first;
    }

    // Runs the staging in this process against the test server. `running` is only what the
    // launcher says it is: the comparison test passes versions that have no program on disk. The
    // clock is the real one, so signatures expire relative to now.
    Result<std::string> stage(std::string_view running = "3.0.0") {
        const ServerAddresses addresses = addresses_with(keys);
        return stage_newer_build({.server = addresses,
                                  .services = services,
                                  .layout = layout,
                                  .running = version(running),
                                  .platform = server_paths::kWindowsPlatform,
                                  .now = std::time(nullptr)});
    }

    ServerAddresses addresses_with(const std::vector<std::string>& release_keys) const {
        ServerAddresses addresses = server.addresses();
        // Replaces the keys the server came with, so a test decides which signers are known, or
        // that there are none.
        addresses.release_keys = release_keys;
        return addresses;
    }

    // Everything under the builds folder but the lock file and the accepted serial (which the
    // tests of the serial read by name), as relative paths.
    int asked(const std::string& path) {
        const std::lock_guard lock(mutex);
        // Looking up a path that was not requested adds it with a count of 0. A test that needs
        // `requests` to be empty therefore has to look at the map itself and not call this first.
        return requests[path];
    }

    // The running 3.0.0 as a program of its own, and the record listing `patches` (path -> bytes)
    // for 3.1.0, each served at its path.
    std::string run_program_with_patches(const nlohmann::json& listed,
                                         std::map<std::string, std::string> served) {
        const std::string running = program_of("3.0.0");
        // The patch entry's "from" has to be the hash of the program on disk, so the placeholder
        // text from SetUp gives way to a real program.
        test::write_file(layout.program(version("3.0.0")), running);
        {
            const std::lock_guard lock(mutex);
            // The inner block releases the mutex before serve() takes it again. Without the block
            // the second lock would deadlock.
            patch_files = std::move(served);
        }
        serve(record_of("3.1.0", build, listed));
        return running;
    }

    // The self-update's lines the log got since the last call; the HTTP client's are left out.
    std::vector<std::string> new_lines() {
        std::vector<std::string> lines;
        const std::vector<std::string> entries = log->entries();
        for (std::size_t i = lines_read; i < entries.size(); ++i) {
            if (entries[i].starts_with("autoatualização: ")) lines.push_back(entries[i]);
        }
        // Moves past the lines left out as well, so the next call starts at entries logged after
        // this one. Tests with several cases call this once and drop the result to skip what came
        // before.
        lines_read = entries.size();
        return lines;
    }

    // The listing includes folders and hidden files, so a comparison with the exact list also
    // catches an abandoned download or an empty version folder.
    std::vector<std::string> builds_folder() const {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(layout.builds())) {
            // generic_string gives forward slashes on Windows too, so the expected lists hold on
            // either system.
            const std::string path = fs::relative(entry.path(), layout.builds()).generic_string();
            if (path != update::kLockFile && path != update::kAcceptedSerialFile) {
                paths.push_back(path);
            }
        }
        // Directory iteration has no fixed order, so the paths are sorted for comparison.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    test::TempDir root;
    // Built from `root`, so it has to be declared after it.
    const InstallLayout layout{root.path()};
    const std::string build = program_of("3.1.0");
    // Only "first" is known by default, so a record signed with "second" is validly signed and
    // still refused.
    std::vector<std::string> keys{public_line("first")};
    test::TestServer server;
    std::mutex mutex;
    std::map<std::string, int> requests;
    std::string record;
    std::string signature;
    std::map<std::string, std::string> programs;     // served instead of program_of(version)
    std::map<std::string, std::string> patch_files;  // served at their paths
    // What the builds folder holds after 3.1.0 was staged beside 3.0.0, with no temporary file or
    // patch left over.
    const std::vector<std::string> staged_folder{"3.0.0", "3.0.0/velmor-launcher.exe", "3.1.0",
                                                 "3.1.0/velmor-launcher.exe"};
    const std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
    const ProcessServices services{.log = log};
    std::size_t lines_read = 0;
    std::atomic<Body> body = Body::AsPublished;
    std::atomic<int> builds_asked{0};
};

TEST_F(StageBuild, StagesANewerBuildWholeAndOnlyOnce) {
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged.value(), "3.1.0 preparada; entra em uso no próximo início");
    EXPECT_EQ(test::read_file(layout.program(version("3.1.0"))), build);
    EXPECT_EQ(builds_folder(), (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe",
                                                         "3.1.0", "3.1.0/velmor-launcher.exe"}));
    EXPECT_EQ(test::read_file(layout.program(version("3.0.0"))), "build 3.0.0");

    // The second run finds 3.1.0 on disk and says so. The count staying at 1 shows that it did not
    // download the build again.
    auto again = stage();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.value(), "3.1.0 já preparada; entra em uso no próximo início");
    EXPECT_EQ(builds_asked.load(), 1);

    // A build that failed to open its window is not fetched again.
    ASSERT_TRUE(mark_build(layout, version("3.1.0"), kFailedMarker));
    auto failed = stage();
    ASSERT_TRUE(failed) << failed.error();
    EXPECT_EQ(failed.value(), "3.1.0 não abriu sua janela; esperando uma versão mais nova");
    EXPECT_EQ(builds_asked.load(), 1);
}

TEST_F(StageBuild, StagesFromThePatchFromTheRunningBuildWithoutTheWholeBuild) {
    const std::string running = program_of("3.0.0");
    const std::string other = test::windows_program("2.9.0", 300000);
    const std::string patch = test::zstd_patch(running, build);
    const std::string from_other = test::zstd_patch(other, build);
    // The patch from 2.9.0 is listed first and is served too, so taking the first entry instead of
    // matching "from" with the running program's hash would fail the counts below.
    run_program_with_patches(
        nlohmann::json::array({patch_entry(other, from_other), patch_entry(running, patch)}),
        {{patch_path(other), from_other}, {patch_path(running), patch}});

    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged.value(), "3.1.0 preparada; entra em uso no próximo início");
    EXPECT_EQ(test::read_file(layout.program(version("3.1.0"))), build);
    EXPECT_EQ(test::read_file(layout.program(version("3.0.0"))), running);
    // One request for the matching patch and none for the other patch or the whole build: the
    // staged 3.1.0 can only have come from decoding the patch against the running program.
    EXPECT_EQ(asked(patch_path(running)), 1);
    EXPECT_EQ(asked(patch_path(other)), 0);
    EXPECT_EQ(asked(kWholeBuildPath), 0);
    EXPECT_EQ(new_lines(), (std::vector<std::string>{"autoatualização: 3.1.0 patch de 3.0.0: " +
                                                     std::to_string(patch.size()) +
                                                     " bytes baixados em vez de 300000"}));
    EXPECT_EQ(builds_folder(), staged_folder);
}

TEST_F(StageBuild, WithoutAUsablePatchFromTheRunningBuildFetchesTheWholeBuild) {
    const std::string other = test::windows_program("2.9.0", 300000);
    const std::string from_other = test::zstd_patch(other, build);
    nlohmann::json unreadable = patch_entry(other, from_other);
    // A version where a SHA-256 belongs makes this entry invalid. The record itself stays
    // acceptable: the entry is logged and skipped, and the whole build is fetched.
    unreadable["from"] = "3.0.0";
    struct Case {
        const char* what;
        nlohmann::json listed;
        std::vector<std::string> logged;
    };
    // The first case logs nothing, since having no patch for this build is normal. The other two
    // are mistakes in the record and each leave one line.
    const Case cases[] = {
        {"patches only from other bytes",
         nlohmann::json::array({patch_entry(other, from_other)}),
         {}},
        {"an entry that breaks the rules",
         nlohmann::json::array({unreadable}),
         {"autoatualização: launcher.json: builds.windows-x86_64: patches[0]: from inválido; "
          "ignorado"}},
        {"patches that are no list",
         patch_entry(other, from_other),
         {"autoatualização: launcher.json: builds.windows-x86_64: patches: não é uma lista; "
          "ignorado"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the later cases would find 3.1.0 already staged and download nothing.
        fs::remove_all(layout.build_folder(version("3.1.0")));
        // The server's counts run on through the cases, so each case compares with the count from
        // before it.
        const int whole_before = asked(kWholeBuildPath);
        run_program_with_patches(c.listed, {{patch_path(other), from_other}});
        static_cast<void>(new_lines());

        auto staged = stage();
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_EQ(test::read_file(layout.program(version("3.1.0"))), build);
        EXPECT_EQ(asked(kWholeBuildPath), whole_before + 1);
        // The patch is on offer at its path, so a count of 0 means that it was not even tried.
        EXPECT_EQ(asked(patch_path(other)), 0);
        EXPECT_EQ(new_lines(), c.logged);
        EXPECT_EQ(builds_folder(), staged_folder);
    }
}

TEST_F(StageBuild, APatchThatFailsIsLoggedAndTheWholeBuildStaged) {
    const std::string running = program_of("3.0.0");
    const std::string patch = test::zstd_patch(running, build);
    std::string flipped = patch;
    // Flips one bit in the middle and keeps the length, so the size still matches and the frame's
    // hash is what fails.
    flipped[flipped.size() / 2] ^= 0x20;
    // Listed as from the running build, but made from other bytes (the new build's own, which
    // it copies whole): the frame listed, which decodes into something else.
    const std::string from_other = test::zstd_patch(std::string(build), build);
    // A sound frame made from the right program, but giving 3.0.9. It downloads and decodes
    // without error, and only the hash of the result shows that it is not 3.1.0.
    const std::string to_other = test::zstd_patch(running, test::windows_program("3.0.9", 300000));
    struct Case {
        const char* what;
        std::string listed;  // the frame the record lists, from the running build's bytes
        std::optional<std::string> served;
        std::string logged;
    };
    const std::string prefix = "autoatualização: 3.1.0 patch de 3.0.0";
    const std::string whole = "; baixando a versão inteira";
    // Each case fails at a different check: the request, the frame's hash, its size, the checksum
    // inside the zstd frame, and last the hash of the decoded program. Each one has to end in the
    // same fallback.
    const Case cases[] = {
        {"not served", patch, std::nullopt, prefix + " HTTP 404 Not Found" + whole},
        {"one byte changed", patch, flipped,
         prefix + ": quadro zstd: SHA-256 não confere com o manifest" + whole},
        {"longer than listed", patch, patch + "x",
         prefix + ": quadro zstd: " + std::to_string(patch.size() + 1) + " bytes em vez de " +
             std::to_string(patch.size()) + whole},
        {"made from other bytes", from_other, from_other,
         prefix + ": quadro zstd: Restored data doesn't match checksum" + whole},
        {"giving another program", to_other, to_other,
         prefix + ": sha256 " + sha256_hex(test::windows_program("3.0.9", 300000)) + " em vez de " +
             sha256_hex(build) + whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(layout.build_folder(version("3.1.0")));
        const int whole_before = asked(kWholeBuildPath);
        std::map<std::string, std::string> served;
        // With no value the path stays out of the map, and the server answers the patch request
        // with 404.
        if (c.served) served[patch_path(running)] = *c.served;
        run_program_with_patches(nlohmann::json::array({patch_entry(running, c.listed)}),
                                 std::move(served));
        static_cast<void>(new_lines());

        auto staged = stage();
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_EQ(staged.value(), "3.1.0 preparada; entra em uso no próximo início");
        EXPECT_EQ(test::read_file(layout.program(version("3.1.0"))), build);
        // The running program is the input of the decoding and has to come through a failed patch
        // unchanged.
        EXPECT_EQ(test::read_file(layout.program(version("3.0.0"))), running);
        EXPECT_EQ(asked(kWholeBuildPath), whole_before + 1);
        // Exactly one line for a failed patch, which gives the reason and says that the whole
        // build follows.
        EXPECT_EQ(new_lines(), std::vector<std::string>{c.logged});
        EXPECT_EQ(builds_folder(), staged_folder);
    }
}

TEST_F(StageBuild, ComparesVersionsNumberByNumberAndNeverGoesBack) {
    struct Case {
        std::string_view published;
        std::string_view running;
        const char* outcome;  // nothing staged unless it says so
    };
    // A missing number counts as zero, so 3.1 equals 3.1.0. In the last two cases 10 is greater
    // than 9, while a comparison as text would put 3.9.1 above 3.10.0 and reverse both outcomes.
    const Case cases[] = {
        {"3.1.0", "3.1.0", "nenhuma versão mais nova (publicada 3.1.0, em uso 3.1.0)"},
        {"3.1.0", "3.1", "nenhuma versão mais nova (publicada 3.1.0, em uso 3.1)"},
        {"3.1.0", "3.10.0", "nenhuma versão mais nova (publicada 3.1.0, em uso 3.10.0)"},
        {"3.9.1", "3.10.0", "nenhuma versão mais nova (publicada 3.9.1, em uso 3.10.0)"},
        {"3.10.0", "3.9.1", "3.10.0 preparada; entra em uso no próximo início"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        serve(record_of(c.published, program_of(c.published)));
        auto outcome = stage(c.running);
        // Finding nothing newer is a success with a message, not an error, so all five cases pass
        // here.
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome.value(), c.outcome);
    }
    // Of the five cases only the last one stages a build, and the folder shows that the others
    // left nothing.
    EXPECT_EQ(builds_folder(), (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe",
                                                         "3.10.0", "3.10.0/velmor-launcher.exe"}));
}

TEST_F(StageBuild, RefusesARecordItCannotTrustBeforeFetchingAnyBuild) {
    const std::string published = record_of("3.1.0", build);
    const std::string good = signature_of(published, "first");
    // Expired a minute ago but otherwise valid, so the expiry alone decides.
    const std::string expired = signature_of(published, "first", std::time(nullptr) - 60);
    struct Case {
        const char* what;
        std::string served_record;
        std::string served_signature;
        std::string outcome_starts_with;
    };
    // The added space leaves the JSON with the same meaning, yet the record is refused: the
    // signature is over the bytes, not over the parsed content. The second case reuses the good
    // signature for a record that names another build.
    const Case cases[] = {
        {"one byte of the record changed", published + " ", good,
         "launcher.json: versão recusada: a assinatura não confere com o launcher.json"},
        {"a build of other bytes named", record_of("3.1.0", build + "!"), good,
         "launcher.json: versão recusada: a assinatura não confere com o launcher.json"},
        {"signed by a key not built in", published, signature_of(published, "second"),
         "launcher.json: versão recusada: assinada por uma chave desconhecida ("},
        {"no signature", published, "",
         "launcher.json: versão recusada: launcher.json.minisig HTTP 404 Not Found"},
        {"the signature expired", published, expired,
         "launcher.json: versão recusada: a assinatura expirou em "},
        {"a signature that is not one", published, "signature\n",
         "launcher.json: versão recusada: assinatura "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.served_record, c.served_signature);
        auto outcome = stage();
        ASSERT_FALSE(outcome) << outcome.value();
        EXPECT_TRUE(outcome.error().starts_with(c.outcome_starts_with)) << outcome.error();
    }
    // Checked after all the cases: not one refused record led to a request for a build.
    EXPECT_EQ(builds_asked.load(), 0);
    EXPECT_EQ(builds_folder(), (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe"}));
}

TEST_F(StageBuild, RefusesARecordSignedBeforeTheOneAcceptedHere) {
    const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
    const std::int64_t expires = std::time(nullptr) + 86400;
    const fs::path serial_file = layout.builds() / std::string(update::kAcceptedSerialFile);
    // Signs with the known key and a valid expiry, so the serial is the only thing that can get a
    // record refused here.
    const auto serve_signed = [&](std::string_view named, std::uint64_t serial) {
        const std::string published = record_of(named, program_of(named));
        serve(published, signature_of(published, "first", expires, serial));
    };

    // The serials lie around the current time: 1000 above it is accepted first, then 1000 below it
    // has to be refused as older.
    serve_signed("3.1.0", now + 1000);
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(test::read_file(serial_file), std::to_string(now + 1000));

    // An older record, replayed with its valid signature, names a build never fetched.
    serve_signed("3.2.0", now - 1000);
    auto replayed = stage();
    ASSERT_FALSE(replayed) << replayed.value();
    EXPECT_EQ(replayed.error(),
              "launcher.json: versão recusada: série " + std::to_string(now - 1000) +
                  " anterior à já aceita nesta pasta (" + std::to_string(now + 1000) + ")");
    EXPECT_EQ(builds_asked.load(), 1);
    EXPECT_FALSE(test::path_exists(layout.build_folder(version("3.2.0"))));
    // A refused record must not change the stored serial. Had it gone down, the older record would
    // pass at the next attempt.
    EXPECT_EQ(test::read_file(serial_file), std::to_string(now + 1000));

    // The same serial again is the same signing: accepted.
    serve_signed("3.2.0", now + 1000);
    auto same = stage();
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same.value(), "3.2.0 preparada; entra em uso no próximo início");

    // A serial file that holds no serial refuses every record rather than forget what it held.
    test::write_file(serial_file, "garbage");
    serve_signed("3.3.0", now + 2000);
    auto unreadable = stage();
    ASSERT_FALSE(unreadable) << unreadable.value();
    EXPECT_EQ(unreadable.error(),
              "launcher.json: versão recusada: release_serial.txt não contém uma série");
    // Two downloads in all, 3.1.0 and 3.2.0. Neither the replayed record nor the one met with an
    // unreadable serial file added to them.
    EXPECT_EQ(builds_asked.load(), 2);
}

TEST_F(StageBuild, WhatAStoppedRunLeftGoesAtTheNextStartWhateverTheServerSays) {
    struct Case {
        const char* what;
        std::string served_record;
        std::string served_signature;
    };
    // Names the version already running, so even when the record is accepted there is nothing to
    // fetch, and any cleaning seen is not a side effect of a download.
    const std::string not_newer = record_of("3.0.0", build);
    const Case cases[] = {
        {"nothing newer published", not_newer, signature_of(not_newer, "first")},
        {"a record refused", not_newer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The leftovers are written again for each case: in the folder of an unfinished build, in
        // the running build's own folder, directly in the builds folder, and at the place for a
        // patch download.
        test::write_file(layout.build_folder(version("3.1.0")) / ".download-Ab12Cd", "part");
        test::write_file(layout.build_folder(version("3.0.0")) / ".download-Xy34Zw", "part");
        test::write_file(layout.builds() / ".write-probe-Qr56St", "");
        test::write_file(layout.patch_download(), "part");
        serve(c.served_record, c.served_signature);
        // The outcome differs between the cases, a success and then a refusal, and does not matter
        // here. The state of the folder does.
        static_cast<void>(stage());
        // The 3.1.0 folder goes as a whole because it holds no program. The one for 3.0.0 loses
        // just its leftover and keeps the running build.
        EXPECT_EQ(builds_folder(),
                  (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe"}));
        EXPECT_EQ(builds_asked.load(), 0);
    }
}

TEST_F(StageBuild, WithoutAReleaseKeyFetchesNothing) {
    keys.clear();
    auto outcome = stage();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value(), "nenhuma chave de versão embutida: o launcher não se atualiza");
    // The server is still running, so the map is read under the lock. Being empty, it shows that
    // not even the record was requested.
    const std::lock_guard lock(mutex);
    EXPECT_TRUE(requests.empty());
}

TEST_F(StageBuild, AFailedDownloadLeavesNothingAStarterCouldRun) {
    struct Case {
        Body body;
        std::string outcome_starts_with;
    };
    const Case cases[] = {
        {Body::OtherBytes, "3.1.0: sha256 "},
        {Body::Longer, "3.1.0: tamanho 300001 em vez de 300000"},
        {Body::CutHalfWay, "3.1.0 stream: "},
    };
    // The cases share one builds folder, so something left by one failure would show up in the
    // next comparison as well.
    for (const Case& c : cases) {
        body = c.body;
        auto outcome = stage();
        ASSERT_FALSE(outcome) << outcome.value();
        EXPECT_TRUE(outcome.error().starts_with(c.outcome_starts_with)) << outcome.error();
        // The 3.1.0 folder has to be gone too, not only the file inside it.
        EXPECT_EQ(builds_folder(),
                  (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe"}));
    }
    // The next start stages it cleanly.
    body = Body::AsPublished;
    ASSERT_TRUE(stage());
    EXPECT_EQ(test::read_file(layout.program(version("3.1.0"))), build);
}

TEST_F(StageBuild, RefusesABuildThatSaysItIsAnotherVersion) {
    struct Case {
        const char* what;
        std::string served;  // as 3.1.0, its size and SHA-256 signed in the record
        std::string outcome;
    };
    const Case cases[] = {
        {"an older program published as 3.1.0", test::windows_program("3.0.9", 300000),
         "3.1.0: versão do programa 3.0.9.0 em vez de 3.1.0"},
        {"a newer one", test::windows_program("3.1.0.1", 300000),
         "3.1.0: versão do programa 3.1.0.1 em vez de 3.1.0"},
        {"a program without a version", build.substr(0, 0x200) + test::noise(300000 - 0x200, 3),
         "3.1.0: programa sem versão"},
        {"no program at all", test::noise(300000, 4), "3.1.0: não é um programa do Windows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const std::lock_guard lock(mutex);
            programs["3.1.0"] = c.served;
        }
        // Size and hash are those of the bytes served, so the download passes both checks and the
        // refusal has to come from looking into the program.
        serve(record_of("3.1.0", c.served));
        auto outcome = stage();
        ASSERT_FALSE(outcome) << outcome.value();
        EXPECT_EQ(outcome.error(), c.outcome);
        EXPECT_EQ(builds_folder(),
                  (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe"}));
    }
}

TEST_F(StageBuild, WhatAStoppedRunLeftGoesAndALockHeldElsewhereWaitsForTheNextStart) {
    // A run killed in the middle of its download: the folder, a part of the file, the lock file.
    test::write_file(layout.build_folder(version("3.1.0")) / ".download-Ab12Cd",
                     build.substr(0, 10));
    test::write_file(layout.build_folder(version("3.2.0")) / ".download-Xy34Zw", "x");
    // The lock file is there but nobody holds it. The last run below succeeds, so its mere
    // presence must not count as a lock.
    test::write_file(layout.builds() / std::string(update::kLockFile), "");
    test::write_file(layout.builds() / ".write-probe-Qr56St", "");

    {
        // Held until the end of this block, standing in for another launcher. The stage() after
        // the block can then take the lock.
        auto held = update::take_run_lock(layout.builds());
        ASSERT_TRUE(held) << held.error();
        auto outcome = stage();
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().starts_with("outro launcher está preparando uma versão: "))
            << outcome.error();
        EXPECT_EQ(builds_asked.load(), 0);
    }
    auto outcome = stage();
    ASSERT_TRUE(outcome) << outcome.error();
    // The partial 3.1.0 is replaced by the whole build, and the 3.2.0 folder is removed although
    // the record does not mention that version.
    EXPECT_EQ(builds_folder(), (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe",
                                                         "3.1.0", "3.1.0/velmor-launcher.exe"}));
}

TEST_F(StageBuild, AKillAtAnyMomentLeavesTheRunningBuildWholeAndTheNextStartClean) {
    // Stretches the body over about 600 ms, so that some of the kills below can land inside it.
    body = Body::Slowly;
    // The staging runs in a process of its own, since it is to be killed. The order is fixed:
    // operation, server address, CA file, installation root, running version, release key.
    const std::vector<std::string> arguments = {
        "stage-build",        server.base_url(), server.addresses().ca_file,
        utf8_of(root.path()), "3.0.0",           public_line("first")};
    // A whole run first, which stages nothing: under Wine the first process that checks a
    // certificate imports the system's roots, and a kill during that import would leave every
    // later process of that Wine waiting.
    std::vector<std::string> newer_running = arguments;
    // Index 4 is the running version. With 9.0.0 the published 3.1.0 is not newer, so this run
    // takes the steps up to the record without any download.
    newer_running[4] = "9.0.0";
    const test::OperationRun first = test::run_operation(newer_running, std::chrono::minutes(2));
    EXPECT_EQ(first.outcome, "nenhuma versão mais nova (publicada 3.1.0, em uso 9.0.0)");
    // Kills spread over a run as long as that one plus the download's 600 ms, which this system
    // takes to start a process and reach the server: before the record, during the download,
    // around the rename.
    const auto span = first.elapsed + std::chrono::milliseconds(600);
    for (const int percent : {5, 20, 35, 50, 65, 80, 95, 110}) {
        // If the first run took 1000 ms, the span is 1600 ms and the kills come from 80 ms (5%) to
        // 1760 ms (110%). The last one may come after the run has ended, which the check below
        // allows for.
        const auto after = span * percent / 100;
        SCOPED_TRACE(after.count());
        const test::OperationRun run = test::run_operation(arguments, after);
        EXPECT_EQ(test::read_file(layout.program(version("3.0.0"))), "build 3.0.0");
        // The new build is there whole, or not at all.
        if (test::path_exists(layout.program(version("3.1.0")))) {
            EXPECT_EQ(test::read_file(layout.program(version("3.1.0"))), build);
        }
        // A run that was not killed must have finished properly. The ending also matches "já
        // preparada", the answer once an earlier run in this loop has staged the build.
        ASSERT_TRUE(run.killed ||
                    run.outcome.ends_with("preparada; entra em uso no próximo início"))
            << run.outcome;
    }
    // After all the kills a run with enough time has to succeed, whatever state they left: no
    // abandoned lock or partial file may block it.
    const test::OperationRun finished = test::run_operation(arguments, std::chrono::minutes(2));
    EXPECT_TRUE(finished.outcome.ends_with("preparada; entra em uso no próximo início"))
        << finished.outcome;
    EXPECT_EQ(test::read_file(layout.program(version("3.1.0"))), build);
    EXPECT_EQ(builds_folder(), (std::vector<std::string>{"3.0.0", "3.0.0/velmor-launcher.exe",
                                                         "3.1.0", "3.1.0/velmor-launcher.exe"}));
}

}  // namespace
}  // namespace velmor::selfupdate
