// The eight stages of the update run, each on the tables the driver has
// pointed the cursors at (update_run.cpp says which and in what order).
//
// Stages 1 to 6 have no failure guard: a failure leaves them as an exception.
// Stages 7 and 8 guard themselves: "already made" (the engine refused because
// STATI, or a TOTAL counter column, is there already) gives the stage's own
// message; any other failure is shown as itself in the failure box, and the
// run goes on. RunStopped passes through every stage.
#pragma once

#include "update/run_host.h"

namespace update {

void copyZelk(RunHost& host, const RunComponents& c);          // stage 1
void correctZelkRegion(const RunComponents& c);               // stage 2
void correctDlRegionName(const RunComponents& c);             // stage 3
void copyZip(RunHost& host, const RunComponents& c);           // stage 4
void rewriteSmPrefixes(RunHost& host, const RunComponents& c); // stage 5
void copyPref(RunHost& host, const RunComponents& c);          // stage 6
void createAndFillStati(RunHost& host, const RunComponents& c); // stage 7
void extendTotal(RunHost& host, const RunComponents& c);       // stage 8

} // namespace update
