#include "engine/document/member_document.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace engine {

struct MemberDocument::ArrayData {
  std::vector<MemberDocument> items;
};

struct MemberDocument::ObjectData {
  struct Member {
    EngineString key;
    MemberDocument value;
  };
  std::vector<Member> members;

  MemberDocument* Find(std::string_view key) {
    for (Member& member : members) {
      if (member.key.View() == key) return &member.value;
    }
    return nullptr;
  }
};

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;

// Decodes one UTF-8 sequence at `p`; returns its length, or 0 when the bytes
// there are not a well-formed sequence (overlong forms, surrogates, code
// points above U+10FFFF and sequences cut by `end` included).
size_t DecodeUtf8(const char* p, const char* end, uint32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

void AppendUtf8(EngineString& out, uint32_t codePoint) {
  char bytes[4];
  size_t length;
  if (codePoint < 0x80) {
    bytes[0] = static_cast<char>(codePoint);
    length = 1;
  } else if (codePoint < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    length = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    length = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    length = 4;
  }
  out.Append(std::string_view(bytes, length));
}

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
  switch (type_) {
    case MemberType::String: delete string_; break;
    case MemberType::Array: delete array_; break;
    case MemberType::Object: delete object_; break;
    default: break;
  }
  type_ = MemberType::Null;
  isInteger_ = false;
  integer_ = 0;
}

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
    MemberDocument taken(static_cast<MemberDocument&&>(other));  // `other` may live inside this value
    Clear();
    type_ = taken.type_;
    isInteger_ = taken.isInteger_;
    integer_ = taken.integer_;
    taken.type_ = MemberType::Null;
    taken.integer_ = 0;
  }
  return *this;
}

void MemberDocument::CopyConstruct(MemberDocument* storage, const MemberDocument& source) {
  new (storage) MemberDocument(source);
}

void MemberDocument::MoveConstruct(MemberDocument* storage, MemberDocument&& source) {
  new (storage) MemberDocument(static_cast<MemberDocument&&>(source));
}

MemberDocument MemberDocument::NewObject() {
  MemberDocument value;
  value.object_ = new ObjectData();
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
  return GetElement(const_cast<MemberDocument*>(array), index);
}

MemberDocument* MemberDocument::GetElement(MemberDocument* array, size_t index) {
  if (!array || array->type_ != MemberType::Array || index >= array->array_->items.size()) return nullptr;
  return &array->array_->items[index];
}

const MemberDocument* MemberDocument::GetMember(const MemberDocument* object, std::string_view key) {
  return GetMember(const_cast<MemberDocument*>(object), key);
}

MemberDocument* MemberDocument::GetMember(MemberDocument* object, std::string_view key) {
  if (!object || object->type_ != MemberType::Object) return nullptr;
  return object->object_->Find(key);
}

std::string_view MemberDocument::GetMemberName(const MemberDocument* object, size_t index) {
  if (!object || object->type_ != MemberType::Object || index >= object->object_->members.size()) return {};
  return object->object_->members[index].key.View();
}

const MemberDocument* MemberDocument::GetMemberValue(const MemberDocument* object, size_t index) {
  if (!object || object->type_ != MemberType::Object || index >= object->object_->members.size()) return nullptr;
  return &object->object_->members[index].value;
}

bool MemberDocument::GetInt64(const MemberDocument* value, int64_t& out) {
  if (!value || value->type_ != MemberType::Number) return false;
  if (value->isInteger_) {
    out = value->integer_;
    return true;
  }
  return DoubleToInt64(value->number_, out);
}

int32_t MemberDocument::GetInt(const MemberDocument* value) {
  int32_t result = 0;
  ReadInt(value, result);
  return result;
}

bool MemberDocument::GetBool(const MemberDocument* value) {
  return value && value->type_ == MemberType::Bool && value->boolean_;
}

double MemberDocument::GetDouble(const MemberDocument* value) {
  if (!value || value->type_ != MemberType::Number) return 0.0;
  return value->isInteger_ ? static_cast<double>(value->integer_) : value->number_;
}

