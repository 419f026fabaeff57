#pragma once
// Expected<T>: an operation's value or its one Failure (g++ 12 has no std::expected).

#include "organizer-core/OrganizerError.h"

#include <optional>
#include <utility>
#include <variant>

namespace desktop {

template <class T> class [[nodiscard]] Expected {
public:
    Expected(T value) : value_(std::in_place_index<0>, std::move(value)) {}
    Expected(Failure failure) : value_(std::in_place_index<1>, std::move(failure)) {}
    Expected(OrganizerError e) : Expected(Failure(std::move(e))) {}
    Expected(PlatformError e) : Expected(Failure(std::move(e))) {}

    bool ok() const { return value_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(value_); }
    const T& value() const& { return std::get<0>(value_); }
    T&& value() && { return std::get<0>(std::move(value_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Failure& error() const { return std::get<1>(value_); }

private:
    std::variant<T, Failure> value_;
};

template <> class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Failure failure) : failure_(std::move(failure)) {}
    Expected(OrganizerError e) : failure_(Failure(std::move(e))) {}
    Expected(PlatformError e) : failure_(Failure(std::move(e))) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    const Failure& error() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};

} // namespace desktop
