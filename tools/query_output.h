// The rows of `jet sql FILE "SELECT ..."` written out: an aligned table (for
// a terminal), CSV, or JSON (an array with one object per row, values in
// the forms of `jet dump`, value_json.h).
//
// Table and CSV show values in the data layer's text forms
// (jet/base/value_text.h): whole numbers, shortest round-trip floating
// point, currency and decimals without trailing zeros, "YYYY-MM-DD
// HH:MM:SS" dates, True/False, {GUID}s, binary as hex; Null is empty.
// CSV quotes a field that holds a comma, quote or line break (quotes
// doubled); the table pads every column to its widest value (by
// characters, not bytes).
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace jettool {

enum class QueryFormat { Table, Csv, Json };

class QueryOutput {
public:
    virtual ~QueryOutput() = default;
    virtual void header(const std::vector<jet::ColumnDef>& columns) = 0;
    virtual void row(const jet::Row& values) = 0;
    //! After the last row (the table is written only then).
    virtual void finish() = 0;
};

std::unique_ptr<QueryOutput> makeQueryOutput(QueryFormat format, std::FILE* out);

//! A value as table and CSV show it.
std::string queryValueText(const jet::Value& value, const jet::ColumnDef& column);

} // namespace jettool
