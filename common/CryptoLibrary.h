#pragma once
// OpenSSL's libcrypto, opened at run time on first use instead of linked. The program and
// OvraCfgU use it only for MD5 digests (common/Md5.h), which only the update work needs, long
// after start-up; linked, this large library would be mapped, relocated and initialised
// before the program's first window, which measurably slows the start. The first digest opens
// "libcrypto.so.3" (the soname of OpenSSL 3, whose headers we compile against) with dlopen and
// looks up the entry points below (common/LibraryLoader.h); the library then stays loaded.
#include "common/LibraryLoader.h"

#include <openssl/evp.h>

// The entry points used, each as (field of TCryptoLibrary, exported name).
#define OVRA_CRYPTO_ENTRY_POINTS(X)                                                                                   \
  X(MdCtxNew, EVP_MD_CTX_new)                                                                                          \
  X(MdCtxFree, EVP_MD_CTX_free)                                                                                        \
  X(Md5, EVP_md5)                                                                                                      \
  X(DigestInitEx, EVP_DigestInit_ex)                                                                                   \
  X(DigestUpdate, EVP_DigestUpdate)                                                                                    \
  X(DigestFinalEx, EVP_DigestFinal_ex)

OVRA_LIBRARY_TABLE(TCryptoLibrary, "MD5 library", OVRA_CRYPTO_ENTRY_POINTS)
inline constexpr const char* CryptoLibraryName = "libcrypto.so.3";

// Opened by the first call, as LoadedOnce says; when that fails, no digest can be made.
const TCryptoLibrary& CryptoLibrary();
