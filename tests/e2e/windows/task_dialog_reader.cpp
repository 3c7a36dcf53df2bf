// Reads back the task dialog titled as the first argument that another process shows, as a user
// would meet it, and acts on it: waits up to 60 s for it, prints what it shows (the icon, the
// text, the buttons) as UTF-8 lines, presses its link from the keyboard when asked ("--link"),
// then presses OK. Exits 1 when no such dialog came.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/windows_text.h"

namespace {

struct Parts {
    bool icon = false;
    HWND link = nullptr;
    std::vector<std::wstring> texts;
    std::vector<HWND> buttons;
};

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

BOOL CALLBACK collect(HWND child, LPARAM data) {
    auto& parts = *reinterpret_cast<Parts*>(data);
    const std::wstring kind = class_of(child);
    const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
    if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
        parts.icon = parts.icon || ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
    } else if (kind == L"Button") {
        parts.buttons.push_back(child);
    } else if (kind == L"SysLink" || kind == L"Static") {
        if (kind == L"SysLink") parts.link = child;
        if (!text_of(child).empty()) parts.texts.push_back(text_of(child));
    }
    return TRUE;
}

void print(const std::string& label, const std::wstring& text) {
    std::printf("%s: %s\n", label.c_str(), velmor::from_utf16(text).c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmor-task-dialog-reader TITLE [--link]\n");
        return 2;
    }
    const bool press_link = argc > 2 && std::wstring(argv[2]) == L"--link";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The window exists before its controls do: read it once it shows and has its buttons, or
    // a loaded machine gives a dialog without its parts, and nobody presses OK.
    HWND dialog = nullptr;
    Parts parts;
    while (true) {
        dialog = ::FindWindowW(L"#32770", argv[1]);
        if (dialog != nullptr && ::IsWindowVisible(dialog)) {
            parts = Parts{};
            ::EnumChildWindows(dialog, collect, reinterpret_cast<LPARAM>(&parts));
            if (!parts.buttons.empty()) break;
        }
        if (std::chrono::steady_clock::now() > give_up) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    print("title", text_of(dialog));
    std::printf("icon: %s\n", parts.icon ? "yes" : "no");
    for (const auto& text : parts.texts)
        print("text", text);
    for (HWND button : parts.buttons)
        print("button", text_of(button));

    if (press_link && parts.link != nullptr) {
        // The keyboard reaches the dialog's thread once this thread shares its input.
        ::AttachThreadInput(::GetCurrentThreadId(), ::GetWindowThreadProcessId(dialog, nullptr),
                            TRUE);
        ::SetFocus(parts.link);
        ::SendMessageW(parts.link, WM_KEYDOWN, VK_RETURN, 0);
    }
    for (HWND button : parts.buttons) {
        if (text_of(button) == L"OK") ::PostMessageW(button, BM_CLICK, 0, 0);
    }
    std::fflush(stdout);
    return 0;
}
