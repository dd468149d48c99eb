/*
 * Answers boot requests carried by the interface. Each PDU names a command at byte 1, an address
 * at 2, an object code at 3–4 and a part at 5; these pick the device and its part, and decide
 * whether the one open session belongs to them. Enter opens a fresh session and Write appends
 * numbered blocks to its image. Verify checks the whole image against a size, a CRC-32 and the
 * image's header. Leave installs the header's version only after a good check, then closes the
 * session.
 */
#include "tools/fieldsim/BootLoader.h"

#include "field/fwupgrade/BootProtocol.h"

#include <algorithm>

namespace fieldsim {

namespace {

using namespace bootprotocol;

// Where the interface always answers, also when only its boot loader runs.
constexpr uint8_t InterfaceUnit = 248;

// The interface is found at its configured address or at 248 when the low 16 bits of its object
// code match. Any other request is looked up among the modules by group address and object code,
// and a null result ends in NoSuchPart.
TSimDevice* FindDevice(TSimInstallation& installation, uint8_t address, uint16_t objectCode) {
  TSimDevice& interface = installation.Interface;
  if ((address == interface.Address || address == InterfaceUnit) &&
      objectCode == static_cast<uint16_t>(interface.ObjectCode))
    return &interface;
  return installation.FindModule(address, objectCode);
}

// A repeat of the block the device took last, with the same bytes: the reply to it was lost.
bool RepeatsLastBlock(const TBytes& pdu, uint16_t block, const TBytes& lastBlock) {
  // Write layout: block number at bytes 6–7, data length at 8, data from 9. Block 0 has no
  // predecessor, so it is never a repeat. With NextBlock 5, a request for block 4 carrying exactly
  // LastBlock's bytes counts as a repeat.
  return block != 0 && GetWord(pdu, 6) == block - 1 && pdu.size() == 9u + lastBlock.size() &&
         std::equal(lastBlock.begin(), lastBlock.end(), pdu.begin() + 9);
}

TSimVersion* FindPart(TSimDevice* device, uint8_t partId) {
  if (device)
    for (TSimVersion& version : device->Versions)
      if (version.PartId == partId)
        return &version;
  return nullptr;
}

} // namespace

TBytes TSimBootLoader::Answer(TSimInstallation& installation, const TBytes& pdu) {
  if (pdu.size() < 6)
    return ExceptionPdu(BootFunction, IllegalValue);
  const uint8_t command = pdu[1], address = pdu[2], partId = pdu[5];
  const uint16_t objectCode = GetWord(pdu, 3);
  TSimDevice* device = FindDevice(installation, address, objectCode);
  TSimVersion* part = FindPart(device, partId);
  if (!part)
    return ExceptionPdu(BootFunction, NoSuchPart);
  const bool inSession =
      Session && Session->Address == address && Session->ObjectCode == objectCode && Session->PartId == partId;

  switch (command) {
  case Enter:
    // Enter replaces any session, even one for another device, and starts again at block 0 with an
    // empty image.
    Session = TSession{address, objectCode, partId, {}, 0, {}, false};
    return {BootFunction, Enter, MaxBlockSize};
  case Write: {
    // The length byte must match the bytes that follow: 3 data bytes give a 12-byte PDU with
    // pdu[8] = 3.
    if (!inSession || pdu.size() < 9 || pdu.size() != 9u + pdu[8] || pdu[8] > MaxBlockSize)
      return ExceptionPdu(BootFunction, OutOfOrder);
    // A repeat is acknowledged again, but its bytes are not appended a second time and NextBlock
    // stays.
    if (RepeatsLastBlock(pdu, Session->NextBlock, Session->LastBlock))
      return {BootFunction, Write, pdu[6], pdu[7]};
    if (GetWord(pdu, 6) != Session->NextBlock)
      return ExceptionPdu(BootFunction, OutOfOrder);
    Session->LastBlock.assign(pdu.begin() + 9, pdu.end());
    Session->Image.append(pdu.begin() + 9, pdu.end());
    // Any new block cancels an earlier good Verify, so Leave needs a fresh check of the grown
    // image.
    Session->Verified = false;
    ++Session->NextBlock;
    return {BootFunction, Write, pdu[6], pdu[7]};
  }
  case Verify: {
    if (!inSession || pdu.size() != 14)
      return ExceptionPdu(BootFunction, OutOfOrder);
    // Size and CRC are each two words, high word first: bytes 00 01 23 45 give 0x00012345.
    const uint32_t size = uint32_t{GetWord(pdu, 6)} << 16 | GetWord(pdu, 8);
    const uint32_t crc = uint32_t{GetWord(pdu, 10)} << 16 | GetWord(pdu, 12);
    const std::optional<TFirmwareHeader> header = ParseHeader(Session->Image);
    Session->Verified = size == Session->Image.size() && crc == Crc32(Session->Image) && header &&
                        header->ObjectCode == objectCode && header->PartId == partId;
    return {BootFunction, Verify, static_cast<uint8_t>(Session->Verified ? 0 : 1)};
  }
  case Leave:
    if (inSession && Session->Verified) {
      // Verified is only true when the header parsed, so the dereference holds.
      part->FirmwareVersion = ParseHeader(Session->Image)->Version;
      ++InstalledCount;
      if (device == &installation.Interface)
        installation.Interface.BrokenFirmware = false;
    }
    if (inSession)
      Session.reset();
    // Leave without a good check installs nothing but still closes a matching session. The reply
    // always carries the part's current version as three bytes, highest first.
    return {BootFunction, Leave, static_cast<uint8_t>(part->FirmwareVersion >> 16),
            static_cast<uint8_t>(part->FirmwareVersion >> 8), static_cast<uint8_t>(part->FirmwareVersion)};
  default:
    return ExceptionPdu(BootFunction, IllegalFunction);
  }
}

} // namespace fieldsim
