/*
 * Implements a JSON value that is null, a bool, a number, a string, an array or an object, with
 * lookup, editing, comparison, text output and parsing. A type tag says which union field is live;
 * strings, arrays and objects sit in heap blocks owned by the value, so copying is deep and moving
 * hands over one pointer. Most operations are static functions that take a pointer and accept
 * null, which lets lookups be chained without checks between them. Text is parsed by a recursive
 * grammar over a library tokenizer into a temporary value, and the caller's value is replaced only
 * once the whole text was accepted. The path functions at the end walk nested objects through the
 * same member lookup and insertion that direct callers use.
 */
#include "engine/document/member_document.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/detail/input/lexer.hpp>
#include <nlohmann/detail/macro_unscope.hpp>

namespace engine {

// Kept behind a pointer so that a value stays the size of its tag and one union slot, and so that
// the vector can hold the very type it is part of.
struct MemberDocument::ArrayData {
  std::vector<MemberDocument> items;
};

// Members stay in insertion order, which is the order the writer prints and the index functions
// count in. There is no key index, so a lookup by name is a linear scan.
struct MemberDocument::ObjectData {
  struct Member {
    EngineString key;
    MemberDocument value;
  };
  std::vector<Member> members;

  // Returns the first member with an equal key, compared byte by byte. The pointer leads into the
  // vector, so it holds only until a member is added or removed.
  MemberDocument* Find(std::string_view key) {
    for (Member& member : members) {
      if (member.key.View() == key) return &member.value;
    }
    return nullptr;
  }
};

namespace {

// Exactly representable as a double, unlike the largest int64_t, which would round up to this same
// number. That is why the range test below uses a strict "less than" at the upper end.
constexpr double kTwoPow63 = 9223372036854775808.0;

// Decodes one UTF-8 sequence at `p`; returns its length, or 0 when the bytes
// there are not a well-formed sequence (overlong forms, surrogates, code
// points above U+10FFFF and sequences cut by `end` included).
size_t DecodeUtf8(const char* p, const char* end, uint32_t& codePoint) {
  // The cast to unsigned matters: with a signed char, bytes from 0x80 up would be negative and
  // fail the range tests below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t minimum;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and leads
  // above 0xF4 because they would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end is refused
  // without reading past it.
  if (static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For E2 82 AC the lead gives 0x2, then 0x82, then
    // 0x20AC, the euro sign.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The minimum catches overlong forms the lead byte alone does not show: E0 80 80 decodes to 0,
  // which is below 0x800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

// Succeeds only when the conversion loses nothing: 5.0 gives 5, while 5.5, infinities and
// 9223372036854775808.0 are refused and leave `out` as it was. The range test has to come first,
// because casting an out-of-range double is undefined.
bool DoubleToInt64(double value, int64_t& out) {
  if (!(value >= -kTwoPow63 && value < kTwoPow63)) return false;  // also rejects NaN
  if (std::trunc(value) != value) return false;
  out = static_cast<int64_t>(value);
  return true;
}

// Visits the non-empty segments of a dotted path; false when the path or
// any segment is empty.
template <typename Visit>
bool ForEachPathSegment(std::string_view path, Visit&& visit) {
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    const size_t stop = dot == std::string_view::npos ? path.size() : dot;
    // Covers a leading dot, two dots in a row and a trailing dot. In "a." the second round starts
    // at the end of the path, so start and stop are equal.
    if (stop == start) return false;
    if (!visit(path.substr(start, stop - start), dot == std::string_view::npos)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool ValidPath(std::string_view path) {
  return ForEachPathSegment(path, [](std::string_view, bool) { return true; });
}

}  // namespace

// --- Construction and handle operations --------------------------------------

void MemberDocument::Clear() noexcept {
  // Only these three types own a heap block; deleting an array or object destroys the values in
  // it, and so on down the tree.
  switch (type_) {
    case MemberType::String: delete string_; break;
    case MemberType::Array: delete array_; break;
    case MemberType::Object: delete object_; break;
    default: break;
  }
  // The tag is reset after the delete so that the freed pointer is never taken for a live payload,
  // and the value can be used again as Null.
  type_ = MemberType::Null;
  isInteger_ = false;
  integer_ = 0;
}

// Makes a deep copy: copying ArrayData or ObjectData copies its vector, which comes back to this
// constructor for each nested value. The two trees share nothing afterwards.
MemberDocument::MemberDocument(const MemberDocument& other) : type_(other.type_), isInteger_(other.isInteger_) {
  switch (other.type_) {
    case MemberType::String: string_ = new EngineString(*other.string_); break;
    case MemberType::Array: array_ = new ArrayData(*other.array_); break;
    case MemberType::Object: object_ = new ObjectData(*other.object_); break;
    case MemberType::Bool: boolean_ = other.boolean_; break;
    case MemberType::Number:
      if (other.isInteger_) {
        integer_ = other.integer_;
      } else {
        number_ = other.number_;
      }
      break;
    case MemberType::Null: break;
  }
}

MemberDocument::MemberDocument(MemberDocument&& other) noexcept
    : type_(other.type_), isInteger_(other.isInteger_), integer_(other.integer_) {
  // integer_ spans the whole union, so this carries any payload across.
  static_assert(sizeof(int64_t) >= sizeof(void*) && sizeof(int64_t) == sizeof(double));
  // The source becomes Null, which leaves the moved heap block with exactly one owner.
  other.type_ = MemberType::Null;
  other.isInteger_ = false;
  other.integer_ = 0;
}

MemberDocument& MemberDocument::operator=(const MemberDocument& other) {
  if (this != &other) {
    MemberDocument copy(other);  // copy first: `other` may live inside this value
    *this = std::move(copy);
  }
  return *this;
}

MemberDocument& MemberDocument::operator=(MemberDocument&& other) noexcept {
  if (this != &other) {
    // The payload must be taken out before Clear(). In `v = std::move(child)` with the child
    // inside v's own array, Clear() destroys that array and the child with it, so reading it
    // afterwards would touch freed memory.
    MemberDocument taken(static_cast<MemberDocument&&>(other));  // `other` may live inside this value
    Clear();
    type_ = taken.type_;
    isInteger_ = taken.isInteger_;
    integer_ = taken.integer_;
    // `taken` gives up the block now held by this value; otherwise both would own it.
    taken.type_ = MemberType::Null;
    taken.integer_ = 0;
  }
  return *this;
}

// Builds a value in raw memory. Whatever `storage` held is not destroyed first, so it must not
// contain a live value that owns a block.
void MemberDocument::CopyConstruct(MemberDocument* storage, const MemberDocument& source) {
  new (storage) MemberDocument(source);
}

void MemberDocument::MoveConstruct(MemberDocument* storage, MemberDocument&& source) {
  new (storage) MemberDocument(static_cast<MemberDocument&&>(source));
}

MemberDocument MemberDocument::NewObject() {
  MemberDocument value;
  value.object_ = new ObjectData();
  // The tag is set only after the allocation succeeded. If `new` throws, the value is still Null
  // and does not claim a block it never got.
  value.type_ = MemberType::Object;
  return value;
}

MemberDocument MemberDocument::NewArray() {
  MemberDocument value;
  value.array_ = new ArrayData();
  value.type_ = MemberType::Array;
  return value;
}

MemberDocument MemberDocument::FromInt(int64_t number) {
  MemberDocument value;
  value.type_ = MemberType::Number;
  value.isInteger_ = true;
  value.integer_ = number;
  return value;
}

// Always makes a floating number, even for 3.0, which is therefore written as "3.0" and not as
// "3". NaN and infinities are accepted here but come out as null in text.
MemberDocument MemberDocument::FromNumber(double number) {
  MemberDocument value;
  value.type_ = MemberType::Number;
  value.number_ = number;
  return value;
}

MemberDocument MemberDocument::FromBool(bool flag) {
  MemberDocument value;
  value.type_ = MemberType::Bool;
  value.boolean_ = flag;
  return value;
}

MemberDocument MemberDocument::FromCString(const char* text) {
  // A null pointer gives an empty string value, not a Null one.
  return FromString(text ? std::string_view(text) : std::string_view());
}

MemberDocument MemberDocument::FromString(std::string_view text) {
  MemberDocument value;
  value.string_ = new EngineString(text);
  value.type_ = MemberType::String;
  return value;
}

// --- Inspecting -----------------------------------------------------------------

MemberType MemberDocument::GetType(const MemberDocument* value) {
  return value ? value->type_ : MemberType::Null;
}

size_t MemberDocument::GetSize(const MemberDocument* value) {
  if (!value) return 0;
  if (value->type_ == MemberType::Array) return value->array_->items.size();
  if (value->type_ == MemberType::Object) return value->object_->members.size();
  return 0;
}

const MemberDocument* MemberDocument::GetElement(const MemberDocument* array, size_t index) {
  // The cast only selects the other overload, which changes nothing in the array.
  return GetElement(const_cast<MemberDocument*>(array), index);
}

MemberDocument* MemberDocument::GetElement(MemberDocument* array, size_t index) {
  if (!array || array->type_ != MemberType::Array || index >= array->array_->items.size()) return nullptr;
  return &array->array_->items[index];
}

const MemberDocument* MemberDocument::GetMember(const MemberDocument* object, std::string_view key) {
  return GetMember(const_cast<MemberDocument*>(object), key);
}

// Null for a missing key as well as for anything that is not an object, so calls can be nested:
// looking a name up in the result of a failed lookup fails again.
MemberDocument* MemberDocument::GetMember(MemberDocument* object, std::string_view key) {
  if (!object || object->type_ != MemberType::Object) return nullptr;
  return object->object_->Find(key);
}

// An index out of range gives an empty view, as does a member whose key is empty, so loops should
// be bounded by GetSize. The view points at the stored key and ends with the member.
std::string_view MemberDocument::GetMemberName(const MemberDocument* object, size_t index) {
  if (!object || object->type_ != MemberType::Object || index >= object->object_->members.size()) return {};
  return object->object_->members[index].key.View();
}

const MemberDocument* MemberDocument::GetMemberValue(const MemberDocument* object, size_t index) {
  if (!object || object->type_ != MemberType::Object || index >= object->object_->members.size()) return nullptr;
  return &object->object_->members[index].value;
}

// Floating numbers count when they hold a whole value in range, so 7.0 reads as 7 and 7.5 fails.
bool MemberDocument::GetInt64(const MemberDocument* value, int64_t& out) {
  if (!value || value->type_ != MemberType::Number) return false;
  if (value->isInteger_) {
    out = value->integer_;
    return true;
  }
  return DoubleToInt64(value->number_, out);
}

// Zero stands for every failure: a missing value, another type, a fraction or a number that does
// not fit, such as 3000000000. ReadInt tells these apart from a real zero.
int32_t MemberDocument::GetInt(const MemberDocument* value) {
  int32_t result = 0;
  ReadInt(value, result);
  return result;
}

bool MemberDocument::GetBool(const MemberDocument* value) {
  // Only a stored true counts; the number 1 and the string "true" give false.
  return value && value->type_ == MemberType::Bool && value->boolean_;
}

double MemberDocument::GetDouble(const MemberDocument* value) {
  if (!value || value->type_ != MemberType::Number) return 0.0;
  // Integers beyond 2^53 in size may be rounded, since a double holds 53 significant bits.
  return value->isInteger_ ? static_cast<double>(value->integer_) : value->number_;
}

float MemberDocument::GetFloat(const MemberDocument* value) {
  return static_cast<float>(GetDouble(value));
}

EngineString MemberDocument::GetString(const MemberDocument* value) {
  return EngineString(GetStringView(value));
}

// Views the stored string without copying it, so the result must not outlive the value or a change
// to it. The empty view returned for other types looks like an empty string.
std::string_view MemberDocument::GetStringView(const MemberDocument* value) {
  if (!value || value->type_ != MemberType::String) return {};
  return value->string_->View();
}

// Goes through 64 bits so that the range can be tested before narrowing. On failure `out` keeps
// what it held, which lets a caller put a default there first; the other Read functions do the
// same.
bool MemberDocument::ReadInt(const MemberDocument* value, int32_t& out) {
  int64_t wide;
  if (!GetInt64(value, wide)) return false;
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(wide);
  return true;
}

bool MemberDocument::ReadFloat(const MemberDocument* value, float& out) {
  if (!value || value->type_ != MemberType::Number) return false;
  const double number = GetDouble(value);
  // Only finite numbers can be too large: infinities and NaN have float forms of their own and
  // pass through.
  if (std::isfinite(number) && std::fabs(number) > FLT_MAX) return false;
  out = static_cast<float>(number);
  return true;
}

bool MemberDocument::ReadBool(const MemberDocument* value, bool& out) {
  if (!value || value->type_ != MemberType::Bool) return false;
  out = value->boolean_;
  return true;
}

bool MemberDocument::ReadInt(const MemberDocument* object, std::string_view key, int32_t& out) {
  return ReadInt(GetMember(object, key), out);
}

bool MemberDocument::ReadFloat(const MemberDocument* object, std::string_view key, float& out) {
  return ReadFloat(GetMember(object, key), out);
}

bool MemberDocument::ReadBool(const MemberDocument* object, std::string_view key, bool& out) {
  return ReadBool(GetMember(object, key), out);
}

// Compares by content. A null pointer equals a stored null, arrays must match in order, and
// objects match whatever the order of their members.
bool MemberDocument::Equals(const MemberDocument* a, const MemberDocument* b) {
  const MemberType type = GetType(a);
  if (type != GetType(b)) return false;
  switch (type) {
    case MemberType::Null: return true;
    case MemberType::Bool: return a->boolean_ == b->boolean_;
    case MemberType::String: return a->string_->View() == b->string_->View();
    case MemberType::Number: {
      if (a->isInteger_ && b->isInteger_) return a->integer_ == b->integer_;
      if (!a->isInteger_ && !b->isInteger_) return a->number_ == b->number_;
      const int64_t integer = a->isInteger_ ? a->integer_ : b->integer_;
      const double number = a->isInteger_ ? b->number_ : a->number_;
      int64_t converted;
      // The double is turned into an integer, not the other way round. As a double,
      // 9007199254740993 would round to 9007199254740992 and wrongly equal that number; this way
      // the two differ, while 1 and 1.0 are still equal.
      return DoubleToInt64(number, converted) && converted == integer;
    }
    case MemberType::Array: {
      const auto& left = a->array_->items;
      const auto& right = b->array_->items;
      if (left.size() != right.size()) return false;
      for (size_t i = 0; i < left.size(); ++i) {
        if (!Equals(&left[i], &right[i])) return false;
      }
      return true;
    }
    case MemberType::Object: {
      using Member = ObjectData::Member;
      const auto& left = a->object_->members;
      const auto& right = b->object_->members;
      if (left.size() != right.size()) return false;
      // Looking up each key by scanning costs at most 16 times 16 comparisons here and needs no
      // memory.
      if (left.size() <= 16) {
        for (const Member& member : left) {
          const MemberDocument* other = b->object_->Find(member.key.View());
          if (!other || !Equals(&member.value, other)) return false;
        }
        return true;
      }
      // Large objects: pair the members up by sorted key. Keys are unique
      // within an object, so equal key lists pair up one to one.
      std::vector<const Member*> sortedLeft, sortedRight;
      sortedLeft.reserve(left.size());
      sortedRight.reserve(right.size());
      // Pointers are sorted, not members, so neither object is copied or reordered.
      for (const Member& member : left) sortedLeft.push_back(&member);
      for (const Member& member : right) sortedRight.push_back(&member);
      const auto byKey = [](const Member* x, const Member* y) { return x->key.View() < y->key.View(); };
      std::sort(sortedLeft.begin(), sortedLeft.end(), byKey);
      std::sort(sortedRight.begin(), sortedRight.end(), byKey);
      for (size_t i = 0; i < sortedLeft.size(); ++i) {
        if (sortedLeft[i]->key.View() != sortedRight[i]->key.View()) return false;
        if (!Equals(&sortedLeft[i]->value, &sortedRight[i]->value)) return false;
      }
      return true;
    }
  }
  return false;
}

// --- Changing -------------------------------------------------------------------

bool MemberDocument::SetMember(MemberDocument* object, std::string_view key, MemberDocument value) {
  if (!object) return false;
  if (object->type_ == MemberType::Null) *object = NewObject();
  if (object->type_ != MemberType::Object) return false;
  if (MemberDocument* existing = object->object_->Find(key)) {
    *existing = std::move(value);
  } else {
    // The new member is fully built before the vector can grow, so `key` may be a view of a key
    // already stored in this object.
    object->object_->members.push_back({EngineString(key), std::move(value)});
  }
  return true;
}

// Skips the search that SetMember does, which keeps building a large object linear. The caller
// must know that the key is new: a second member of the same name would be reachable by index but
// never by lookup, as Find stops at the first.
bool MemberDocument::AppendMember(MemberDocument* object, std::string_view key, MemberDocument value) {
  if (!object) return false;
  if (object->type_ == MemberType::Null) *object = NewObject();
  if (object->type_ != MemberType::Object) return false;
  object->object_->members.push_back({EngineString(key), std::move(value)});
  return true;
}

// Only a hint for the vector's capacity, except that a Null value becomes an empty object even
// when `count` is 0.
bool MemberDocument::ReserveMembers(MemberDocument* object, size_t count) {
  if (!object) return false;
  if (object->type_ == MemberType::Null) *object = NewObject();
  if (object->type_ != MemberType::Object) return false;
  object->object_->members.reserve(count);
  return true;
}

bool MemberDocument::Append(MemberDocument* array, MemberDocument value) {
  if (!array) return false;
  if (array->type_ == MemberType::Null) *array = NewArray();
  if (array->type_ != MemberType::Array) return false;
  array->array_->items.push_back(std::move(value));
  return true;
}

// The merge is shallow: a member of the source replaces the target's member of that name whole.
// Merging {"a":{"y":2}} into {"a":{"x":1}} leaves {"a":{"y":2}}. New keys go to the end in source
// order.
bool MemberDocument::MergeMembers(MemberDocument* target, const MemberDocument* source) {
  if (!target || GetType(source) != MemberType::Object) return false;
  if (target == source) return true;
  // Tested before the loop so that a target of the wrong type is refused as a whole; past this
  // point SetMember finds an object or a Null it can turn into one.
  if (target->type_ != MemberType::Null && target->type_ != MemberType::Object) return false;
  for (const ObjectData::Member& member : source->object_->members) {
    SetMember(target, member.key.View(), member.value);
  }
  if (target->type_ == MemberType::Null) *target = NewObject();  // an empty source still makes an object
  return true;
}

// --- Writing text ---------------------------------------------------------------

namespace {

// Characters a text keeps as they are: printable ASCII but the quote and
// the backslash.
constexpr bool IsPlainTextByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Adds the text in quotes, escaped so that it is valid JSON. The slow path copies stretches of
// unchanged characters in one go: for a, newline, b it flushes "a", adds the escape, moves `run`
// to b and flushes "b" at the end.
void AppendEscapedString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // Most texts (member names above all) need no escape: one append.
  size_t plain = 0;
  while (plain < text.size() && IsPlainTextByte(static_cast<unsigned char>(text[plain]))) ++plain;
  if (plain == text.size()) {
    const size_t at = out.size();
    // Room for the text and both quotes is made in one step, and the bytes are then written in
    // place.
    out.resize(at + text.size() + 2);
    char* to = out.data() + at;
    to[0] = '"';
    if (!text.empty()) std::memcpy(to + 1, text.data(), text.size());
    to[text.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;  // start of the characters not yet copied
  const auto flush = [&](const char* upTo) {
    if (upTo > run) out.append(std::string_view(run, static_cast<size_t>(upTo - run)));
  };
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Most characters are copied as they are.
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      uint32_t codePoint;
      const size_t length = DecodeUtf8(p, end, codePoint);
      if (length == 0) {
        // Not UTF-8 (bytes put in by hand): write the replacement character
        // so the text stays well-formed and readable again.
        flush(p);
        out.append("\xEF\xBF\xBD");
        // Only one byte is skipped, so decoding tries again at the very next one. The cut sequence
        // E2 82 before a quote therefore becomes two replacement characters, and the quote is
        // still seen and escaped.
        ++p;
        run = p;
      } else {
        p += length;
      }
      continue;
    }
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default: break;
    }
    if (escape || c < 0x20) {
      flush(p);
      if (escape) {
        out.append(escape);
      } else {
        const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(std::string_view(unicode, sizeof unicode));
      }
      ++p;
      run = p;
      continue;
    }
    ++p;
  }
  flush(p);
  out.push_back('"');
}

void AppendNumber(std::string& out, bool isInteger, int64_t integer, double number) {
  // Large enough for either kind: an int64_t needs at most 20 characters and the shortest form of
  // a double at most 24.
  char buffer[40];
  if (isInteger) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, integer);
    out.append(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
    return;
  }
  // JSON has no spelling for NaN or infinity. Such a number reads back as Null, not as a number.
  if (!std::isfinite(number)) {
    out.append("null");
    return;
  }
  // Without a precision, to_chars gives the shortest text that reads back as the same double, and
  // it ignores the locale, so the decimal sign is always a dot.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  out.append(text);
  // Keep a fraction on integral values so the text reads back as a double.
  if (text.find_first_of(".eE") == std::string_view::npos) out.append(".0");
}

}  // namespace

// Walks a value tree and appends its text to a string owned by the caller. `depth` counts the
// containers around the current value and only serves the indentation.
class MemberDocumentWriter {
 public:
  MemberDocumentWriter(std::string& out, bool pretty, int indent)
      : out_(out), pretty_(pretty), indent_(indent < 0 ? 0 : indent) {}