float MemberDocument::GetFloat(const MemberDocument* value) {
  return static_cast<float>(GetDouble(value));
}

EngineString MemberDocument::GetString(const MemberDocument* value) {
  return EngineString(GetStringView(value));
}

std::string_view MemberDocument::GetStringView(const MemberDocument* value) {
  if (!value || value->type_ != MemberType::String) return {};
  return value->string_->View();
}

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
    object->object_->members.push_back({EngineString(key), std::move(value)});
  }
  return true;
}

bool MemberDocument::Append(MemberDocument* array, MemberDocument value) {
  if (!array) return false;
  if (array->type_ == MemberType::Null) *array = NewArray();
  if (array->type_ != MemberType::Array) return false;
  array->array_->items.push_back(std::move(value));
  return true;
}

bool MemberDocument::MergeMembers(MemberDocument* target, const MemberDocument* source) {
  if (!target || GetType(source) != MemberType::Object) return false;
  if (target == source) return true;
  if (target->type_ != MemberType::Null && target->type_ != MemberType::Object) return false;
  for (const ObjectData::Member& member : source->object_->members) {
    SetMember(target, member.key.View(), member.value);
  }
  if (target->type_ == MemberType::Null) *target = NewObject();  // an empty source still makes an object
  return true;
}

// --- Writing text ---------------------------------------------------------------

namespace {

void AppendEscapedString(EngineString& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.Append('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;  // start of the characters not yet copied
  const auto flush = [&](const char* upTo) {
    if (upTo > run) out.Append(std::string_view(run, static_cast<size_t>(upTo - run)));
  };
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      uint32_t codePoint;
      const size_t length = DecodeUtf8(p, end, codePoint);
      if (length == 0) {
        // Not UTF-8 (bytes put in by hand): write the replacement character
        // so the text stays well-formed and readable again.
        flush(p);
        out.Append("\xEF\xBF\xBD");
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
        out.Append(escape);
      } else {
        const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.Append(std::string_view(unicode, sizeof unicode));
      }
      ++p;
      run = p;
      continue;
    }
    ++p;
  }
  flush(p);
  out.Append('"');
}

void AppendNumber(EngineString& out, bool isInteger, int64_t integer, double number) {
  char buffer[40];
  if (isInteger) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, integer);
    out.Append(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
    return;
  }
  if (!std::isfinite(number)) {
    out.Append("null");
    return;
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  out.Append(text);
  // Keep a fraction on integral values so the text reads back as a double.
  if (text.find_first_of(".eE") == std::string_view::npos) out.Append(".0");
}

}  // namespace

class MemberDocumentWriter {
 public:
  MemberDocumentWriter(EngineString& out, bool pretty, int indent)
      : out_(out), pretty_(pretty), indent_(indent < 0 ? 0 : indent) {}

  void Write(const MemberDocument& value, int depth) {
    switch (value.type_) {
      case MemberType::Null: out_.Append("null"); break;
      case MemberType::Bool: out_.Append(value.boolean_ ? "true" : "false"); break;
      case MemberType::Number: AppendNumber(out_, value.isInteger_, value.integer_, value.number_); break;
      case MemberType::String: AppendEscapedString(out_, value.string_->View()); break;
      case MemberType::Array: {
        const auto& items = value.array_->items;
        if (items.empty()) {
          out_.Append("[]");
          break;
        }
        out_.Append('[');
        for (size_t i = 0; i < items.size(); ++i) {
          if (i) out_.Append(',');
          NewLine(depth + 1);
          Write(items[i], depth + 1);
        }
        NewLine(depth);
        out_.Append(']');
        break;
      }
      case MemberType::Object: {
        const auto& members = value.object_->members;
        if (members.empty()) {
          out_.Append("{}");
          break;
        }
        out_.Append('{');
        for (size_t i = 0; i < members.size(); ++i) {
          if (i) out_.Append(',');
          NewLine(depth + 1);
          AppendEscapedString(out_, members[i].key.View());
          out_.Append(pretty_ ? ": " : ":");
          Write(members[i].value, depth + 1);
        }
        NewLine(depth);
        out_.Append('}');
        break;
      }
    }
  }

