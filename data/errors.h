// Failures of the data layer, named after the classes the window's handlers
// expect:
//   EDatabaseError  a failure of a connection, cursor or statement command;
//                   where it concerns a component, its message is prefixed
//                   with the component's name ("ADOold: Field 'x' not found");
//                   a post the engine refuses carries the engine's
//                   description without prefix
//   EConvertError   a text that is no valid date and time
//   EOleException   any other refusal by the engine (connect, open, filter
//                   expression, statement), with the engine's description
// All derive from DataError, itself a std::runtime_error, so what() is the
// message shown to the user.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace data {

class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EDatabaseError : public DataError {
public:
    using DataError::DataError;
    //! "%s: %s": the component's name, a colon, a blank, the message.
    static EDatabaseError prefixed(std::string_view component, std::string_view message);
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