  void Write(const MemberDocument& value, int depth) {
    switch (value.type_) {
      case MemberType::Null: out_.append("null"); break;
      case MemberType::Bool: out_.append(value.boolean_ ? "true" : "false"); break;
      case MemberType::Number: AppendNumber(out_, value.isInteger_, value.integer_, value.number_); break;
      case MemberType::String: AppendEscapedString(out_, value.string_->View()); break;
      case MemberType::Array: {
        const auto& items = value.array_->items;
        // Empty containers are written without a line break, even in pretty mode.
        if (items.empty()) {
          out_.append("[]");
          break;
        }
        out_.push_back('[');
        for (size_t i = 0; i < items.size(); ++i) {
          if (i) out_.push_back(',');
          // Items go one level deeper than the brackets, and the closing bracket returns to the
          // depth of its container. With an indent of 2, the 1 in {"a":[1]} gets four spaces, the
          // ] two and the } none.
          NewLine(depth + 1);
          Write(items[i], depth + 1);
        }
        NewLine(depth);
        out_.push_back(']');
        break;
      }
      case MemberType::Object: {
        const auto& members = value.object_->members;
        if (members.empty()) {
          out_.append("{}");
          break;
        }
        out_.push_back('{');
        for (size_t i = 0; i < members.size(); ++i) {
          if (i) out_.push_back(',');
          NewLine(depth + 1);
          AppendEscapedString(out_, members[i].key.View());
          out_.append(pretty_ ? ": " : ":");
          Write(members[i].value, depth + 1);
        }
        NewLine(depth);
        out_.push_back('}');
        break;
      }
    }
  }

