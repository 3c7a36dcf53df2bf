#include <windows.h>

#include "support/wine.h"

namespace velmor::test {

// Wine's ntdll exports its version; Windows' has no such function.
bool running_under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace velmor::test
