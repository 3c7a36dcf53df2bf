#pragma once

#include <optional>

#include "app/page_events.h"
#include "base/progress.h"
#include "shell/app_handle.h"

namespace velmor::app {

// An operation's progress as the pages see it: stages become launch-status events, a download
// the byte profile of download-progress, an update's files its file profile. One per operation:
// it keeps that operation's counters.
class PageProgress final : public Progress {
public:
    explicit PageProgress(shell::AppHandlePtr app) : m_app(std::move(app)) {}

    void stage(std::string_view text) noexcept override;
    void download_started(std::uint64_t declared_length) noexcept override;
    void bytes_written(std::uint64_t length) noexcept override;
    void file_started(std::uint64_t index, std::uint64_t count) noexcept override;
    void files_done(std::uint64_t count) noexcept override;

private:
    shell::AppHandlePtr m_app;
    std::optional<ByteProgress> m_download;
};

}  // namespace velmor::app
