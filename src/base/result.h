#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmor {

// The failure side of a Result: by default a user-facing text.
template <class E>
struct Failure {
    E error;
};

// `return fail("criar " + path + ": " + reason);` reads like the message table.
inline Failure<std::string> fail(std::string text) {
    return {std::move(text)};
}

template <class E>
Failure<E> fail_with(E error) {
    return {std::move(error)};
}

// A value or the reason there is none. Small on purpose: no monadic chains, the call sites
// check and return.
template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Failure<F> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(m_state); }
    E&& error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, E> m_state;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F>
    Result(Failure<F> failure) : m_error(std::move(failure.error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error{};
    bool m_failed = false;
};

// Result<void> success, for symmetry with fail().
inline Result<void> success() {
    return {};
}

}  // namespace velmor
