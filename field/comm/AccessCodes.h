#pragma once
// The access codes that open the protected session levels: "factory" of the modules and
// "private" of the interface. They are keys of the devices, so they are settings kept in
// this one place, with the codes the devices ship with as defaults, and the communication
// log never shows them.
#include <string>

inline constexpr char DefaultFactoryAccessCode[] = "TB63";
inline constexpr char DefaultPrivateAccessCode[] = "KM47";

struct TAccessCodes {
  // Exactly AccessCodeLength single-byte characters each.
  static constexpr size_t AccessCodeLength = 4;
  std::string Factory = DefaultFactoryAccessCode;
  std::string Private = DefaultPrivateAccessCode;
};

TAccessCodes GetAccessCodes();
// Replaces the codes; false (and nothing changed) when a code is not 4 characters long.
bool SetAccessCodes(const TAccessCodes& codes);
