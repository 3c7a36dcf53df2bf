/*
 * Collects the starter's standard handles and, where output or error is missing, points the C
 * stream at the parent's console.
 */
#include "starter/standard_streams.h"

#include <cstdio>

namespace velmor::starter {

namespace {

HANDLE given(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

StandardStreams given_standard_streams() {
    return {.input = given(STD_INPUT_HANDLE),
            .output = given(STD_OUTPUT_HANDLE),
            .error = given(STD_ERROR_HANDLE)};
}

void attach_parent_console(const StandardStreams& streams) {
    // One missing stream is enough to attach: with output redirected and error null, only stderr
    // is reopened below.
    if ((streams.output != nullptr && streams.error != nullptr) ||
        !::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (streams.output == nullptr) std::freopen("CONOUT$", "w", stdout);
    if (streams.error == nullptr) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace velmor::starter
