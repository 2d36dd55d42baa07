/*
 * Decodes the kind at the head of a payload, passes the same reader on to the handler calls that
 * this kind selects, and releases the reader's error text at the end.
 */
#include "net/session/message_receiver.h"

namespace engine {

namespace {

// Fixed texts of 172 and 324 characters.
BitStreamMessage kKindMissing{
    "session message: the message kind could not be read; the payload is empty, cut short or written with"
    " another tag mode, and every reader of this message fails after it, too.",
    -1};
BitStreamMessage kKindTreatedAsZero{
    "session message: the message is handed to its lead-in and body readers as kind 0 with the failed rea"
    "der, so that each of them reports what it could not read; the reader error text gathered for this me"
    "ssage is dropped afterwards, as a peer that sends broken messages must not fill the text that the next message needs itself.",
    -1};

}  // namespace

void MessageReceiver::Dispatch(PeerRef sender, const ReceivedPayload& payload) {
  BitReader reader;
  reader.Init(payload.tagMode);
  // A null pointer or a negative count becomes size 0, so the reader is attached to zero bits and
  // the kind is not read at all.
  const int32_t size = payload.bytes != nullptr && payload.byteCount > 0 ? payload.byteCount : 0;
  ConstBitBufferView view{payload.bytes, size};
  reader.AttachBuffer(&view, 0, size * 8);
  int32_t kind = 0;
  if (size > 0 && reader.ReadInt32(kMessageKindKey, kMessageKindBits, &kind)) {
    // Clamped instead of refused: a value above 2 acts as 2 and reaches no handler call.
    kind = kind < 0 ? 0 : (kind > 2 ? 2 : kind);
  } else {
    // Set by hand because an empty payload skips ReadInt32, which then had no chance to report a
    // failure.
    reader.errorFlag = 1;
    reader.Fail(&kKindMissing);
    reader.Fail(&kKindTreatedAsZero);
    kind = 0;
  }
  if (kind == 0) {
    if (MessageHandler* handler = *handlerSlot_) handler->ReadLeadIn(sender, &reader);
    if (MessageHandler* handler = *handlerSlot_) handler->ReadBody(sender, &reader);
  } else if (kind == 1) {
    if (MessageHandler* handler = *handlerSlot_) handler->ReadBody(sender, &reader);
  }
  reader.ReleaseErrorText();
}

}  // namespace engine