 private:
  void NewLine(int depth) {
    if (!pretty_) return;
    out_.Append('\n');
    for (int i = 0; i < depth * indent_; ++i) out_.Append(' ');
  }

  EngineString& out_;
  bool pretty_;
  int indent_;
};

EngineString& MemberDocument::ToText(const MemberDocument* value, EngineString& out, int style, int indent) {
  out.Clear();
  if (!value) {
    out.Append("null");
    return out;
  }
  MemberDocumentWriter(out, style == MemberTextPretty, indent).Write(*value, 0);
  return out;
}

// --- Parsing --------------------------------------------------------------------

class MemberDocumentParser {
 public:
  explicit MemberDocumentParser(std::string_view text)
      : begin_(text.data()), end_(text.data() + text.size()), pos_(text.data()) {}

  bool Run(MemberDocument& out) {
    SkipWhitespace();
    if (!ParseValue(out, 0)) return false;
    SkipWhitespace();
    if (pos_ != end_) return Fail(pos_, "unexpected text after the value");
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
    errorMessage_ = at == end_ ? "unexpected end of text" : message;
    return false;
  }

  void SkipWhitespace() {
    while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\n' || *pos_ == '\r')) ++pos_;
  }

  bool ParseValue(MemberDocument& out, int depth) {
    if (pos_ == end_) return Fail(pos_, "expected a value");
    switch (*pos_) {
      case '{': return ParseObject(out, depth + 1);
      case '[': return ParseArray(out, depth + 1);
      case '"': {
        EngineString text;
        if (!ParseString(text)) return false;
        out.string_ = new EngineString(std::move(text));
        out.type_ = MemberType::String;
        return true;
      }
      case 't': return ParseLiteral("true", out, MemberDocument::FromBool(true));
      case 'f': return ParseLiteral("false", out, MemberDocument::FromBool(false));
      case 'n': return ParseLiteral("null", out, MemberDocument());
      default:
        if (*pos_ == '-' || (*pos_ >= '0' && *pos_ <= '9')) return ParseNumber(out);
        return Fail(pos_, "expected a value");
    }
  }

  bool ParseLiteral(std::string_view word, MemberDocument& out, MemberDocument value) {
    for (char expected : word) {
      if (pos_ == end_ || *pos_ != expected) return Fail(pos_, "invalid literal");
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  bool ParseObject(MemberDocument& out, int depth) {
    if (depth > MemberDocument::MaxParseDepth) return Fail(pos_, "nesting too deep");
    ++pos_;  // '{'
    out = MemberDocument::NewObject();
    auto& members = out.object_->members;
    SkipWhitespace();
    if (pos_ < end_ && *pos_ == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipWhitespace();
      if (pos_ == end_ || *pos_ != '"') return Fail(pos_, "expected a member name in double quotes");
      EngineString key;
      if (!ParseString(key)) return false;
      SkipWhitespace();
      if (pos_ == end_ || *pos_ != ':') return Fail(pos_, "expected ':' after the member name");
      ++pos_;
      SkipWhitespace();
      MemberDocument value;
      if (!ParseValue(value, depth)) return false;
      members.push_back({std::move(key), std::move(value)});
      SkipWhitespace();
      if (pos_ == end_) return Fail(pos_, "expected ',' or '}'");
      if (*pos_ == ',') {
        ++pos_;
        continue;
      }
      if (*pos_ == '}') {
        ++pos_;
        break;
      }
      return Fail(pos_, "expected ',' or '}'");
    }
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
      members[keep].value = std::move(members[later].value);
      dropped[later] = true;
      any = true;
    };
    if (count <= 16) {
      for (size_t i = 1; i < count; ++i) {
        for (size_t j = 0; j < i; ++j) {
          if (!dropped[j] && members[j].key.View() == members[i].key.View()) {
            takeLater(j, i);
            break;
          }
        }
      }
    } else {
      std::vector<uint32_t> order(count);
      for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return members[a].key.View() < members[b].key.View();
      });
      for (size_t i = 1; i < count; ++i) {
        // Equal keys sit together in position order; the group's first
        // entry takes each later value in turn, so the last one wins.
        size_t first = i - 1;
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
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
  }

  bool ParseArray(MemberDocument& out, int depth) {
    if (depth > MemberDocument::MaxParseDepth) return Fail(pos_, "nesting too deep");
    ++pos_;  // '['
    out = MemberDocument::NewArray();
    auto& items = out.array_->items;
    SkipWhitespace();
    if (pos_ < end_ && *pos_ == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipWhitespace();
      items.emplace_back();
      if (!ParseValue(items.back(), depth)) return false;
      SkipWhitespace();
      if (pos_ == end_) return Fail(pos_, "expected ',' or ']'");
      if (*pos_ == ',') {
        ++pos_;
        continue;
      }
      if (*pos_ == ']') {
        ++pos_;
        return true;
      }
      return Fail(pos_, "expected ',' or ']'");
    }
  }

  // Four hex digits at `p`; -1 when they are not there.
  int32_t ReadHex4(const char* p) const {
    if (end_ - p < 4) return -1;
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = p[i];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      value = value * 16 + digit;
    }
    return value;
  }

