#pragma once
// libcurl, opened at run time on first use instead of linked. Only the update clients need it,
// and they run long after start-up (on the updater thread, or inside OvraCfgU); linked, the
// library and the two dozen libraries behind it (TLS, Kerberos, LDAP, SSH, HTTP/2, IDN, ...)
// would be mapped and relocated by the dynamic loader before the first window appears, which
// costs about as much as the rest of the program's start-up. So the program and OvraCfgU are
// compiled against libcurl's headers but do not link it; the first HTTP client opens
// "libcurl.so.4" (the library's soname since its ABI 4, the one these headers describe; the
// OpenSSL build on Debian) with dlopen, RTLD_NOW | RTLD_LOCAL, and looks up the entry points
// below (common/LibraryLoader.h). The library then stays loaded for the rest of the process.
#include "common/LibraryLoader.h"

#include <curl/curl.h>

// The entry points used, each as (field of TCurlLibrary, exported name).
#define OVRA_CURL_ENTRY_POINTS(X)                                                                                     \
  X(GlobalInit, curl_global_init)                                                                                      \
  X(VersionInfo, curl_version_info)                                                                                    \
  X(Free, curl_free)                                                                                                   \
  X(SlistAppend, curl_slist_append)                                                                                    \
  X(SlistFreeAll, curl_slist_free_all)                                                                                 \
  X(Url, curl_url)                                                                                                     \
  X(UrlCleanup, curl_url_cleanup)                                                                                      \
  X(UrlSet, curl_url_set)                                                                                              \
  X(UrlGet, curl_url_get)                                                                                              \
  X(EasyInit, curl_easy_init)                                                                                          \
  X(EasyCleanup, curl_easy_cleanup)                                                                                    \
  X(EasySetopt, curl_easy_setopt)                                                                                      \
  X(EasyGetinfo, curl_easy_getinfo)                                                                                    \
  X(EasyStrerror, curl_easy_strerror)                                                                                  \
  X(MultiInit, curl_multi_init)                                                                                        \
  X(MultiCleanup, curl_multi_cleanup)                                                                                  \
  X(MultiAddHandle, curl_multi_add_handle)                                                                             \
  X(MultiRemoveHandle, curl_multi_remove_handle)                                                                       \
  X(MultiPerform, curl_multi_perform)                                                                                  \
  X(MultiPoll, curl_multi_poll)                                                                                        \
  X(MultiInfoRead, curl_multi_info_read)                                                                               \
  X(MultiStrerror, curl_multi_strerror)

OVRA_LIBRARY_TABLE(TCurlLibrary, "HTTP library", OVRA_CURL_ENTRY_POINTS)

// The library's soname.
inline constexpr const char* CurlLibraryName = "libcurl.so.4";

// libcurl's entry points. The first call opens the library (once per process, safe from any
// thread); when it or one of the entry points is missing, that call and every later one throw
// FmtException with the loader's message, and an update client reports that it cannot be set
// up.
const TCurlLibrary& CurlLibrary();
