/*
 * Reads the state of the installed builds from the folder tree and decides which one to start. A
 * build's state is the presence of marker files beside its program, so the listing is made anew
 * from disk on each call. The sorted listing feeds choose_start, whose choice plan_start turns
 * into a plan with or without a trial. Clean-up works from the same listing.
 */
#include "selfupdate/installed_builds.h"

#include <algorithm>
#include <system_error>

#include "base/durable_file.h"
#include "base/update_server.h"
#include "base/utf8_path.h"

namespace velmor::selfupdate {

namespace {

constexpr mode_t kMarkerMode = 0644;

// A lookup error counts as no file, so callers pass over an unreadable entry instead of handling
// an exception.
bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::filesystem::path InstallLayout::starter() const {
    return m_root / path_from_utf8(update_server::kLauncherProgram);
}

std::filesystem::path InstallLayout::builds() const {
    return m_root / path_from_utf8(kBuildsFolder);
}

std::filesystem::path InstallLayout::build_folder(const LauncherVersion& version) const {
    return builds() / path_from_utf8(version.text());
}

std::filesystem::path InstallLayout::program(const LauncherVersion& version) const {
    return build_folder(version) / path_from_utf8(update_server::kLauncherProgram);
}

std::filesystem::path InstallLayout::patch_download() const {
    return builds() / path_from_utf8(kPatchDownload);
}

Result<InstallLayout> find_install_layout(const std::filesystem::path& program,
                                          const LauncherVersion& running) {
    // Works backwards from the program's path through its version folder and the builds folder to
    // the root. The version folder must bear the running version's own text, so a program under
    // another version's name is refused.
    const std::filesystem::path build = program.parent_path();
    const std::filesystem::path builds = build.parent_path();
    InstallLayout layout(builds.parent_path());
    const bool placed = program.filename() == path_from_utf8(update_server::kLauncherProgram) &&
                        build.filename() == path_from_utf8(running.text()) &&
                        builds.filename() == path_from_utf8(kBuildsFolder);
    if (!placed || !is_file(layout.starter())) {
        return fail("não é um launcher instalado: " + utf8_of(program));
    }
    return layout;
}

std::vector<InstalledBuild> list_installed_builds(const InstallLayout& layout) {
    std::vector<InstalledBuild> builds;
    std::error_code error;
    // An error ends the loop without being reported: a missing builds folder gives an empty list,
    // and a later error gives the builds found so far.
    for (std::filesystem::directory_iterator it(layout.builds(), error), end; !error && it != end;
         it.increment(error)) {
        auto version = LauncherVersion::read(utf8_of(it->path().filename()));
        // A folder counts as a build only when its name reads as a version and it holds the
        // program, so stray entries drop out.
        if (!version || !is_file(layout.program(*version))) continue;
        const std::filesystem::path folder = layout.build_folder(*version);
        builds.push_back({.version = *version,
                          .started = is_file(folder / path_from_utf8(kStartedMarker)),
                          .failed = is_file(folder / path_from_utf8(kFailedMarker))});
    }
    // Newest first is the order that choose_start and plan_start rely on.
    std::sort(builds.begin(), builds.end(), [](const InstalledBuild& a, const InstalledBuild& b) {
        return a.version > b.version;
    });
    return builds;
}

// The first choice is the newest build not marked failed. If it has never started, the fallback is
// the next older one that has, again skipping failed builds. With 3.2.0 unstarted, 3.1.0 failed
// and 3.0.0 started, first is 3.2.0 and fallback is 3.0.0.
StartChoice choose_start(const std::vector<InstalledBuild>& newest_first) {
    StartChoice choice;
    for (const InstalledBuild& build : newest_first) {
        if (build.failed) continue;
        if (!choice.first) {
            choice.first = build;
            if (build.started) break;
        } else if (build.started) {
            choice.fallback = build;
            break;
        }
    }
    return choice;
}

StartPlan plan_start(const std::vector<InstalledBuild>& newest_first, Trials trials) {
    const StartChoice choice = choose_start(newest_first);
    if (choice.on_trial() && trials == Trials::Allowed) {
        return {.build = choice.first, .fallback = choice.fallback, .trial = true};
    }
    // Without a trial, a build that has already started goes before a newer one that has not: in
    // the example of 3.2.0 and 3.0.0 this picks 3.0.0. An unstarted build is used only when there
    // is no fallback.
    if (choice.first && choice.first->started) return {.build = choice.first};
    if (choice.fallback) return {.build = choice.fallback};
    if (choice.first) return {.build = choice.first};
    // Every build failed: only a fallback removed by hand gets here, and the newest still runs.
    if (!newest_first.empty()) return {.build = newest_first.front()};
    return {};
}

// Statuses 0 and 2 do not count against the build on trial; any other value, such as 1, does.
bool is_trial_failure(unsigned long status) {
    return status != 0 && status != 2;
}

Result<void> mark_build(const InstallLayout& layout, const LauncherVersion& version,
                        std::string_view marker) {
    // The marker is written empty because the listing looks only at whether it exists, so marking
    // a build twice changes nothing.
    const std::filesystem::path path = layout.build_folder(version) / path_from_utf8(marker);
    if (auto written = replace_file(path, "", kMarkerMode); !written) {
        return fail("marcar " + utf8_of(path) + ": " + written.error());
    }
    return {};
}

std::vector<LauncherVersion> remove_builds_older_than(const InstallLayout& layout,
                                                      const LauncherVersion& kept) {
    std::vector<LauncherVersion> removed;
    for (const InstalledBuild& build : list_installed_builds(layout)) {
        // The kept version and newer ones stay, whatever their markers say.
        if (build.version >= kept) continue;
        std::error_code error;
        // The program goes first: once it is gone the folder no longer lists as a build, even if
        // the rest cannot be deleted. If the program cannot be removed, as when Windows is still
        // running it, the build is left whole and not reported as removed.
        if (!std::filesystem::remove(layout.program(build.version), error)) continue;
        std::filesystem::remove_all(layout.build_folder(build.version), error);
        removed.push_back(build.version);
    }
    return removed;
}

}  // namespace velmor::selfupdate
