#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmor::update {

// Why Windows cannot create a manifest path as it is named, judged segment by segment. One
// release serves both systems, so the publisher applies this on Linux too.
enum class WindowsNameProblem {
    None,
    // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9 and COM/LPT with ¹ ² ³, in any case,
    // also before an extension ("nul.txt", "Con .tar.gz"): Windows opens the device instead.
    DeviceName,
    // One of < > : " | ? * \ or a control character (0x00-0x1F).
    ForbiddenCharacter,
    // Windows strips a trailing dot or space, so the file would get another name.
    EndsInDotOrSpace,
};

// The first problem of the path's first faulty segment; None when Windows can hold every one.
[[nodiscard]] WindowsNameProblem windows_name_problem(std::string_view path);

// What Windows compares names by: every UTF-16 unit upper-cased through one table, so two paths
// with equal keys name one file or folder there. Upper-casing follows Unicode's simple mappings
// within the Basic Multilingual Plane; characters beyond it are kept, as a per-unit table cannot
// reach them. Bytes that are not UTF-8 are kept apart from every character.
[[nodiscard]] std::u32string windows_case_key(std::string_view path);

// Two listed paths that would meet on Windows, in the order they were listed.
struct WindowsNameCollision {
    std::string first;
    std::string second;
};

// Every listed path that would meet an earlier one on Windows, paired with the first such path:
// both name one file there ("bin/A.dat", "bin/a.dat"), or one names a file where the other needs
// a folder ("bin/a", "bin/A/b"). Folders that differ only in case are one folder there, which
// files of both spellings share ("bin/Data/a", "bin/data/b" pass).
[[nodiscard]] std::vector<WindowsNameCollision> windows_name_collisions(
    std::span<const std::string_view> paths);

// The Windows launcher's refusal of a list of manifest paths, in its own words: the first path
// Windows cannot create, else the first collision.
[[nodiscard]] Result<void> check_windows_names(std::span<const std::string_view> paths);

}  // namespace velmor::update
