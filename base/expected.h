// A value, or the reason there is none. Shaped like C++23's std::expected (has_value, value,
// error, value_or, Unexpected) so that it can become that once every build has it: the web
// build's libc++ does not yet. Host calls that can fail return it instead of a bool with an
// error string beside it, so that a caller cannot drop the failure unseen.
#pragma once

#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The error side of an Expected, as std::unexpected.
template <class E>
class Unexpected {
  public:
    explicit Unexpected(E error) : error_(std::move(error)) {}

    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

// A failure with its message, the common case in host code.
inline Unexpected<std::string> failure(std::string message) {
    return Unexpected<std::string>(std::move(message));
}

namespace detail {
// The program logic throws nothing (pcsim/program_exit.h says what is thrown and where), so
// reading the side that is not there is a broken precondition: it ends the program at once,
// as std::expected's checked builds do, instead of going on with a made-up value.
[[noreturn]] inline void wrong_side_of_expected() {
    std::abort();
}
}  // namespace detail

template <class T, class E = std::string>
class [[nodiscard]] Expected {
  public:
    using value_type = T;
    using error_type = E;

    Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    requires std::is_constructible_v<E, G> Expected(Unexpected<G> error)
        : state_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return checked_value(*this); }
    const T& value() const& { return checked_value(*this); }
    T&& value() && { return std::move(checked_value(*this)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& {
        if (has_value()) detail::wrong_side_of_expected();
        return std::get<1>(state_);
    }
    E&& error() && {
        if (has_value()) detail::wrong_side_of_expected();
        return std::get<1>(std::move(state_));
    }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    template <class Self>
    static auto& checked_value(Self& self) {
        if (!self.has_value()) detail::wrong_side_of_expected();
        return std::get<0>(self.state_);
    }

    std::variant<T, E> state_;
};

// Success that carries nothing, or the reason for the failure.
template <class E>
class [[nodiscard]] Expected<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <class G>
    requires std::is_constructible_v<E, G> Expected(Unexpected<G> error)
        : failed_(true), error_(std::move(error).error()) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const {
        if (failed_) detail::wrong_side_of_expected();
    }

    const E& error() const& {
        if (!failed_) detail::wrong_side_of_expected();
        return error_;
    }
    E&& error() && {
        if (!failed_) detail::wrong_side_of_expected();
        return std::move(error_);
    }

  private:
    bool failed_ = false;
    E error_{};
};

}  // namespace base
