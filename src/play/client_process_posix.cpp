#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

#include "play/client_process.h"

extern char** environ;

namespace velmor::play {

namespace {

class SpawnActions {
public:
    SpawnActions() { m_error = posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() {
        if (m_error == 0) posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    [[nodiscard]] int error() const { return m_error; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    int m_error = 0;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_error = posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() {
        if (m_error == 0) posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    [[nodiscard]] int error() const { return m_error; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes{};
    int m_error = 0;
};

std::string system_text(int code) {
    return std::system_category().message(code);
}

// SIGPIPE is ignored in the launcher (GLib's sockets ignore it process-wide) and its threads may
// block signals; dispositions and mask pass through exec, and the client must start with the
// system's defaults, as it would from a terminal.
[[nodiscard]] int reset_signals(SpawnAttributes& attributes) {
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int error = posix_spawnattr_setsigdefault(attributes.get(), &all); error != 0) return error;
    if (int error = posix_spawnattr_setsigmask(attributes.get(), &none); error != 0) return error;
    return posix_spawnattr_setflags(attributes.get(),
                                    POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

void reap_on_own_thread(pid_t child) {
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

}  // namespace

Result<void> start_detached(const std::filesystem::path& program,
                            const std::filesystem::path& working_directory) {
    return start_detached(program, working_directory, reap_on_own_thread);
}

Result<void> start_detached(const std::filesystem::path& program,
                            const std::filesystem::path& working_directory,
                            const ChildReaper& reap) {
    SpawnActions actions;
    if (actions.error() != 0) return fail(system_text(actions.error()));
    // The client's own descriptors are 0, 1 and 2; the launcher's sockets and files stay here.
    if (int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); error != 0) {
        return fail(system_text(error));
    }
    if (int error = posix_spawn_file_actions_addchdir_np(actions.get(), working_directory.c_str());
        error != 0) {
        return fail(system_text(error));
    }
    SpawnAttributes attributes;
    if (attributes.error() != 0) return fail(system_text(attributes.error()));
    if (int error = reset_signals(attributes); error != 0) return fail(system_text(error));
    const std::string path = program.string();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (int error =
            posix_spawn(&child, path.c_str(), actions.get(), attributes.get(), arguments, environ);
        error != 0) {
        return fail(system_text(error));
    }
    // The client runs from here on: nothing after this may report a failure.
    try {
        reap(child);
    } catch (...) {
        // No waiter (no thread could be started): the client still runs. If it ends before the
        // launcher it stays a zombie until then; the system adopts and reaps it afterwards.
    }
    return success();
}

}  // namespace velmor::play
