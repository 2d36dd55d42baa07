#pragma once
// Engine text types: EngineString (24 bytes, inline or heap buffer),
// WideString (UTF-16), TextRef (a text passed by address), InternedString
// (shared characters; equal texts give equal pointers) and TextBuffer.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// {characters, length}; length -1 means the characters are zero-terminated.
struct TextRef {
  const char* characters = nullptr;
  int64_t length = 0;

  constexpr TextRef() = default;
  constexpr TextRef(const char* text, int64_t len) : characters(text), length(len) {}
  constexpr TextRef(const char* zeroTerminated) : characters(zeroTerminated), length(-1) {}
  constexpr TextRef(std::string_view view)
      : characters(view.data()), length(static_cast<int64_t>(view.size())) {}

  // The length; measured at the zero terminator when it is -1. No characters
  // count as the empty text.
  size_t Length() const;
  std::string_view View() const { return std::string_view(characters ? characters : "", Length()); }
  // Search from `start`, ignoring the case of ASCII letters unless told
  // otherwise; returns the offset or -1. Also -1 when start is negative or
  // not below the length, or the needle has no characters; an empty needle
  // matches at `start`. Never reads past the length.
  int64_t Find(TextRef needle, int64_t start = 0, bool ignoreCase = true) const;
};

// Always zero-terminated. The string holds no pointer into itself, so its
// bytes may be relocated (engine arrays move their elements as bytes).
// Lengths are 32-bit: the mutating operations return false and leave the
// string as it was when the result would be longer than MaxLength or memory
// runs out; constructors and assignment operators cannot report that and stop
// the process with a message instead.
class EngineString {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t InlineCapacity = 7;  // characters, without the terminator
  static constexpr size_t MaxLength = 0xfffffffeu;

