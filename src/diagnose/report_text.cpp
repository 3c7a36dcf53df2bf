#include "diagnose/report_text.h"

#include <cstdio>

#include "base/text.h"

namespace velmor::diagnose {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kCutLine = "[relatório cortado aqui: passou de 256 KiB]\n";

// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length > text.size()) return 0;
    return is_valid_utf8(text.substr(0, length)) ? length : 0;
}

}  // namespace

std::string as_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string valid;
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) {
            valid += kReplacement;
            text.remove_prefix(1);
        } else {
            valid += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return valid;
}

void ReportText::heading(std::string_view title) {
    if (!m_text.empty()) m_text += '\n';
    m_text += "== ";
    m_text += as_valid_utf8(title);
    m_text += " ==\n";
}

void ReportText::line(std::string_view text) {
    // Nothing past the bound is kept: a huge part costs no memory.
    if (m_text.size() > kMaxReportBytes) return;
    m_text += as_valid_utf8(text);
    m_text += '\n';
}

std::string ReportText::finish() const {
    if (m_text.size() <= kMaxReportBytes) return m_text;
    const std::size_t room = kMaxReportBytes - kCutLine.size();
    const std::size_t last_end = m_text.rfind('\n', room - 1);
    // A line's end is always a character's end, so the cut stays valid UTF-8.
    std::string cut = m_text.substr(0, last_end == std::string::npos ? 0 : last_end + 1);
    cut += kCutLine;
    return cut;
}

std::string log_tail(std::string_view log, std::size_t max_lines, std::size_t max_bytes) {
    // Back from the end a line at a time; what is kept starts at `start`.
    std::size_t start = log.size();
    std::size_t lines = 0;
    while (start > 0 && lines < max_lines) {
        // The line before `start` ends with the '\n' at start - 1, or is the unfinished last.
        const std::size_t end = start == log.size() && log.back() != '\n' ? start : start - 1;
        const std::size_t previous = end == 0 ? std::string_view::npos : log.rfind('\n', end - 1);
        const std::size_t line_start = previous == std::string_view::npos ? 0 : previous + 1;
        if (log.size() - line_start > max_bytes) break;
        start = line_start;
        ++lines;
    }
    return std::string(log.substr(start));
}

std::string utc_time_text(std::chrono::system_clock::time_point moment) {
    const auto days = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(moment - days)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return text;
}

std::string default_report_name(std::chrono::system_clock::time_point now) {
    std::string stamp = utc_time_text(now);  // "AAAA-MM-DD HH:MM:SS UTC"
    std::string digits;
    for (std::size_t i = 0; i < 19; ++i) {
        if (stamp[i] == ' ')
            digits += '-';
        else if (stamp[i] != '-' && stamp[i] != ':')
            digits += stamp[i];
    }
    return "velmorot-diagnostico-" + digits + ".txt";
}

}  // namespace velmor::diagnose
