#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/progress.h"

namespace velmor::test {

// Records what an operation reports, one line per report: "stage <text>", "download <declared
// length>", "file <index>/<count>", "files done <count>". Written bytes are summed rather than
// listed, since their chunking is the network's.
class RecordingProgress final : public Progress {
public:
    void stage(std::string_view text) noexcept override { add("stage " + std::string(text)); }
    void download_started(std::uint64_t declared_length) noexcept override {
        add("download " + std::to_string(declared_length));
    }
    void bytes_written(std::uint64_t length) noexcept override {
        std::lock_guard lock(m_mutex);
        m_bytes += length;
    }
    void file_started(std::uint64_t index, std::uint64_t count) noexcept override {
        add("file " + std::to_string(index) + "/" + std::to_string(count));
    }
    void files_done(std::uint64_t count) noexcept override {
        add("files done " + std::to_string(count));
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Only the stage texts, in order.
    std::vector<std::string> stages() const {
        std::vector<std::string> texts;
        for (const auto& line : lines()) {
            if (line.starts_with("stage ")) texts.push_back(line.substr(6));
        }
        return texts;
    }
    std::uint64_t bytes() const {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::uint64_t m_bytes = 0;
};

}  // namespace velmor::test
