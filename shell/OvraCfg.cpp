// The program OvraCfg.
#include "shell/top/Program.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
