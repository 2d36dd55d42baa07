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

  size_t Length() const;
  std::string_view View() const { return std::string_view(characters ? characters : "", Length()); }
  // Case-insensitive search; returns the offset or -1.
  int64_t Find(TextRef needle) const;
};

class EngineString {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t InlineCapacity = 7;  // characters, without the terminator

  EngineString() noexcept;
  EngineString(const char* text);
  EngineString(std::string_view text);
  EngineString(TextRef text);
  EngineString(const EngineString& other);
  EngineString(EngineString&& other) noexcept;
  ~EngineString();
  EngineString& operator=(const EngineString& other);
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

  const char* CStr() const { return data_; }
  const char* Data() const { return data_; }
  char* Data() { return data_; }
  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool IsInline() const { return capacity_ == 0; }
  size_t Capacity() const { return capacity_ == 0 ? InlineCapacity : capacity_; }
  std::string_view View() const { return std::string_view(data_, length_); }
  TextRef GetView() const { return TextRef(data_, static_cast<int64_t>(length_)); }
  operator std::string_view() const { return View(); }
  char operator[](size_t index) const { return data_[index]; }

  void Assign(std::string_view text);
  void Append(std::string_view text);
  void Append(char c);
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Insert(size_t position, std::string_view text);
  void Erase(size_t position, size_t count = npos);
  void Resize(size_t length, char fill = '\0');
  void Reserve(size_t capacity);
  void Clear();
  EngineString Substring(size_t position, size_t count = npos) const;

  bool Equals(std::string_view text) const { return View() == text; }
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
  void Grow(size_t minCapacity);

  char* data_;           // inline_ or a heap block
  uint32_t length_;      // characters, without the terminator
  uint32_t capacity_;    // 0 while inline, else the heap block's character capacity
  char inline_[8];       // the inline buffer, with room for the terminator
};

// A UTF-16 string, as the platform's wide text.
class WideString {
 public:
  WideString() = default;
  explicit WideString(std::u16string_view text);
  static WideString FromUtf8(std::string_view text);
  EngineString ToUtf8() const;
  const char16_t* Data() const;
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
// equal pointers; the table is thread-safe and lives for the process.
class InternedString {
 public:
  InternedString() = default;
  static InternedString FromText(TextRef text);
  static InternedString FromCString(const char* text) { return FromText(TextRef(text)); }
  bool IsSet() const { return text_ != nullptr; }
  const char* CStr() const { return text_ ? text_ : ""; }
  std::string_view View() const;
  bool EqualsCString(const char* text) const;
  friend bool operator==(InternedString a, InternedString b) { return a.text_ == b.text_; }
  friend bool operator!=(InternedString a, InternedString b) { return a.text_ != b.text_; }

 private:
  explicit InternedString(const char* text) : text_(text) {}
  const char* text_ = nullptr;
};

// A growable character buffer for building texts.
class TextBuffer {
 public:
  void Append(const char* text, int64_t length = -1);
  void Append(std::string_view text) { Append(text.data(), static_cast<int64_t>(text.size())); }
  const char* CStr() const { return text_.CStr(); }
  size_t Length() const { return text_.Length(); }
  void Clear() { text_.Clear(); }
  const EngineString& Text() const { return text_; }

 private:
  EngineString text_;
};

// vsnprintf into a fixed buffer; always zero-terminates when size > 0 and
// returns the characters written (cut to the room left).
int FormatStringV(char* buffer, size_t size, const char* format, va_list args);
int FormatString(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ASCII case folding helpers.
char ToLowerAscii(char c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Case-insensitive search; returns the offset or -1.
int64_t FindIgnoreCase(std::string_view haystack, std::string_view needle, size_t start = 0);

}  // namespace engine
