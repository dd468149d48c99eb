#pragma once
// libcurl, opened at run time on first use instead of linked. Only the update clients need it,
// and they run long after start-up (on the updater thread, or inside OvraCfgU); linked, the
// library and the two dozen libraries behind it (TLS, Kerberos, LDAP, SSH, HTTP/2, IDN, ...)
// would be mapped and relocated by the dynamic loader before the first window appears, which
// costs about as much as the rest of the program's start-up. So the program and OvraCfgU are
// compiled against libcurl's headers but do not link it; the first HTTP client opens
// "libcurl.so.4" (the library's soname since its ABI 4, the one these headers describe; the
// OpenSSL build on Debian) with dlopen, RTLD_NOW | RTLD_LOCAL, and looks up the entry points
// below. The library then stays loaded for the rest of the process.
//
// Each entry point is typed from the header's own declaration (decltype), so a call through
// the table is checked against exactly the signature the library exports.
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

struct TCurlLibrary {
#define OVRA_CURL_FIELD(field, name) decltype(&name) field = nullptr;
  OVRA_CURL_ENTRY_POINTS(OVRA_CURL_FIELD)
#undef OVRA_CURL_FIELD
};

// The library's soname.
inline constexpr const char* CurlLibraryName = "libcurl.so.4";

// libcurl's entry points. The first call opens the library (once per process, safe from any
// thread); when it or one of the entry points is missing, that call and every later one throw
// FmtException with the loader's message, and an update client reports that it cannot be set
// up.
const TCurlLibrary& CurlLibrary();

// Opens the named library and looks up every entry point; throws FmtException with the
// loader's message when the library or an entry point is missing. CurlLibrary's worker, open to
// tests, which name libraries that are missing or are not libcurl.
TCurlLibrary LoadCurlLibrary(const char* fileName);
