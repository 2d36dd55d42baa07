#pragma once
// The member document: a JSON value tree (null, object, array, bool, number,
// string) with a strict text parser and a compact or pretty text writer.
//
// A MemberDocument owns its value; copies are deep. Lookups hand out plain
// pointers into the tree (null when there is nothing there), and every
// operation accepts a null pointer and treats it like a null value, so
// "absent" and "null" read alike. Objects keep their members in insertion
// order; setting an existing key replaces its value in place.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine {

// Stored type codes; the numbers are part of the data formats.
enum class MemberType : uint8_t {
  Null = 1,
  Object = 2,
  Array = 3,
  Bool = 4,
  Number = 5,
  String = 7,
};

// What Parse reports. `line` and `column` are 1-based and point at the
// offending character (column counts characters, not bytes); `offset` is the
// byte offset of that character in the text.
struct ParseResult {
  bool failed = false;
  int32_t line = 0;
  int32_t column = 0;
  int64_t offset = 0;
  EngineString errorText;
};

// ToText styles.
enum : int { MemberTextCompact = 0, MemberTextPretty = 1 };

class MemberDocument {
 public:
  // Nesting deeper than this is refused by the parser.
  static constexpr int MaxParseDepth = 512;

  MemberDocument() noexcept {}  // a null value
  ~MemberDocument() { Clear(); }
  MemberDocument(const MemberDocument& other);
  MemberDocument(MemberDocument&& other) noexcept;
  MemberDocument& operator=(const MemberDocument& other);
  MemberDocument& operator=(MemberDocument&& other) noexcept;

  // --- Making values -------------------------------------------------------
  static MemberDocument NewValue() { return MemberDocument(); }  // null
  static MemberDocument NewNull() { return MemberDocument(); }
  static MemberDocument NewObject();
  static MemberDocument NewArray();
  static MemberDocument FromInt(int64_t value);
  static MemberDocument FromNumber(double value);
  static MemberDocument FromBool(bool value);
  static MemberDocument FromCString(const char* text);  // null gives ""
  static MemberDocument FromString(std::string_view text);

  // --- Handle operations ---------------------------------------------------
  // The Construct forms build into uninitialised storage; the others act on
  // a live value. Release makes the value null and frees what it held.
  static void CopyConstruct(MemberDocument* storage, const MemberDocument& source);
  static void MoveConstruct(MemberDocument* storage, MemberDocument&& source);
  static void CopyAssign(MemberDocument& target, const MemberDocument& source) { target = source; }
  static void MoveAssign(MemberDocument& target, MemberDocument&& source) { target = static_cast<MemberDocument&&>(source); }
  static void Release(MemberDocument& value) { value.Clear(); }

  // --- Inspecting ----------------------------------------------------------
  static MemberType GetType(const MemberDocument* value);
  // Elements of an array or members of an object; 0 for anything else.
  static size_t GetSize(const MemberDocument* value);
  // Pointers into a tree stay valid until the array or object that holds
  // them gains or loses entries, or is itself replaced.
  static const MemberDocument* GetElement(const MemberDocument* array, size_t index);
  static MemberDocument* GetElement(MemberDocument* array, size_t index);
  static const MemberDocument* GetMember(const MemberDocument* object, std::string_view key);
  static MemberDocument* GetMember(MemberDocument* object, std::string_view key);
  // Members by position, in insertion order; empty / null past the end.
  static std::string_view GetMemberName(const MemberDocument* object, size_t index);
  static const MemberDocument* GetMemberValue(const MemberDocument* object, size_t index);

  // Plain getters: 0, false or "" when the value is not of the asked kind.
  // GetInt also gives 0 for a number that is not an integer in i32 range.
  static int32_t GetInt(const MemberDocument* value);
  // True when the value is a number holding an integer in i64 range.
  static bool GetInt64(const MemberDocument* value, int64_t& out);
  static bool GetBool(const MemberDocument* value);
  static float GetFloat(const MemberDocument* value);
  static double GetDouble(const MemberDocument* value);
  static EngineString GetString(const MemberDocument* value);
  static std::string_view GetStringView(const MemberDocument* value);

