#pragma once
// Configuration variables: named settings declared as globals. Each variable
// joins the process-wide CommandRegistry when it is built (during the dynamic
// initialisation of globals), keeps its current value in its own object, and
// mirrors it into the settings document under its name (a dotted path).
//
// Two ways to declare one:
//   IntVariable WorkerCount("jobs.workerThreads");             // constructor form
//   BoolVariable Fast(InlineRegistered, "render.fast", true);  // inline form
// Both register the variable; the inline form starts with the flag word 4
// (ConfigVariableInline), the constructor form keeps the flag argument in
// bit 1. Bit 0 is set once the value has been written into the document.
//
// A variable leaves the registry again when it is destroyed, so the registry
// never holds a pointer to a dead object.
//
// The scalar values (bool, int, float, 64-bit) may be read from any thread;
// strings, lists and documents are set on the thread that owns the settings
// (the start-up and main thread).
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/array.h"
#include "engine/document/member_document.h"
#include "engine/string.h"

namespace engine {

// Bits of ConfigVariable::Flags().
enum : uint32_t {
  ConfigVariableWritten = 1u << 0,       // the value was written into the settings document
  ConfigVariableDeclaredFlag = 1u << 1,  // declared with the flag argument set
  ConfigVariableInline = 1u << 2,        // registered by the inline form
};

// Tag that selects the inline registration form.
struct InlineRegistration {};
inline constexpr InlineRegistration InlineRegistered{};

// Element words of the list values and list readers.
inline constexpr uint32_t StringElementWord = ElementWordOf<EngineString>();  // 0x8000018
inline constexpr uint32_t Int32ElementWord = ElementWordOf<int32_t>();
inline constexpr uint32_t FloatElementWord = ElementWordOf<float>();
inline constexpr uint32_t BoolElementWord = ElementWordOf<bool>();

// Destroys the strings an EngineArray of EngineStrings holds and sets its
// count to 0 (the storage is kept); DestroyStringArray also frees it.
void ClearStringArray(EngineArray& array);
void DestroyStringArray(EngineArray& array);
// Appends a copy of `text`; false when memory runs out.
bool AppendString(EngineArray& array, std::string_view text);

// The number a float is stored as in the settings document: the shortest
// decimal that reads back as the same float (0.1f is kept as 0.1, not as the
// widened 0.10000000149011612).
double SettingNumberFromFloat(float value);

class ConfigVariable {
 public:
  // Constructor form. The description is accepted for the declarations'
  // sake and not kept.
  ConfigVariable(const TextRef* name, bool flag, const TextRef* description);
  // Inline form: flag word 4.
  ConfigVariable(InlineRegistration, TextRef name);
  virtual ~ConfigVariable();
  ConfigVariable(const ConfigVariable&) = delete;
  ConfigVariable& operator=(const ConfigVariable&) = delete;

  const EngineString& Name() const { return name_; }
  uint32_t Flags() const { return __atomic_load_n(&flags_, __ATOMIC_ACQUIRE); }
  bool WasWritten() const { return (Flags() & ConfigVariableWritten) != 0; }
  // The word after the flags; no declaration sets it.
  uint32_t ExtraWord() const { return extra_; }

  // The member-document type of the value (MemberType::Number for the
  // numeric classes, Array for the lists and the document class).
  virtual MemberType TypeCode() const = 0;
  // True when `value` can become this variable's value; Read is only called
  // with such a value.
  virtual bool Accepts(const MemberDocument* value) const;
  // Takes the value from a settings value.
  virtual void Read(const MemberDocument* value) = 0;
  // Stores the value into the settings document under the name, creating
  // the objects of a dotted name; sets bit 0 whether or not the name
  // resolved.
  virtual void Write() = 0;
  // The value as a settings value.
  virtual MemberDocument ToValue() const = 0;
  // Turns command text into a settings value for this variable; false when
  // the text is not a value of its kind. The default takes member-document
  // text ("[1, 2]", "{\"a\": 1}").
  virtual bool ParseText(std::string_view text, MemberDocument& out) const;

