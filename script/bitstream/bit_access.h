#pragma once
// Private to the bit-stream sources: word access to bit-numbered byte buffers
// (bit j of a buffer is bit j mod 8 of byte j div 8). Every access is bounded
// by the byte size it is given: bytes at or past the limit are never read or
// written (they read as zero), so a field at the very end of a buffer costs a
// few byte accesses instead of a load past its end.
#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <emmintrin.h>
#define ENGINE_BIT_COPY_SSE2 1
#endif

namespace engine {
// Where a reader's or writer's bits end: the end of its region or of its
// buffer, whichever comes first (0 without a buffer's bytes). A loop over
// many records finds it once and measures each record's room against it.
template <class Stream>
inline int64_t RegionEndOf(const Stream& s) {
  const int64_t end = static_cast<int64_t>(s.startBit) + s.bitCapacity;
  const int64_t bufferEnd = s.byteCapacity > 0 ? static_cast<int64_t>(s.byteCapacity) * 8 : 0;
  return end < bufferEnd ? end : bufferEnd;
}
// The bits left of a reader or writer: up to RegionEndOf; 0 without a
// buffer or past the end. Inline, for the hot loops that ask before each
// record.
template <class Stream>
inline int32_t BitsLeftOf(const Stream& s) {
  if (!s.buffer || s.cursorBit < 0 || s.byteCapacity <= 0) return 0;
  const int64_t left = RegionEndOf(s) - s.cursorBit;
  if (left < 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

namespace bitstream_detail {

inline uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void StoreLittle64(uint8_t* p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof(v));
}

// Up to 8 bytes from byte `index`; missing bytes are zero.
inline uint64_t LoadWord(const uint8_t* buffer, int64_t limit, int64_t index) {
  if (index < 0 || !buffer) return 0;
  if (index + 8 <= limit) return LoadLittle64(buffer + index);
  uint64_t v = 0;
  for (int64_t i = index; i < limit; ++i) v |= static_cast<uint64_t>(buffer[i]) << (8 * (i - index));
  return v;
}

inline void StoreWord(uint8_t* buffer, int64_t limit, int64_t index, uint64_t v) {
  if (index < 0 || !buffer) return;
  if (index + 8 <= limit) {
    StoreLittle64(buffer + index, v);
    return;
  }
  for (int64_t i = index; i < limit; ++i) buffer[i] = static_cast<uint8_t>(v >> (8 * (i - index)));
}

inline uint64_t LowMask(int32_t n) { return n >= 64 ? ~0ull : ((1ull << n) - 1); }

// n (0 to 57) bits at bit position `bit`.
inline uint64_t GetBits(const uint8_t* buffer, int64_t limit, int64_t bit, int32_t n) {
  if (n <= 0) return 0;
  return (LoadWord(buffer, limit, bit >> 3) >> (bit & 7)) & LowMask(n);
}

// n (0 to 64) bits at bit position `bit`: the 64-bit word at byte bit / 8
// shifted down, and the bits a field runs past that word from the byte
// after it.
inline uint64_t GetBits64(const uint8_t* buffer, int64_t limit, int64_t bit, int32_t n) {
  if (n <= 0) return 0;
  const int32_t shift = static_cast<int32_t>(bit & 7);
  uint64_t value = LoadWord(buffer, limit, bit >> 3) >> shift;
  if (n > 64 - shift) value |= LoadWord(buffer, limit, (bit >> 3) + 8) << (64 - shift);
  return value & LowMask(n);
}

// Stores the low n (0 to 64) bits of value at bit position `bit`; every
// other bit of the buffer keeps its value. Works on the 8-byte-aligned words
// that hold the field (one or two), so that consecutive fields load exactly
// the word the previous field stored.
inline void PutBits(uint8_t* buffer, int64_t limit, int64_t bit, uint64_t value, int32_t n) {
  if (n <= 0) return;
  const int64_t index = (bit >> 6) << 3;
  const int32_t shift = static_cast<int32_t>(bit & 63);
  const int32_t first = n < 64 - shift ? n : 64 - shift;
  const uint64_t mask = LowMask(first) << shift;
  const uint64_t word = LoadWord(buffer, limit, index);
  StoreWord(buffer, limit, index, (word & ~mask) | ((value << shift) & mask));
  if (first < n) {
    const uint64_t restMask = LowMask(n - first);
    const uint64_t next = LoadWord(buffer, limit, index + 8);
    StoreWord(buffer, limit, index + 8, (next & ~restMask) | ((value >> first) & restMask));
  }
}

// PutBits for n of 0 to 57: the one unaligned word at byte bit / 8 holds
// the whole field, so a field away from the buffer's end costs one load
// and one store.
[[gnu::always_inline]] inline void PutBitsShort(uint8_t* buffer, int64_t limit, int64_t bit, uint64_t value,
                                                int32_t n) {
  const int64_t index = bit >> 3;
  if (n <= 0 || index < 0 || !buffer || index + 8 > limit) {
    PutBits(buffer, limit, bit, value, n);
    return;
  }
  const int32_t shift = static_cast<int32_t>(bit & 7);
  const uint64_t mask = LowMask(n) << shift;
  const uint64_t word = LoadLittle64(buffer + index);
  StoreLittle64(buffer + index, (word & ~mask) | ((value << shift) & mask));
}

// Copies n bits from src (starting at srcBit) to dst (starting at dstBit);
// the bits of dst outside the copied range keep their values. Each side is
// bounded by its own byte limit; the callers have checked that the range
// fits in both. Runs of 64 bits go a word at a time whatever the two bit
// offsets: a destination off its byte boundary first takes the bits up to
// that boundary, so one of the word loops below always applies.
inline void CopyBitsAnyhow(uint8_t* dst, int64_t dstLimit, int64_t dstBit, const uint8_t* src, int64_t srcLimit,
                           int64_t srcBit, int64_t n) {
  if (n <= 0 || !dst || !src) return;
  int32_t dstShift = static_cast<int32_t>(dstBit & 7);
  int32_t srcShift = static_cast<int32_t>(srcBit & 7);
  if (dstShift != 0 && srcShift != 0 && n >= 72) {
    const int32_t head = 8 - dstShift;
    PutBits(dst, dstLimit, dstBit, GetBits(src, srcLimit, srcBit, head), head);
    dstBit += head;
    srcBit += head;
    n -= head;
    dstShift = 0;
    srcShift = static_cast<int32_t>(srcBit & 7);
  }
  if (dstShift == 0 && srcShift == 0) {
    const int64_t bytes = n >> 3;
    if (bytes > 0) std::memmove(dst + (dstBit >> 3), src + (srcBit >> 3), static_cast<size_t>(bytes));
    dstBit += bytes * 8;
    srcBit += bytes * 8;
    n &= 7;
  } else if (dstShift == 0) {
    // Whole 64-bit words of the destination. Word k is the source word at
    // byte 8 k shifted down, its top bits filled from the word one byte on
    // shifted up (the two agree where they overlap): two loads, no carry,
    // so two words go at once where the processor has 128-bit lanes.
    // Word k covers source bits up to 64 k + 63 + srcShift from byte s, so
    // byte s[8 k + 8], the last either load reads, is in the range.
    uint8_t* d = dst + (dstBit >> 3);
    const uint8_t* s = src + (srcBit >> 3);
    const int64_t words = n >> 6;
    const int32_t up = 8 - srcShift;
    int64_t k = 0;
#ifdef ENGINE_BIT_COPY_SSE2
    const __m128i down128 = _mm_cvtsi32_si128(srcShift);
    const __m128i up128 = _mm_cvtsi32_si128(up);
    // Four words a turn, then two: a fragment's 16 words take four turns.
    for (; k + 4 <= words; k += 4) {
      const __m128i low0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k));
      const __m128i high0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k + 1));
      const __m128i low1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k + 16));
      const __m128i high1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k + 17));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * k),
                       _mm_or_si128(_mm_srl_epi64(low0, down128), _mm_sll_epi64(high0, up128)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * k + 16),
                       _mm_or_si128(_mm_srl_epi64(low1, down128), _mm_sll_epi64(high1, up128)));
    }
    for (; k + 2 <= words; k += 2) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k + 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * k),
                       _mm_or_si128(_mm_srl_epi64(low, down128), _mm_sll_epi64(high, up128)));
    }
