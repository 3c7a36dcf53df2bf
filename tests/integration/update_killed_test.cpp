// The update's process killed (SIGKILL on Linux, TerminateProcess on Windows) in the middle of a
// file, and at moments drawn at random: every file stays old or new and whole, and the next run
// finishes the update. update_crash_test kills more often on Linux and fills its disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <random>
#include <thread>

#include "base/sha256.h"
#include "base/utf8_path.h"
#include "support/interrupted_update.h"
#include "support/operation_process.h"
#include "support/range_answers.h"
#include "support/raw_tls_server.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/zstd_frames.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_index.h"
#include "update/update_client_files.h"

namespace velmor::update {
namespace {

TEST(UpdateKilled, InTheMiddleOfAFileLeavesItOldAndTheNextRunFinishes) {
    const std::string old_data = test::noise(1 << 20, 1);
    const std::string new_data = test::noise(4 << 20, 2);
    test::TempDir target;
    test::write_file(target.path() / "bin/big.dat", old_data);
    test::write_file(target.path() / "bin/vxc.bin", "client v1");

    test::ReleaseServer server;
    server.set_manifest(
        test::make_manifest("2.0", {{"bin/big.dat", new_data}, {"bin/vxc.bin", "client v2"}}));
    // Some 6 s for the whole file: the kill comes in its middle.
    server.put("/client/files/bin/big.dat", new_data, test::Length::Trickled);
    server.put_client_file("bin/vxc.bin", "client v2");

    const ServerAddresses addresses = server.addresses();
    const test::OperationRun killed = test::run_operation(
        {"update", addresses.base_url, addresses.ca_file, utf8_of(target.path())},
        std::chrono::seconds(3));
    ASSERT_TRUE(killed.killed) << killed.outcome;
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == old_data);
    EXPECT_EQ(test::read_file(target.path() / "bin/vxc.bin"), "client v1");

    server.put_client_file("bin/big.dat", new_data);
    test::RecordingProgress progress;
    auto version = update_client_files(progress, addresses, {}, target.path());
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == new_data);
    EXPECT_EQ(test::read_file(target.path() / "bin/vxc.bin"), "client v2");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) {
        EXPECT_NE(entry.path().extension(), ".vxtmp") << entry.path();
    }
}

TEST(UpdateKilled, WhileAPatchIsFetchedLeavesTheFileOldAndTheNextRunFinishes) {
    // The old bytes and 4 MiB more: a patch of some 4 MiB, trickled over some 6 s.
    const std::string old_data = test::noise(1 << 20, 5);
    const std::string new_data = old_data + test::noise(4 << 20, 6);
    const std::string patch = test::zstd_patch(old_data, new_data);
    test::TempDir target;
    test::write_file(target.path() / "bin/big.dat", old_data);
    test::write_file(target.path() / "bin/vxc.bin", "client v1");

    nlohmann::json manifest =
        test::make_manifest("2.0", {{"bin/big.dat", new_data}, {"bin/vxc.bin", "client v2"}});
    manifest["objects"] = "sha256";
    manifest["files"]["bin/big.dat"]["patches"] = {
        {{"from", sha256_hex(old_data)}, {"hash", sha256_hex(patch)}, {"size", patch.size()}}};
    test::ReleaseServer server;
    server.set_manifest(manifest);
    const std::string patch_object = "/client/objects/" + sha256_hex(patch);
    server.put(patch_object, patch, test::Length::Trickled);
    server.put("/client/objects/" + sha256_hex("client v2"), "client v2");

    const ServerAddresses addresses = server.addresses();
    const test::OperationRun killed = test::run_operation(
        {"update", addresses.base_url, addresses.ca_file, utf8_of(target.path())},
        std::chrono::seconds(3));
    ASSERT_TRUE(killed.killed) << killed.outcome;
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == old_data);
    EXPECT_EQ(test::read_file(target.path() / "bin/vxc.bin"), "client v1");

    server.put(patch_object, patch);
    test::RecordingProgress progress;
    auto version = update_client_files(progress, addresses, {}, target.path());
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == new_data);
    EXPECT_EQ(test::read_file(target.path() / "bin/vxc.bin"), "client v2");
    EXPECT_FALSE(test::path_exists(target.path() / "_frame.zst.tmp"));
    // The whole file was never asked for: the patch made it.
    const auto asked = server.requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/client/objects/" + sha256_hex(new_data)), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) {
        EXPECT_NE(entry.path().extension(), ".vxtmp") << entry.path();
    }
}

