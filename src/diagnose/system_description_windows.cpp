/*
 * Asks ntdll for the running Windows version and formats it as major, minor and build number.
 */
#include <windows.h>

#include "diagnose/system_description.h"

namespace velmor::diagnose {

std::string system_description() {
    // GetVersionEx answers what the program's manifest declares; ntdll says what runs.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is loaded in each Windows process; this handle adds no reference, so there is nothing
    // to release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version =
        ntdll == nullptr ? nullptr
                         : reinterpret_cast<GetVersion>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    // Must be set before the call, which tells the structure's variant by its size.
    info.dwOSVersionInfoSize = sizeof(info);
    if (get_version == nullptr || get_version(&info) != 0) return "Windows (versão desconhecida)";
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

}  // namespace velmor::diagnose
