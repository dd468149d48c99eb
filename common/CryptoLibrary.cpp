/*
 * Hands out the MD5 library's entry-point table, opening it on first call.
 */
#include "common/CryptoLibrary.h"

const TCryptoLibrary& CryptoLibrary() { return LoadedOnce<TCryptoLibrary>(CryptoLibraryName); }
