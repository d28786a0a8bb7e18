// Failures of the data layer, named after the classes the window's handlers
// expect (the window shows the class name, so there are no others):
//   EDatabaseError  a failure of a connection, cursor or statement command;
//                   where it concerns a component, its message is prefixed
//                   with the component's name ("ADOold: Field 'x' not found");
//                   a post the engine refuses carries the engine's
//                   description without prefix
//   EConvertError   a text that is no valid date and time
//   EOleException   any other refusal by the engine (connect, open, filter
//                   expression, statement), with the engine's description
// All derive from DataError, itself a std::runtime_error, so what() is the
// message shown to the user. Each also carries a FailureKind: what went
// wrong, for a caller that acts on it (the update run tells "done before"
// by AlreadyExists) without knowing the engine's error classes. A refusal
// of the engine has the kind of the engine's error (engine_failure.h); the
// data layer's own failures are Refused unless said otherwise.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace data {

enum class FailureKind {
    Refused,        // the data layer's own refusal (closed dataset, bad text, ...)
    Io,             // the operating system refused a read, write, sync or lock
    Damaged,        // the file's bytes contradict the format
    Unsupported,    // a format or feature the engine does not handle
    Password,       // the file has a database password that was not given
    InUse,          // another process holds the file's write lock
    ReadOnly,       // a write on a database open for reading only
    Constraint,     // a write refused before anything was written
    NotFound,       // no such table or column
    AlreadyExists,  // a table, column or index name taken already
    Schema,         // any other refused definition
    Syntax,         // a statement that does not parse
    Usage,          // a broken contract of the engine (a programming error)
    Engine,         // an engine failure of no finer kind
};

//! The kind's name in English ("already exists"), for tests and logs.
std::string_view failureKindName(FailureKind kind);

class DataError : public std::runtime_error {
public:
    explicit DataError(const std::string& message, FailureKind kind = FailureKind::Refused)
        : std::runtime_error(message), m_kind(kind)
    {
    }
    FailureKind kind() const { return m_kind; }

private:
    FailureKind m_kind;
};

class EDatabaseError : public DataError {
public:
    using DataError::DataError;
    //! "%s: %s": the component's name, a colon, a blank, the message.
    static EDatabaseError prefixed(std::string_view component, std::string_view message,
                                   FailureKind kind = FailureKind::Refused);
};

class EConvertError : public DataError {
public:
    using DataError::DataError;
};

class EOleException : public DataError {
public:
    using DataError::DataError;
};

} // namespace data
