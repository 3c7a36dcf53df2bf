/*
 * Ends the process through _Exit, which skips destructors and atexit handlers, so open streams are
 * flushed first.
 */
#include "main/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace velmor::entry {

void fatal(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    end_process(kStartupFailure);
}

void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace velmor::entry
