/*
 * Writes and reads one text in a keyed bit stream. The reader takes the empty flag, the length and
 * the characters in the order the writer puts them down, so a change to one function needs the
 * matching change in the other. Neither keeps state between calls: a failure shows in the return
 * value and in what is left on the stream.
 */
#include "net/session/text_field.h"

#include <cstring>
#include <string>

namespace engine {

namespace {

// Fail is given the address of these messages, so they live at namespace scope and outlast the
// call that reports them.
BitStreamMessage kTagWrite{"text: the record's tag could not be written", -1};
BitStreamMessage kEmptyWrite{"text: the empty flag could not be written", -1};
BitStreamMessage kLengthWrite{"text: the length could not be written", -1};
BitStreamMessage kTooLong{"text: longer than its 16-bit length field holds", -1};
BitStreamMessage kTagRead{"text: the record's tag does not match", -1};
BitStreamMessage kEmptyRead{"text: the empty flag could not be read", -1};
BitStreamMessage kLengthRead{"text: the length could not be read", -1};
BitStreamMessage kCharactersRead{"text: the characters could not be read", -1};
BitStreamMessage kPastEnd{"text: the length reaches past the end of the stream", -1};

FieldKey Key(uint32_t hash) { return FieldKey::Make(hash); }

}  // namespace

bool WriteTextField(BitWriter* writer, FieldKey key, std::string_view text) {
  if (!writer->WriteTag(key, kFieldTagBits)) writer->Fail(&kTagWrite);
  const bool empty = text.empty();
  if (!writer->WriteBool(Key(TextEmptyKey), empty)) {
    writer->Fail(&kEmptyWrite);
    return false;
  }
  bool ok = true;
  if (!empty) {
    // The cast below would wrap: 65,536 characters would become length 0 in a record already
    // marked as not empty.
    if (text.size() > kMaxTextFieldLength) {
      writer->Fail(&kTooLong);
      return false;
    }
    const auto length = static_cast<uint16_t>(text.size());
    if (!writer->WriteU16(Key(TextLengthKey), 16, length)) {
      writer->Fail(&kLengthWrite);
      return false;
    }
    ok = writer->WriteBits(Key(TextCharactersKey), text.data(), static_cast<int32_t>(length) * 8);
  }
  if (!writer->errorFlag) writer->WriteOptionalTag(key, false);
  // ok covers the characters alone and stays true for an empty text; errorFlag adds what the
  // stream itself has marked as failed.
  return ok && writer->errorFlag == 0;
}

bool ReadTextField(BitReader* reader, FieldKey key, EngineString* out) {
  if (!reader->CheckTag(key, kFieldTagBits)) reader->Fail(&kTagRead);
  bool empty = false;
  if (!reader->ReadBool(Key(TextEmptyKey), &empty)) {
    reader->Fail(&kEmptyRead);
    return false;
  }
  if (empty) {
    *out = std::string_view();
    return true;
  }
  uint16_t length = 0;
  if (!reader->ReadU16(Key(TextLengthKey), 16, &length)) {
    reader->Fail(&kLengthRead);
    return false;
  }
  // The length comes from the peer: nothing is allocated for characters the
  // stream cannot hold.
  const int32_t bits = static_cast<int32_t>(length) * 8;
  // The characters carry a tag of their own, so its bits count too: 5 characters need 40 bits plus
  // that tag.
  if (bits + GetTagBitCount(reader->modeByte, TextCharactersKey) > reader->BitsLeft()) {
    reader->Fail(&kPastEnd);
    return false;
  }
  // Short texts (names, map keys) are read on the stack.
  char shortText[128];
  // Declared outside the branch because characters may point into it until the text is assigned to
  // out.
  std::string longText;
  char* characters = shortText;
  // No terminator is stored, so 128 characters still fit the stack buffer; 129 go to the string.
  if (length > sizeof(shortText)) {
    longText.assign(length, '\0');
    characters = longText.data();
  } else {
    // The bits are merged into the bytes already there: clear them so the
    // text handed on holds only what was read, not stack garbage.
    std::memset(shortText, 0, length);
  }
  if (!reader->ReadBits(Key(TextCharactersKey), characters, bits)) {
    reader->Fail(&kCharactersRead);
    return false;
  }
  *out = std::string_view(characters, length);
  return true;
}

}  // namespace engine
