#include "app/page_events.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace velmor::app {

namespace {

constexpr std::uint64_t kReportEvery = 2 * 1024 * 1024;
constexpr double kMinimumElapsedSeconds = 0.001;
constexpr double kBytesPerMebibyte = 1024.0 * 1024.0;
constexpr double kLargestPct = 4294967295.0;

void broadcast(const shell::AppHandlePtr& app, std::string_view event,
               const nlohmann::json& payload) {
    if (!app) return;
    // The page may be gone (a closing window); the work goes on regardless.
    try {
        app->emit(event, payload);
    } catch (...) {
    }
}

}  // namespace

nlohmann::json to_json(const StagePayload& payload) {
    return nlohmann::json{{"stage", payload.stage}};
}

nlohmann::json to_json(const ProgressPayload& payload) {
    // nlohmann::json keeps object members in a std::map: byte order of the names.
    nlohmann::json object = nlohmann::json::object();
    object["downloaded"] = payload.downloaded;
    object["pct"] = payload.pct;
    if (payload.speed) object["speed"] = *payload.speed;
    object["total"] = payload.total;
    return object;
}

void emit_stage(const shell::AppHandlePtr& app, std::string_view text) {
    broadcast(app, kLaunchStatusEvent, to_json(StagePayload{std::string(text)}));
}

void emit_progress(const shell::AppHandlePtr& app, const ProgressPayload& payload) {
    broadcast(app, kDownloadProgressEvent, to_json(payload));
}

std::string speed_text(double mebibytes_per_second) {
    // to_chars with a precision rounds correctly (exact ties to even) and ignores the locale.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                       mebibytes_per_second, std::chars_format::fixed, 1);
    return std::string(buffer.data(), written.ptr) + " MB/s";
}

ByteProgress::ByteProgress(std::uint64_t total, Clock::time_point start)
    : m_total(total), m_start(start) {}

std::optional<ProgressPayload> ByteProgress::add(std::uint64_t chunk_length,
                                                 Clock::time_point now) {
    m_downloaded += chunk_length;
    if (m_downloaded - m_last_reported < kReportEvery && m_downloaded != m_total) {
        return std::nullopt;
    }
    m_last_reported = m_downloaded;

    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    const double speed = static_cast<double>(m_downloaded) / kBytesPerMebibyte /
                         std::max(elapsed, kMinimumElapsedSeconds);

    ProgressPayload payload;
    payload.downloaded = m_downloaded;
    payload.total = m_total;
    if (m_total != 0) {
        const double pct = static_cast<double>(m_downloaded) / static_cast<double>(m_total) * 100.0;
        payload.pct = static_cast<std::uint32_t>(std::clamp(pct, 0.0, kLargestPct));
    }
    payload.speed = speed_text(speed);
    return payload;
}

ProgressPayload file_progress(std::uint64_t index, std::uint64_t count) {
    ProgressPayload payload;
    payload.downloaded = index;
    payload.total = count;
    payload.pct = static_cast<std::uint32_t>(index * 100 / count);
    payload.speed = "arquivo " + std::to_string(index + 1) + "/" + std::to_string(count);
    return payload;
}

ProgressPayload files_done(std::uint64_t count) {
    ProgressPayload payload;
    payload.downloaded = count;
    payload.total = count;
    payload.pct = 100;
    return payload;
}

}  // namespace velmor::app
