#include "starter/command_line.h"

namespace velmor::starter {

namespace {

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::wstring_view arguments_as_written(std::wstring_view command_line) {
    // The program's name ends as the system reads it: at the closing quote when it starts with
    // one (a name holds no quote), else at the first blank. Backslashes mean nothing there.
    std::size_t end = 0;
    if (!command_line.empty() && command_line.front() == L'"') {
        end = command_line.find(L'"', 1);
        end = end == std::wstring_view::npos ? command_line.size() : end + 1;
    } else {
        while (end < command_line.size() && !is_blank(command_line[end]))
            ++end;
    }
    while (end < command_line.size() && is_blank(command_line[end]))
        ++end;
    return command_line.substr(end);
}

std::wstring command_line_for(const std::filesystem::path& program, std::wstring_view arguments) {
    // A Windows path cannot hold a quote, so the quoted name needs no escaping.
    std::wstring line = L"\"" + program.native() + L"\"";
    if (!arguments.empty()) {
        line += L' ';
        line += arguments;
    }
    return line;
}

}  // namespace velmor::starter