  bool ParseString(EngineString& out) {
    const char* opening = pos_;
    ++pos_;  // '"'
    const char* run = pos_;
    const auto flush = [&]() {
      if (pos_ > run) out.Append(std::string_view(run, static_cast<size_t>(pos_ - run)));
    };
    while (true) {
      if (pos_ == end_) {
        errorAt_ = opening;
        errorMessage_ = "unterminated string";
        return false;
      }
      const unsigned char c = static_cast<unsigned char>(*pos_);
      if (c == '"') {
        flush();
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail(pos_, "control character in string (it must be escaped)");
      if (c >= 0x80) {
        uint32_t codePoint;
        const size_t length = DecodeUtf8(pos_, end_, codePoint);
        if (length == 0) return Fail(pos_, "invalid UTF-8 in string");
        pos_ += length;
        continue;
      }
      if (c != '\\') {
        ++pos_;
        continue;
      }
      flush();
      const char* backslash = pos_;
      if (end_ - pos_ < 2) {
        errorAt_ = opening;
        errorMessage_ = "unterminated string";
        return false;
      }
      const char kind = pos_[1];
      pos_ += 2;
      switch (kind) {
        case '"': out.Append('"'); break;
        case '\\': out.Append('\\'); break;
        case '/': out.Append('/'); break;
        case 'b': out.Append('\b'); break;
        case 'f': out.Append('\f'); break;
        case 'n': out.Append('\n'); break;
        case 'r': out.Append('\r'); break;
        case 't': out.Append('\t'); break;
        case 'u': {
          const int32_t unit = ReadHex4(pos_);
          if (unit < 0) return Fail(backslash, "invalid \\u escape (four hex digits expected)");
          pos_ += 4;
          uint32_t codePoint = static_cast<uint32_t>(unit);
          if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail(backslash, "lone surrogate in \\u escape");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int32_t low = (end_ - pos_ >= 2 && pos_[0] == '\\' && pos_[1] == 'u') ? ReadHex4(pos_ + 2) : -1;
            if (low < 0xDC00 || low > 0xDFFF) return Fail(backslash, "lone surrogate in \\u escape");
            pos_ += 6;
            codePoint = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
          }
          AppendUtf8(out, codePoint);
          break;
        }
        default: return Fail(backslash, "invalid escape sequence");
      }
      run = pos_;
    }
  }

  static bool IsDigit(const char* p, const char* end) { return p < end && *p >= '0' && *p <= '9'; }

