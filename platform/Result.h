// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Result<T, E>: an operation's value or the one error that ended it (g++ 12 has no
// std::expected). Result<void, E> is success or an error. Ignoring a Result is a
// compile-time warning, so a failure cannot be dropped by accident.

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

template <class T, class E> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
    // Anything that makes an E but not a T is an error (an error kind, a narrower error).
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, E> && !std::is_constructible_v<T, U> &&
             std::is_constructible_v<E, U>) Result(U&& error)
        : state_(std::in_place_index<1>, E(std::forward<U>(error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, E> && std::is_constructible_v<E, U>)
        Result(U&& error)
        : error_(E(std::forward<U>(error))) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

} // namespace platform
