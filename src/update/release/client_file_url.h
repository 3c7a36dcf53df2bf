#pragma once

#include <string>
#include <string_view>

namespace velmor::update {

// <base>/client/files/<path> as a WHATWG URL parser reads it: spaces, quotes, angle brackets and
// non-ASCII bytes percent-encoded, "?" starting the query and "#" the fragment (not sent).
// Spaces and controls that end the path are percent-encoded first, so the parser cannot strip
// them from the end of the URL.
[[nodiscard]] std::string client_file_url(std::string_view base_url, std::string_view path);

// <base>/client/blocks/<path>.vxblocks, encoded the same way: where the block index of the listed
// file `path` is served.
[[nodiscard]] std::string block_index_url(std::string_view base_url, std::string_view path);

}  // namespace velmor::update
