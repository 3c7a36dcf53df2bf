/*
 * Feeds the byte-level version reader from a file on disk, keeping a file that cannot be read
 * apart from one that is no program.
 */
#include <fstream>

#include "selfupdate/program_version.h"

namespace velmor::selfupdate {

ProgramVersion read_program_version(const std::filesystem::path& program) {
    std::ifstream file(program, std::ios::binary);
    if (!file) return ProgramVersionFault::Unreadable;
    bool failed = false;
    auto version = read_program_version(
        [&](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
            // An earlier read that met the end left failbit set, which would make this seek fail.
            file.clear();
            if (!file.seekg(static_cast<std::streamoff>(offset))) {
                failed = true;
                return std::nullopt;
            }
            std::string bytes(length, '\0');
            file.read(bytes.data(), static_cast<std::streamsize>(length));
            if (file.bad()) {
                failed = true;
                return std::nullopt;
            }
            // A read past the end is not a failure here: it returns fewer bytes, and the parser
            // judges what that means.
            bytes.resize(static_cast<std::size_t>(file.gcount()));
            return bytes;
        });
    // A read that failed says nothing about the program.
    if (failed) return ProgramVersionFault::Unreadable;
    return version;
}

}  // namespace velmor::selfupdate