  EngineString() noexcept : data_(nullptr), length_(0), capacity_(0), inline_{} {}
  // A text that cannot be held stops the process, so none of these throws.
  EngineString(const char* text) noexcept;
  EngineString(std::string_view text) noexcept;
  EngineString(TextRef text) noexcept;
  EngineString(const EngineString& other) noexcept;
  EngineString(EngineString&& other) noexcept
      : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
    __builtin_memcpy(inline_, other.inline_, sizeof(inline_));
    other.data_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
    other.inline_[0] = '\0';
  }
  // Inline texts free nothing, so most destructions stay in the caller.
  ~EngineString() {
    if (capacity_ != 0) ReleaseHeap();
  }
  // A text that fits the current buffer is copied in place without a call
  // (descriptor copies assign many short names into warm strings).
  EngineString& operator=(const EngineString& other) {
    if (other.capacity_ == 0) {
      // An inline text moves as its whole 8-byte buffer, without a call:
      // every buffer, inline or heap (at least 15 characters), holds it.
      char word[sizeof(inline_)];
      __builtin_memcpy(word, other.inline_, sizeof(word));
      __builtin_memcpy(Chars(), word, sizeof(word));
      length_ = other.length_;
      return *this;
    }
    const uint32_t capacity = capacity_ != 0 ? capacity_ : static_cast<uint32_t>(InlineCapacity);
    if (this != &other && other.length_ <= capacity) {
      __builtin_memcpy(Chars(), other.Chars(), static_cast<size_t>(other.length_) + 1);  // with its terminator
      length_ = other.length_;
      return *this;
    }
    return AssignOther(other);
  }
  EngineString& operator=(EngineString&& other) noexcept;
  EngineString& operator=(std::string_view text);
  EngineString& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }

  static EngineString FromCString(const char* text) { return EngineString(text); }
  static EngineString FromView(std::string_view text) { return EngineString(text); }
  static EngineString FromText(TextRef text) { return EngineString(text); }
  static EngineString FromInt(int64_t value);
  static EngineString FromWide(std::u16string_view text);  // UTF-16 to UTF-8
  static EngineString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static EngineString FormatV(const char* format, va_list args);
  static EngineString Concat(std::string_view a, std::string_view b);
  // `text` (null = empty) followed by `tail`.
  static EngineString FromConcat(const char* text, const EngineString& tail);

  const char* CStr() const { return Chars(); }
  const char* Data() const { return Chars(); }
  char* Data() { return Chars(); }
  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool IsInline() const { return capacity_ == 0; }
  size_t Capacity() const { return capacity_ == 0 ? InlineCapacity : capacity_; }
  std::string_view View() const { return std::string_view(Chars(), length_); }
  TextRef GetView() const { return TextRef(Chars(), static_cast<int64_t>(length_)); }
  operator std::string_view() const { return View(); }
  char operator[](size_t index) const { return Chars()[index]; }

  // `text` may point into this string.
  bool Assign(std::string_view text);
  bool AssignView(TextRef text) { return Assign(text.View()); }
  bool Append(std::string_view text);
  bool Append(char c);
  bool AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A position past the end is taken as the end.
  bool Insert(size_t position, std::string_view text);
  // Removes up to `count` characters from `position` (nothing past the end).
  void Erase(size_t position, size_t count = npos);
  bool Resize(size_t length, char fill = '\0');
  bool Reserve(size_t capacity);
  void Clear();
  // A position past the end gives the empty string.
  EngineString Substring(size_t position, size_t count = npos) const;

  // Direct writing: GetBuffer gives room for `capacity` characters plus the
  // terminator (the current text kept; null when that is impossible);
  // ReleaseBuffer takes the length from the first zero within the capacity.
  char* GetBuffer(size_t capacity);
  void ReleaseBuffer();

  bool Equals(std::string_view text) const { return View() == text; }
  bool EqualsCString(const char* text) const { return View() == std::string_view(text ? text : ""); }
  bool Differs(std::string_view text) const { return View() != text; }
  bool EqualsIgnoreCase(std::string_view text) const;
  int Compare(std::string_view text) const;  // <0, 0, >0 by unsigned bytes
  bool Less(std::string_view text) const { return Compare(text) < 0; }
  bool StartsWith(std::string_view prefix) const;
  bool EndsWith(std::string_view suffix) const;
  // Case-insensitive search from `start`; returns the offset or -1.
  int64_t Find(std::string_view needle, size_t start = 0) const;
  // Case-sensitive search from `start`; returns the offset or -1.
  int64_t FindExact(std::string_view needle, size_t start = 0) const;
  EngineString ToLower() const;

  EngineString& operator+=(std::string_view text) { Append(text); return *this; }
  EngineString& operator+=(char c) { Append(c); return *this; }
  friend bool operator==(const EngineString& a, const EngineString& b) { return a.View() == b.View(); }
  friend bool operator==(const EngineString& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const EngineString& a, const char* b) { return a.View() == std::string_view(b ? b : ""); }
  friend bool operator<(const EngineString& a, const EngineString& b) { return a.Compare(b.View()) < 0; }

 private:
  char* Chars() { return capacity_ != 0 ? data_ : inline_; }
  const char* Chars() const { return capacity_ != 0 ? data_ : inline_; }
  bool Grow(size_t minCapacity);
  void SetLength(size_t length);
  EngineString& AssignOther(const EngineString& other);
  void ReleaseHeap();

  char* data_;           // the heap block; null while inline
  uint32_t length_;      // characters, without the terminator
  uint32_t capacity_;    // 0 while inline, else the heap block's character capacity
  char inline_[8];       // the inline buffer, with room for the terminator
};
static_assert(sizeof(EngineString) == 24, "EngineString is a 24-byte value");

// Builds `out` from a text reference: a length of -1 is measured up to the
// zero terminator and stored back into the reference; then exactly `length`
// characters are copied and the string terminated (an explicit length is
// never measured and nothing past it is read). False when memory runs out
// (out is then empty).
bool MakeEngineString(EngineString* out, TextRef* text);

