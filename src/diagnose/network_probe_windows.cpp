/*
 * Does the same two network checks through Winsock, with text converted between UTF-8 and UTF-16
 * at the calls. Each public function holds its own Winsock object for its whole run and reaches
 * the system through look_up. Lists and sockets are owned by objects declared after it, so they
 * are released before Winsock is. connect_tcp keeps its limit by a non-blocking connect followed
 * by select.
 */
#include <winsock2.h>

#include "diagnose/network_probe.h"
// After winsock2.h, which it needs.
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/windows_text.h"

namespace velmor::diagnose {

namespace {

// Winsock for as long as the object lives; the system counts each start against its cleanup.
class Winsock {
public:
    Winsock() {
        WSADATA data{};
        m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        // Only a start that succeeded may be matched by a cleanup; an extra one would take away
        // another user's count.
        if (m_started) ::WSACleanup();
    }
    // A copy would run the cleanup a second time for a single start.
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    [[nodiscard]] bool started() const { return m_started; }

private:
    bool m_started = false;
};

struct AddressListFree {
    void operator()(ADDRINFOW* list) const { ::FreeAddrInfoW(list); }
};
using AddressList = std::unique_ptr<ADDRINFOW, AddressListFree>;

// Sole owner of a socket handle, which it closes on every return path; INVALID_SOCKET is accepted
// and left alone.
class OwnedSocket {
public:
    explicit OwnedSocket(SOCKET socket) : m_socket(socket) {}
    ~OwnedSocket() {
        if (m_socket != INVALID_SOCKET) ::closesocket(m_socket);
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    [[nodiscard]] SOCKET get() const { return m_socket; }

private:
    SOCKET m_socket;
};

Result<AddressList> look_up(const std::string& host, const std::string& port, int flags) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    ADDRINFOW* raw = nullptr;
    // The converted strings are temporaries that live until the call returns, which is as long as
    // it needs them. The error code is the return value itself.
    const int status = ::GetAddrInfoW(to_utf16(host).c_str(), to_utf16(port).c_str(), &hints, &raw);
    AddressList list(raw);
    if (status != 0) return fail(windows_error_text(static_cast<unsigned long>(status)));
    return list;
}

}  // namespace

Result<std::vector<std::string>> resolve_host(const std::string& host, const std::string& port) {
    const Winsock winsock;
    if (!winsock.started()) return fail(windows_error_text(::WSAGetLastError()));
    auto list = look_up(host, port, 0);
    if (!list) return fail(list.error());
    std::vector<std::string> addresses;
    for (const ADDRINFOW* entry = list.value().get(); entry != nullptr; entry = entry->ai_next) {
        std::array<wchar_t, NI_MAXHOST> text{};
        // The buffer's size is given in characters, not bytes, as the wide call expects.
        // NI_NUMERICHOST keeps it from looking up a name.
        if (::GetNameInfoW(entry->ai_addr, static_cast<socklen_t>(entry->ai_addrlen), text.data(),
                           static_cast<DWORD>(text.size()), nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        std::string address = from_utf16(text.data());
        // The same address may come more than once; the first place in the resolver's order is
        // kept.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(std::move(address));
    }
    if (addresses.empty()) return fail("nenhum endereço");
    return addresses;
}

Result<void> connect_tcp(const std::string& address, const std::string& port,
                         std::chrono::milliseconds limit) {
    // Declared first and so destroyed last: the socket is closed and the list freed while Winsock
    // is still up.
    const Winsock winsock;
    if (!winsock.started()) return fail(windows_error_text(::WSAGetLastError()));
    auto list = look_up(address, port, AI_NUMERICHOST);
    if (!list) return fail(list.error());
    const ADDRINFOW* entry = list.value().get();
    const OwnedSocket owned(::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol));
    const SOCKET raw = owned.get();
    if (raw == INVALID_SOCKET) return fail(windows_error_text(::WSAGetLastError()));
    // Without this, connect would block for the system's own time and `limit` would mean nothing.
    u_long non_blocking = 1;
    if (::ioctlsocket(raw, FIONBIO, &non_blocking) != 0)
        return fail(windows_error_text(::WSAGetLastError()));
    if (::connect(raw, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) return success();
    // WSAEWOULDBLOCK is the normal answer here: the attempt goes on in the background.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return fail(windows_error_text(::WSAGetLastError()));
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(raw, &writable);
    // Windows reports a failed connection attempt in the exception set, not the writable one.
    // Without this set a refused connection would wait out the limit and be told as no answer.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(raw, &failed);
    // Split into whole seconds and the rest in microseconds: 2500 ms gives 2 s and 500000 µs.
    timeval wait{};
    wait.tv_sec = static_cast<long>(limit.count() / 1000);
    wait.tv_usec = static_cast<long>(limit.count() % 1000 * 1000);
    // Windows ignores the first argument, so 0 will do.
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return fail(windows_error_text(::WSAGetLastError()));
    if (ready == 0) return fail("sem resposta");
    // select only says that the attempt ended, in either set; SO_ERROR tells how, with 0 for
    // connected.
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return fail(windows_error_text(::WSAGetLastError()));
    if (error != 0) return fail(windows_error_text(static_cast<unsigned long>(error)));
    return success();
}

}  // namespace velmor::diagnose
