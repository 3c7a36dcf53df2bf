// A stand-in for a build of the launcher, for the starter's test, installed as
// <root>\builds\<version>\velmor-launcher.exe. It appends one line to <root>\ran.txt: its
// version folder, "trial" when the starter named an event for it (else "plain"), its working
// folder and its arguments as it split them; prints "fake build <version>" when it has a
// standard output; then does what the file `behaviour` in its folder says:
//   show N       sets the starter's event and then writes `started` as well, as a build whose
//                window opened and that marked itself late, then ends with N
//   end N        ends with N, its window never shown
//   wait-show N  waits for a file `go` in its folder, then does as show N; on trial, it writes
//                `started` only once ran.txt holds a line after its own, as a launcher that
//                writes it late, while another start may already be choosing
//   hang N       neither sets the event nor ends for two minutes, as a build stuck before its
//                window; then ends with N (a starter that waited that long sees N)
// It ends with 90 when it cannot write ran.txt, 91 when the event it was given is not there, 92
// when what it waited for never came.
// A graphical-subsystem program, like the launcher.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/windows_text.h"

namespace {

struct LocalFree {
    void operator()(LPWSTR* arguments) const { ::LocalFree(arguments); }
};

std::filesystem::path own_program() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return buffer;
}

std::wstring variable(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

std::string line_of_this_run(const std::string& version, bool trial) {
    std::wstring folder(32768, L'\0');
    folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    std::string line =
        version + (trial ? " trial" : " plain") + " cwd=" + velmor::from_utf16(folder) + " args=";
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFree> arguments(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    for (int i = 1; arguments && i < count; ++i)
        line += "[" + velmor::from_utf16(arguments.get()[i]) + "]";
    return line + "\n";
}

// Waits up to two minutes for the condition, so that a test gone wrong leaves nothing running.
template <class Condition>
void wait_for(Condition condition) {
    for (int round = 0; !condition(); ++round) {
        if (round == 2400) ::ExitProcess(92);
        ::Sleep(50);
    }
}

// Appended with the file to itself: Wine's appends from two processes at once can overwrite
// each other.
void append(const std::filesystem::path& file, const std::string& text) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    wait_for([&] {
        handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_SHARING_VIOLATION)
            ::ExitProcess(90);
        return handle != INVALID_HANDLE_VALUE;
    });
    DWORD written = 0;
    ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(handle);
}

std::size_t lines_in(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

void print(const std::string& text) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void tell_starter(const std::wstring& event_name) {
    if (event_name.empty()) return;
    const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
    if (event == nullptr) ::ExitProcess(91);
    ::SetEvent(event);
    ::CloseHandle(event);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::filesystem::path folder = own_program().parent_path();
    const std::string version = velmor::from_utf16(folder.filename().native());
    const std::wstring event_name = variable(L"VELMOR_STARTER_EVENT");
    const std::filesystem::path ran = folder.parent_path().parent_path() / "ran.txt";
    append(ran, line_of_this_run(version, !event_name.empty()));
    const std::size_t own_line = lines_in(ran);
    print("fake build " + version + "\n");

    std::ifstream behaviour(folder / "behaviour");
    std::string action;
    int status = 0;
    behaviour >> action >> status;
    if (action == "show") {
        tell_starter(event_name);
        std::ofstream(folder / "started");
    } else if (action == "wait-show") {
        wait_for([&] { return std::filesystem::exists(folder / "go"); });
        tell_starter(event_name);
        if (!event_name.empty()) wait_for([&] { return lines_in(ran) > own_line; });
        std::ofstream(folder / "started");
    } else if (action == "hang") {
        ::Sleep(120000);
    }
    return status;
}
