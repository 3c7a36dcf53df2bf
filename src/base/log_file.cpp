#include "base/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace velmor {

namespace {

// "2024-05-01T12:00:00.250Z"
std::string utc_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    return std::string(date) + fraction;
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

std::string log_line(std::string_view time, std::string_view entry) {
    std::string line;
    line.reserve(time.size() + entry.size() + 2);
    line += time;
    line += ' ';
    for (const char c : entry) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

LogFile::LogFile(std::optional<std::filesystem::path> path, LogEcho echo, std::uint64_t max_bytes)
    : m_echo(echo), m_max_bytes(max_bytes) {
    if (!path) {
        m_failure = "no folder for the log: neither XDG_STATE_HOME nor HOME is an absolute path";
        return;
    }
    m_path = std::move(*path);
    open_file();
}

void LogFile::open_file() {
    std::error_code error;
    std::filesystem::create_directories(m_path.parent_path(), error);
    if (error) {
        m_failure = "criar " + m_path.parent_path().string() + ": " + error.message();
        return;
    }
    ::chmod(m_path.parent_path().c_str(), 0700);
    m_file = FileDescriptor(
        ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_file.valid()) {
        m_failure = "abrir " + m_path.string() + ": " + os_error(errno);
    } else {
        m_failure.reset();
    }
}

void LogFile::rotate() {
    m_file = FileDescriptor();
    std::filesystem::path older = m_path;
    older += ".1";
    std::error_code ignored;
    std::filesystem::rename(m_path, older, ignored);
    open_file();
}

void LogFile::write(std::string_view entry) noexcept {
    try {
        const std::string line = log_line(utc_now(), entry);
        const std::lock_guard lock(m_mutex);
        if (m_echo == LogEcho::Stderr) write_all(STDERR_FILENO, line);
        if (!m_file.valid()) return;
        // The size on disk, not a count of our own: another launcher may write here too.
        struct stat status {};
        if (::fstat(m_file.get(), &status) == 0 &&
            static_cast<std::uint64_t>(status.st_size) + line.size() > m_max_bytes) {
            rotate();
            if (!m_file.valid()) return;
        }
        write_all(m_file.get(), line);
    } catch (...) {
        // A log that cannot be written is no reason to stop anything.
    }
}

}  // namespace velmor
