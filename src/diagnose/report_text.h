#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::diagnose {

// A report goes along with a message to the game's support: 256 KiB holds every part with room
// to spare (the log's tail is at most kLogTailBytes, a certificate chain a few KiB, the game
// folder's leftovers a bounded list) and passes the attachment limits of mail and forums.
inline constexpr std::size_t kMaxReportBytes = 256 * 1024;
// The end of the log that shows the last runs: about two runs' worth of lines.
inline constexpr std::size_t kLogTailLines = 200;
inline constexpr std::size_t kLogTailBytes = 32 * 1024;

// The report's plain text as it is written: headed parts of lines, always valid UTF-8 (any
// other byte becomes U+FFFD), never longer than kMaxReportBytes.
class ReportText {
public:
    void heading(std::string_view title);
    void line(std::string_view text);
    // The text; past the bound, cut at the end of a line, with a last line that says so.
    [[nodiscard]] std::string finish() const;

private:
    std::string m_text;
};

// The text with each byte that does not belong to valid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string as_valid_utf8(std::string_view text);

// The last lines of a log: at most `max_lines` lines and `max_bytes` bytes, whichever gives
// less, beginning at the start of a line.
[[nodiscard]] std::string log_tail(std::string_view log, std::size_t max_lines,
                                   std::size_t max_bytes);

// "velmorot-diagnostico-AAAAMMDD-HHMMSS.txt" at `now`, in UTC.
[[nodiscard]] std::string default_report_name(std::chrono::system_clock::time_point now);

// "AAAA-MM-DD HH:MM:SS UTC".
[[nodiscard]] std::string utc_time_text(std::chrono::system_clock::time_point moment);

}  // namespace velmor::diagnose
