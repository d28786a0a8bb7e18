// The one place where the data layer turns the engine's failures into its
// own: a call into the engine made through throughEngine<Failure>() that
// throws a jet::Error throws Failure instead, with the engine's message
// unchanged and the kind of the engine's error (failureKindOf).
//
// Only data/ sources include this header; callers of the data layer see
// data/errors.h and none of the engine's error classes.
#pragma once

#include "data/errors.h"

#include "jet/errors.h"

#include <utility>

namespace data {

//! The kind of an engine failure; Engine for a jet::Error of no finer class.
FailureKind failureKindOf(const jet::Error& failure);

//! Runs `call`; a jet::Error from it becomes Failure(what(), kind).
template <typename Failure, typename Call>
decltype(auto) throughEngine(Call&& call)
{
    try {
        return std::forward<Call>(call)();
    } catch (const jet::Error& failure) {
        throw Failure(failure.what(), failureKindOf(failure));
    }
}

} // namespace data
