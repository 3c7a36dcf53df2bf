// The update in a process of its own (velmor-update-runner), killed at any moment or given too
// small a disk: every listed file holds its old or its new content, never a part of either, and
// nothing the update does not own changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"
#include "base/result.h"
#include "base/sha256.h"
#include "support/interrupted_update.h"
#include "support/release_fixture.h"

namespace velmor::update {
namespace {

namespace fs = std::filesystem;
using test::digests;
using test::expect_old_or_new;
using test::Files;
using test::files_under;
using test::game_release;
using test::KillMoment;
using test::noise;
using test::outside_files;
using test::Release;
using test::Tree;
using test::write_files;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + os_error(errno));
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

struct Ended {
    int status = 0;  // as waitpid gives it
    std::string errors;

    [[nodiscard]] bool exited_with(int code) const {
        return WIFEXITED(status) && WEXITSTATUS(status) == code;
    }
    [[nodiscard]] bool succeeded() const { return exited_with(0); }
    [[nodiscard]] bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
};

// A runner process with its standard error on a pipe; killed and reaped if the test leaves
// before it ends.
class Runner {
public:
    Runner(pid_t pid, FileDescriptor errors) : m_pid(pid), m_errors(std::move(errors)) {}
    ~Runner() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            reap();
        }
    }
    Runner(Runner&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1)), m_errors(std::move(other.m_errors)) {}
    Runner& operator=(Runner&&) = delete;
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Until reaped the process stays a zombie, so this never reaches another process.
    void kill() const { ::kill(m_pid, SIGKILL); }

    Ended finish() {
        Ended ended{reap(), {}};
        m_pid = -1;
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(m_errors.get(), buffer, sizeof buffer)) > 0)
            ended.errors.append(buffer, static_cast<std::size_t>(count));
        return ended;
    }

private:
    int reap() const {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    pid_t m_pid;
    FileDescriptor m_errors;
};

// An argument vector for exec, owning its texts.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> texts) : m_texts(std::move(texts)) {
        for (std::string& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

Arguments runner_arguments(const ServerAddresses& addresses, const fs::path& target) {
    return Arguments({VELMOR_UPDATE_RUNNER, addresses.base_url, addresses.ca_file, target});
}

// posix_spawn's two option records, each destroyed with its owner.
struct SpawnActions {
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t actions{};
};

struct SpawnAttributes {
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes{};
};

Runner spawn_runner(const ServerAddresses& addresses, const fs::path& target) {
    Arguments arguments = runner_arguments(addresses, target);
    Pipe errors = make_pipe();
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.actions, errors.write.get(), STDERR_FILENO);
    // The test server's sockets stay with the test.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);
    // The test server's library ignores SIGPIPE; the runner has it back as the launcher does.
    SpawnAttributes attributes;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes.attributes, &pipe);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, arguments.argv()[0], &actions.actions,
                                        &attributes.attributes, arguments.argv(), environ);
        error != 0) {
        throw std::runtime_error("posix_spawn: " + os_error(error));
    }
    return Runner(pid, std::move(errors.read));
}

// How far a child got in making its small disk.
enum class DiskStep { Ready, Namespace, Private, Mount };

struct DiskReport {
    DiskStep step = DiskStep::Ready;
    int error = 0;  // errno
};

// A runner waiting in a mount namespace of its own, where its mount point is a fresh tmpfs.
struct SmallDiskRunner {
    FileDescriptor go;    // closing it lets the runner start
    FileDescriptor disk;  // the tmpfs's root: keeps it reachable once the namespace is gone
    Runner runner;        // destroyed first: killed before closing `go` could start it

    // The tmpfs as the test reaches it.
    [[nodiscard]] fs::path view() const { return "/proc/self/fd/" + std::to_string(disk.get()); }
};

