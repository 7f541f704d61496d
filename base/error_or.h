// A result that holds either a value or the one line that says why there is none, with the system's error number
// where the cause was a failed call (errno), so that a caller can tell "no such file" from "no room" without
// reading the words. TRY(expression) returns the failure from the calling function, or gives the value:
//     FatVolume volume = TRY(FatVolume::open(device, 0));
// Every layer above the programs uses it: the emulated PC, the shared host layer, the native front end, the page.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// Why an operation gave no value: one line, without a newline, naming what was found; code is the errno of the
// call that failed, or 0 where the cause is what was read rather than a call.
struct Failure {
    std::string message;
    int code = 0;
};

template <class T>
class [[nodiscard]] ErrorOr {
public:
    using ValueType = T;
    ErrorOr(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const std::string& error() const { return std::get<1>(state_).message; }
    int code() const { return std::get<1>(state_).code; }
    Failure failure() const { return std::get<1>(state_); }
    // The value, moved out; only after ok() (TRY uses it so).
    T releaseValue() { return std::get<0>(std::move(state_)); }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
public:
    using ValueType = void;
    ErrorOr() = default;
    ErrorOr(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return failure_->message; }
    int code() const { return failure_->code; }
    Failure failure() const { return *failure_; }
    void releaseValue() {}

private:
    std::optional<Failure> failure_;
};

// TRY(expression): the value of an ErrorOr expression, or an early return of its failure from the function that
// TRY is in (which returns some ErrorOr). A statement expression, as GCC and Clang both take.
#define TRY(expression)                                                 \
    ({                                                                  \
        auto&& try_result_ = (expression);                              \
        if (!try_result_.ok()) return try_result_.failure();            \
        try_result_.releaseValue();                                     \
    })
