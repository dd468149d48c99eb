#pragma once
// The program entry: builds the process-wide objects, the application and the forms, runs
// the message loop until the main window has closed, and frees everything in the reverse
// order. Returns the program's exit code, 0 also after a start-up error.
int RunProgram(int argc, char** argv);
