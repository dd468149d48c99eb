#pragma once
// The communication log: one text file per run that records every field operation, request
// and frame with a millisecond time stamp. Lines are gathered in 1024-byte blocks unless
// "nobuflog" asked for every line to be written and flushed at once.
//
// The log is written by every communication thread and by the main thread, so open, write
// and close share one lock; a block still in memory when the process ends is written out.
#include <string>

// Where the log file goes and whether lines are buffered; set at start-up before the first
// line. The file name is fixed the first time the log opens in a run.
void CommLogConfigure(const std::string& dataDir, bool noBufLog);

void CommLogOpen();
// Writes the gathered block and closes the file; the next line reopens the same file.
void CommLogClose();
// Appends one line built from a printf format (a constant of the program's own).
void CommLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The file name fixed for this run, empty before the first open.
std::string CommLogFileName();
// Forgets the file name and drops any gathered block, as at the start of a new run (tests).
void CommLogReset();