#endif
    for (; k < words; ++k)
      StoreLittle64(d + 8 * k, (LoadLittle64(s + 8 * k) >> srcShift) | (LoadLittle64(s + 8 * k + 1) << up));
    dstBit += words * 64;
    srcBit += words * 64;
    n -= words * 64;
  } else if (srcShift == 0) {
    // Whole 64-bit words of the source, each spread over two destination
    // words. Destination word k is source word k shifted up, its low bits
    // filled from the source word one byte back shifted down; word 0 keeps
    // the bits already below dstBit instead, and the byte after the last
    // word takes the top bits of the last source byte. The range holds
    // dstShift + 64 x words bits or more from byte d, so d[8 x words] is in it.
    uint8_t* d = dst + (dstBit >> 3);
    const uint8_t* s = src + (srcBit >> 3);
    const int64_t words = n >> 6;
    if (words > 0) {
      const uint64_t keep = LowMask(dstShift);
      const int32_t down = 8 - dstShift;
      StoreLittle64(d, (static_cast<uint64_t>(d[0]) & keep) | (LoadLittle64(s) << dstShift));
      int64_t k = 1;
#ifdef ENGINE_BIT_COPY_SSE2
      const __m128i up128 = _mm_cvtsi32_si128(dstShift);
      const __m128i down128 = _mm_cvtsi32_si128(down);
      for (; k + 4 <= words; k += 4) {
        const __m128i high0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k));
        const __m128i low0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k - 1));
        const __m128i high1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k + 16));
        const __m128i low1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k + 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * k),
                         _mm_or_si128(_mm_sll_epi64(high0, up128), _mm_srl_epi64(low0, down128)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * k + 16),
                         _mm_or_si128(_mm_sll_epi64(high1, up128), _mm_srl_epi64(low1, down128)));
      }
      for (; k + 2 <= words; k += 2) {
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * k),
                         _mm_or_si128(_mm_sll_epi64(high, up128), _mm_srl_epi64(low, down128)));
      }
