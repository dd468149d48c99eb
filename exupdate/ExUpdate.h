#pragma once
// The work behind the three functions of OvraCfgU (exupdate/ExUpdateApi.h), as C++ functions
// that the exports wrap (exupdate/Exports.cpp) and the tests call directly.
//
// Where the update service is: the library reads the same settings source as the program, the
// address built into both (the build setting OVRA_UPDATE_SERVICE_URL, common/UpdateServiceClient.h),
// so a program and its library always ask the same service; the records carry no address.
// A test build of the library (tests/exupdate) adds a start-up hook that points its own copy
// of the client at the tests' HTTPS double; the library that ships has no such hook.
//
// Steps of ExUpdate_UpdateFwzFiles: the module list from the resource library's catalogue, the
// versions of the installed packages (exupdate/ModuleList.h), the check with the update service
// and the download of what it offers (exupdate/FwzFromService.h). Every call builds its map
// afresh; between calls the library keeps only the record ExUpdate_Init accepted.
#include "exupdate/ExUpdateApi.h"

#include <cstdint>
#include <string>

namespace exupdate {

int32_t Init(const TExUpdateInitParams& params);
int32_t IsSoftwareUpdated(const TExUpdateSwParams& params);
int32_t UpdateFwzFiles(const TExUpdateFwzParams& params);

// The record of the last accepted ExUpdate_Init (all zero before): its pointers, not copies of
// the texts.
const TExUpdateInitParams& KeptInitParams();

// A record's text as UTF-8; a null pointer gives "".
std::string Text(const char16_t* text);

} // namespace exupdate
