#include "field/FieldStructure.h"

#include "field/ModuleModels.h"

#include <algorithm>

namespace {

// Reads a record from the table without ever passing its end.
class TRecordReader {
public:
  TRecordReader(const uint8_t* table, size_t count) : At(table), End(table + count) {}

  bool AtEnd() const { return At == End; }
  bool Byte(uint8_t& value) {
    if (At == End)
      return false;
    value = *At++;
    return true;
  }
  // `words` big-endian words, most significant first, gathered into one number: a value of
  // more words than the number holds keeps its least significant ones, as shifting them in
  // one after another leaves them.
  template <class TNumber>
  bool Words(size_t words, TNumber& value) {
    if (static_cast<size_t>(End - At) < 2 * words)
      return false;
    value = 0;
    for (size_t i = 0; i < 2 * words; ++i)
      value = static_cast<TNumber>(value << 8 | *At++);
    return true;
  }
  bool Bytes(size_t count, const uint8_t*& bytes) {
    if (static_cast<size_t>(End - At) < count)
      return false;
    bytes = At;
    At += count;
    return true;
  }

private:
  const uint8_t* At;
  const uint8_t* End;
};

// The devices put their type designation last ("HW01" shows as "01-HW"); zero bytes of the
// rest are left out, and the text ends at a zero byte among the two moved to the front, as a
// C string would. Texts of 15 bytes or more are not shown at all.
std::string DecodeText(const uint8_t* bytes, size_t words) {
  size_t length = 2 * words;
  if (length == 0 || length >= TFieldStructureEntry::MaxTextLength)
    return {};
  std::string text{static_cast<char>(bytes[length - 2]), static_cast<char>(bytes[length - 1]), '-'};
  for (size_t i = 0; i + 2 < length; ++i)
    if (bytes[i] != 0)
      text += static_cast<char>(bytes[i]);
  return text.substr(0, text.find('\0'));
}

bool DecodeRecord(TRecordReader& reader, TFieldStructureEntry& entry) {
  uint8_t objectWords = 0, textWords = 0, idWords = 0;
  const uint8_t* text = nullptr;
  if (!(reader.Byte(entry.ConfigCode) && reader.Byte(entry.RotaryAddress) && reader.Byte(entry.Address) &&
        reader.Byte(objectWords) && reader.Words(objectWords, entry.ObjectCode) && reader.Byte(textWords) &&
        reader.Bytes(2u * textWords, text) && reader.Byte(idWords) && reader.Words(idWords, entry.Id)))
    return false;
  entry.Text = DecodeText(text, textWords);
  entry.Model = ModuleModels().FindByObjectCode(static_cast<int32_t>(entry.ObjectCode));
  entry.NewConfigCode = entry.ConfigCode;
  entry.NewAddress = entry.Address;
  entry.NewObjectCode = entry.ObjectCode;
  entry.NewModel = entry.Model;
  return true;
}

bool NeedsAdapter(const TFieldStructureEntry& entry) { return entry.Model && entry.Model->NeedsAdapter(0); }
bool IsAdapter(const TFieldStructureEntry& entry) { return entry.Model && entry.Model->IsAdapterFor(0); }

// A module that only an adapter can reach is not reachable without one just before it.
void DropModulesWithoutAdapter(std::vector<TFieldStructureEntry>& entries) {
  for (size_t i = 1; i < entries.size();) {
    if (NeedsAdapter(entries[i]) && !IsAdapter(entries[i - 1]))
      entries.erase(entries.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

// A multi-channel device reports one entry per channel, with consecutive ids; a group whose
// other channels are missing stays at channel 0, and its length is skipped all the same.
void NumberChannels(std::vector<TFieldStructureEntry>& entries) {
  for (size_t i = 1; i < entries.size();) {
    TFieldStructureEntry& first = entries[i];
    size_t channels = first.Model ? static_cast<size_t>(first.Model->GetChannelCount()) : 1;
    size_t found = 1;
    for (size_t j = i + 1; j < entries.size() && found < channels; ++j) {
      if (entries[j].ObjectCode == first.ObjectCode && entries[j].Id == first.Id + found) {
        entries[j].Channel = static_cast<int32_t>(found + 1);
        first.Channel = 1;
        ++found;
      }
    }
    i += channels;
  }
}

// An adapter takes the id just below the module it serves.
void PairAdapters(std::vector<TFieldStructureEntry>& entries) {
  for (size_t i = 1; i + 1 < entries.size(); ++i) {
    if (IsAdapter(entries[i]) && entries[i + 1].Id == entries[i].Id + 1) {
      entries[i].PairNext = static_cast<int32_t>(i + 1);
      entries[i + 1].PairPrev = static_cast<int32_t>(i);
      ++i;
    }
  }
}

} // namespace

TCommResult DecodeConfigurationTable(const uint8_t* table, size_t count, std::vector<TFieldStructureEntry>& entries) {
  std::vector<TFieldStructureEntry> decoded;
  TRecordReader reader(table, count);
  while (!reader.AtEnd()) {
    TFieldStructureEntry& entry = decoded.emplace_back();
    entry.ListIndex = static_cast<int32_t>(decoded.size() - 1);
    if (!DecodeRecord(reader, entry))
      return commresult::InnerLength;
  }
  entries = std::move(decoded);
  return commresult::Success;
}

bool CompareEntriesById(const TFieldStructureEntry& a, const TFieldStructureEntry& b) {
  return static_cast<uint32_t>(a.Id) < static_cast<uint32_t>(b.Id);
}

void ArrangeFieldEntries(std::vector<TFieldStructureEntry>& entries) {
  if (entries.size() > 2)
    std::stable_sort(entries.begin() + 1, entries.end(), CompareEntriesById);
  DropModulesWithoutAdapter(entries);
  NumberChannels(entries);
  PairAdapters(entries);
}
