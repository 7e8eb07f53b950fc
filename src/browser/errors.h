#pragma once
// The driver's errors. Two kinds, as callers need them: a limit that ran out (TimeoutError)
// and everything else (DriverError). The end of the page, its context or the whole browser
// is a DriverError of its own kind (TargetClosedError) so that callers can tell a window the
// person closed from a page that misbehaved.

#include <stdexcept>
#include <string>

namespace browser {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TimeoutError : public Error {
public:
    using Error::Error;
};

class DriverError : public Error {
public:
    using Error::Error;
};

class TargetClosedError : public DriverError {
public:
    explicit TargetClosedError(const std::string& what = "Target page, context or browser has been closed")
        : DriverError(what) {}
};

// True when the error says that the page, its context or the browser went away.
inline bool is_closed_error(const std::exception& e) {
    return dynamic_cast<const TargetClosedError*>(&e) != nullptr;
}

}  // namespace browser
