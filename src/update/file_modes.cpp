#include "update/file_modes.h"

#include "update/release/manifest_rules.h"

namespace velmor::update {

namespace {

constexpr mode_t kNoWriteByOthers = 0755;
constexpr mode_t kExecuteBits = 0111;

bool starts_a_program(std::string_view head) {
    return head.starts_with(
               "\x7F"
               "ELF") ||
           head.starts_with("#!");
}

}  // namespace

mode_t installed_mode(std::string_view path, mode_t wanted) {
    mode_t mode = wanted & kNoWriteByOthers;
    if (path == kClientExecutable) mode |= kExecuteBits;
    return mode;
}

mode_t update_mode(std::string_view path, std::optional<mode_t> existing,
                   std::string_view content_head) {
    if (existing) return installed_mode(path, *existing);
    return installed_mode(path, starts_a_program(content_head) ? kProgramMode : kDataMode);
}

}  // namespace velmor::update
