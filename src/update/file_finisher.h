#pragma once

#include <future>

#include "base/result.h"
#include "base/worker_threads.h"

namespace velmor::update {

// Runs one piece of finishing work (a downloaded file's flush, checks and rename) on a thread of
// its own while the caller goes on with the next transfer. One piece at a time: the next one
// starts only after wait() gave the previous outcome. When no thread can be started, the work
// runs at once on the caller's thread.
class FileFinisher {
public:
    FileFinisher() = default;
    FileFinisher(const FileFinisher&) = delete;
    FileFinisher& operator=(const FileFinisher&) = delete;

    void start(std::packaged_task<Result<void>()> work);
    // Whether the work started last has ended (true when there is none).
    [[nodiscard]] bool done() const;
    // The outcome of the work started last, once it has ended; success when there is none.
    // A throw inside the work is thrown here.
    [[nodiscard]] Result<void> wait();

private:
    std::packaged_task<Result<void>()> m_work;
    std::future<Result<void>> m_outcome;
    WorkerThreads m_thread;  // last: joined before the work goes
};

}  // namespace velmor::update
