#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "support/loopback_socket.h"

namespace velmor::test {

namespace {

constexpr LoopbackSocket::Native kNone = -1;

int fd_of(const LoopbackSocket& socket) {
    return static_cast<int>(socket.native());
}

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

LoopbackSocket LoopbackSocket::listening() {
    // A client that hangs up before the answer is written must fail that write, not end the
    // test program: the HTTP server library ignores SIGPIPE the same way.
    ::signal(SIGPIPE, SIG_IGN);
    LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback_address(0);
    if (fd_of(socket) < 0 ||
        ::bind(fd_of(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_of(socket), 16) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    return socket;
}

std::optional<LoopbackSocket> LoopbackSocket::connected(int port) {
    LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback_address(port);
    if (fd_of(socket) < 0 ||
        ::connect(fd_of(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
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
    if (m_native != kNone) ::close(fd_of(*this));
}

int LoopbackSocket::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_of(*this), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot read a socket's port");
    }
    return ntohs(address.sin_port);
}

std::optional<LoopbackSocket> LoopbackSocket::accept_one() const {
    const int accepted = ::accept4(fd_of(*this), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return std::nullopt;
    return LoopbackSocket(accepted);
}

bool LoopbackSocket::readable_within(int milliseconds) const {
    pollfd waiting{fd_of(*this), POLLIN, 0};
    return ::poll(&waiting, 1, milliseconds) > 0;
}

std::ptrdiff_t LoopbackSocket::receive(char* data, std::size_t length) const {
    return ::recv(fd_of(*this), data, length, 0);
}

bool LoopbackSocket::send_all(const char* data, std::size_t length) const {
    while (length > 0) {
        const ssize_t sent = ::send(fd_of(*this), data, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

void LoopbackSocket::shut_down() const {
    ::shutdown(fd_of(*this), SHUT_RDWR);
}

std::optional<int> first_readable(const LoopbackSocket& a, const LoopbackSocket& b) {
    pollfd sockets[2] = {{fd_of(a), POLLIN, 0}, {fd_of(b), POLLIN, 0}};
    if (::poll(sockets, 2, -1) <= 0) return std::nullopt;
    return (sockets[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 0 : 1;
}

}  // namespace velmor::test