  // Writes a bool under the variable's own name: a bool variable takes the
  // value and stores it (making the objects of its dotted name), then the
  // settings writer stores it again, announces the change (which updates
  // every bool variable of that name) and records the name as written.
  void SetBool(bool value);

 protected:
  void MarkWritten() { __atomic_or_fetch(&flags_, ConfigVariableWritten, __ATOMIC_ACQ_REL); }
  // Sets `value` as the member under the name in the settings document and
  // marks the variable written; returns the value held in the document
  // (null when the name did not resolve). Call with the settings lock held
  // when the returned pointer is used.
  MemberDocument* StoreInDocument(MemberDocument value);

  EngineString name_;
  uint32_t flags_ = 0;
  uint32_t extra_ = 0;
};

class BoolVariable : public ConfigVariable {
 public:
  explicit BoolVariable(TextRef name, bool defaultValue = false, bool flag = false, TextRef description = {});
  BoolVariable(InlineRegistration, TextRef name, bool defaultValue = false);

  bool Value() const { return __atomic_load_n(&value_, __ATOMIC_RELAXED); }
  bool DefaultValue() const { return default_; }
  // Changes the value only (not the document).
  void SetValue(bool value) { __atomic_store_n(&value_, value, __ATOMIC_RELAXED); }

  MemberType TypeCode() const override { return MemberType::Bool; }
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override { return MemberDocument::FromBool(Value()); }
  // true/false, 1/0, on/off, yes/no (any case).
  bool ParseText(std::string_view text, MemberDocument& out) const override;

 private:
  bool value_ = false;
  bool default_ = false;
};

class IntVariable : public ConfigVariable {
 public:
  explicit IntVariable(TextRef name, int32_t defaultValue = 0, bool flag = false, TextRef description = {});
  IntVariable(InlineRegistration, TextRef name, int32_t defaultValue = 0);

  int32_t Value() const { return __atomic_load_n(&value_, __ATOMIC_RELAXED); }
  int32_t DefaultValue() const { return default_; }
  void SetValue(int32_t value) { __atomic_store_n(&value_, value, __ATOMIC_RELAXED); }

  MemberType TypeCode() const override { return MemberType::Number; }
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override { return MemberDocument::FromInt(Value()); }
  // A decimal integer in 32-bit range.
  bool ParseText(std::string_view text, MemberDocument& out) const override;

 private:
  int32_t value_ = 0;
  int32_t default_ = 0;
};

class FloatVariable : public ConfigVariable {
 public:
  explicit FloatVariable(TextRef name, float defaultValue = 0.0f, bool flag = false, TextRef description = {});
  FloatVariable(InlineRegistration, TextRef name, float defaultValue = 0.0f);

  float Value() const;
  float DefaultValue() const { return default_; }
  void SetValue(float value);

  MemberType TypeCode() const override { return MemberType::Number; }
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override { return MemberDocument::FromNumber(Value()); }
  // A finite decimal number within float range.
  bool ParseText(std::string_view text, MemberDocument& out) const override;

 private:
  float value_ = 0.0f;
  float default_ = 0.0f;
};

class Int64Variable : public ConfigVariable {
 public:
  explicit Int64Variable(TextRef name, int64_t defaultValue = 0, bool flag = false, TextRef description = {});
  Int64Variable(InlineRegistration, TextRef name, int64_t defaultValue = 0);

  int64_t Value() const { return __atomic_load_n(&value_, __ATOMIC_RELAXED); }
  int64_t DefaultValue() const { return default_; }
  void SetValue(int64_t value) { __atomic_store_n(&value_, value, __ATOMIC_RELAXED); }

  MemberType TypeCode() const override { return MemberType::Number; }
  // Integers in 64-bit range only.
  bool Accepts(const MemberDocument* value) const override;
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override { return MemberDocument::FromInt(Value()); }
  bool ParseText(std::string_view text, MemberDocument& out) const override;

