/*
 * Lets a function return either its value or a Failure, both converting implicitly to Result.
 * Callers test ok() or the bool before reading value() or error().
 */
#pragma once
// A value or the reason it could not be had. g++ 12 has no std::expected.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vqrlog {

template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure(E) -> Failure<E>;

inline Failure<std::string> fail(std::string message) {
    return {std::move(message)};
}

template <typename T, typename E = std::string>
class Result {
  public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    // Takes a Failure of another type too, as long as E can be built from its error.
    template <typename F>
    Result(Failure<F> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        // Without asserts, std::get still throws on the wrong alternative.
        assert(ok());
        return std::get<0>(m_state);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(m_state);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    const E& error() const {
        assert(!ok());
        return std::get<1>(m_state);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    // Built and read by index, so T and E may be the same type.
    std::variant<T, E> m_state;
};

}  // namespace vqrlog
