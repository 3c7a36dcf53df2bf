#include "main/outcome_notice.h"

#include <cstdio>
#include <string>

namespace velmor::entry {

void tell_outcome(Outcome outcome, std::string_view text) {
    std::fprintf(outcome == Outcome::Done ? stdout : stderr, "%s\n", std::string(text).c_str());
}

}  // namespace velmor::entry
