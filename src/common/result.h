/*
 * Carries either a value or an error text; the implicit constructors let a function return a T or
 * fail(...) directly. Result<T> holds them in a variant whose index 0 means success, while the
 * void form, Status, holds a flag and a text. Test ok() before reading the value.
 */
#pragma once
// An operation's outcome: its value, or the error text the system shows for it.
#include <string>
#include <utility>
#include <variant>

namespace mv {

struct Error {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Throws std::bad_variant_access when this holds an error, as error() does when it holds a
    // value.
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).text; }

  private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

  private:
    std::string error_;
    // Kept apart from the text, so a failure with an empty text is still a failure.
    bool failed_ = false;
};

using Status = Result<void>;

inline Error fail(std::string text) {
    return Error{std::move(text)};
}

}  // namespace mv
