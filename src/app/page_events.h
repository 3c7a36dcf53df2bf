#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace velmor::app {

// The events the pages hear, and their payloads: the native side's half of the page's contract.
inline constexpr std::string_view kLaunchStatusEvent = "launch-status";
inline constexpr std::string_view kDownloadProgressEvent = "download-progress";

// Payload of launch-status.
struct StagePayload {
    std::string stage;
};

// Payload of download-progress. Bytes or files, depending on the emitter's profile.
struct ProgressPayload {
    std::uint64_t downloaded = 0;
    std::uint32_t pct = 0;
    std::optional<std::string> speed;  // absent in the file profile's last event
    std::uint64_t total = 0;
};

// Members in byte order of their names, numbers as integers, text as raw UTF-8.
[[nodiscard]] nlohmann::json to_json(const StagePayload& payload);
[[nodiscard]] nlohmann::json to_json(const ProgressPayload& payload);

// Broadcasts launch-status. A broadcast that fails is dropped: it never stops the operation.
void emit_stage(const shell::AppHandlePtr& app, std::string_view text);
// Broadcasts download-progress, dropping a failed broadcast the same way.
void emit_progress(const shell::AppHandlePtr& app, const ProgressPayload& payload);

// "3.1 MB/s": one digit after the point, correctly rounded with exact ties to even.
[[nodiscard]] std::string speed_text(double mebibytes_per_second);

// The byte profile of a download: one event per 2 MiB of new data, and one when the declared
// length has been reached.
class ByteProgress {
public:
    using Clock = std::chrono::steady_clock;

    // `total` is the declared body length, 0 when none was declared.
    ByteProgress(std::uint64_t total, Clock::time_point start);

    // Counts a chunk that has been written; the event to send, if this chunk calls for one.
    [[nodiscard]] std::optional<ProgressPayload> add(std::uint64_t chunk_length,
                                                     Clock::time_point now);

private:
    std::uint64_t m_total;
    std::uint64_t m_downloaded = 0;
    std::uint64_t m_last_reported = 0;
    Clock::time_point m_start;
};

// The file profile: the event before fetching file `index` (zero-based) of `count`.
[[nodiscard]] ProgressPayload file_progress(std::uint64_t index, std::uint64_t count);
// The event after the last of `count` files has been put in place.
[[nodiscard]] ProgressPayload files_done(std::uint64_t count);

}  // namespace velmor::app
