#include "common/CurlLibrary.h"

#include "common/FmtException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using testing::HasSubstr;

// The library the clients open is a TLS build of libcurl, and every entry point they call is
// found in it.
TEST(CurlLibraryTest, OpensTheInstalledTlsBuildWithEveryEntryPoint) {
  const TCurlLibrary& curl = CurlLibrary();
#define OVRA_EXPECT_FOUND(field, name) EXPECT_NE(curl.field, nullptr) << #name;
  OVRA_CURL_ENTRY_POINTS(OVRA_EXPECT_FOUND)
#undef OVRA_EXPECT_FOUND
  const curl_version_info_data* info = curl.VersionInfo(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->features & CURL_VERSION_SSL, 0) << "no TLS in " << info->version;
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_THAT(std::string(info->ssl_version), HasSubstr("OpenSSL"));
  // Later calls, from any thread, get the same table.
  EXPECT_EQ(&CurlLibrary(), &curl);
}

// A library that is missing, or that is not libcurl, is a told failure with the loader's
// reason, never a crash at the first call.
TEST(CurlLibraryTest, MissingLibraryOrEntryPointIsAnErrorWithTheLoadersReason) {
  struct TCase {
    const char* FileName;
    const char* Reason;
  };
  for (const TCase& c : {TCase{"libovra-no-such-library.so.4", "libovra-no-such-library.so.4"},
                         TCase{"libz.so.1", "curl_global_init"}}) {
    try {
      LoadCurlLibrary(c.FileName);
      ADD_FAILURE() << c.FileName << " was taken for libcurl";
    } catch (const FmtException& e) {
      EXPECT_THAT(e.what(), HasSubstr("HTTP library cannot be loaded: ")) << c.FileName;
      EXPECT_THAT(e.what(), HasSubstr(c.Reason)) << c.FileName;
    }
  }
}