// A UTF-16 string, as the platform's wide text; always zero-terminated.
// Invalid UTF-8 and lone surrogates convert to U+FFFD.
class WideString {
 public:
  WideString() = default;
  explicit WideString(std::u16string_view text);
  static WideString FromUtf8(std::string_view text);
  EngineString ToUtf8() const;
  const char16_t* Data() const { return data_ ? data_ : u""; }
  size_t Length() const { return length_; }
  std::u16string_view View() const { return std::u16string_view(Data(), length_); }
  WideString(const WideString& other);
  WideString(WideString&& other) noexcept;
  WideString& operator=(const WideString& other);
  WideString& operator=(WideString&& other) noexcept;
  ~WideString();

 private:
  char16_t* data_ = nullptr;
  size_t length_ = 0;
};

// A pointer to shared, immutable, zero-terminated characters. Equal texts give
// equal pointers; the table is thread-safe, usable from static initialisers,
// and its texts are never freed. The empty text is the unset value.
class InternedString {
 public:
  // The number of distinct texts interned so far (they live for good).
  static size_t InternedCount();
  InternedString() = default;
  static InternedString FromText(TextRef text);
  static InternedString FromCString(const char* text) { return FromText(TextRef(text)); }
  // Names read out of documents the process did not write itself: as
  // FromText, but the texts these calls add to the table (never freed) share
  // one budget, so that reading ever more distinct documents cannot grow the
  // process without end. A text already interned costs nothing. False, with
  // `out` unset, when a new text would overrun the budget.
  static bool FromReadText(TextRef text, InternedString* out);
  // Bytes of the table (texts and their entries) that FromReadText added.
  static size_t ReadInternedBytes();
  // The budget of FromReadText, kDefaultReadInternBudget unless set; returns
  // the one it replaces.
  static size_t SetReadInternBudget(size_t bytes);
  static constexpr size_t kDefaultReadInternBudget = size_t{32} << 20;
  bool IsSet() const { return text_ != nullptr; }
  const char* CStr() const { return text_ ? text_ : ""; }
  std::string_view View() const;
  bool EqualsCString(const char* text) const;  // null = empty
  friend bool operator==(InternedString a, InternedString b) { return a.text_ == b.text_; }
  friend bool operator!=(InternedString a, InternedString b) { return a.text_ != b.text_; }

 private:
  explicit InternedString(const char* text) : text_(text) {}
  const char* text_ = nullptr;
};

// A growable character buffer for building texts.
class TextBuffer {
 public:
  // length -1: up to the zero terminator; a null text appends nothing.
  // False (nothing appended) when memory runs out or the text grows too long.
  bool Append(const char* text, int64_t length = -1);
  bool Append(std::string_view text) { return Append(text.data() ? text.data() : "", static_cast<int64_t>(text.size())); }
  const char* CStr() const { return text_.CStr(); }
  size_t Length() const { return text_.Length(); }
  void Clear() { text_.Clear(); }
  const EngineString& Text() const { return text_; }

 private:
  EngineString text_;
};

// vsnprintf into a fixed buffer; always zero-terminates when size > 0 and
// returns the characters written (cut to the room left; 0 when size is 0 or
// the format is invalid, the buffer then holding the empty text).
int FormatStringV(char* buffer, size_t size, const char* format, va_list args);
int FormatString(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The runtime formatter's own contract: writes at most `size` characters
// (the last one the terminator) and returns the length the whole text needs,
// which is size or more when it was cut; -1 for a formatting error or a
// negative size. Callers that need the written length use FormatString.
int FormatStringN(char* buffer, int32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ASCII case folding helpers (bytes of 0x80 and above compare as they are).
char ToLowerAscii(char c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Case-insensitive search from `start`; returns the offset or -1 (an empty
// needle matches at `start` when start <= the length).
int64_t FindIgnoreCase(std::string_view haystack, std::string_view needle, size_t start = 0);

}  // namespace engine
