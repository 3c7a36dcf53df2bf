// The starter: what the shortcut starts as <install>\velmor-launcher.exe. It runs the newest
// build of the launcher in <install>\builds, trying a new one before trusting it. A
// graphical-subsystem program, so that no console window opens.

#include <windows.h>

#include <chrono>

#include "base/running_program.h"
#include "base/utf8_path.h"
#include "starter/command_line.h"
#include "starter/run_starter.h"
#include "starter/standard_streams.h"
#include "starter/tell_player.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace velmor::starter;
    const StandardStreams given = given_standard_streams();
    attach_parent_console(given);
    const auto program = velmor::running_program_path();
    if (!program) {
        tell_player("The launcher cannot find its own program: " + program.error());
        return kNoBuildStatus;
    }
    const velmor::selfupdate::InstallLayout layout(program.value().parent_path());
    // A build setting (VELMOR_TRIAL_SECONDS), never read from the environment or the command
    // line: nothing a player's session holds can shorten a trial.
    return run_starter(layout,
                       {.arguments = arguments_as_written(::GetCommandLineW()), .streams = given},
                       std::chrono::seconds(VELMOR_TRIAL_SECONDS));
}
