/*
 * Builds the system's name from uname's system, release and machine fields, or "desconhecido" if
 * the call fails.
 */
#include <sys/utsname.h>

#include "diagnose/system_description.h"

namespace velmor::diagnose {

std::string system_description() {
    utsname names{};
    if (uname(&names) != 0) return "desconhecido";
    return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

}  // namespace velmor::diagnose
