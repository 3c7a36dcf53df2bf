/*
 * Resolves names and tries TCP connections through the POSIX socket calls, giving each failure
 * back as text. Both public functions go through look_up: resolve_host turns its list into
 * distinct numeric addresses, and connect_tcp takes one such address back and uses the list's
 * first entry. Only connect_tcp keeps a time limit, by connecting without blocking and waiting in
 * poll.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "base/file_descriptor.h"
#include "diagnose/network_probe.h"

namespace velmor::diagnose {

namespace {

// unique_ptr calls this only for a non-null list, so a failed lookup that left the pointer null
// frees nothing.
struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

Result<AddressList> look_up(const std::string& host, const std::string& port, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would give the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* raw = nullptr;
    const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &raw);
    // Owned before the status is looked at, so every return below frees the list.
    AddressList list(raw);
    // For this code alone the cause is in errno; gai_strerror would only say that there was a
    // system error.
    if (status == EAI_SYSTEM) return fail(os_error(errno));
    if (status != 0) return fail(gai_strerror(status));
    return list;
}

}  // namespace

Result<std::vector<std::string>> resolve_host(const std::string& host, const std::string& port) {
    auto list = look_up(host, port, 0);
    if (!list) return fail(list.error());
    std::vector<std::string> addresses;
    for (const addrinfo* entry = list.value().get(); entry != nullptr; entry = entry->ai_next) {
        std::array<char, NI_MAXHOST> text{};
        // NI_NUMERICHOST writes the address itself and asks no name server. An entry that cannot
        // be written as text is skipped.
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text.data(), text.size(), nullptr, 0,
                        NI_NUMERICHOST) != 0)
            continue;
        std::string address = text.data();
        // Drops repeats but keeps the resolver's order: A, B, A becomes A, B.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(std::move(address));
    }
    if (addresses.empty()) return fail("nenhum endereço");
    return addresses;
}

Result<void> connect_tcp(const std::string& address, const std::string& port,
                         std::chrono::milliseconds limit) {
    // AI_NUMERICHOST makes a host name fail here instead of starting a lookup that `limit` would
    // not cover.
    auto list = look_up(address, port, AI_NUMERICHOST);
    if (!list) return fail(list.error());
    const addrinfo* entry = list.value().get();
    FileDescriptor socket_fd(::socket(
        entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry->ai_protocol));
    if (!socket_fd.valid()) return fail(os_error(errno));
    // A non-blocking connect may still finish at once; EINPROGRESS is the usual answer and means
    // that the outcome comes later.
    if (::connect(socket_fd.get(), entry->ai_addr, entry->ai_addrlen) == 0) return success();
    if (errno != EINPROGRESS) return fail(os_error(errno));
    pollfd waiting{.fd = socket_fd.get(), .events = POLLOUT, .revents = 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
    if (ready < 0) return fail(os_error(errno));
    if (ready == 0) return fail("sem resposta");
    // poll also wakes for a connection that failed, so being ready proves nothing; SO_ERROR holds
    // the outcome, 0 for connected.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return fail(os_error(errno));
    if (error != 0) return fail(os_error(error));
    return success();
}

}  // namespace velmor::diagnose
