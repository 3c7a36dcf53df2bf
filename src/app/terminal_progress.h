#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/progress_log.h"
#include "base/log.h"
#include "base/progress.h"

namespace velmor::app {

// How the progress of a file and its bytes is drawn: a terminal shows one line redrawn in place
// (with "\r"); a file or a pipe gets whole lines only, one per file, and no byte counts.
enum class ProgressLines { InPlace, Whole };

// An operation's progress on the command line: a line per stage, "arquivo N de M" per file and,
// in place, the bytes of the current download ("arquivo 2 de 5: 1.5 MB de 4.0 MB", MB being
// 2^20 bytes). Stages, a download's declared length and the end of an update's files go to the
// log too, as a run from the page logs them (null: nowhere). Ends a line drawn in place when it
// goes, so whatever is printed next starts on a line of its own.
class TerminalProgress final : public Progress {
public:
    TerminalProgress(std::FILE* output, ProgressLines lines, LogPtr log)
        : m_output(output), m_lines(lines), m_log(std::move(log)) {}
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void stage(std::string_view text) noexcept override;
    void download_started(std::uint64_t declared_length) noexcept override;
    void bytes_written(std::uint64_t length) noexcept override;
    void file_started(std::uint64_t index, std::uint64_t count) noexcept override;
    void files_done(std::uint64_t count) noexcept override;

private:
    void write_line(const std::string& text);
    void draw_in_place(const std::string& text);
    void end_in_place();
    [[nodiscard]] std::string file_text() const;
    [[nodiscard]] std::string download_text() const;

    std::FILE* m_output;
    ProgressLines m_lines;
    ProgressLog m_log;
    std::uint64_t m_file = 0;  // one-based; 0: no file announced
    std::uint64_t m_files = 0;
    std::uint64_t m_declared = 0;
    std::uint64_t m_written = 0;
    std::string m_drawn;  // the line drawn in place, empty when none is
};

}  // namespace velmor::app
