#pragma once

// The trust in a server's certificate that WinHTTP is not told about: the CA file's roots beside
// the system's. Windows only; libcurl takes the CA file itself.

#include <windows.h>
// After windows.h, which they need.
#include <wincrypt.h>
#include <winhttp.h>

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace velmor::net {

struct StoreCloser {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using CertStore = std::unique_ptr<void, StoreCloser>;

// The trusted roots of a PEM bundle in a memory store; the system's text when it cannot be read.
[[nodiscard]] Result<CertStore> load_roots(const std::string& ca_file);

// With a CA file: the chain of the server that answered `request` must end at one of `roots`, or
// at one of the system's, and name `server_name`; WinHTTP was told to let unknown roots through,
// and only those. Nothing when it does; otherwise why not, in the system's words.
[[nodiscard]] std::optional<std::string> untrusted_chain(HINTERNET request,
                                                         const std::wstring& server_name,
                                                         HCERTSTORE roots);

}  // namespace velmor::net
