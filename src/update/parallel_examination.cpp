#include "update/parallel_examination.h"

#include <algorithm>

#include "base/utf8_path.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

// Beyond the cores there is nothing to gain, and a huge count would only cost threads.
constexpr std::size_t kMostThreads = 16;

}  // namespace

ParallelExamination::ParallelExamination(std::filesystem::path target,
                                         std::vector<ManifestFile> files, std::size_t threads)
    : m_target(std::move(target)), m_files(std::move(files)), m_results(m_files.size()) {
    const std::size_t count =
        std::min({std::max<std::size_t>(threads, 1), kMostThreads, m_files.size()});
    // With no thread to be had, check() examines each file itself.
    m_workers.start(count, [this](const std::stop_token&) { work(); });
}

ParallelExamination::~ParallelExamination() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workers.join();
}

std::size_t ParallelExamination::default_threads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelExamination::work() {
    while (true) {
        std::size_t index = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || m_next_to_start == m_files.size()) return;
            index = m_next_to_start++;
        }
        Result<bool> result = examine(m_files[index]);
        {
            std::lock_guard lock(m_mutex);
            m_results[index].emplace(std::move(result));
        }
        m_done.notify_all();
    }
}

Result<bool> ParallelExamination::examine(const ManifestFile& file) const {
    // A thread of its own must not end the process with a throw.
    try {
        return verify_local_file(m_target / path_from_utf8(file.path), file.size, file.hash);
    } catch (...) {
        return fail("out of memory");
    }
}

Result<bool> ParallelExamination::check(const ManifestFile& file) {
    std::unique_lock lock(m_mutex);
    const std::size_t index = m_next_to_take++;
    if (index >= m_files.size() || m_files[index].path != file.path) {
        return fail("examined out of order: " + file.path);
    }
    if (m_workers.size() == 0) {
        lock.unlock();
        return examine(file);
    }
    m_done.wait(lock, [&] { return m_results[index].has_value(); });
    return std::move(*m_results[index]);
}

}  // namespace velmor::update
