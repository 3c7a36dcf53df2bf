#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.h"

namespace velmor::app {

// What an operation's progress leaves in the log, wherever the player watches it (the page, a
// terminal): its stages, a download's declared length and the end of an update's files. Null:
// nowhere.
class ProgressLog {
public:
    explicit ProgressLog(LogPtr log) : m_log(std::move(log)) {}

    void stage(std::string_view text) const { write("stage: " + std::string(text)); }
    void download_started(std::uint64_t declared_length) const {
        write("download started: " + std::to_string(declared_length) + " bytes declared");
    }
    void files_done(std::uint64_t count) const {
        write("files in place: " + std::to_string(count));
    }

private:
    void write(const std::string& entry) const {
        if (m_log) m_log->write(entry);
    }

    LogPtr m_log;
};

}  // namespace velmor::app
