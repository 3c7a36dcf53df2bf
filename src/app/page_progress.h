#pragma once

#include <optional>

#include "app/page_events.h"
#include "app/progress_log.h"
#include "base/log.h"
#include "base/progress.h"
#include "shell/app_handle.h"

namespace velmor::app {

// An operation's progress as the pages see it: stages become launch-status events, a download
// the byte profile of download-progress, an update's files its file profile. One per operation:
// it keeps that operation's counters. Stages, a download's declared length and the end of an
// update's files also go to the log (null: nowhere).
class PageProgress final : public Progress {
public:
    PageProgress(shell::AppHandlePtr app, LogPtr log)
        : m_app(std::move(app)), m_log(std::move(log)) {}

    void stage(std::string_view text) noexcept override;
    void download_started(std::uint64_t declared_length) noexcept override;
    void bytes_written(std::uint64_t length) noexcept override;
    void file_started(std::uint64_t index, std::uint64_t count) noexcept override;
    void files_done(std::uint64_t count) noexcept override;

private:
    shell::AppHandlePtr m_app;
    ProgressLog m_log;
    std::optional<ByteProgress> m_download;
};

}  // namespace velmor::app
