#pragma once
// The last system error of the calling thread, set by our platform layers where the
// program expects "the system's text of the failing call".
#include <string>

namespace platform {

// Records an errno value (0 clears) for the calling thread.
void SetLastSystemError(int code);
// Records a failure of the dynamic loader (dlopen, dlsym) with its dlerror() text, which says
// more than any errno value; the code reads as ELIBACC. Null records a text-less failure.
void SetLastLoaderError(const char* dlerrorText);
int LastSystemError();
// The system's text for the calling thread's last error ("" when there is none).
std::string LastSystemErrorText();
// The system's text for an errno value.
std::string SystemErrorText(int code);

} // namespace platform
