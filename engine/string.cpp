/*
 * Implements the engine's text types and the UTF-8, UTF-16, search and formatting helpers they
 * share. EngineString keeps short text inline and longer text in a heap block; its edits make room
 * through Grow and finish with SetLength, which keeps the ending zero in place. Edits report a
 * refused size or allocation with false, while constructors and assignments, which have no result
 * to give, abort through StringFatal. WideString converts through the decoders at the top, putting
 * U+FFFD where input is ill-formed. InternedString points into one process-wide table guarded by a
 * shared lock, where each text is stored once behind its length.
 */
#include "engine/string.h"
#include "engine/starts_with.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>

#include "engine/memory.h"

namespace engine {
namespace {

[[noreturn]] void StringFatal(const char* what) {
  std::fprintf(stderr, "EngineString: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// True when `text` lies inside [begin, begin + size).
bool PointsInto(const char* text, const char* begin, size_t size) {
  // The pointers may belong to unrelated blocks, where a plain < has no specified result;
  // std::less gives a total order.
  std::less<const char*> less;
  return !less(text, begin) && less(text, begin + size);
}

constexpr uint32_t ReplacementCharacter = 0xfffd;

// Writes the UTF-8 form of `codePoint` at `out` (when not null); returns the
// number of bytes it takes.
size_t EncodeUtf8(uint32_t codePoint, char* out) {
  // The lead byte tells the length and each further byte carries six bits. U+20AC takes the
  // three-byte branch and becomes e2 82 ac.
  unsigned char bytes[4];
  size_t count;
  if (codePoint < 0x80) {
    bytes[0] = static_cast<unsigned char>(codePoint);
    count = 1;
  } else if (codePoint < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xc0 | (codePoint >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3f));
    count = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xe0 | (codePoint >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3f));
    bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3f));
    count = 3;
  } else {
    bytes[0] = static_cast<unsigned char>(0xf0 | (codePoint >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3f));
    bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3f));
    bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3f));
    count = 4;
  }
  if (out) std::memcpy(out, bytes, count);
  return count;
}

// Decodes one code point of UTF-16 at text[i], advancing i; a lone surrogate
// gives U+FFFD.
uint32_t DecodeUtf16(std::u16string_view text, size_t& i) {
  // The caller guarantees i < text.size(). The units d83d de00 give 0x10000 + (0x3d << 10) + 0x200
  // = U+1F600. When no low surrogate follows a high one, just the high one is consumed and the
  // next unit is decoded by itself.
  uint32_t unit = text[i++];
  if (unit < 0xd800 || unit > 0xdfff) return unit;
  if (unit <= 0xdbff && i < text.size() && text[i] >= 0xdc00 && text[i] <= 0xdfff) {
    uint32_t low = text[i++];
    return 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
  }
  return ReplacementCharacter;
}

// UTF-16 to UTF-8 into `out` (when not null); returns the byte count.
size_t Utf16ToUtf8(std::u16string_view text, char* out) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = DecodeUtf16(text, i);
    bytes += EncodeUtf8(codePoint, out ? out + bytes : nullptr);
  }
  return bytes;
}

EngineString WideToEngineString(std::u16string_view text) {
  // Two passes over the same text: the first measures, the second writes exactly that many bytes
  // into the resized result.
  size_t bytes = Utf16ToUtf8(text, nullptr);
  if (bytes > EngineString::MaxLength) StringFatal("converted text too long");
  EngineString result;
  if (!result.Resize(bytes)) StringFatal("out of memory");
  Utf16ToUtf8(text, result.Data());
  return result;
}

