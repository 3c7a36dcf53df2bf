#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::test {

// The smallest Windows program (PE32+) that carries a version resource saying `version` (up to
// four numbers, each up to 65535), padded with bytes of no meaning to `size` bytes: what the
// publisher and the launcher read of a build, without building one.
[[nodiscard]] std::string windows_program(std::string_view version, std::size_t size = 4096);

}  // namespace velmor::test
