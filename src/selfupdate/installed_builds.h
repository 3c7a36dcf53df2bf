#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "selfupdate/launcher_version.h"

// How an install holds the launcher's builds, which the starter, the running build and the
// installer share:
//
//   <root>/velmor-launcher.exe                  the starter, which shortcuts start
//   <root>/builds/<version>/velmor-launcher.exe a build, there only once whole and checked
//   <root>/builds/<version>/started             the build opened its window once
//   <root>/builds/<version>/failed              the build ended without its window, and the
//                                               build before it then opened its own
//   <root>/builds/starter.lock                  held while a starter chooses and tries a build
//   <root>/builds/_launcher.lock                held while a running build stages a newer one
//   <root>/builds/release_serial.txt            the highest serial of a launcher record
//                                               accepted here (update::kAcceptedSerialFile)
//   <root>/builds/_patch.zst.tmp                the patch from the running build to a newer
//                                               one while it is fetched and decoded
namespace velmor::selfupdate {

inline constexpr std::string_view kBuildsFolder = "builds";
inline constexpr std::string_view kStartedMarker = "started";
inline constexpr std::string_view kFailedMarker = "failed";
inline constexpr std::string_view kStarterLock = "starter.lock";
inline constexpr std::string_view kPatchDownload = "_patch.zst.tmp";
// The starter names an event here that the build it tries sets once its window shows.
inline constexpr std::string_view kStartedEventVariable = "VELMOR_STARTER_EVENT";

class InstallLayout {
public:
    explicit InstallLayout(std::filesystem::path root) : m_root(std::move(root)) {}

    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path starter() const;
    [[nodiscard]] std::filesystem::path builds() const;
    [[nodiscard]] std::filesystem::path build_folder(const LauncherVersion& version) const;
    [[nodiscard]] std::filesystem::path program(const LauncherVersion& version) const;
    [[nodiscard]] std::filesystem::path patch_download() const;

private:
    std::filesystem::path m_root;
};

// The install the running build belongs to, from its own program's path: it must be
// <root>/builds/<its version>/velmor-launcher.exe with the starter at <root>. Otherwise the
// failure says where the build runs from (a development tree, a copy, an older layout).
[[nodiscard]] Result<InstallLayout> find_install_layout(const std::filesystem::path& program,
                                                        const LauncherVersion& running);

struct InstalledBuild {
    LauncherVersion version;
    bool started = false;
    bool failed = false;
};

// The builds of an install, newest first: the folders named as a version that hold the program.
// A folder still being staged (no program yet) is not one.
[[nodiscard]] std::vector<InstalledBuild> list_installed_builds(const InstallLayout& layout);

// What a starter runs. `first` is the newest build that has not failed; when it has never opened
// its window it is on trial, and `fallback` is the newest build below it that has.
struct StartChoice {
    std::optional<InstalledBuild> first;
    std::optional<InstalledBuild> fallback;
    [[nodiscard]] bool on_trial() const { return first && !first->started; }
};
[[nodiscard]] StartChoice choose_start(const std::vector<InstalledBuild>& newest_first);

// Whether this start may try a build that has never opened its window: only while it holds the
// starter lock, so that two starters never judge one build at once.
enum class Trials { Allowed, NotAllowed };

// What a starter starts. With `trial`, `build` has never opened its window; `fallback`, when
// there is one, is started if it ends without it.
struct StartPlan {
    std::optional<InstalledBuild> build = std::nullopt;
    std::optional<InstalledBuild> fallback = std::nullopt;
    bool trial = false;
};

// The choice above while trials are allowed. Without them, the newest build that has started,
// else the newest that has not failed, else the newest at all: a build is run rather than none.
// Nothing only when there is no build.
[[nodiscard]] StartPlan plan_start(const std::vector<InstalledBuild>& newest_first, Trials trials);

// Whether a build on trial that ended before its window showed, with this status, failed. 0 is
// a build that handed over to a launcher already running or only printed, 2 a command line it
// does not take: neither says anything about the build.
[[nodiscard]] bool is_trial_failure(unsigned long status);

// Writes one of the markers into a build's folder.
[[nodiscard]] Result<void> mark_build(const InstallLayout& layout, const LauncherVersion& version,
                                      std::string_view marker);

// Removes every build older than `kept`, each program first, so that a build that is running
// (Windows refuses to delete its program) stays whole; those stay for a later start. Returns the
// versions removed.
std::vector<LauncherVersion> remove_builds_older_than(const InstallLayout& layout,
                                                      const LauncherVersion& kept);

}  // namespace velmor::selfupdate