// Decodes one code point of UTF-8 at text[i], advancing i. An ill-formed
// sequence gives U+FFFD and skips its longest valid prefix (at least a byte);
// overlong forms, encoded surrogates and values past U+10FFFF are ill-formed.
uint32_t DecodeUtf8(std::string_view text, size_t& i) {
  // The caller guarantees i < text.size(). For the bytes e2 82 41 the result is U+FFFD with i
  // moved by two, so the next call starts at 41 and gives 'A'.
  const auto byteAt = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byteAt(i++);
  if (lead < 0x80) return lead;
  size_t continuation;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  uint32_t codePoint;
  // Leads c0 and c1 could only start overlong forms, and f5 and above only values past U+10FFFF,
  // so they fall through to the last branch.
  if (lead >= 0xc2 && lead <= 0xdf) {
    continuation = 1;
    codePoint = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    continuation = 2;
    codePoint = lead & 0x0f;
    // After e0, a second byte below a0 would encode a value under 0x800, which fits in two bytes;
    // after ed, one above 9f would encode a surrogate.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    continuation = 3;
    codePoint = lead & 0x07;
    // After f0, a second byte below 90 would encode a value under 0x10000; after f4, one above 8f
    // would pass U+10FFFF.
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return ReplacementCharacter;
  }
  for (size_t k = 0; k < continuation; ++k) {
    if (i >= text.size()) return ReplacementCharacter;
    unsigned char byte = byteAt(i);
    // i stays on the offending byte, which may be a valid lead and is decoded again by the next
    // call.
    if (byte < low || byte > high) return ReplacementCharacter;
    // Only the second byte has a narrowed range; later ones take any continuation byte.
    low = 0x80;
    high = 0xbf;
    codePoint = (codePoint << 6) | (byte & 0x3f);
    ++i;
  }
  return codePoint;
}

}  // namespace

