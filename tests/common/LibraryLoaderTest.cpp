#include "common/CryptoLibrary.h"
#include "common/CurlLibrary.h"

#include "common/FmtException.h"
#include "common/LibraryLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using testing::HasSubstr;

// For a list of entry points: each one of `table` was found.
#define OVRA_EXPECT_FOUND(field, name) EXPECT_NE(table.field, nullptr) << #name;

// The library the clients open is a TLS build of libcurl, and every entry point they call is
// found in it.
TEST(LibraryLoaderTest, OpensTheInstalledTlsBuildWithEveryEntryPoint) {
  const TCurlLibrary& table = CurlLibrary();
  OVRA_CURL_ENTRY_POINTS(OVRA_EXPECT_FOUND)
  const curl_version_info_data* info = table.VersionInfo(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->features & CURL_VERSION_SSL, 0) << "no TLS in " << info->version;
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_THAT(std::string(info->ssl_version), HasSubstr("OpenSSL"));
  // Later calls, from any thread, get the same table.
  EXPECT_EQ(&CurlLibrary(), &table);
}

// The digest library opened on first use has every entry point, MD5 among its digests.
TEST(LibraryLoaderTest, OpensTheInstalledCryptoLibraryWithEveryEntryPoint) {
  const TCryptoLibrary& table = CryptoLibrary();
  OVRA_CRYPTO_ENTRY_POINTS(OVRA_EXPECT_FOUND)
  EXPECT_NE(table.Md5(), nullptr);
  EXPECT_EQ(&CryptoLibrary(), &table);
}

// A library that is missing, or that is not the one expected, is a told failure with the
// loader's reason, never a crash at the first call.
TEST(LibraryLoaderTest, MissingLibraryOrEntryPointIsAnErrorWithTheLoadersReason) {
  struct TCase {
    const char* FileName;
    void (*Load)(const char* fileName);
    const char* Message;
    const char* Reason;
  };
  const auto curl = [](const char* fileName) { LoadLibraryTable<TCurlLibrary>(fileName); };
  const auto crypto = [](const char* fileName) { LoadLibraryTable<TCryptoLibrary>(fileName); };
  for (const TCase& c : {
           TCase{"libovra-no-such-library.so.4", curl, "HTTP library cannot be loaded: ", "libovra-no-such-library.so.4"},
           TCase{"libz.so.1", curl, "HTTP library cannot be loaded: ", "curl_global_init"},
           TCase{"libovra-no-such-library.so.3", crypto, "MD5 library cannot be loaded: ", "libovra-no-such-library.so.3"},
           TCase{"libz.so.1", crypto, "MD5 library cannot be loaded: ", "EVP_MD_CTX_new"},
       }) {
    try {
      c.Load(c.FileName);
      ADD_FAILURE() << c.FileName << " was taken for the library";
    } catch (const FmtException& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.Message)) << c.FileName;
      EXPECT_THAT(e.what(), HasSubstr(c.Reason)) << c.FileName;
    }
  }
}

// An entry point a library may lack is found as null, and the library stays usable.
TEST(LibraryLoaderTest, AnOptionalEntryPointIsNullWhenTheLibraryLacksIt) {
  TLibraryLoader loader("libz.so.1", "compression library");
  const char* (*version)() = nullptr;
  void (*missing)() = [] {}; // set, so that Find must clear it
  loader.Find("zlibVersion", version);
  loader.Find("curl_global_init", missing);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(version()[0], '1');
}