  // Converting readers: store into `out` and return true when the value
  // converts; otherwise return false and leave `out` as it was (so `out`
  // holds the caller's default). ReadInt takes integers in i32 range,
  // ReadFloat any number within float range, ReadBool only bools.
  static bool ReadInt(const MemberDocument* value, int32_t& out);
  static bool ReadFloat(const MemberDocument* value, float& out);
  static bool ReadBool(const MemberDocument* value, bool& out);
  // The same for a member of an object; an absent or null member is false.
  static bool ReadInt(const MemberDocument* object, std::string_view key, int32_t& out);
  static bool ReadFloat(const MemberDocument* object, std::string_view key, float& out);
  static bool ReadBool(const MemberDocument* object, std::string_view key, bool& out);

  // Deep equality. Numbers compare by value (1 equals 1.0); objects compare
  // by their member sets, whatever the order.
  static bool Equals(const MemberDocument* a, const MemberDocument* b);

  // --- Changing ------------------------------------------------------------
  // A null value becomes an object (SetMember) or an array (Append); any
  // other kind of value is left alone and the call returns false.
  static bool SetMember(MemberDocument* object, std::string_view key, MemberDocument value);
  // The same without looking for the key first, for writers whose keys are
  // new by construction (a key already there would appear twice).
  static bool AppendMember(MemberDocument* object, std::string_view key, MemberDocument value);
  // Room for `count` members in an object (a null value becomes one).
  static bool ReserveMembers(MemberDocument* object, size_t count);
  static bool Append(MemberDocument* array, MemberDocument value);
  // Sets every member of `source` (an object) on `target`.
  static bool MergeMembers(MemberDocument* target, const MemberDocument* source);

  // --- Text ----------------------------------------------------------------
  // Writes the value into `out` (replacing its content). `style` is
  // MemberTextCompact or MemberTextPretty; `indent` is the number of spaces
  // per level in the pretty form. Non-finite numbers are written as null.
  static EngineString& ToText(const MemberDocument* value, EngineString& out, int style, int indent);

  // Strict JSON. On failure `out` is null, `result.failed` is set and the
  // result tells where and why. The text need not be zero-terminated.
  static bool Parse(std::string_view text, MemberDocument& out, ParseResult& result);
  // The same; `errorText` is FormatParseError's text, empty on success.
  static bool ParseText(MemberDocument& out, std::string_view text, EngineString& errorText);
  // The same, without the error details.
  static bool ParseView(std::string_view text, MemberDocument& out);
  // "line L, column C: message"
  static EngineString FormatParseError(const ParseResult& result);

  // --- Dotted paths ("a.b.c") ----------------------------------------------
  // The value under the path, or null when any step is missing.
  static const MemberDocument* GetValueAtPath(const MemberDocument* root, std::string_view path);
  static MemberDocument* GetValueAtPath(MemberDocument* root, std::string_view path);
  // Finds the object that holds the path's last key. With `create`, missing
  // or null steps (and a null root) become empty objects. False for an empty
  // path or segment, or when a step is neither an object nor creatable; then
  // `parent` is null and `lastKey` empty.
  static bool ResolvePath(MemberDocument* root, std::string_view path, MemberDocument*& parent,
                          EngineString& lastKey, bool create);

 private:
  struct ArrayData;
  struct ObjectData;
  friend class MemberDocumentParser;
  friend class MemberDocumentWriter;

  void Clear() noexcept;

  MemberType type_ = MemberType::Null;
  bool isInteger_ = false;  // numbers: integer_ is live, else number_
  union {
    bool boolean_;
    int64_t integer_ = 0;
    double number_;
    EngineString* string_;
    ArrayData* array_;
    ObjectData* object_;
  };
};

}  // namespace engine
