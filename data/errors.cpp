// The prefixed form of a component's failure, and the names of the kinds.
#include "data/errors.h"

namespace data {

// Builds the "component: message" text for failures that name a component, and maps each failure
// kind to a fixed English word. Neither function keeps state, and the names are string literals,
// so the returned views stay valid for the whole run.
EDatabaseError EDatabaseError::prefixed(std::string_view component, std::string_view message, FailureKind kind)
{
    std::string text;
    // The 2 counts the colon and blank, so the appends need no further allocation.
    text.reserve(component.size() + 2 + message.size());
    text.append(component).append(": ").append(message);
    return EDatabaseError(text, kind);
}

std::string_view failureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Refused: return "refused";
    case FailureKind::Io: return "i/o error";
    case FailureKind::Damaged: return "damaged file";
    case FailureKind::Unsupported: return "unsupported";
    case FailureKind::Password: return "password";
    case FailureKind::InUse: return "in use";
    case FailureKind::ReadOnly: return "read-only";
    case FailureKind::Constraint: return "constraint";
    case FailureKind::NotFound: return "not found";
    case FailureKind::AlreadyExists: return "already exists";
    case FailureKind::Schema: return "schema";
    case FailureKind::Syntax: return "syntax";
    case FailureKind::Usage: return "usage";
    case FailureKind::Engine: return "engine";
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer.
    return "unknown";
}

} // namespace data
