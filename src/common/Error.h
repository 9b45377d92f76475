#pragma once
// The program's exception types. Every one has a short, stable name (ErrorKind) that telemetry and the
// self-test texts print in front of the message.
#include <exception>
#include <stdexcept>
#include <string>

namespace hm {

class HmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* Kind() const noexcept { return "HmError"; }
};

// Malformed JSON text, or a value of the wrong kind for a form.
class JsonError : public HmError {
public:
    using HmError::HmError;
    const char* Kind() const noexcept override { return "JsonError"; }
};

// A caller passed something the operation refuses before doing any work.
class ArgumentError : public HmError {
public:
    using HmError::HmError;
    const char* Kind() const noexcept override { return "ArgumentError"; }
};

// Input data (a card, an answer) that does not have the shape the operation needs.
class FormatError : public HmError {
public:
    using HmError::HmError;
    const char* Kind() const noexcept override { return "FormatError"; }
};

// A file-system operation that failed.
class IoError : public HmError {
public:
    using HmError::HmError;
    const char* Kind() const noexcept override { return "IoError"; }
};

// The caller asked to stop (a std::stop_token was triggered). Never a failure to show or to retry: the
// operation simply ends.
class CancelledError : public HmError {
public:
    CancelledError() : HmError("отменено") {}
    const char* Kind() const noexcept override { return "CancelledError"; }
};

// An HTTP exchange did not finish within its client's time-out.
class HttpTimeoutError : public HmError {
public:
    using HmError::HmError;
    const char* Kind() const noexcept override { return "HttpTimeoutError"; }
};

// What an exchange failed on below HTTP, as far as the client can tell. The message stays the library's
// own; the cause is what a caller words its advice by, and what tells it whether a second try can help.
enum class HttpFailure {
    Other,
    NameResolution,  // the host's name did not resolve
    NoConnection,    // no connection to the host: refused, unreachable
    Broken,          // the connection dropped during the exchange
    Handshake,       // the secure connection could not be set up
    Certificate,     // the server's certificate was refused: trying again gives the same answer
};

// An HTTP exchange failed below HTTP: name resolution, connection refused or reset, TLS, a transfer
// broken off before the answer was whole.
class HttpConnectionError : public HmError {
public:
    explicit HttpConnectionError(const std::string& message, HttpFailure cause = HttpFailure::Other)
        : HmError(message), cause_(cause) {}
    const char* Kind() const noexcept override { return "HttpConnectionError"; }
    HttpFailure Cause() const noexcept { return cause_; }

private:
    HttpFailure cause_;
};

// The short name of an exception's type: the program's own kinds name themselves; library exceptions
// get a fixed name by family.
std::string ErrorKind(const std::exception& e);

// "Kind: message", the form in which an escaped failure is written.
std::string DescribeError(const std::exception& e);

}  // namespace hm
