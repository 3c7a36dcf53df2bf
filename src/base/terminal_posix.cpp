/*
 * Asks isatty about the stream's descriptor; a stream without one is no terminal.
 */
#include <unistd.h>

#include "base/terminal.h"

namespace velmor {

bool is_terminal(std::FILE* stream) {
    const int descriptor = ::fileno(stream);
    return descriptor >= 0 && ::isatty(descriptor) == 1;
}

}  // namespace velmor
