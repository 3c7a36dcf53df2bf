#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.h"
#include "base/worker_threads.h"
#include "update/release/manifest_rules.h"

namespace velmor::update {

// The local check of a run's listed files, computed ahead on every core while the plan takes the
// results one by one in the manifest's order. The plan still sees exactly the sequential
// examination: the same first failure, the same texts; files after a failure may have been
// read, never written. Only reads happen here. Destroying it stops the workers; a file being
// hashed is finished first.
class ParallelExamination {
public:
    ParallelExamination(std::filesystem::path target, std::vector<ManifestFile> files,
                        std::size_t threads);
    ~ParallelExamination();
    ParallelExamination(const ParallelExamination&) = delete;
    ParallelExamination& operator=(const ParallelExamination&) = delete;

    // The result for `file`, which must be the next file of the list; waits for it if needed.
    [[nodiscard]] Result<bool> check(const ManifestFile& file);

    // One thread per core, at least one.
    [[nodiscard]] static std::size_t default_threads();

private:
    void work();
    [[nodiscard]] Result<bool> examine(const ManifestFile& file) const;

    const std::filesystem::path m_target;
    const std::vector<ManifestFile> m_files;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::optional<Result<bool>>> m_results;
    std::size_t m_next_to_start = 0;
    std::size_t m_next_to_take = 0;
    bool m_stopping = false;
    WorkerThreads m_workers;  // last: joined before the state above goes
};

}  // namespace velmor::update