TEST(UpdateKilled, WhileAFileIsBuiltFromBlocksLeavesItOldAndTheNextRunFinishes) {
    // One block in eight changed: some 128 ranges, each trickled, around the reused blocks.
    const std::string old_data = test::noise(4 << 20, 3);
    std::string new_data = old_data;
    for (std::size_t at = 100; at < new_data.size(); at += 8 * kDefaultBlockSize)
        new_data[at] ^= 0x42;
    BlockIndexWriter writer;
    writer.add({reinterpret_cast<const std::uint8_t*>(new_data.data()), new_data.size()});
    const std::string index = writer.finish();

    nlohmann::json manifest =
        test::make_manifest("2.0", {{"bin/big.dat", new_data}, {"bin/vxc.bin", "client v2"}});
    manifest[kBlockIndicesMember] = {
        {"block_size", kDefaultBlockSize},
        {"files", {{"bin/big.dat", {{"size", index.size()}, {"hash", sha256_hex(index)}}}}}};

    // A static server whose range answers come 16 KiB every 100 ms while `trickled` holds; it
    // counts the requests for the file in ranges and whole.
    std::atomic<bool> trickled = true;
    std::atomic<int> ranged = 0;
    std::atomic<int> whole = 0;
    test::RawTlsServer server([&](test::RawConnection& connection) {
        const test::RangeRequest request = test::parse_range_request(connection.request());
        if (request.path == "/client/manifest.json") {
            connection.write(test::raw_answer("200 OK", manifest.dump()));
        } else if (request.path == "/client/blocks/bin/big.dat.vxblocks") {
            connection.write(test::raw_answer("200 OK", index));
        } else if (request.path == "/client/files/bin/big.dat" && request.ranges.empty()) {
            ++whole;
            connection.write(test::raw_answer("200 OK", new_data));
        } else if (request.path == "/client/files/bin/big.dat") {
            ++ranged;
            const auto& [first, last] = request.ranges[0];
            const std::string answer =
                request.ranges.size() > 1
                    ? test::multipart_answer(request.ranges, test::faithful_part(new_data))
                    : test::raw_answer("206 Partial Content",
                                       new_data.substr(first, last - first + 1),
                                       test::content_range_line(first, last, new_data.size()));
            for (std::size_t at = 0; at < answer.size(); at += 16 << 10) {
                connection.write(answer.substr(at, 16 << 10));
                if (trickled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        } else {
            connection.write(test::raw_answer("404 Not Found", ""));
        }
    });
    test::TempDir target;
    test::write_file(target.path() / "bin/big.dat", old_data);
    test::write_file(target.path() / "bin/vxc.bin", "client v2");
    const ServerAddresses addresses{server.base_url(), "", test::cert_path("ca.pem")};
    const test::OperationRun killed = test::run_operation(
        {"update", addresses.base_url, addresses.ca_file, utf8_of(target.path())},
        std::chrono::seconds(3));
    ASSERT_TRUE(killed.killed) << killed.outcome;
    // Killed among the ranges: the file was asked for in ranges only.
    EXPECT_GT(ranged, 0);
    EXPECT_EQ(whole, 0);
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == old_data);

    trickled = false;
    test::RecordingProgress progress;
    auto version = update_client_files(progress, addresses, {}, target.path());
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == new_data);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) {
        EXPECT_NE(entry.path().extension(), ".vxtmp") << entry.path();
    }
}

TEST(UpdateKilled, AtRandomMomentsEachFileIsOldOrNewAndTheNextRunFinishes) {
    constexpr int kLiveKills = 10;
    constexpr int kMaxDraws = 30;
    constexpr std::chrono::minutes kWholeRunLimit(2);
    test::ReleaseServer server;
    test::TempDir work;
    const std::filesystem::path target = work.path() / "game";
    const test::Release release = test::game_release();
    test::publish(server, release.published);
    test::write_files(work.path(), test::outside_files());
    const test::Tree before = test::digests(release.before);
    const test::Tree after = test::digests(release.after());
    const test::Tree outside = test::files_under(work.path(), target);
    const ServerAddresses addresses = server.addresses();
    const std::vector<std::string> update = {"update", addresses.base_url, addresses.ca_file,
                                             utf8_of(target)};
    const auto restore = [&] {
        std::filesystem::remove_all(target);
        test::write_files(target, release.before);
    };
    const auto expect_finished = [&](const test::OperationRun& run) {
        EXPECT_EQ(run.outcome, "ok");
        EXPECT_EQ(test::files_under(target), after);
    };

    // Two whole runs, process start included: the shorter gives the span the kill moments are
    // drawn from.
    auto span = std::chrono::milliseconds::max();
    for (int run = 0; run < 2; ++run) {
        restore();
        const test::OperationRun whole = test::run_operation(update, kWholeRunLimit);
        span = std::min(span, whole.elapsed);
        expect_finished(whole);
    }
    ASSERT_FALSE(HasFailure());

    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::int64_t> delay(1, span.count());
    int draws = 0;
    int live_kills = 0;
    std::map<std::size_t, int> already_new;  // files new at the kill -> kills
    for (; draws < kMaxDraws && live_kills < kLiveKills; ++draws) {
        restore();
        const std::chrono::milliseconds wait(delay(random));
        SCOPED_TRACE("killed " + std::to_string(wait.count()) + " ms after its start");
        const test::OperationRun killed = test::run_operation(update, wait);
        if (!killed.killed) {
            // It had ended already: not a crash moment, but it must have succeeded.
            expect_finished(killed);
            continue;
        }
        ++live_kills;
        const test::KillMoment moment =
            test::expect_old_or_new(test::files_under(target), before, after);
        ++already_new[moment.already_new];
        EXPECT_EQ(test::files_under(work.path(), target), outside);
        expect_finished(test::run_operation(update, kWholeRunLimit));
        if (HasFailure()) return;
    }
    std::cout << "[ kills    ] " << live_kills << " on a live update of " << draws
              << " drawn in a run of " << span.count() << " ms; kills by files already new:";
    for (const auto& [count, kills] : already_new)
        std::cout << ' ' << count << ':' << kills;
    std::cout << '\n';
    EXPECT_GE(live_kills, kLiveKills);
}

}  // namespace
}  // namespace velmor::update