// Forks a child that mounts a tmpfs of `size` bytes at `mount_point` in a mount namespace of its
// own (in a user namespace too when plain root is not enough), so that the test's own mounts
// never change. The child waits for `go` before it becomes the runner. The failure is the reason
// such a disk cannot be made here.
Result<SmallDiskRunner> start_on_small_disk(const ServerAddresses& addresses,
                                            const fs::path& mount_point, const fs::path& target,
                                            std::size_t size) {
    Arguments arguments = runner_arguments(addresses, target);
    const std::string options = "size=" + std::to_string(size);
    const std::string uid_map = "0 " + std::to_string(::getuid()) + " 1";
    const std::string gid_map = "0 " + std::to_string(::getgid()) + " 1";
    Pipe report = make_pipe();
    Pipe go = make_pipe();
    Pipe errors = make_pipe();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork: " + os_error(errno));
    if (pid == 0) {
        // The test's other threads did not come along, nor the locks they held: system calls
        // only from here on. The test's ends of the pipes are closed, so that closing `go` there
        // is seen here.
        report.read = FileDescriptor();
        go.write = FileDescriptor();
        errors.read = FileDescriptor();
        const auto stop = [&](DiskStep step) {
            const DiskReport failed{step, errno};
            (void)!::write(report.write.get(), &failed, sizeof failed);
            ::_exit(127);
        };
        const auto write_text = [](const char* path, std::string_view text) {
            const FileDescriptor file(::open(path, O_WRONLY | O_CLOEXEC));
            return file.valid() && ::write(file.get(), text.data(), text.size()) ==
                                       static_cast<ssize_t>(text.size());
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) stop(DiskStep::Namespace);
            if (!write_text("/proc/self/setgroups", "deny") ||
                !write_text("/proc/self/uid_map", uid_map) ||
                !write_text("/proc/self/gid_map", gid_map)) {
                stop(DiskStep::Namespace);
            }
        }
        // Private first: a mount under a shared one would show in the test's namespace too.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            stop(DiskStep::Private);
        }
        if (::mount("velmor-small-disk", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            stop(DiskStep::Mount);
        }
        const DiskReport ready;
        (void)!::write(report.write.get(), &ready, sizeof ready);
        char byte = 0;
        while (::read(go.read.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        ::dup2(errors.write.get(), STDERR_FILENO);
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(arguments.argv()[0], arguments.argv());
        ::_exit(127);
    }
    Runner runner(pid, std::move(errors.read));
    report.write = FileDescriptor();
    go.read = FileDescriptor();
    errors.write = FileDescriptor();

    DiskReport reported;
    if (::read(report.read.get(), &reported, sizeof reported) != sizeof reported) {
        throw std::runtime_error("the child ended before its disk was ready");
    }
    if (reported.step != DiskStep::Ready) {
        const char* what = reported.step == DiskStep::Namespace
                               ? "no CAP_SYS_ADMIN for a mount namespace, and a user namespace"
                           : reported.step == DiskStep::Private ? "making the mounts private"
                                                                : "mounting a tmpfs";
        // Anything but a refusal is a fault of the test.
        if (reported.step != DiskStep::Namespace && reported.error != EPERM &&
            reported.error != EACCES) {
            throw std::runtime_error(std::string(what) + ": " + os_error(reported.error));
        }
        return fail(std::string("no small disk for the runner here: ") + what +
                    " is refused: " + os_error(reported.error));
    }
    const std::string root = "/proc/" + std::to_string(pid) + "/root" + mount_point.string();
    FileDescriptor disk(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!disk.valid()) throw std::runtime_error(root + ": " + os_error(errno));
    return SmallDiskRunner{std::move(go.write), std::move(disk), std::move(runner)};
}

TEST(UpdateCrash, EveryKillLeavesEachFileOldOrNewAndTheNextRunFinishes) {
    constexpr int kLiveKills = 30;
    constexpr int kMaxDraws = 60;
    test::ReleaseServer server;
    test::TempDir work;
    const fs::path target = work.path() / "game";
    const Release release = game_release();
    publish(server, release.published);
    write_files(work.path(), outside_files());
    const Tree before = digests(release.before);
    const Tree after = digests(release.after());
    const Tree outside = files_under(work.path(), target);
    const auto restore = [&] {
        fs::remove_all(target);
        write_files(target, release.before);
    };
    const auto expect_finished = [&](const Ended& ended) {
        EXPECT_TRUE(ended.succeeded()) << ended.errors;
        EXPECT_EQ(files_under(target), after);
    };

    // Two whole runs: the first also warms the caches, the shorter gives the span the kill
    // moments are drawn from.
    auto span = std::chrono::microseconds::max();
    for (int run = 0; run < 2; ++run) {
        restore();
        const auto started = std::chrono::steady_clock::now();
        const Ended ended = spawn_runner(server.addresses(), target).finish();
        span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - started));
        expect_finished(ended);
    }
    ASSERT_FALSE(HasFailure());

    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::int64_t> delay(0, span.count());
    int draws = 0;
    int live_kills = 0;
    std::map<std::size_t, int> already_new;  // files new at the kill -> kills
    int with_temporary = 0;
    for (; draws < kMaxDraws && live_kills < kLiveKills; ++draws) {
        restore();
        const std::chrono::microseconds wait(delay(random));
        SCOPED_TRACE("kill " + std::to_string(wait.count()) + " us after the start");
        Runner runner = spawn_runner(server.addresses(), target);
        std::this_thread::sleep_for(wait);
        runner.kill();
        const Ended ended = runner.finish();
        if (!ended.killed()) {
            // It had ended already: not a crash moment, but it must have succeeded.
            EXPECT_TRUE(ended.succeeded()) << ended.errors;
            continue;
        }
        ++live_kills;
        const KillMoment moment = expect_old_or_new(files_under(target), before, after);
        ++already_new[moment.already_new];
        with_temporary += moment.temporary ? 1 : 0;
        EXPECT_EQ(files_under(work.path(), target), outside);
        // The next run finishes what the killed one began.
        expect_finished(spawn_runner(server.addresses(), target).finish());
        if (HasFailure()) return;
    }

    std::cout << "[ kills    ] " << live_kills << " on a live runner of " << draws
              << " drawn in a run of " << span.count() / 1000 << " ms; kills by files already new:";
    for (const auto& [count, kills] : already_new)
        std::cout << ' ' << count << ':' << kills;
    std::cout << "; a temporary file present: " << with_temporary << '\n';
    EXPECT_GE(live_kills, kLiveKills);
}

