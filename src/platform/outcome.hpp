#pragma once

// How every native call says it failed: an Outcome holds either the value
// or a Failure, whose text is what the page, the console or a peer is told.
// `if (auto found = f())` is always good news; the failure is read only on
// the other branch.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace installer::platform {

struct Failure {
    // What a caller may need to answer differently, beside the words: the
    // page branches on it, never on the words. Most failures are Plain; a
    // full device is told apart wherever it happens, and the rest tell apart
    // the ways an HTTP request ends.
    enum class Kind {
        Plain,
        DiskFull,     // the device has no room left (ENOSPC)
        Refused,      // our own rule refused the request: nothing was sent
        NotSent,      // could not be sent, or no readable response head arrived
        Stalled,      // nothing moved for the stall limit
        Status,       // a final status outside 200-299 that the sink does not judge
        ClientFault,  // the HTTP client's text for any other failure
        Sink,         // the response sink's own text
        Unreadable,   // outside input not in the form it must have: no one refused it
    };

    std::string text;
    Kind kind = Kind::Plain;
    // The system's error number when the system refused, else 0: a search
    // that ends in EACCES is told apart from one that found nothing.
    int os_error = 0;
};

template <typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Reading the value of a failure (or the failure of a value) throws
    // std::bad_variant_access: a fault of the caller, never silent.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const& { return std::get<1>(state_); }
    Failure&& failure() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Failure> state_;
};

// A check or an action with nothing to give back: `return {};` is success.
template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }

    const Failure& failure() const& { return failure_.value(); }
    Failure&& failure() && { return std::move(failure_).value(); }

private:
    std::optional<Failure> failure_;
};

}  // namespace installer::platform