#endif
      for (; k < words; ++k)
        StoreLittle64(d + 8 * k, (LoadLittle64(s + 8 * k) << dstShift) | (LoadLittle64(s + 8 * k - 1) >> down));
      uint8_t* tail = d + 8 * words;
      *tail = static_cast<uint8_t>((*tail & ~keep) | (s[8 * words - 1] >> down));
      dstBit += words * 64;
      srcBit += words * 64;
      n -= words * 64;
    }
  }
  while (n > 0) {
    const int32_t chunk = n > 56 ? 56 : static_cast<int32_t>(n);
    PutBits(dst, dstLimit, dstBit, GetBits(src, srcLimit, srcBit, chunk), chunk);
    dstBit += chunk;
    srcBit += chunk;
    n -= chunk;
  }
}

#ifdef ENGINE_BIT_COPY_SSE2
// The two cases of a whole fragment's payload (a multiple of 128 bits with
// one side on a byte boundary): 16 bytes a turn and nothing else to work
// out. `s` and `d` are the first bytes of the ranges. Onto a destination off
// its byte boundary: destination lane j is source lane j shifted up, its low
// bits filled from the bytes one back shifted down; the first lane takes a
// zero for the byte before the source and the bits below the destination's
// start are kept, and the byte after the last lane takes the top bits of the
// last source byte.
inline void CopyLanesUp(uint8_t* d, const uint8_t* s, int32_t shift, int64_t lanes) {
  const __m128i up = _mm_cvtsi32_si128(shift);
  const __m128i down = _mm_cvtsi32_si128(8 - shift);
  const uint8_t keep = static_cast<uint8_t>((1u << shift) - 1u);
  const uint8_t below = static_cast<uint8_t>(d[0] & keep);
  const __m128i high0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_or_si128(_mm_sll_epi64(high0, up), _mm_srl_epi64(_mm_slli_si128(high0, 1), down)));
  d[0] = static_cast<uint8_t>(d[0] | below);
  for (int64_t j = 1; j < lanes; ++j) {
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j - 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * j),
                     _mm_or_si128(_mm_sll_epi64(high, up), _mm_srl_epi64(low, down)));
  }
  uint8_t* tail = d + 16 * lanes;
  *tail = static_cast<uint8_t>((*tail & ~keep) | (s[16 * lanes - 1] >> (8 - shift)));
}
// Onto a byte boundary from a source off its own: destination lane j is the
// source bytes at 16 j shifted down, their top bits filled from the bytes
// one on shifted up. The range holds the byte s[16 x lanes], the last read.
inline void CopyLanesDown(uint8_t* d, const uint8_t* s, int32_t shift, int64_t lanes) {
  const __m128i down = _mm_cvtsi32_si128(shift);
  const __m128i up = _mm_cvtsi32_si128(8 - shift);
  for (int64_t j = 0; j < lanes; ++j) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * j),
                     _mm_or_si128(_mm_srl_epi64(low, down), _mm_sll_epi64(high, up)));
  }
}
#endif

// CopyBits at its caller: for the loops that copy one fragment after
// another, the call and its dispatch cost a quarter of the copy.
[[gnu::always_inline]] inline void CopyBitsHere(uint8_t* dst, int64_t dstLimit, int64_t dstBit, const uint8_t* src,
                                                int64_t srcLimit, int64_t srcBit, int64_t n) {
#ifdef ENGINE_BIT_COPY_SSE2
  if ((n & 127) == 0 && n > 0 && dst && src) {
    const int32_t dstShift = static_cast<int32_t>(dstBit & 7);
    const int32_t srcShift = static_cast<int32_t>(srcBit & 7);
    if (srcShift == 0 && dstShift != 0) return CopyLanesUp(dst + (dstBit >> 3), src + (srcBit >> 3), dstShift, n >> 7);
    if (dstShift == 0 && srcShift != 0)
      return CopyLanesDown(dst + (dstBit >> 3), src + (srcBit >> 3), srcShift, n >> 7);
  }
#endif
  CopyBitsAnyhow(dst, dstLimit, dstBit, src, srcLimit, srcBit, n);
}

inline void CopyBits(uint8_t* dst, int64_t dstLimit, int64_t dstBit, const uint8_t* src, int64_t srcLimit,
                     int64_t srcBit, int64_t n) {
  CopyBitsHere(dst, dstLimit, dstBit, src, srcLimit, srcBit, n);
}

}  // namespace bitstream_detail
}  // namespace engine
