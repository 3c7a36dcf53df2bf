#pragma once

#include "base/environment.h"

namespace velmor::selfupdate {

// Tells the starter that tried this build that its window showed: sets the event it named in
// kStartedEventVariable. Nothing when no starter asked, or on a system without one.
void tell_starter_the_window_showed(const EnvironmentLookup& environment);

}  // namespace velmor::selfupdate
