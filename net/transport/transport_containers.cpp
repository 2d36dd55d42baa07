/*
 * Implements the shared transport helpers: splitting and joining text, the running statistic that
 * the transport clock feeds with update rates, raw bit access without tags, and linear searches
 * that return the first match or -1. The functions keep no state between calls; results go to the
 * caller's arrays, streams or statistic object.
 */
#include "net/transport/transport_containers.h"

#include <cmath>
#include <string>

#include "script/bitstream/bit_access.h"

namespace engine {

int32_t SplitText(std::string_view text, char separator, EngineString* out, int32_t room) {
  int32_t stored = 0;
  size_t start = 0;
  // For "a,,b" this stores "a" and "b". A start equal to the size yields one last empty piece,
  // which is skipped, and the loop then ends.
  while (start <= text.size() && stored < room) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out[stored++] = EngineString(text.substr(start, end - start));
    start = end + 1;
  }
  return stored;
}

EngineString JoinTexts(char separator, const EngineString* list, int32_t count, int32_t limit) {
  // Any negative limit, or one above the count, takes the whole list. Three strings with limit 2
  // and a comma give "a,b,...".
  const int32_t taken = limit < 0 || limit > count ? count : limit;
  std::string joined;
  for (int32_t i = 0; i < taken; ++i) {
    if (i > 0) joined += separator;
    joined += list[i].View();
  }
  if (taken < count) {
    joined += separator;
    joined += "...";
  }
  return EngineString(std::string_view(joined));
}

void RunningStat::Add(float x) {
  if (count == 0) {
    min = x;
    max = x;
  } else {
    if (x > max) max = x;
    // The negated test is also true when min is NaN, so the next sample replaces it.
    if (!(x >= min)) min = x;
  }
  ++count;
  last = x;
  sum += x;
  // Mean() must already include x here. With smoothing 0.1, samples 60 and then 50 give a mean of
  // 55 and move the deviation from 0 to 0.5.
  deviation += (std::fabs(Mean() - x) - deviation) * smoothing;
}

float RunningStat::Mean() const { return sum / static_cast<float>(count > 0 ? count : 1); }

namespace {

BitStreamMessage kRawShortage{"raw bits asked for past the end of the stream, or more than 32 of them at once", -1};

}  // namespace

uint32_t ReadRaw32(BitReader* reader, int32_t n) {
  // Checked before peeking, so a refused read leaves the cursor where it was.
  if (n < 0 || n > 32 || reader->BitsLeft() < n) {
    reader->Fail(&kRawShortage);
    return 0;
  }
  const uint32_t value = reader->PeekBits(n);
  reader->cursorBit += n;
  return value;
}

int32_t PutBitsAt(BitWriter* writer, uint32_t value, int32_t n) {
  if (n <= 0 || n > 32 || writer->BitsLeft() < n || writer->cursorBit < 0) return 0;
  bitstream_detail::PutBits(writer->buffer, writer->byteCapacity, writer->cursorBit, value, n);
  return n;
}

int32_t FindIdentity(const PeerIdentity* records, int32_t count, const PeerIdentity& key) {
  if (!key.set) return -1;
  for (int32_t i = 0; i < count; ++i)
    if (records[i].Matches(key)) return i;
  return -1;
}

int32_t FindEndpoint(const NetEndpoint* endpoints, int32_t count, const NetEndpoint& endpoint) {
  // An empty endpoint is matched by kind alone, so it finds the first entry of that kind.
  for (int32_t i = 0; i < count; ++i)
    if (endpoints[i].kind == endpoint.kind && (endpoint.Empty() || endpoints[i] == endpoint)) return i;
  return -1;
}

}  // namespace engine