 private:
  void NewLine(int depth) {
    if (!pretty_) return;
    out_.push_back('\n');
    for (int i = 0; i < depth * indent_; ++i) out_.push_back(' ');
  }

  std::string& out_;
  bool pretty_;
  int indent_;
};

// Replaces the content of `out` and returns it, so the call can be used within an expression. Any
// style other than MemberTextPretty gives compact text.
EngineString& MemberDocument::ToText(const MemberDocument* value, EngineString& out, int style, int indent) {
  out.Clear();
  if (!value) {
    out.Assign("null");
    return out;
  }
  // Written into a plain buffer and handed over once: the text grows by
  // small pieces. The thread keeps the buffer between texts, so a text of a
  // size written before grows without reallocating; a buffer grown past
  // 1 MiB is let go afterwards.
  static thread_local std::string scratch;
  static thread_local bool scratchInUse = false;
  std::string local;
  // A call that finds the thread's buffer taken writes into its own local string, and so cannot
  // overwrite a text still being built.
  std::string& text = scratchInUse ? local : scratch;
  const bool ownsScratch = !scratchInUse;
  scratchInUse = true;
  text.clear();
  text.reserve(256);
  MemberDocumentWriter(text, style == MemberTextPretty, indent).Write(*value, 0);
  out.Assign(text);
  if (ownsScratch) {
    // clear() keeps the capacity, so swapping with an empty string is what really gives the memory
    // back.
    if (text.capacity() > (size_t{1} << 20)) std::string().swap(text);
    scratchInUse = false;
  }
  return out;
}

// --- Parsing --------------------------------------------------------------------
//
// The JSON library's tokenizer reads strings (escapes, surrogate pairs,
// UTF-8 checks), numbers and literals; this grammar puts the tokens
// together, bounds the nesting and turns the tokenizer's failures into this
// document's positions and messages.

namespace {

// The value types the tokenizer stores its numbers and strings in.
struct TokenValueTypes {
  using number_integer_t = int64_t;
  using number_unsigned_t = uint64_t;
  using number_float_t = double;
  using string_t = std::string;
};
using TokenReader =
    nlohmann::detail::lexer<TokenValueTypes, nlohmann::detail::iterator_input_adapter<const char*>>;
using Token = TokenReader::token_type;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when a "\uXXXX" escape naming a high surrogate starts at `p`, in a
// string opened at `quote` (a backslash that is itself escaped starts none).
bool HighSurrogateEscapeAt(const char* quote, const char* p, const char* end) {
  if (p <= quote || end - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
  size_t run = 0;
  for (const char* q = p; q > quote && *q == '\\'; --q) ++run;
  if (run % 2 == 0) return false;
  for (int i = 2; i < 6; ++i) {
    if (!IsHexDigit(p[i])) return false;
  }
  // High surrogates run from D800 to DBFF, so the second digit must be 8, 9, a or b. The hex check
  // above also keeps a zero byte from matching the terminator that strchr would find.
  return (p[2] == 'd' || p[2] == 'D') && std::strchr("89abAB", p[3]) != nullptr;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// Recursive descent with one current token. Each parse function starts with the first token of its
// value in `token_` and returns with the last one there, and the caller then calls Next(). After a
// failure nothing more is read, so the first error is the one reported.
class MemberDocumentParser {
 public:
  explicit MemberDocumentParser(std::string_view text)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        reader_(nlohmann::detail::iterator_input_adapter<const char*>(begin_, end_)) {}

  bool Run(MemberDocument& out) {
    // The tokenizer would skip a byte order mark; a document here has none.
    if (begin_ < end_ && static_cast<unsigned char>(*begin_) == 0xEF) return Fail(begin_, "expected a value");
    Next();
    if (!ParseValue(out, 0)) return false;
    Next();
    // The text must hold exactly one value: "1 2" fails at the 2.
    if (token_ != Token::end_of_input) return Fail(tokenStart_, "unexpected text after the value");
    return true;
  }

  void Report(ParseResult& result) const {
    result.failed = true;
    result.offset = errorAt_ - begin_;
    int64_t line = 1;
    int64_t column = 1;
    for (const char* p = begin_; p < errorAt_; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '\n' || c == '\r') {
        // CR LF counts as one line break; a CR or LF alone counts as one too.
        if (c == '\r' && p + 1 < errorAt_ && p[1] == '\n') ++p;
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {  // continuation bytes share their character's column
        ++column;
      }
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    result.line = static_cast<int32_t>(std::min(line, kMax));
    result.column = static_cast<int32_t>(std::min(column, kMax));
    result.errorText = errorMessage_;
  }

 private:
  bool Fail(const char* at, const char* message) {
    errorAt_ = at;
    // An error at the very end always means that the text stopped too early, whatever the grammar
    // expected there.
    errorMessage_ = at == end_ ? "unexpected end of text" : message;
    return false;
  }

  // Reads the next token and where it starts.
  void Next() {
    // The tokenizer does not tell where a token begins. Skipping the same four blanks it skips
    // gives that place, and this has to happen before scan() moves the read position on.
    const char* p = begin_ + reader_.get_position().chars_read_total;
    while (p < end_ && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    tokenStart_ = p;
    token_ = reader_.scan();
    // The tokenizer takes a zero byte for the end of the text.
    if (token_ == Token::end_of_input && tokenStart_ != end_) token_ = Token::parse_error;
  }

  // The byte the tokenizer stopped at when it failed (the end for a cut text).
  const char* StoppedAt() const {
    const size_t read = reader_.get_position().chars_read_total;
    // The count includes the refused character, hence the minus 1: for "-x" two characters were
    // read and the stop is at index 1. Hitting the end counts as a read too, so for "-" the result
    // is `end_`.
    return begin_ + std::min(read > 0 ? read - 1 : 0, static_cast<size_t>(end_ - begin_));
  }

  // A token the tokenizer began by its first character and then refused.
  bool BadToken() {
    const char* message = reader_.get_error_message();
    const char* stop = StoppedAt();
    if (*tokenStart_ != '"') {
      if (StartsWith(message, "invalid number; expected digit after '-'")) {
        return Fail(stop, "invalid number (a digit is expected)");
      }
      if (StartsWith(message, "invalid number; expected digit after '.'")) {
        return Fail(stop, "invalid number (a digit is expected after '.')");
      }
      if (StartsWith(message, "invalid number")) return Fail(stop, "invalid number (a digit is expected in the exponent)");
      return Fail(stop, "invalid literal");
    }
    if (StartsWith(message, "invalid string: control character")) {
      return Fail(stop, "control character in string (it must be escaped)");
    }
    if (StartsWith(message, "invalid string: ill-formed UTF-8")) return Fail(SequenceStart(stop), "invalid UTF-8 in string");
    if (StartsWith(message, "invalid string: forbidden character after backslash") && stop < end_) {
      // The tokenizer stopped at the character after the backslash, and the escape is reported
      // from the backslash on.
      return Fail(stop - 1, "invalid escape sequence");
    }
    if (StartsWith(message, "invalid string: '\\u' must be followed")) {
      // The digits read so far run back to the escape's "\u".
      const char* escape = stop;
      while (escape > tokenStart_ && stop - escape < 4 && IsHexDigit(escape[-1])) --escape;
      escape -= 2;
      // Digits missing from the second half of a surrogate pair leave the
      // first half alone.
      if (escape - tokenStart_ > 6 && HighSurrogateEscapeAt(tokenStart_, escape - 6, end_)) {
        return Fail(escape - 6, "lone surrogate in \\u escape");
      }
      return Fail(escape, "invalid \\u escape (four hex digits expected)");
    }
    // This failure comes after the fourth hex digit was read, so the escape's backslash lies five
    // bytes before the stop.
    if (StartsWith(message, "invalid string: surrogate U+DC00")) return Fail(stop - 5, "lone surrogate in \\u escape");
    if (StartsWith(message, "invalid string: surrogate U+D800")) {
      // The first half is the escape that ends 6 to 11 bytes before the stop.
      for (ptrdiff_t back = 6; back <= 11 && stop - tokenStart_ > back; ++back) {
        if (HighSurrogateEscapeAt(tokenStart_, stop - back, end_)) return Fail(stop - back, "lone surrogate in \\u escape");
      }
      return Fail(stop, "lone surrogate in \\u escape");
    }
    // What remains is a string without its closing quote, including one cut right after a
    // backslash. It is reported at the opening quote, as the end of the text would not show which
    // string was left open.
    errorAt_ = tokenStart_;
    errorMessage_ = "unterminated string";
    return false;
  }

  // The first byte of the UTF-8 sequence that `stop` was read in.
  const char* SequenceStart(const char* stop) const {
    const char* p = stop;
    while (p > tokenStart_ && stop - p < 3 && (static_cast<unsigned char>(p[-1]) & 0xC0) == 0x80) --p;
    if (p - 1 <= tokenStart_) return stop;
    const unsigned char lead = static_cast<unsigned char>(p[-1]);
    const ptrdiff_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // If the lead promised more bytes than came before `stop`, the sequence was broken there and
    // is reported from its lead: for E2 82 x that is E2. If it was already complete, as in C3 A9
    // FF, the bad byte is `stop` itself.
    return length > stop - (p - 1) ? p - 1 : stop;
  }

  // Parses the value whose first token is current.
  bool ParseValue(MemberDocument& out, int depth) {
    switch (token_) {
      case Token::begin_object: return ParseObject(out, depth + 1);
      case Token::begin_array: return ParseArray(out, depth + 1);
      case Token::value_string:
        out.string_ = new EngineString(std::string_view(reader_.get_string()));
        out.type_ = MemberType::String;
        return true;
      case Token::literal_true: out = MemberDocument::FromBool(true); return true;
      case Token::literal_false: out = MemberDocument::FromBool(false); return true;
      case Token::literal_null: out = MemberDocument(); return true;
      case Token::value_integer: {
        const int64_t value = reader_.get_number_integer();
        // "-0" keeps its sign, which only a double can.
        out = value == 0 ? MemberDocument::FromNumber(-0.0) : MemberDocument::FromInt(value);
        return true;
      }
      case Token::value_unsigned: {
        const uint64_t value = reader_.get_number_unsigned();
        // Past the i64 range an integer is kept as the nearest double.
        out = value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                  ? MemberDocument::FromInt(static_cast<int64_t>(value))
                  : MemberDocument::FromNumber(static_cast<double>(value));
        return true;
      }
      case Token::value_float: {
        // Too large fails; too small to tell from zero reads as zero.
        const double value = reader_.get_number_float();
        if (!std::isfinite(value)) return Fail(tokenStart_, "number out of range");
        out = MemberDocument::FromNumber(value);
        return true;
      }
      case Token::parse_error:
        // These are the characters a string, literal or number can begin with, so something was
        // started and went wrong. The extra test is needed because strchr also finds the
        // terminating zero.
        if (std::strchr("\"tfn-0123456789", *tokenStart_) != nullptr && *tokenStart_ != '\0') return BadToken();
        return Fail(tokenStart_, "expected a value");
      // Reached for the end of the text and for punctuation out of place, such as the ] in [1,].
      default: return Fail(tokenStart_, "expected a value");
    }
  }

  bool ParseObject(MemberDocument& out, int depth) {
    // The outermost container has depth 1, so exactly MaxParseDepth levels are allowed. The limit
    // bounds the recursion, and with it the stack that a text of many opening brackets can use.
    if (depth > MemberDocument::MaxParseDepth) return Fail(tokenStart_, "nesting too deep");
    out = MemberDocument::NewObject();
    auto& members = out.object_->members;
    Next();
    if (token_ == Token::end_object) return true;
    while (true) {
      if (token_ != Token::value_string) {
        if (token_ == Token::parse_error && *tokenStart_ == '"') return BadToken();
        return Fail(tokenStart_, "expected a member name in double quotes");
      }
      // Copied before the next token is read, because the tokenizer reuses its string buffer.
      EngineString key(std::string_view(reader_.get_string()));
      Next();
      if (token_ != Token::name_separator) return Fail(tokenStart_, "expected ':' after the member name");
      Next();
      MemberDocument value;
      if (!ParseValue(value, depth)) return false;
      members.push_back({std::move(key), std::move(value)});
      Next();
      if (token_ == Token::value_separator) {
        // Back at the top a member name is required, so a comma before the closing brace is an
        // error.
        Next();
        continue;
      }
      if (token_ == Token::end_object) break;
      return Fail(tokenStart_, "expected ',' or '}'");
    }
    // Members are appended without looking for earlier ones, and repeats are sorted out once at
    // the end. Searching at every insertion would take quadratic time on large objects.
    RemoveDuplicateKeys(members);
    return true;
  }

  // A repeated key keeps its first position and its last value.
  static void RemoveDuplicateKeys(std::vector<MemberDocument::ObjectData::Member>& members) {
    const size_t count = members.size();
    if (count < 2) return;
    std::vector<bool> dropped(count, false);
    bool any = false;
    const auto takeLater = [&](size_t keep, size_t later) {
      // Only the value moves. The key of a dropped member stays in place, as the loops below still
      // compare against it.
      members[keep].value = std::move(members[later].value);
      dropped[later] = true;
      any = true;
    };
    if (count <= 16) {
      for (size_t i = 1; i < count; ++i) {
        for (size_t j = 0; j < i; ++j) {
          // Dropped members are passed over, so a third occurrence also hands its value to the
          // first one.
          if (!dropped[j] && members[j].key.View() == members[i].key.View()) {
            takeLater(j, i);
            break;
          }
        }
      }
    } else {
      std::vector<uint32_t> order(count);
      for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
      // The sort has to be stable: entries with equal keys must stay in text order for the last
      // value to win.
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return members[a].key.View() < members[b].key.View();
      });
      for (size_t i = 1; i < count; ++i) {
        // Equal keys sit together in position order; the group's first
        // entry takes each later value in turn, so the last one wins.
        size_t first = i - 1;
        // Leaves `i` at the start of the next group; the loop's own step then moves one further,
        // so `first` is that group's first entry.
        while (i < count && members[order[i]].key.View() == members[order[first]].key.View()) {
          takeLater(order[first], order[i]);
          ++i;
        }
      }
    }
    if (!any) return;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      if (dropped[i]) continue;
      // Closes the gaps while keeping the order. The test avoids moving a member onto itself
      // before the first gap.
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
  }

  bool ParseArray(MemberDocument& out, int depth) {
    if (depth > MemberDocument::MaxParseDepth) return Fail(tokenStart_, "nesting too deep");
    out = MemberDocument::NewArray();
    auto& items = out.array_->items;
    Next();
    if (token_ == Token::end_array) return true;
    while (true) {
      items.emplace_back();
      // The reference from back() stays good during the call, since nothing is added to this
      // vector until the element is finished.
      if (!ParseValue(items.back(), depth)) return false;
      Next();
      if (token_ == Token::value_separator) {
        Next();
        continue;
      }
      if (token_ == Token::end_array) return true;
      return Fail(tokenStart_, "expected ',' or ']'");
    }
  }

  const char* begin_;
  const char* end_;
  TokenReader reader_;
  Token token_ = Token::uninitialized;
  const char* tokenStart_ = nullptr;
  const char* errorAt_ = nullptr;
  const char* errorMessage_ = "";
};

// `result` is reset first, so it never shows an earlier error. On failure `out` becomes Null
// instead of keeping its old value.
bool MemberDocument::Parse(std::string_view text, MemberDocument& out, ParseResult& result) {
  result.failed = false;
  result.line = 0;
  result.column = 0;
  result.offset = 0;
  result.errorText.Clear();
  MemberDocument parsed;
  MemberDocumentParser parser(text);
  if (!parser.Run(parsed)) {
    // Has to come before out.Clear(): it reads the text again, and `text` may be a view of a
    // string held inside `out`. For the same reason a success replaces `out` only after parsing.
    parser.Report(result);
    out.Clear();
    return false;
  }
  out = std::move(parsed);
  return true;
}

bool MemberDocument::ParseText(MemberDocument& out, std::string_view text, EngineString& errorText) {
  ParseResult result;
  if (!Parse(text, out, result)) {
    errorText = FormatParseError(result);
    return false;
  }
  errorText.Clear();
  return true;
}

bool MemberDocument::ParseView(std::string_view text, MemberDocument& out) {
  ParseResult result;
  return Parse(text, out, result);
}

EngineString MemberDocument::FormatParseError(const ParseResult& result) {
  return EngineString::Format("line %d, column %d: %s", static_cast<int>(result.line),
                              static_cast<int>(result.column), result.errorText.CStr());
}

// --- Dotted paths ---------------------------------------------------------------

const MemberDocument* MemberDocument::GetValueAtPath(const MemberDocument* root, std::string_view path) {
  return GetValueAtPath(const_cast<MemberDocument*>(root), path);
}

// An empty path gives null, not the root. Only objects are entered, so a path cannot reach into an
// array.
MemberDocument* MemberDocument::GetValueAtPath(MemberDocument* root, std::string_view path) {
  MemberDocument* current = root;
  const bool found = ForEachPathSegment(path, [&](std::string_view segment, bool) {
    current = GetMember(current, segment);  // null for a missing member or a non-object
    return current != nullptr;
  });
  return found ? current : nullptr;
}

// Finds the object that holds, or would hold, the last segment, without requiring that member to
// exist. With `create`, "a.b.c" on a Null root builds {"a":{"b":{}}}, sets `parent` to the inner
// object and `lastKey` to "c"; the caller then adds the member itself.
bool MemberDocument::ResolvePath(MemberDocument* root, std::string_view path, MemberDocument*& parent,
                                 EngineString& lastKey, bool create) {
  parent = nullptr;
  lastKey.Clear();
  // Check the whole path first so that a bad one changes nothing.
  if (!root || !ValidPath(path)) return false;
  if (root->type_ == MemberType::Null && create) *root = NewObject();
  if (root->type_ != MemberType::Object) return false;
  MemberDocument* current = root;
  const bool resolved = ForEachPathSegment(path, [&](std::string_view segment, bool last) {
    if (last) {
      lastKey.Assign(segment);
      return true;
    }
    MemberDocument* child = GetMember(current, segment);
    // A stored null counts as missing: with `create` it is replaced by an object at the same
    // position.
    if (!child || child->type_ == MemberType::Null) {
      if (!create) return false;
      SetMember(current, segment, NewObject());
      // Looked up again because adding a member may have moved the vector's content. `current`
      // itself stays good, since it lives in the vector one level up, which was not changed.
      child = GetMember(current, segment);
    }
    // Only values that were there before can fail this test. Once one object has been created,
    // everything below it is new as well, so a failed call has not changed the document.
    if (child->type_ != MemberType::Object) return false;
    current = child;
    return true;
  });
  if (!resolved) {
    lastKey.Clear();
    return false;
  }
  parent = current;
  return true;
}

}  // namespace engine
