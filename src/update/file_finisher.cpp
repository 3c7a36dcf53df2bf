#include "update/file_finisher.h"

#include <chrono>

namespace velmor::update {

void FileFinisher::start(std::packaged_task<Result<void>()> work) {
    m_thread.join();
    m_work = std::move(work);
    m_outcome = m_work.get_future();
    if (m_thread.start(1, [this](const std::stop_token&) { m_work(); }) == 0) m_work();
}

bool FileFinisher::done() const {
    return !m_outcome.valid() ||
           m_outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

Result<void> FileFinisher::wait() {
    if (!m_outcome.valid()) return success();
    m_thread.join();
    return m_outcome.get();
}

}  // namespace velmor::update
