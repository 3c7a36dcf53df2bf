/*
 * Turns entries into timestamped single lines and appends them to one file, which is moved aside
 * before it would grow past its limit. A write formats its line first, then echoes, checks the
 * size, rotates and appends under one mutex, so threads sharing the log cannot mix these steps.
 * While no file is open, entries are at most echoed, and the failure text holds the reason.
 */
#include "base/log_file.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/make_folders.h"
#include "base/utf8_path.h"

namespace velmor {

namespace {

// "2024-05-01T12:00:00.250Z"
std::string utc_now() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    // floor goes down for times before 1970 too, where a cast would round towards zero, so `now -
    // day` is never negative.
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace

std::string log_line(std::string_view time, std::string_view entry) {
    std::string line;
    // The 2 is for the space and the line end; escapes can make the line longer than this, and the
    // string then grows.
    line.reserve(time.size() + entry.size() + 2);
    line += time;
    line += ' ';
    for (const char c : entry) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters below.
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
    if (auto made = make_folders(m_path.parent_path()); !made) {
        m_failure = "criar " + utf8_of(m_path.parent_path()) + ": " + made.error();
        return;
    }
    auto file = AppendFile::open_private(m_path);
    if (!file) {
        m_failure = file.error();
        return;
    }
    m_file = std::move(file).value();
    m_failure.reset();
}

// The caller holds m_mutex. The rename is allowed to fail: open_file then goes on with whatever
// stands at m_path.
void LogFile::rotate() {
    m_file.reset();
    std::filesystem::path older = m_path;
    older += ".1";
    std::error_code ignored;
    std::filesystem::rename(m_path, older, ignored);
    open_file();
}

void LogFile::write(std::string_view entry) noexcept {
    try {
        // Inside the try because building the line allocates, and an exception leaving a noexcept
        // function ends the process.
        const std::string line = log_line(utc_now(), entry);
        const std::lock_guard lock(m_mutex);
        if (m_echo == LogEcho::Stderr) write_to_standard_error(line);
        if (!m_file) return;
        // The size on disk, not a count of our own: another launcher may write here too.
        if (const auto size = m_file->size(); size && *size + line.size() > m_max_bytes) {
            // With a limit of 100 and 90 bytes on disk, a line of 10 bytes still fits and one of
            // 11 rotates first.
            rotate();
            if (!m_file) return;
        }
        m_file->append(line);
    } catch (...) {
        // A log that cannot be written is no reason to stop anything.
    }
}

}  // namespace velmor
