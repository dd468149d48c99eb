/*
 * Checks how serial ports are listed, using a fake sysfs tree built in a temporary directory.
 * TFakeSysfs lays out class/tty/<name> folders whose device link points into devices/. A USB tty
 * can carry a product string or an interface string, and a UART slot carries a port type file.
 * ListSerialDevices is given that tree's root, and the tests judge which ttys it keeps, their
 * order and their descriptions.
 */
#include "platform/SerialDevices.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

namespace {

// A sysfs tree: class/tty/<name>/device links into devices/, as the kernel lays it out.
class TFakeSysfs {
public:
  // A USB serial adapter: tty -> interface folder -> USB device with its product string.
  void AddUsbTty(const std::string& name, const std::string& product, const std::string& interfaceText = "") {
    // The USB folder is named after the tty, so two adapters never share a product file.
    fs::path usb = Dir.Path() / "devices" / ("usb-" + name);
    fs::path intf = usb / "1-1:1.0";
    fs::create_directories(intf);
    // An empty string writes no file, so a case can leave out the product, the interface text or
    // both.
    if (!product.empty())
      WriteFileBytes(usb / "product", product + "\n");
    if (!interfaceText.empty())
      WriteFileBytes(intf / "interface", interfaceText + "\n");
    // The tty links to the interface folder, not the USB device, so the product string sits one
    // level above where the link points.
    LinkTty(name, intf);
  }
  // A legacy UART slot: a platform device, with the kernel's port type.
  void AddUart(const std::string& name, const std::string& type) {
    // All UARTs share one serial8250 folder. Their type file goes in the tty's own class folder,
    // which LinkTty must create first.
    fs::path dev = Dir.Path() / "devices" / "serial8250";
    fs::create_directories(dev);
    LinkTty(name, dev);
    WriteFileBytes(Dir.Path() / "class" / "tty" / name / "type", type + "\n");
  }
  // A class entry with no device link, which the listing has to skip.
  void AddVirtualTty(const std::string& name) { fs::create_directories(Dir.Path() / "class" / "tty" / name); }
  std::string Root() const { return Dir.Path().string(); }

private:
  void LinkTty(const std::string& name, const fs::path& device) {
    fs::path tty = Dir.Path() / "class" / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(device, tty / "device");
  }
  TTempDir Dir;
};

} // namespace

// ttyS1 has a device link but port type 0, and tty1 has no link, so three remain. Sorted by name
// in byte order ('A' < 'S' < 'U'), they come out as ttyACM0, ttyS0, ttyUSB1.
TEST(SerialDevicesTest, ListsTtysWithADeviceSortedByNameWithTheirDescription) {
  TFakeSysfs sysfs;
  sysfs.AddUsbTty("ttyUSB1", "Ovra Interface");
  // With no product file, the description falls back to the interface string.
  sysfs.AddUsbTty("ttyACM0", "", "Tessio Display");
  sysfs.AddUart("ttyS0", "4");
  sysfs.AddUart("ttyS1", "0"); // no hardware behind this slot
  sysfs.AddVirtualTty("tty1");

  std::vector<platform::TSerialDevice> devices;
  ASSERT_TRUE(platform::ListSerialDevices(devices, sysfs.Root()));
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].PortName, "ttyACM0");
  EXPECT_EQ(devices[0].Description, "Tessio Display");
  EXPECT_EQ(devices[1].PortName, "ttyS0");
  EXPECT_EQ(devices[2].PortName, "ttyUSB1");
  EXPECT_EQ(devices[2].Description, "Ovra Interface");
}

TEST(SerialDevicesTest, ProductStringWinsOverInterfaceString) {
  TFakeSysfs sysfs;
  sysfs.AddUsbTty("ttyUSB0", "USB Serial", "Data Interface");
  std::vector<platform::TSerialDevice> devices;
  ASSERT_TRUE(platform::ListSerialDevices(devices, sysfs.Root()));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].Description, "USB Serial");
}

TEST(SerialDevicesTest, MissingTtyClassCannotBeListed) {
  TTempDir empty;
  std::vector<platform::TSerialDevice> devices;
  // An empty directory has no class/tty, and the call reports false rather than an empty list.
  EXPECT_FALSE(platform::ListSerialDevices(devices, empty.Path().string()));
}
