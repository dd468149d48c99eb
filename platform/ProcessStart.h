#pragma once
// Starting another program from a file that the caller has opened and checked: the very file
// behind the descriptor is run (no shell, no search of the path, no second look-up of the
// name), detached from this process so that it outlives it.
#include <string>
#include <vector>

namespace platform {

// Runs the open file with the arguments (argv[0] is the file's path as the caller names it).
// True once the new program has replaced the started process; false with a message when it
// could not be started (not executable, no format the system runs, out of resources). The
// descriptor stays open and belongs to the caller.
bool StartDetachedFromDescriptor(int fd, const std::vector<std::string>& argv, std::string& error);

} // namespace platform
