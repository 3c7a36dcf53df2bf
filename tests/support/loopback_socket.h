#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmor::test {

// A TCP socket on 127.0.0.1, closed with its owner: what the tests' own servers and proxy are
// built from, on POSIX sockets or Winsock.
class LoopbackSocket {
public:
    // The system's handle: a descriptor on POSIX, a SOCKET on Windows.
    using Native = std::intptr_t;

    // Bound to a port of the system's choice and listening. Throws when it cannot.
    [[nodiscard]] static LoopbackSocket listening();
    // Connected to `port`; nothing when the connection is refused.
    [[nodiscard]] static std::optional<LoopbackSocket> connected(int port);

    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    ~LoopbackSocket();

    [[nodiscard]] int port() const;
    [[nodiscard]] Native native() const { return m_native; }

    // The next connection; nothing once the socket was shut down.
    [[nodiscard]] std::optional<LoopbackSocket> accept_one() const;
    // True when a read would not block within `milliseconds` (-1: waits for ever).
    [[nodiscard]] bool readable_within(int milliseconds) const;
    // Up to `length` bytes; 0 at the end of the stream, negative on failure.
    [[nodiscard]] std::ptrdiff_t receive(char* data, std::size_t length) const;
    [[nodiscard]] bool send_all(const char* data, std::size_t length) const;
    // Ends both directions: a thread blocked accepting or reading on it returns.
    void shut_down() const;

private:
    explicit LoopbackSocket(Native native) : m_native(native) {}
    Native m_native;
};

// Which of the two sockets has something to read (or has ended), waiting for ever; nothing when
// the wait itself fails.
[[nodiscard]] std::optional<int> first_readable(const LoopbackSocket& a, const LoopbackSocket& b);

}  // namespace velmor::test
