// The fixed texts of the update run: the statements it sends to the user's
// database through ADOQ, the messages it shows, and the table names it points
// the cursors at. Every statement line is sent exactly as written here.
#pragma once

#include <array>
#include <string_view>

namespace update {

// Table names as the run sets them on the cursors (lower case; the engine
// ignores letter case in table names).
inline constexpr std::string_view kZelkTable = "zelk";
inline constexpr std::string_view kDlTable = "dl";
inline constexpr std::string_view kZipTable = "zip";
inline constexpr std::string_view kPrefTable = "pref";
inline constexpr std::string_view kStatiTable = "stati";

// Messages of the message dialog.
inline constexpr std::string_view kAlreadyUpdatedMessage =
    "ZELKs Tables have been already updated ! Push OK";
inline constexpr std::string_view kStatiAlreadyUpdatedMessage =
    "STATI Table has been already updated ! Push OK";
inline constexpr std::string_view kTotalAlreadyUpdatedMessage =
    "TOTAL Table has been already updated ! Push OK";

// Stage 7: the STATI table, created empty, then given its four columns.
inline constexpr std::string_view kCreateStatiLine = "create table STATI";
inline constexpr std::string_view kAlterStatiLine = "alter table STATI";
inline constexpr std::string_view kStatiColumnsLine =
    "ADD column CTRY varchar(2), INFO varchar(1), REGNR varchar(3), REGNM varchar(30)";
// The mend's undo of a stage 7 that failed after creating STATI.
inline constexpr std::string_view kDropStatiLine = "drop table STATI";

// Stage 8: twenty counter columns for TOTAL, in one statement. The spacing is
// part of the statement: a blank after the comma inside a pair, none between
// two pairs.
inline constexpr std::string_view kAlterTotalLine = "alter table total";
// (One literal on one line, 348 characters.)
inline constexpr std::string_view kTotalColumnsLine =
    "ADD column ESTCONF integer, ESTNCONF integer,LATCONF integer, LATNCONF integer,LITCONF integer, LITNCONF integer,POLCONF integer, POLNCONF integer,CZECONF integer, CZENCONF integer,SLOCONF integer, SLONCONF integer,HUNCONF integer, HUNNCONF integer,SLCONF integer, SLNCONF integer,MALCONF integer, MALNCONF integer,CYPCONF integer, CYPNCONF integer";

// The twenty columns the TOTAL statement adds, in its order: ten stems, each
// with CONF and then NCONF.
inline constexpr std::array<std::string_view, 20> kTotalCounterColumns = {
    "ESTCONF", "ESTNCONF", "LATCONF", "LATNCONF", "LITCONF", "LITNCONF", "POLCONF",
    "POLNCONF", "CZECONF", "CZENCONF", "SLOCONF", "SLONCONF", "HUNCONF", "HUNNCONF",
    "SLCONF",  "SLNCONF",  "MALCONF", "MALNCONF", "CYPCONF", "CYPNCONF"};

// Stage 5: the filter that selects the PREF rows of the prefix SM.
inline constexpr std::string_view kSmFilter = "stpref='SM'";

} // namespace update
