#pragma once
// A serial port as the Modbus link expects it: opened exclusively, raw 38400 baud 8N1 with
// DTR and RTS on and no flow control; a read ends when the asked bytes are in or when its
// total time-out has run out; a write has a time-out of 1 ms per byte plus 50 ms; purge
// drops both directions' buffers.
//
// A port name without "/" names a device under /dev ("ttyUSB0"); a name with "/" is used as
// the path itself (tests pass the slave side of a pseudo-terminal).
//
// Failures return false (or a negative count) and leave the errno value in
// platform::LastSystemError().
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TSerialPort {
public:
  static constexpr unsigned ReadTotalTimeoutMs = 600;
  static constexpr unsigned WriteTimeoutPerByteMs = 1;
  static constexpr unsigned WriteTimeoutConstantMs = 50;

  TSerialPort() = default;
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  static std::string DevicePath(const std::string& name);

  // Opens the device for reading and writing, refusing a port another process holds.
  bool Open(const std::string& name);
  // Reads the line settings the device has now; they are the base of ApplySettings.
  bool ReadSettings();
  // Raw 38400 8N1, no flow control, DTR and RTS on.
  bool ApplySettings();
  bool IsOpen() const { return Fd >= 0; }
  void Close();

  bool Purge();
  // Writes every byte or fails; returns the number written, or -1 on an error or time-out
  // before the first byte.
  long Write(const uint8_t* data, size_t count);
  // Reads until count bytes are in or the total time-out has passed; returns the count read.
  size_t Read(uint8_t* buffer, size_t count, unsigned totalTimeoutMs = ReadTotalTimeoutMs);

private:
  int Fd = -1;
  termios Settings{};
};

} // namespace platform
