// Typed failures of the storage engine. Every failure the engine reports is
// one of these; each carries a message for a person that says what and where
// (file, page, table). Nothing in jet/ shows or logs anything.
//
//   Error            base of all engine failures
//   IoError          the operating system refused a read, write, sync or lock
//   CorruptError     the file's bytes contradict the format (names the file and page)
//   UnsupportedError a format or feature we do not handle (Jet 3, ACE, encryption),
//                    or a write to a share that keeps its locks local (nobrl)
//   PasswordError    the file has a database password that was not given
//   InUseError       another process holds the write lock too long, or Access
//                    has the file open (its lock file names who)
//   ReadOnlyError    a write on a database opened read-only or a read-only file
//   ConstraintError  a write refused before anything was written (duplicate key,
//                    required value missing, value out of the column's range)
//   SchemaError      no such table or column, a name taken, a bad definition
//   AlreadyExistsError  a SchemaError for a table, column or index whose name
//                    is taken already (so a caller can tell "done before")
//   NotFoundError    a SchemaError for a table or column the database does
//                    not have
//   SqlError         a statement that does not parse
//   UsageError       the caller broke an engine contract (a programming error)
#pragma once

#include <stdexcept>
#include <string>

namespace jet {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IoError : public Error { public: using Error::Error; };
class CorruptError : public Error { public: using Error::Error; };
class UnsupportedError : public Error { public: using Error::Error; };
class PasswordError : public Error { public: using Error::Error; };
class InUseError : public Error { public: using Error::Error; };
class ReadOnlyError : public Error { public: using Error::Error; };
class ConstraintError : public Error { public: using Error::Error; };
class SchemaError : public Error { public: using Error::Error; };
class AlreadyExistsError : public SchemaError { public: using SchemaError::SchemaError; };
class NotFoundError : public SchemaError { public: using SchemaError::SchemaError; };
class SqlError : public Error { public: using Error::Error; };
class UsageError : public Error { public: using Error::Error; };

} // namespace jet
