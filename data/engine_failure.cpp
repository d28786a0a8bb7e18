// The kind of each of the engine's error classes (jet/errors.h). The
// subclasses of SchemaError are asked before it.
#include "data/engine_failure.h"

namespace data {

namespace {

// Sorts an engine error by its runtime class, trying one class after another until the first
// match. throughEngine asks for the kind in its catch block and puts it into the exception it
// throws instead. The test casts a pointer, so a mismatch yields null rather than throwing
// std::bad_cast.
template <typename EngineError>
bool is(const jet::Error& failure)
{
    return dynamic_cast<const EngineError*>(&failure) != nullptr;
}

} // namespace

FailureKind failureKindOf(const jet::Error& failure)
{
    if (is<jet::AlreadyExistsError>(failure)) return FailureKind::AlreadyExists;
    if (is<jet::NotFoundError>(failure)) return FailureKind::NotFound;
    if (is<jet::SchemaError>(failure)) return FailureKind::Schema;
    if (is<jet::IoError>(failure)) return FailureKind::Io;
    if (is<jet::CorruptError>(failure)) return FailureKind::Damaged;
    if (is<jet::UnsupportedError>(failure)) return FailureKind::Unsupported;
    if (is<jet::PasswordError>(failure)) return FailureKind::Password;
    if (is<jet::InUseError>(failure)) return FailureKind::InUse;
    if (is<jet::ReadOnlyError>(failure)) return FailureKind::ReadOnly;
    if (is<jet::ConstraintError>(failure)) return FailureKind::Constraint;
    if (is<jet::SqlError>(failure)) return FailureKind::Syntax;
    if (is<jet::UsageError>(failure)) return FailureKind::Usage;
    // A plain jet::Error ends here, and so does any subclass that has no test above.
    return FailureKind::Engine;
}

} // namespace data
