#pragma once
// Firmware packages and service answers for the tests of the library OvraCfgU and of the
// program's extra-component updater.
#include "common/Md5.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipFixture.h"

#include <filesystem>
#include <string>

namespace testsupport {

// A package for the object code (its "HW" ID text) at the version ("FWR_packet" and "FW_VER",
// six digits such as "010300"), with one firmware of part 1; its bytes are returned.
inline std::string WriteFirmwarePackage(const std::filesystem::path& path, const std::string& hardwareId,
                                        const std::string& version) {
  const std::string index = "<?xml version=\"1.0\"?><FWZ><FWR_packet>" + version + "</FWR_packet><HW ID=\"" +
                            hardwareId + "\"><FW ID=\"1\" FW_VER=\"" + version +
                            "\" NAME=\"module.bin\"/></HW></FWZ>";
  WriteZip(path.string(), {{"fwz.xml", index, true, ""},
                           {"module.bin", "OVRAFW " + hardwareId + " 1 " + version + "\n", true, ""}});
  return ReadFileBytes(path);
}

// One offer of the firmware check's answer for the bytes.
inline std::string FirmwareOffer(const std::string& product, const std::string& version, const std::string& fileName,
                                 const std::string& bytes, const std::string& id = "pkg-1") {
  return "{\"product\":\"" + product + "\",\"version\":\"" + version + "\",\"id\":\"" + id + "\",\"filename\":\"" +
         fileName + "\",\"hash\":\"" + Md5OfBytes(bytes) + "\",\"filesize\":" + std::to_string(bytes.size()) + "}";
}

} // namespace testsupport
