#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <system_error>

#include "play/client_process.h"
#include "support/release_fixture.h"

namespace velmor::play {
namespace {

using test::TempDir;

// A script client in `folder`.
std::filesystem::path write_client(const std::filesystem::path& folder, const std::string& script) {
    const std::filesystem::path program = folder / "client.sh";
    test::write_file(program, script);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

// The child's exit status once it ended; the test reaps it itself.
int wait_for_exit(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(StartDetached, AStartedClientIsASuccessEvenWhenNoWaiterCanBeStarted) {
    const TempDir temp;
    const auto program = write_client(temp.path(), "#!/bin/sh\necho ran > started.txt\n");
    pid_t child = 0;
    auto started = start_detached(program, temp.path(), [&](pid_t id) {
        child = id;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread left");
    });
    EXPECT_TRUE(started.ok()) << started.error();
    ASSERT_GT(child, 0);
    EXPECT_EQ(wait_for_exit(child), 0);
    EXPECT_EQ(test::read_file(temp.path() / "started.txt"), "ran\n");
}

// A signal set as /proc/<pid>/status shows it ("SigIgn:\t0000000000001000": bit n-1 is signal n);
// every signal when the field is missing.
std::uint64_t signal_set(const std::string& status, const std::string& field) {
    const std::string label = field + ":\t";
    const std::size_t start = status.find(label);
    if (start == std::string::npos) return ~std::uint64_t{0};
    return std::stoull(status.substr(start + label.size(), 16), nullptr, 16);
}

// Ignores SIGPIPE and blocks SIGUSR1 on this thread, as the launcher's threads may, for one scope.
class LauncherSignals {
public:
    LauncherSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &m_old_pipe);
        sigset_t user;
        sigemptyset(&user);
        sigaddset(&user, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &user, &m_old_mask);
    }
    ~LauncherSignals() {
        pthread_sigmask(SIG_SETMASK, &m_old_mask, nullptr);
        sigaction(SIGPIPE, &m_old_pipe, nullptr);
    }
    LauncherSignals(const LauncherSignals&) = delete;
    LauncherSignals& operator=(const LauncherSignals&) = delete;

private:
    struct sigaction m_old_pipe {};
    sigset_t m_old_mask{};
};

TEST(StartDetached, TheClientStartsWithTheSystemsSignalDefaults) {
    const TempDir temp;
    // bash, unlike dash, hands the signal mask it started with on to its commands.
    const auto program = write_client(
        temp.path(), "#!/bin/bash\ngrep -E '^(SigBlk|SigIgn)' /proc/self/status > signals.txt\n");
    pid_t child = 0;
    {
        const LauncherSignals launcher;
        auto started = start_detached(program, temp.path(), [&](pid_t id) { child = id; });
        ASSERT_TRUE(started.ok()) << started.error();
    }
    ASSERT_EQ(wait_for_exit(child), 0);
    const std::string status = test::read_file(temp.path() / "signals.txt");
    EXPECT_EQ(signal_set(status, "SigBlk"), 0u) << status;
    // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored whatever it is
    // asked: they belong to the C library, not to the client.
    constexpr std::uint64_t kStandardSignals = (std::uint64_t{1} << 31) - 1;
    EXPECT_EQ(signal_set(status, "SigIgn") & kStandardSignals, 0u) << status;
}

}  // namespace
}  // namespace velmor::play
