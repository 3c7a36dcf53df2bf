#include "app/page_progress.h"

namespace velmor::app {

namespace {

// Building a payload can only fail for want of memory; the operation goes on without the event.
template <class Emit>
void deliver(Emit emit) noexcept {
    try {
        emit();
    } catch (...) {
    }
}

}  // namespace

void PageProgress::stage(std::string_view text) noexcept {
    deliver([&] {
        m_log.stage(text);
        emit_stage(m_app, text);
    });
}

void PageProgress::download_started(std::uint64_t declared_length) noexcept {
    deliver([&] { m_log.download_started(declared_length); });
    m_download.emplace(declared_length, ByteProgress::Clock::now());
}

void PageProgress::bytes_written(std::uint64_t length) noexcept {
    if (!m_download) return;
    deliver([&] {
        if (auto event = m_download->add(length, ByteProgress::Clock::now())) {
            emit_progress(m_app, *event);
        }
    });
}

void PageProgress::file_started(std::uint64_t index, std::uint64_t count) noexcept {
    deliver([&] { emit_progress(m_app, file_progress(index, count)); });
}

void PageProgress::files_done(std::uint64_t count) noexcept {
    deliver([&] {
        m_log.files_done(count);
        emit_progress(m_app, app::files_done(count));
    });
}

}  // namespace velmor::app