  bool ParseNumber(MemberDocument& out) {
    const char* start = pos_;
    const bool negative = *pos_ == '-';
    if (negative) ++pos_;
    if (!IsDigit(pos_, end_)) return Fail(pos_, "invalid number (a digit is expected)");
    const char* intStart = pos_;
    if (*pos_ == '0') {
      ++pos_;
    } else {
      while (IsDigit(pos_, end_)) ++pos_;
    }
    const char* intEnd = pos_;
    const char* fracStart = pos_;
    const char* fracEnd = pos_;
    bool integral = true;
    if (pos_ < end_ && *pos_ == '.') {
      ++pos_;
      integral = false;
      if (!IsDigit(pos_, end_)) return Fail(pos_, "invalid number (a digit is expected after '.')");
      fracStart = pos_;
      while (IsDigit(pos_, end_)) ++pos_;
      fracEnd = pos_;
    }
    int64_t exponent = 0;
    if (pos_ < end_ && (*pos_ == 'e' || *pos_ == 'E')) {
      ++pos_;
      integral = false;
      bool negativeExponent = false;
      if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) {
        negativeExponent = *pos_ == '-';
        ++pos_;
      }
      if (!IsDigit(pos_, end_)) return Fail(pos_, "invalid number (a digit is expected in the exponent)");
      while (IsDigit(pos_, end_)) {
        if (exponent < 1000000000) exponent = exponent * 10 + (*pos_ - '0');
        ++pos_;
      }
      if (negativeExponent) exponent = -exponent;
    }

    if (integral && !(negative && intEnd - intStart == 1 && *intStart == '0')) {
      int64_t integer;
      const auto result = std::from_chars(start, pos_, integer);
      if (result.ec == std::errc() && result.ptr == pos_) {
        out = MemberDocument::FromInt(integer);
        return true;
      }
      // Too large for i64: falls through and is kept as a double.
    }
    double number = 0.0;
    const auto result = std::from_chars(start, pos_, number);
    if (result.ec == std::errc::result_out_of_range) {
      // Too large fails; too small to tell from zero reads as zero.
      if (DecimalMagnitude(intStart, intEnd, fracStart, fracEnd, exponent) > 0) {
        return Fail(start, "number out of range");
      }
      number = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || result.ptr != pos_) {
      return Fail(start, "invalid number");
    }
    out = MemberDocument::FromNumber(number);
    return true;
  }

  // The decimal exponent of the leading non-zero digit.
  static int64_t DecimalMagnitude(const char* intStart, const char* intEnd, const char* fracStart,
                                  const char* fracEnd, int64_t exponent) {
    for (const char* p = intStart; p < intEnd; ++p) {
      if (*p != '0') return exponent + (intEnd - p) - 1;
    }
    for (const char* p = fracStart; p < fracEnd; ++p) {
      if (*p != '0') return exponent - (p - fracStart) - 1;
    }
    return 0;
  }

  const char* begin_;
  const char* end_;
  const char* pos_;
  const char* errorAt_ = nullptr;
  const char* errorMessage_ = "";
};

bool MemberDocument::Parse(std::string_view text, MemberDocument& out, ParseResult& result) {
  result.failed = false;
  result.line = 0;
  result.column = 0;
  result.offset = 0;
  result.errorText.Clear();
  MemberDocument parsed;
  MemberDocumentParser parser(text);
  if (!parser.Run(parsed)) {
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

MemberDocument* MemberDocument::GetValueAtPath(MemberDocument* root, std::string_view path) {
  MemberDocument* current = root;
  const bool found = ForEachPathSegment(path, [&](std::string_view segment, bool) {
    current = GetMember(current, segment);  // null for a missing member or a non-object
    return current != nullptr;
  });
  return found ? current : nullptr;
}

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
    if (!child || child->type_ == MemberType::Null) {
      if (!create) return false;
      SetMember(current, segment, NewObject());
      child = GetMember(current, segment);
    }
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
