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
    m_workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_workers.emplace_back([this] { work(); });
}

ParallelExamination::~ParallelExamination() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workers.clear();  // joins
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
        const ManifestFile& file = m_files[index];
        // A thread of its own must not end the process with a throw.
        Result<bool> result = fail("out of memory");
        try {
            result = verify_local_file(m_target / path_from_utf8(file.path), file.size, file.hash);
        } catch (...) {
        }
        {
            std::lock_guard lock(m_mutex);
            m_results[index].emplace(std::move(result));
        }
        m_done.notify_all();
    }
}

Result<bool> ParallelExamination::check(const ManifestFile& file) {
    std::unique_lock lock(m_mutex);
    const std::size_t index = m_next_to_take++;
    if (index >= m_files.size() || m_files[index].path != file.path) {
        return fail("examined out of order: " + file.path);
    }
    m_done.wait(lock, [&] { return m_results[index].has_value(); });
    return std::move(*m_results[index]);
}

}  // namespace velmor::update
