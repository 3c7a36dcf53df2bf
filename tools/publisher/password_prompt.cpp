/*
 * Gets a key's password from the environment or from one line typed on the terminal. It opens
 * /dev/tty itself, so redirected standard input does not matter. The terminal's descriptor is
 * declared before the echo guard and so outlives it, which the guard's destructor needs to restore
 * the settings.
 */
#include "publisher/password_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/file_descriptor.h"

namespace velmor::publisher {

namespace {

// Turns the terminal's echo off for its life and back on after, whatever way the read ends.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd) {
        // On failure m_active stays false, and the destructor then leaves the terminal alone.
        if (::tcgetattr(fd, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before this point, so it cannot end up in the
        // password.
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active) ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    [[nodiscard]] bool active() const { return m_active; }

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

}  // namespace

Result<std::string> ask_password(const std::string& prompt) {
    // A variable that is set but empty still counts and gives an empty password without a prompt.
    if (const char* value = std::getenv(kPasswordVariable)) return std::string(value);

    const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!terminal.valid()) {
        return fail(std::string("the key is encrypted: set ") + kPasswordVariable +
                    " or run velmor-publish from a terminal");
    }
    const EchoOff echo_off(terminal.get());
    if (!echo_off.active()) return fail("could not turn the terminal's echo off");
    (void)::write(terminal.get(), prompt.data(), prompt.size());
    std::string password;
    char byte = 0;
    while (true) {
        const ssize_t count = ::read(terminal.get(), &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(std::error_code(errno, std::generic_category()).message());
        // End of input finishes the password just as a line end does.
        if (count == 0 || byte == '\n') break;
        password += byte;
    }
    (void)::write(terminal.get(), "\n", 1);
    return password;
}

}  // namespace velmor::publisher
