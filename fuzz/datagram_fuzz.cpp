// Feeds arbitrary bytes to the datagram decoders: byte 0 picks the queue's
// mode (plain, or the dictionary codec over a fixed dictionary) or the
// history codec, the rest is the datagram, copied into a heap block of
// exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/log.h"
#include "net/transport/datagram_queue.h"
#include "net/transport/payload_codecs.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetStandardErrorLogging(false), true);
  (void)quiet;
  if (size < 1 || size > 4096) return 0;
  static DatagramQueue* plain = [] {
    DatagramQueue* q = new DatagramQueue();
    q->Reset();
    return q;
  }();
  static DatagramQueue* compressed = [] {
    DatagramQueue* q = new DatagramQueue();
    q->Reset();
    uint8_t dictionary[4096];
    for (size_t i = 0; i < sizeof dictionary; ++i) dictionary[i] = static_cast<uint8_t>(i * 13 + (i >> 5));
    DictionaryCodec* send = DictionaryCodec::Create("");
    DictionaryCodec* receive = DictionaryCodec::Create("");
    send->SetDictionary(dictionary, sizeof dictionary);
    receive->SetDictionary(dictionary, sizeof dictionary);
    q->SetCodecs(1, send, receive);
    return q;
  }();
  static HistoryCodec* history = new HistoryCodec();
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(datagram.get(), data + 1, n);
  uint8_t out[kMaxDatagramBytes];
  int32_t produced = 0;
  switch (data[0] % 3) {
    case 0: plain->DecodeFrame(datagram.get(), static_cast<int32_t>(n), out, sizeof out); break;
    case 1: compressed->DecodeFrame(datagram.get(), static_cast<int32_t>(n), out, sizeof out); break;
    default:
      history->Decompress(datagram.get(), static_cast<int32_t>(n), out, sizeof out, &produced);
      break;
  }
  return 0;
}