 private:
  int64_t value_ = 0;
  int64_t default_ = 0;
};

// A setting holding two texts (a two-element list of strings in the
// settings document).
class TextPairVariable : public ConfigVariable {
 public:
  explicit TextPairVariable(TextRef name, TextRef description = {});

  const EngineString& First() const { return first_; }
  const EngineString& Second() const { return second_; }
  void SetValue(std::string_view first, std::string_view second);

  MemberType TypeCode() const override { return MemberType::Array; }
  // An array of exactly two strings.
  bool Accepts(const MemberDocument* value) const override;
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override;

 private:
  EngineString first_;
  EngineString second_;
};

class StringVariable : public ConfigVariable {
 public:
  explicit StringVariable(TextRef name, TextRef defaultValue = {}, bool flag = false, TextRef description = {});
  StringVariable(InlineRegistration, TextRef name, TextRef defaultValue = {});

  const EngineString& Value() const { return value_; }
  const EngineString& DefaultValue() const { return default_; }
  void SetValue(std::string_view value) { value_.Assign(value); }

  MemberType TypeCode() const override { return MemberType::String; }
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override { return MemberDocument::FromString(value_.View()); }
  // The text as it stands, or a quoted member-document string ("a \"b\"").
  bool ParseText(std::string_view text, MemberDocument& out) const override;

 private:
  EngineString value_;
  EngineString default_;
};
// The string setting (its value and its default, both empty unless given).
using StringConfigVariable = StringVariable;

class StringListVariable : public ConfigVariable {
 public:
  explicit StringListVariable(TextRef name, std::initializer_list<std::string_view> initial = {},
                              bool flag = false, TextRef description = {});
  StringListVariable(InlineRegistration, TextRef name, std::initializer_list<std::string_view> initial = {});
  ~StringListVariable() override;

  // An EngineArray of EngineStrings.
  const EngineArray& Values() const { return values_; }
  int32_t Count() const { return values_.count; }
  const EngineString& At(int32_t index) const { return ArrayAt<EngineString>(values_, index); }
  void Clear() { ClearStringArray(values_); }
  bool Add(std::string_view text) { return AppendString(values_, text); }

  MemberType TypeCode() const override { return MemberType::Array; }
  // An array of strings.
  bool Accepts(const MemberDocument* value) const override;
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override;

 private:
  EngineArray values_;
};

// A list of integers read from and written to the settings document as an
// array. A value of another kind is refused with a log line and the list
// keeps what it held.
class IntListVariable : public ConfigVariable {
 public:
  explicit IntListVariable(TextRef name, std::initializer_list<int32_t> initial = {}, bool flag = false,
                           TextRef description = {});
  IntListVariable(InlineRegistration, TextRef name, std::initializer_list<int32_t> initial = {});
  ~IntListVariable() override;

  // An EngineArray of int32_t.
  const EngineArray& Values() const { return values_; }
  int32_t Count() const { return values_.count; }
  int32_t At(int32_t index) const { return ArrayAt<int32_t>(values_, index); }
  void Clear() { values_.count = 0; }
  bool Add(int32_t value) { return values_.Grow(Int32ElementWord, &value) != nullptr; }

  MemberType TypeCode() const override { return MemberType::Array; }
  // An array of integers in 32-bit range.
  bool Accepts(const MemberDocument* value) const override;
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override;

 private:
  EngineArray values_;
};

using IntArrayConfigVariable = IntListVariable;  // the name gameplay settings use

// A settings value held as it is; its readers walk it as an array of objects.
class DocumentVariable : public ConfigVariable {
 public:
  explicit DocumentVariable(TextRef name, bool flag = false, TextRef description = {});
  explicit DocumentVariable(InlineRegistration, TextRef name);

  const MemberDocument& Value() const { return value_; }
  void SetValue(const MemberDocument& value) { value_ = value; }

  MemberType TypeCode() const override { return MemberType::Array; }
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override { return value_; }

 private:
  MemberDocument value_;
};

}  // namespace engine