// ---------------------------------------------------------------------------
// Case folding and search

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Walks both texts byte by byte without measuring them first. A negative position skips the
// stepping loop and so acts as 0.
bool StartsWithAt(const char* const* text, const char* const* prefix, int32_t position, bool ignoreCase) {
  const char* t = text != nullptr && *text != nullptr ? *text : "";
  const char* p = prefix != nullptr && *prefix != nullptr ? *prefix : "";
  // The position may not step over the text's end.
  for (int32_t i = 0; i < position; ++i) {
    // For the text "ab" and position 5 the walk stops after two steps.
    if (*t == '\0') return *p == '\0';
    ++t;
  }
  for (; *p != '\0'; ++t, ++p) {
    char a = *t, b = *p;
    if (a == '\0') return false;
    if (ignoreCase) {
      a = ToLowerAscii(a);
      b = ToLowerAscii(b);
    }
    if (a != b) return false;
  }
  return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

int64_t FindIgnoreCase(std::string_view haystack, std::string_view needle, size_t start) {
  // Written as a subtraction, since start + needle.size() could wrap. With 5 bytes, start 3 and a
  // needle of 3, 3 > 2 means no match. An empty needle matches at `start`, even at the very end.
  if (start > haystack.size() || needle.size() > haystack.size() - start) return -1;
  // The last place where the needle still fits, itself included: 5 bytes and a needle of 2 give 3.
  const size_t last = haystack.size() - needle.size();
  for (size_t p = start; p <= last; ++p) {
    if (EqualsIgnoreCase(haystack.substr(p, needle.size()), needle)) return static_cast<int64_t>(p);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// TextRef

size_t TextRef::Length() const {
  if (!characters) return 0;
  // A negative length marks zero-terminated text, which is measured anew on each call.
  return length < 0 ? std::strlen(characters) : static_cast<size_t>(length);
}

int64_t TextRef::Find(TextRef needle, int64_t start, bool ignoreCase) const {
  if (!needle.characters || start < 0) return -1;
  const size_t length = Length();
  // A start at the end finds nothing, not even an empty needle, which differs from FindIgnoreCase.
  if (static_cast<uint64_t>(start) >= length) return -1;
  if (ignoreCase) return FindIgnoreCase(View(), needle.View(), static_cast<size_t>(start));
  const size_t at = View().find(needle.View(), static_cast<size_t>(start));
  return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

// ---------------------------------------------------------------------------
// EngineString

EngineString::EngineString(const char* text) noexcept : EngineString(std::string_view(text ? text : "")) {}

// Delegating to the default constructor first gives Assign a valid empty string to work on.
EngineString::EngineString(std::string_view text) noexcept : EngineString() {
  if (text.size() > MaxLength) StringFatal("text too long");
  if (!Assign(text)) StringFatal("out of memory");
}

EngineString::EngineString(TextRef text) noexcept : EngineString(text.View()) {}

EngineString::EngineString(const EngineString& other) noexcept : EngineString(other.View()) {}

EngineString& EngineString::AssignOther(const EngineString& other) {
  if (this != &other && !Assign(other.View())) StringFatal("out of memory");
  return *this;
}

EngineString& EngineString::operator=(EngineString&& other) noexcept {
  if (this == &other) return *this;
  ReleaseHeap();
  data_ = other.data_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  // Short text lives in the object itself, so copying the pointer alone would lose it.
  std::memcpy(inline_, other.inline_, sizeof(inline_));
  // The source becomes a valid empty inline string and no longer refers to the block, which
  // therefore has one owner.
  other.data_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
  other.inline_[0] = '\0';
  return *this;
}

EngineString& EngineString::operator=(std::string_view text) {
  if (text.size() > MaxLength) StringFatal("text too long");
  if (!Assign(text)) StringFatal("out of memory");
  return *this;
}

// A capacity of 0 means the text is inline and there is nothing to free. length_ is left as it
// was, so the caller must put matching contents in place before the string is used again.
void EngineString::ReleaseHeap() {
  if (capacity_ != 0) HeapFree(data_);
  data_ = nullptr;
  capacity_ = 0;
}

// The caller must have made room for `length` characters; the zero goes into the extra byte that
// comes on top of the capacity.
void EngineString::SetLength(size_t length) {
  length_ = static_cast<uint32_t>(length);
  Chars()[length] = '\0';
}

// Keeps text and length, and changes nothing when it returns false. A grown string has a new
// block, so pointers into the old text become stale.
bool EngineString::Grow(size_t minCapacity) {
  const size_t capacity = Capacity();
  if (minCapacity <= capacity) return true;
  if (minCapacity > MaxLength) return false;
  // Double, so that repeated appends stay linear.
  size_t newCapacity = capacity < MaxLength / 2 ? capacity * 2 + 1 : MaxLength;
  // From a capacity of 15, a request for 16 gives 31, and one for 100 gives 100. The cap at
  // MaxLength follows.
  newCapacity = std::max<size_t>({newCapacity, minCapacity, 15});
  newCapacity = std::min<size_t>(newCapacity, MaxLength);
  char* block = static_cast<char*>(HeapAllocate(newCapacity + 1));
  if (!block) return false;
  // Copies the ending zero as well. This has to happen before ReleaseHeap, as the old text may be
  // in the block freed there.
  std::memcpy(block, Chars(), size_t{length_} + 1);
  ReleaseHeap();
  data_ = block;
  capacity_ = static_cast<uint32_t>(newCapacity);
  return true;
}

bool EngineString::Reserve(size_t capacity) { return Grow(capacity); }

bool EngineString::Assign(std::string_view text) {
  // Text that lies inside this string is never longer than the capacity, so
  // it is only ever moved within the current buffer.
  if (!Grow(text.size())) return false;
  // memmove, because the source may overlap the destination when it is a part of this string.
  if (!text.empty()) std::memmove(Chars(), text.data(), text.size());
  SetLength(text.size());
  return true;
}

bool EngineString::Append(std::string_view text) { return Insert(length_, text); }

bool EngineString::Append(char c) { return Append(std::string_view(&c, 1)); }

// A position past the end is taken as the end. On false the string is unchanged.
bool EngineString::Insert(size_t position, std::string_view text) {
  if (text.empty()) return true;
  // Subtracting from MaxLength keeps the check from wrapping, and the sum below is then within the
  // limit.
  if (text.size() > MaxLength - length_) return false;
  position = std::min<size_t>(position, length_);
  const size_t newLength = length_ + text.size();
  // The extra byte covers the ending zero, which also belongs to the buffer.
  if (PointsInto(text.data(), Chars(), Capacity() + 1)) {
    // The text is a part of this string: build the result in a fresh block
    // so that the source stays intact while it is copied.
    EngineString result;
    if (!result.Reserve(newLength)) return false;
    char* out = result.Chars();
    std::memcpy(out, Chars(), position);
    std::memcpy(out + position, text.data(), text.size());
    std::memcpy(out + position + text.size(), Chars() + position, length_ - position);
    result.SetLength(newLength);
    *this = std::move(result);
    return true;
  }
  if (!Grow(newLength)) return false;
  char* chars = Chars();
  // Opens the gap from behind: inserting two characters at 2 into "abcd" first moves "cd" to
  // offset 4. The old ending zero is not moved, since SetLength writes a new one.
  std::memmove(chars + position + text.size(), chars + position, length_ - position);
  std::memcpy(chars + position, text.data(), text.size());
  SetLength(newLength);
  return true;
}

void EngineString::Erase(size_t position, size_t count) {
  if (position >= length_) return;
  // Clamping lets callers pass a huge count for "up to the end". Erasing 2 at 1 from "abcdef"
  // moves the last three characters down and leaves "adef".
  count = std::min<size_t>(count, length_ - position);
  char* chars = Chars();
  std::memmove(chars + position, chars + position + count, length_ - position - count);
  SetLength(length_ - count);
}

bool EngineString::Resize(size_t length, char fill) {
  if (!Grow(length)) return false;
  // Only added characters are filled; when the text gets shorter, the kept part is untouched.
  if (length > length_) std::memset(Chars() + length_, fill, length - length_);
  SetLength(length);
  return true;
}

// The heap block, if there is one, is kept for later text.
void EngineString::Clear() { SetLength(0); }

// Gives room for `capacity` characters and an ending zero. length_ does not follow what the caller
// writes there until ReleaseBuffer is called.
char* EngineString::GetBuffer(size_t capacity) { return Grow(capacity) ? Chars() : nullptr; }

void EngineString::ReleaseBuffer() {
  char* chars = Chars();
  const size_t capacity = Capacity();
  // The scan is bounded by the capacity, so a buffer filled without a zero is still cut at its
  // end. An embedded zero ends the text.
  size_t length = 0;
  while (length < capacity && chars[length] != '\0') ++length;
  SetLength(length);
}

EngineString EngineString::Substring(size_t position, size_t count) const {
  // string_view::substr throws for a position past the end, so that case is taken out first. It
  // clips a count that is too large by itself.
  if (position >= length_) return EngineString();
  return EngineString(View().substr(position, count));
}

EngineString EngineString::FromInt(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters and the ending zero.
  char buffer[24];
  int length = std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
  return EngineString(std::string_view(buffer, static_cast<size_t>(length)));
}

EngineString EngineString::FromWide(std::u16string_view text) { return WideToEngineString(text); }

EngineString EngineString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EngineString result = FormatV(format, args);
  va_end(args);
  return result;
}

EngineString EngineString::FormatV(const char* format, va_list args) {
  EngineString result;
  if (!format) return result;
  va_list measure;
  // Formatting uses up a va_list, so the measuring pass works on a copy and `args` is left for the
  // second pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A formatting error gives an empty string, the same as an empty result.
  if (length <= 0) return result;
  char* buffer = result.GetBuffer(static_cast<size_t>(length));
  if (!buffer) StringFatal("out of memory");
  // The size includes the ending zero, which goes into the byte GetBuffer provides beyond the
  // requested length.
  std::vsnprintf(buffer, static_cast<size_t>(length) + 1, format, args);
  result.SetLength(static_cast<size_t>(length));
  return result;
}

bool EngineString::AppendFormat(const char* format, ...) {
  // Formatted into a separate buffer first: the arguments may point into
  // this string.
  char small[256];
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = format ? std::vsnprintf(small, sizeof(small), format, measure) : 0;
  va_end(measure);
  bool ok = true;
  // A result of 255 characters fits with its zero; at 256 the small buffer holds a cut text, so
  // the whole is formatted again from `args`. A null format or a formatting error appends nothing
  // and still returns true.
  if (length > 0 && static_cast<size_t>(length) < sizeof(small)) {
    ok = Append(std::string_view(small, static_cast<size_t>(length)));
  } else if (length > 0) {
    EngineString large = FormatV(format, args);
    ok = Append(large.View());
  }
  va_end(args);
  return ok;
}

EngineString EngineString::Concat(std::string_view a, std::string_view b) {
  if (a.size() > MaxLength || b.size() > MaxLength - a.size()) StringFatal("text too long");
  EngineString result;
  // With the full length reserved up front, neither append below has to allocate, so their results
  // need no check.
  if (!result.Reserve(a.size() + b.size())) StringFatal("out of memory");
  result.Append(a);
  result.Append(b);
  return result;
}

EngineString EngineString::FromConcat(const char* text, const EngineString& tail) {
  return Concat(text ? text : "", tail.View());
}

bool EngineString::EqualsIgnoreCase(std::string_view text) const {
  return engine::EqualsIgnoreCase(View(), text);
}

// Orders by unsigned byte value, and a text that is a prefix of the other comes first: "ab"
// against "abc" gives -1. The result is reduced to -1, 0 or 1.
int EngineString::Compare(std::string_view text) const {
  const size_t common = std::min<size_t>(length_, text.size());
  const int result = common ? std::memcmp(Chars(), text.data(), common) : 0;
  if (result != 0) return result < 0 ? -1 : 1;
  if (length_ == text.size()) return 0;
  return length_ < text.size() ? -1 : 1;
}

bool EngineString::StartsWith(std::string_view prefix) const {
  // substr clips at the end of the text, so a prefix longer than the text compares unequal by
  // length.
  return View().substr(0, prefix.size()) == prefix;
}

bool EngineString::EndsWith(std::string_view suffix) const {
  // The size test has to come first, or the subtraction would wrap.
  return suffix.size() <= length_ && View().substr(length_ - suffix.size()) == suffix;
}

// Ignores ASCII case, unlike FindExact.
int64_t EngineString::Find(std::string_view needle, size_t start) const {
  return FindIgnoreCase(View(), needle, start);
}

int64_t EngineString::FindExact(std::string_view needle, size_t start) const {
  const size_t at = View().find(needle, start);
  return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

EngineString EngineString::ToLower() const {
  EngineString result(*this);
  char* chars = result.Data();
  for (size_t i = 0; i < result.Length(); ++i) chars[i] = ToLowerAscii(chars[i]);
  return result;
}

// ---------------------------------------------------------------------------
// WideString

namespace {

char16_t* AllocateWide(size_t length) {
  // Keeps (length + 1) * sizeof(char16_t) from wrapping to a small allocation.
  if (length >= (static_cast<size_t>(-1) / sizeof(char16_t)) - 1) StringFatal("wide text too long");
  auto* block = static_cast<char16_t*>(HeapAllocate((length + 1) * sizeof(char16_t)));
  if (!block) StringFatal("out of memory");
  block[length] = u'\0';
  return block;
}

}  // namespace

WideString::WideString(std::u16string_view text) {
  // Empty text takes no block; data_ stays null.
  if (text.empty()) return;
  data_ = AllocateWide(text.size());
  std::memcpy(data_, text.data(), text.size() * sizeof(char16_t));
  length_ = text.size();
}

WideString WideString::FromUtf8(std::string_view text) {
  WideString result;
  if (text.empty()) return result;
  // Never more UTF-16 units than UTF-8 bytes.
  char16_t* out = AllocateWide(text.size());
  // One to three bytes give one unit and four bytes give two. An ill-formed sequence uses up at
  // least one byte for its single U+FFFD, so the block is large enough there too.
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = DecodeUtf8(text, i);
    if (codePoint >= 0x10000) {
      // U+1F600 becomes 0xf600 here; its upper ten bits give d83d and its lower ten de00.
      codePoint -= 0x10000;
      out[units++] = static_cast<char16_t>(0xd800 + (codePoint >> 10));
      out[units++] = static_cast<char16_t>(0xdc00 + (codePoint & 0x3ff));
    } else {
      out[units++] = static_cast<char16_t>(codePoint);
    }
  }
  // The text may end well before the end of the block, so the zero AllocateWide wrote is not
  // enough.
  out[units] = u'\0';
  result.data_ = out;
  result.length_ = units;
  return result;
}

EngineString WideString::ToUtf8() const { return WideToEngineString(View()); }

WideString::WideString(const WideString& other) : WideString(other.View()) {}

WideString::WideString(WideString&& other) noexcept : data_(other.data_), length_(other.length_) {
  other.data_ = nullptr;
  other.length_ = 0;
}

WideString& WideString::operator=(const WideString& other) {
  // The copy is complete before the move assignment frees the old block.
  if (this != &other) *this = WideString(other.View());
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this == &other) return *this;
  HeapFree(data_);
  data_ = other.data_;
  length_ = other.length_;
  other.data_ = nullptr;
  other.length_ = 0;
  return *this;
}

WideString::~WideString() { HeapFree(data_); }

// ---------------------------------------------------------------------------
// InternedString

namespace {

// Each text is stored once, after its length, in chunks that are never
// freed: interned pointers stay valid for the whole process, also in static
// destructors. Lookups share the lock; only new texts take it exclusively.
class InternTable {
 public:
  // `budgeted`: a read text, refused (null) when adding it would take the
  // read texts' bytes past their budget.
  const char* Intern(std::string_view text, bool budgeted = false) {
    {
      // Most useful for repeated texts: a known one is found without shutting out other readers.
      std::shared_lock lock(mutex_);
      auto found = texts_.find(text);
      if (found != texts_.end()) return found->data();
    }
    std::unique_lock lock(mutex_);
    // Another thread may have added the text between the two locks; without this second lookup it
    // would be stored twice and equal texts would have different pointers.
    auto found = texts_.find(text);
    if (found != texts_.end()) return found->data();
    if (budgeted) {
      const size_t cost = CostOf(text);
      // The first test keeps the subtraction from wrapping. A text already in the table is
      // returned above and costs nothing, whichever way it came in.
      if (cost > readBudget_ || readBytes_ > readBudget_ - cost) return nullptr;
      readBytes_ += cost;
    }
    const char* stored = Store(text);
    // The key must view the stored copy, as the caller's bytes may not outlive the call.
    texts_.insert(std::string_view(stored, text.size()));
    return stored;
  }
  size_t ReadBytes() {
    std::shared_lock lock(mutex_);
    return readBytes_;
  }
  // A budget below what is already used frees nothing; it just refuses further new read texts.
  size_t SetReadBudget(size_t bytes) {
    std::unique_lock lock(mutex_);
    const size_t previous = readBudget_;
    readBudget_ = bytes;
    return previous;
  }
  size_t Count() {
    std::shared_lock lock(mutex_);
    return texts_.size();
  }

 private:
  static constexpr size_t ChunkSize = 64 * 1024;
  // A text's place in a chunk.
  static size_t StoredSize(std::string_view text) {
    // Length, characters and ending zero, rounded up to a multiple of 8: "abc" needs 8 + 3 + 1 =
    // 12 and takes 16. The rounding keeps each stored length aligned.
    const size_t need = sizeof(uint64_t) + text.size() + 1;
    return (need + alignof(uint64_t) - 1) & ~(alignof(uint64_t) - 1);
  }
  // What a text takes in all: its place and, about, its set entry (the view
  // and the node's link and hash).
  static size_t CostOf(std::string_view text) { return StoredSize(text) + sizeof(std::string_view) + 16; }

  // Runs under the exclusive lock, since it moves the cursor.
  const char* Store(std::string_view text) {
    const size_t aligned = StoredSize(text);
    if (aligned > left_) {
      // A text too big for a normal chunk gets a block of its own size. What was left of the
      // previous chunk is not used again.
      const size_t size = std::max(aligned, ChunkSize);
      // Plain malloc: these blocks live for the process and stay out of the
      // engine allocator's leak counters.
      cursor_ = static_cast<char*>(std::malloc(size));
      if (!cursor_) StringFatal("out of memory interning a text");
      left_ = size;
    }
    const uint64_t length = text.size();
    std::memcpy(cursor_, &length, sizeof(length));
    char* characters = cursor_ + sizeof(uint64_t);
    std::memcpy(characters, text.data(), text.size());
    characters[text.size()] = '\0';
    cursor_ += aligned;
    left_ -= aligned;
    return characters;
  }

  std::shared_mutex mutex_;
  std::unordered_set<std::string_view> texts_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
  size_t readBytes_ = 0;
  size_t readBudget_ = InternedString::kDefaultReadInternBudget;
};

InternTable& GetInternTable() {
  // The first call creates the table, and the language makes that initialization thread-safe.
  static InternTable* table = new InternTable;  // never destroyed
  return *table;
}

}  // namespace

size_t InternedString::InternedCount() { return GetInternTable().Count(); }

InternedString InternedString::FromText(TextRef text) {
  const std::string_view view = text.View();
  // Empty text is the null pointer and never enters the table.
  if (view.empty()) return InternedString();
  return InternedString(GetInternTable().Intern(view));
}

bool InternedString::FromReadText(TextRef text, InternedString* out) {
  const std::string_view view = text.View();
  *out = InternedString();
  if (view.empty()) return true;
  const char* stored = GetInternTable().Intern(view, true);
  // On refusal `out` has already been reset to the empty string.
  if (!stored) return false;
  *out = InternedString(stored);
  return true;
}

size_t InternedString::ReadInternedBytes() { return GetInternTable().ReadBytes(); }

size_t InternedString::SetReadInternBudget(size_t bytes) { return GetInternTable().SetReadBudget(bytes); }

std::string_view InternedString::View() const {
  if (!text_) return std::string_view();
  uint64_t length;
  // The length sits just before the characters, where Store put it, so no scan is needed and
  // embedded zeros are kept.
  std::memcpy(&length, text_ - sizeof(uint64_t), sizeof(length));
  return std::string_view(text_, static_cast<size_t>(length));
}

bool InternedString::EqualsCString(const char* text) const {
  return View() == std::string_view(text ? text : "");
}

// ---------------------------------------------------------------------------
// TextBuffer and bounded formatting

bool TextBuffer::Append(const char* text, int64_t length) {
  if (!text) return true;
  // Any negative length is turned into -1, so the text is measured up to its zero.
  return text_.Append(TextRef(text, length < 0 ? -1 : length).View());
}

int FormatStringV(char* buffer, size_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return 0;
  if (!format) {
    buffer[0] = '\0';
    return 0;
  }
  const int length = std::vsnprintf(buffer, size, format, args);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // Returns what the buffer really holds: 11 characters into a size of 8 leave 7 and a zero, and
  // the result is 7.
  return static_cast<size_t>(length) < size ? length : static_cast<int>(size - 1);
}

// Unlike FormatString, returns the length the whole text needs, even when it was cut: 11
// characters into a size of 8 return 11. A null buffer with size 0 just measures.
int FormatStringN(char* buffer, int32_t size, const char* format, ...) {
  if (size < 0 || format == nullptr || (buffer == nullptr && size != 0)) return -1;
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  return length < 0 ? -1 : length;
}

int FormatString(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = FormatStringV(buffer, size, format, args);
  va_end(args);
  return length;
}

}  // namespace engine

namespace engine {

bool MakeEngineString(EngineString* out, TextRef* text) {
  out->Clear();
  // The measured length is stored back into the caller's TextRef.
  if (text->length == -1) text->length = static_cast<int64_t>(text->Length());
  if (text->characters == nullptr || text->length <= 0) return true;
  const size_t length = static_cast<size_t>(text->length);
  char* buffer = out->GetBuffer(length);
  if (buffer == nullptr) return false;
  std::memcpy(buffer, text->characters, length);
  // The capacity may exceed the length, so this zero stops ReleaseBuffer from counting old bytes
  // behind the text. A zero inside the text ends it earlier.
  buffer[length] = '\0';
  out->ReleaseBuffer();
  return true;
}

}  // namespace engine
