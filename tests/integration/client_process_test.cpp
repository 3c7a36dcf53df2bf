/*
 * Starts a real shell script through start_detached and checks that a failure to set up the waiter
 * does not turn a running client into an error.
 */
#include "play/client_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <system_error>

#include "support/release_fixture.h"

namespace velmor::play {
namespace {

using test::TempDir;

// A script client in `folder`.
std::filesystem::path write_client(const std::filesystem::path& folder, const std::string& script) {
    const std::filesystem::path program = folder / "client.sh";
    test::write_file(program, script);
    // Running the script directly needs the execute bit.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

// The child's exit status once it ended; the test reaps it itself.
int wait_for_exit(pid_t child) {
    int status = 0;
    // A child ended by a signal has no exit status and gives -1.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(StartDetached, AStartedClientIsASuccessEvenWhenNoWaiterCanBeStarted) {
    const TempDir temp;
    const auto program = write_client(temp.path(), "#!/bin/sh\necho ran > started.txt\n");
    pid_t child = 0;
    auto started = start_detached(program, temp.path(), [&](pid_t id) {
        // Saved before the throw, so the test can still reap the child.
        child = id;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread left");
    });
    EXPECT_TRUE(started.ok()) << started.error();
    ASSERT_GT(child, 0);
    // Waiting first ensures the script has finished writing started.txt.
    EXPECT_EQ(wait_for_exit(child), 0);
    EXPECT_EQ(test::read_file(temp.path() / "started.txt"), "ran\n");
}

}  // namespace
}  // namespace velmor::play
