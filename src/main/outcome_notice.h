#pragma once

#include <string_view>

namespace velmor::entry {

enum class Outcome { Done, Failed };

// Tells the player how a command that opens no window ended, as one line: on the standard
// output stream when it is done, on the standard error stream when it failed. A Windows
// launcher started without a console or streams (from a shortcut) shows it in a message box
// instead, the one place the player would see it.
void tell_outcome(Outcome outcome, std::string_view text);

}  // namespace velmor::entry
