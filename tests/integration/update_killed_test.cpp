// The update's process killed in the middle of a file (SIGKILL on Linux, TerminateProcess on
// Windows): the file stays old and whole, and the next run finishes the update. The random-kill
// table of update_crash_test goes further on Linux.
#include <gtest/gtest.h>

#include "base/utf8_path.h"
#include "support/operation_process.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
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

    const Endpoints endpoints = server.endpoints();
    const test::OperationRun killed = test::run_operation(
        {"update", endpoints.base_url, endpoints.ca_file, utf8_of(target.path())},
        std::chrono::seconds(3));
    ASSERT_TRUE(killed.killed) << killed.outcome;
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == old_data);
    EXPECT_EQ(test::read_file(target.path() / "bin/vxc.bin"), "client v1");

    server.put_client_file("bin/big.dat", new_data);
    test::RecordingProgress progress;
    auto version = update_client_files(progress, endpoints, target.path());
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_TRUE(test::read_file(target.path() / "bin/big.dat") == new_data);
    EXPECT_EQ(test::read_file(target.path() / "bin/vxc.bin"), "client v2");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) {
        EXPECT_NE(entry.path().extension(), ".vxtmp") << entry.path();
    }
}

}  // namespace
}  // namespace velmor::update
