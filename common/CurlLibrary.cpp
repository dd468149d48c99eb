/*
 * Hands out libcurl's entry-point table, opening the library on the first call.
 */
#include "common/CurlLibrary.h"

const TCurlLibrary& CurlLibrary() { return LoadedOnce<TCurlLibrary>(CurlLibraryName); }
