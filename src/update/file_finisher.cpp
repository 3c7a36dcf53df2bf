#include "update/file_finisher.h"

#include <chrono>
#include <system_error>

namespace velmor::update {

FileFinisher::~FileFinisher() {
    if (m_thread.joinable()) m_thread.join();
}

void FileFinisher::start(std::packaged_task<Result<void>()> work) {
    if (m_thread.joinable()) m_thread.join();
    m_work = std::move(work);
    m_outcome = m_work.get_future();
    try {
        m_thread = std::thread([this] { m_work(); });
    } catch (const std::system_error&) {
        m_work();
    }
}

bool FileFinisher::done() const {
    return !m_outcome.valid() ||
           m_outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

Result<void> FileFinisher::wait() {
    if (!m_outcome.valid()) return success();
    if (m_thread.joinable()) m_thread.join();
    return m_outcome.get();
}

}  // namespace velmor::update
