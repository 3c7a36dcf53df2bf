#include "starter/console_run.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>
#include <memory>
#include <string>

namespace velmor::starter {

namespace {

struct LocalFree {
    void operator()(wchar_t** words) const noexcept { ::LocalFree(words); }
};

// The options the launcher handles before it opens its window; --diagnose may carry its file
// after "=".
constexpr std::array<std::wstring_view, 5> kConsoleOptions = {L"--help", L"--version", L"--verify",
                                                              L"--repair", L"--diagnose"};

bool is_console_option(std::wstring_view word) {
    for (const std::wstring_view option : kConsoleOptions) {
        if (word == option) return true;
        if (word.starts_with(option) && word.size() > option.size() && word[option.size()] == L'=')
            return true;
    }
    return word == L"-h";
}

}  // namespace

bool is_console_run(std::wstring_view arguments) {
    // Split as the build will split it: the program's own name first, which is skipped.
    const std::wstring line = L"launcher " + std::wstring(arguments);
    int count = 0;
    std::unique_ptr<wchar_t*, LocalFree> words(::CommandLineToArgvW(line.c_str(), &count));
    if (!words) return false;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view word = words.get()[i];
        if (word == L"--") return false;
        if (is_console_option(word)) return true;
    }
    return false;
}

}  // namespace velmor::starter
