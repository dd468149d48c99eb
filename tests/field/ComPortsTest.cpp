/*
 * These tests cover serial port discovery. FindInterfacePort picks the first "name=description"
 * entry whose description names an interface or a display, ignoring case. ListComPorts builds that
 * list from a sysfs tree and then an environment variable. TModbusClient resolves "AUTO" through
 * the two of them. The fixture points the sysfs root at a temporary folder in SetUp and restores
 * "/sys" in TearDown, so every test sees only the ports it creates.
 */
#include "field/comm/ComPorts.h"
#include "field/comm/ModbusClient.h"
#include "tests/support/CommLogFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TEST(FindInterfacePortTest, FirstPortDescribedAsAnInterfaceOrDisplayIgnoringCase) {
  TPortList twoPorts = {"ttyUSB3=USB Serial Port", "ttyUSB7=OVRA INTERFACE"};
  EXPECT_EQ(FindInterfacePort(&twoPorts), "ttyUSB7");

  TPortList displays = {"ttyACM0=tessio display", "ttyACM1=Ovra Display"};
  EXPECT_EQ(FindInterfacePort(&displays), "ttyACM0");

  // A description with anything after the name, as in "Ovra Interface 2", does not match, so an
  // empty string comes back.
  TPortList none = {"ttyS0=serial8250", "ttyUSB0=Ovra Interface 2"};
  EXPECT_EQ(FindInterfacePort(&none), "");
  TPortList empty;
  EXPECT_EQ(FindInterfacePort(&empty), "");
}

namespace {

class AutoPortTest : public testsupport::TCommLogTest {
protected:
  void SetUp() override {
    TCommLogTest::SetUp();
    AddUsbTty("ttyUSB0", "USB Serial");
    // Without a product file this port has no description and is left out of the list.
    AddUsbTty("ttyUSB1", "");
    SetComPortSysfsRoot(Sysfs.Path().string());
  }
  void TearDown() override {
    SetComPortSysfsRoot("/sys");
    TCommLogTest::TearDown();
  }
  // The product file sits in the USB device folder, one level above the interface folder that the
  // tty's "device" link points to.
  void AddUsbTty(const std::string& name, const std::string& product) {
    fs::path usb = Sysfs.Path() / "devices" / name;
    fs::create_directories(usb / "1-1:1.0");
    if (!product.empty())
      testsupport::WriteFileBytes(usb / "product", product);
    fs::create_directories(Sysfs.Path() / "class" / "tty" / name);
    fs::create_directory_symlink(usb / "1-1:1.0", Sysfs.Path() / "class" / "tty" / name / "device");
  }
  testsupport::TTempDir Sysfs;
};

} // namespace

TEST_F(AutoPortTest, ListsOnlyPortsWithADescription) {
  TPortList list;
  ASSERT_TRUE(ListComPorts(list));
  EXPECT_EQ(list, (TPortList{"ttyUSB0=USB Serial"}));
}

TEST_F(AutoPortTest, AutoResolvesToTheInterfacePort) {
  AddUsbTty("ttyUSB2", "ovra interface");
  TModbusClient client;
  client.SetPort("AUTO");
  EXPECT_EQ(client.GetPortName(), "ttyUSB2");
}

TEST_F(AutoPortTest, AutoWithoutAnInterfaceOpensNothingAndNamesNoPort) {
  TModbusClient client;
  // The keyword matches in lower case too. With no interface port present, the client names no
  // port and opening fails with error 0x0100.
  client.SetPort("auto");
  EXPECT_EQ(client.GetPortName(), "");
  EXPECT_FALSE(client.Open());
  ASSERT_FALSE(LogLines().empty());
  EXPECT_EQ(LogLines().back().rfind("- Open COM port : ERROR 0x0100: ", 0), 0u);
}

TEST_F(AutoPortTest, PortsNamedByTheEnvironmentComeAfterThePresentOnes) {
  // Entries are separated by semicolons. Those with an empty name or an empty description are
  // dropped, and the rest are appended after the sysfs ports in their given order.
  setenv(ExtraComPortsVariable, "/dev/pts/9=Ovra Interface;=no name;no description=;/dev/pts/4=Other", 1);
  TPortList list;
  ASSERT_TRUE(ListComPorts(list));
  unsetenv(ExtraComPortsVariable);
  EXPECT_EQ(list, (TPortList{"ttyUSB0=USB Serial", "/dev/pts/9=Ovra Interface", "/dev/pts/4=Other"}));
  EXPECT_EQ(FindInterfacePort(&list), "/dev/pts/9");
}
