#pragma once
// The shared routines that the program and the library OvraCfgU compile: log files, MD5
// digests, text routines, formatting, exceptions and versions.
#include "common/FmtException.h"
#include "common/LogFile.h"
#include "common/Md5.h"
#include "common/SwVersion.h"
#include "common/TextFormat.h"
#include "common/TextRoutines.h"
#include "common/UiFormat.h"
#include "common/Unicode.h"
#include "common/VersionInfo.h"
