#pragma once

namespace velmor::test {

// Whether this program runs under Wine, where a few things differ from Windows itself; a test
// that depends on one of them skips there, and docs/windows.md lists it with the reason.
[[nodiscard]] bool running_under_wine();

}  // namespace velmor::test
