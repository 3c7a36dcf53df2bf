#include "app/terminal_progress.h"

namespace velmor::app {

namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

// "1.5 MB": tenths of a mebibyte, rounded down, so a download shows its total only once whole.
// Counted in integers: the text does not depend on the process's locale.
std::string mebibytes_text(std::uint64_t bytes) {
    const std::uint64_t tenths = bytes / (kMebibyte / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// Watching never fails the operation: a text that cannot be built is left out.
template <class Write>
void quietly(Write write) noexcept {
    try {
        write();
    } catch (...) {
    }
}

}  // namespace

TerminalProgress::~TerminalProgress() {
    quietly([&] { end_in_place(); });
}

void TerminalProgress::stage(std::string_view text) noexcept {
    quietly([&] {
        m_log.stage(text);
        write_line(std::string(text));
    });
}

void TerminalProgress::download_started(std::uint64_t declared_length) noexcept {
    m_declared = declared_length;
    m_written = 0;
    quietly([&] {
        m_log.download_started(declared_length);
        if (m_lines == ProgressLines::InPlace) draw_in_place(download_text());
    });
}

void TerminalProgress::bytes_written(std::uint64_t length) noexcept {
    m_written += length;
    if (m_lines == ProgressLines::InPlace) quietly([&] { draw_in_place(download_text()); });
}

void TerminalProgress::file_started(std::uint64_t index, std::uint64_t count) noexcept {
    m_file = index + 1;
    m_files = count;
    m_declared = 0;
    m_written = 0;
    quietly([&] {
        if (m_lines == ProgressLines::InPlace) {
            draw_in_place(file_text());
        } else {
            write_line(file_text());
        }
    });
}

void TerminalProgress::files_done(std::uint64_t count) noexcept {
    m_file = 0;
    quietly([&] {
        m_log.files_done(count);
        write_line("arquivos atualizados: " + std::to_string(count));
    });
}

void TerminalProgress::write_line(const std::string& text) {
    end_in_place();
    std::fputs((text + "\n").c_str(), m_output);
    std::fflush(m_output);
}

// Redrawn only when the text changes: a download's many small pieces cost the terminal nothing.
void TerminalProgress::draw_in_place(const std::string& text) {
    if (text == m_drawn) return;
    // Spaces cover what a longer line before left.
    const std::size_t cover = m_drawn.size() > text.size() ? m_drawn.size() - text.size() : 0;
    std::fputs(("\r" + text + std::string(cover, ' ')).c_str(), m_output);
    std::fflush(m_output);
    m_drawn = text;
}

void TerminalProgress::end_in_place() {
    if (m_drawn.empty()) return;
    std::fputs("\n", m_output);
    std::fflush(m_output);
    m_drawn.clear();
}

std::string TerminalProgress::file_text() const {
    return "arquivo " + std::to_string(m_file) + " de " + std::to_string(m_files);
}

std::string TerminalProgress::download_text() const {
    std::string bytes = mebibytes_text(m_written);
    if (m_declared != 0) bytes += " de " + mebibytes_text(m_declared);
    return m_file == 0 ? bytes : file_text() + ": " + bytes;
}

}  // namespace velmor::app
