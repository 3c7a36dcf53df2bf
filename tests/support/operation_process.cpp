#include "support/operation_process.h"

namespace velmor::test::detail {

namespace {

constexpr std::string_view kPeakLine = "peak-rss-kib ";

}  // namespace

void read_runner_output(std::string output, OperationRun& run) {
    const std::size_t peak_at = output.rfind(kPeakLine);
    if (peak_at != std::string::npos) {
        run.peak_rss = std::stoull(output.substr(peak_at + kPeakLine.size())) * 1024;
        output.resize(peak_at);
    }
    if (output.ends_with('\n')) output.pop_back();
    run.outcome = std::move(output);
}

}  // namespace velmor::test::detail