TEST(UpdateDiskFull, StopsAtTheFileThatDoesNotFitAndKeepsItsOldContent) {
    test::ReleaseServer server;
    test::TempDir work;
    const fs::path mount_point = work.path() / "disk";
    fs::create_directory(mount_point);
    const Files before = {{"bin/a.dat", "old a"},      {"bin/b.dat", "old b"},
                          {"bin/c.dat", "old c"},      {"bin/d.dat", "old d"},
                          {"bin/vxc.bin", "client 1"}, {"bin/player.cfg", "volume=3\n"}};
    const Files published = {{"bin/a.dat", noise(512 * kKiB, 1)},
                             {"bin/b.dat", noise(512 * kKiB, 2)},
                             {"bin/c.dat", noise(1536 * kKiB, 3)},
                             {"bin/d.dat", "new d"},
                             {"bin/vxc.bin", "client 2"}};
    publish(server, published);

    // Room for the old files and for a, then b, one at a time, but not for c after them.
    auto small_disk =
        start_on_small_disk(server.addresses(), mount_point, mount_point / "game", 2 * kMiB);
    if (!small_disk) GTEST_SKIP() << small_disk.error();
    const fs::path disk = small_disk->view();
    write_files(disk / "game", before);
    write_files(disk, outside_files());
    small_disk->go = FileDescriptor();
    const Ended ended = small_disk->runner.finish();

    EXPECT_TRUE(ended.exited_with(1)) << ended.status;
    EXPECT_EQ(ended.errors, "write bin/c.dat: No space left on device\n");
    Files expected = before;
    expected["bin/a.dat"] = published.at("bin/a.dat");
    expected["bin/b.dat"] = published.at("bin/b.dat");
    // No part of c.dat stays behind to keep the disk full.
    EXPECT_EQ(files_under(disk / "game"), digests(expected));
    EXPECT_EQ(files_under(disk, disk / "game"), digests(outside_files()));
    // The tmpfs was the runner's alone: the test's own view of its folder never changed.
    EXPECT_TRUE(fs::is_empty(mount_point));
}

TEST(UpdateDiskFull, APackageThatDoesNotFitOrDoesNotUnpackIsRemoved) {
    struct Case {
        const char* name;
        std::size_t data_size;
        std::string errors;
    };
    // A 2 MiB disk: the package holds data that does not compress.
    const Case cases[] = {
        {"the package does not fit", 3 * kMiB, "write: No space left on device\n"},
        // It fits, but not beside what it unpacks.
        {"its files do not fit beside it", 1200 * kKiB,
         "extrair: bin/data.dat: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReleaseServer server;
        test::TempDir work;
        const fs::path mount_point = work.path() / "disk";
        fs::create_directory(mount_point);
        const Files published = {{"bin/data.dat", noise(c.data_size, 1)},
                                 {"bin/vxc.bin", "client"}};
        const std::string package =
            test::make_zip({test::file_entry("bin/data.dat", published.at("bin/data.dat")),
                            test::file_entry("bin/vxc.bin", "client")});
        nlohmann::json manifest = test::make_manifest("2.0", published);
        test::add_bootstrap(manifest, package);
        server.set_manifest(manifest);
        server.put("/client/files/VelmorOT-Client.zip", package);

        auto small_disk =
            start_on_small_disk(server.addresses(), mount_point, mount_point / "game", 2 * kMiB);
        if (!small_disk) GTEST_SKIP() << small_disk.error();
        const fs::path disk = small_disk->view();
        fs::create_directory(disk / "game");
        write_files(disk, outside_files());
        small_disk->go = FileDescriptor();
        const Ended ended = small_disk->runner.finish();

        EXPECT_TRUE(ended.exited_with(1)) << ended.status;
        EXPECT_EQ(ended.errors, c.errors);
        EXPECT_EQ(files_under(disk / "game"), Tree{});
        EXPECT_EQ(files_under(disk, disk / "game"), digests(outside_files()));
        EXPECT_TRUE(fs::is_empty(mount_point));
    }
}

}  // namespace
}  // namespace velmor::update
