#include <winsock2.h>

#include <stdexcept>
#include <utility>

#include "support/loopback_socket.h"

namespace velmor::test {

namespace {

constexpr LoopbackSocket::Native kNone = static_cast<LoopbackSocket::Native>(INVALID_SOCKET);

SOCKET handle_of(const LoopbackSocket& socket) {
    return static_cast<SOCKET>(socket.native());
}

// Winsock counts its users; the first socket of the process starts it, and it stays up.
void start_winsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("cannot start Winsock");
}

LoopbackSocket::Native new_socket() {
    start_winsock();
    return static_cast<LoopbackSocket::Native>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

LoopbackSocket LoopbackSocket::listening() {
    LoopbackSocket socket(new_socket());
    sockaddr_in address = loopback_address(0);
    if (socket.m_native == kNone ||
        ::bind(handle_of(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle_of(socket), 16) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    return socket;
}

std::optional<LoopbackSocket> LoopbackSocket::connected(int port) {
    LoopbackSocket socket(new_socket());
    sockaddr_in address = loopback_address(port);
    if (socket.m_native == kNone ||
        ::connect(handle_of(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    return socket;
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : m_native(std::exchange(other.m_native, kNone)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
    std::swap(m_native, other.m_native);
    return *this;
}

LoopbackSocket::~LoopbackSocket() {
    if (m_native != kNone) ::closesocket(handle_of(*this));
}

int LoopbackSocket::port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(handle_of(*this), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot read a socket's port");
    }
    return ntohs(address.sin_port);
}

std::optional<LoopbackSocket> LoopbackSocket::accept_one() const {
    const SOCKET accepted = ::accept(handle_of(*this), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return std::nullopt;
    return LoopbackSocket(static_cast<Native>(accepted));
}

bool LoopbackSocket::readable_within(int milliseconds) const {
    WSAPOLLFD waiting{handle_of(*this), POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, milliseconds) > 0;
}

std::ptrdiff_t LoopbackSocket::receive(char* data, std::size_t length) const {
    return ::recv(handle_of(*this), data, static_cast<int>(length), 0);
}

bool LoopbackSocket::send_all(const char* data, std::size_t length) const {
    while (length > 0) {
        const int sent = ::send(handle_of(*this), data, static_cast<int>(length), 0);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

void LoopbackSocket::shut_down() const {
    ::shutdown(handle_of(*this), SD_BOTH);
}

std::optional<int> first_readable(const LoopbackSocket& a, const LoopbackSocket& b) {
    WSAPOLLFD sockets[2] = {{handle_of(a), POLLRDNORM, 0}, {handle_of(b), POLLRDNORM, 0}};
    if (::WSAPoll(sockets, 2, -1) <= 0) return std::nullopt;
    return (sockets[0].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0 ? 0 : 1;
}

}  // namespace velmor::test
