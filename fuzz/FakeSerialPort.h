#pragma once
// The serial port of the Modbus fuzz target: linked in place of platform/SerialPort.cpp, it
// answers every request with the next reply the fuzzer's input holds, so that the client
// reads device data that no real line would give it, without a device and without waiting.
#include <fuzzer/FuzzedDataProvider.h>

namespace fakeport {

// Each write (a request) takes its reply from the provider: a flag whether the port appends
// the frame's correct CRC (so that the fuzzer reaches past the CRC check), then the frame's
// bytes. With no provider, or once it is empty, a read times out with nothing.
void SetReplySource(FuzzedDataProvider* source);

} // namespace fakeport
