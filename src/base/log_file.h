#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/append_file.h"
#include "base/log.h"

namespace velmor {

enum class LogEcho { None, Stderr };

// A log in a file of bounded size: each entry one line, after its UTC time. When the next line
// would take the file past `max_bytes`, the file becomes `<name>.1` (replacing the older one) and
// a new one starts, so the log never holds more than twice that. Line breaks and other control
// characters inside an entry are written escaped, so one entry stays one line. Created 0600 in a
// folder made 0700: the log is the user's own business.
class LogFile final : public Log {
public:
    static constexpr std::uint64_t kDefaultMaxBytes = 1 << 20;

    // Opens (or creates) the file; when there is none or it cannot be opened, the log only
    // echoes and failure() says why.
    LogFile(std::optional<std::filesystem::path> path, LogEcho echo,
            std::uint64_t max_bytes = kDefaultMaxBytes);

    void write(std::string_view entry) noexcept override;

    [[nodiscard]] const std::optional<std::string>& failure() const { return m_failure; }

private:
    void open_file();
    void rotate();

    std::filesystem::path m_path;
    LogEcho m_echo;
    std::uint64_t m_max_bytes;
    std::mutex m_mutex;
    std::optional<AppendFile> m_file;
    std::optional<std::string> m_failure;
};

// One entry as a line: control characters escaped, a line end added.
[[nodiscard]] std::string log_line(std::string_view time, std::string_view entry);

}  // namespace velmor
