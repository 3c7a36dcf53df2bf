#include <cstdio>
#include <string>

#include "main/outcome_notice.h"

namespace velmor::entry {

void tell_outcome(Outcome outcome, std::string_view text) {
    std::fprintf(outcome == Outcome::Done ? stdout : stderr, "%s\n", std::string(text).c_str());
}

}  // namespace velmor::entry
