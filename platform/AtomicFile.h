#pragma once
// Replaces a file's content all at once: the bytes go to a temporary file in the same folder,
// which is flushed to disk (unless told otherwise) and renamed over the target, so readers see
// the old or the new file, never a part. The folder is created with its parents.
#include <string>

namespace platform {

// Who may read a new file: only its owner (settings, logs, state of the program), or whoever
// the user's umask lets, as for a document the user saves to share.
enum class TFileReaders { Owner, ByUmask };

// Whether the new content must survive a power cut (the flush to disk can take milliseconds),
// or need only last as long as the running process that publishes it, such as a file in the
// runtime folder describing a live window.
enum class TFileFlush { ToDisk, None };

// False with a message when any step fails; the target is then as it was.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error,
                         TFileReaders readers = TFileReaders::Owner, TFileFlush flush = TFileFlush::ToDisk);

} // namespace platform
