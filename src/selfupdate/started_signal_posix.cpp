#include "selfupdate/started_signal.h"

namespace velmor::selfupdate {

void tell_starter_the_window_showed(const EnvironmentLookup&) {}

}  // namespace velmor::selfupdate
