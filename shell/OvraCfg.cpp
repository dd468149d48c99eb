// The program OvraCfg.
#include "shell/Program.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
