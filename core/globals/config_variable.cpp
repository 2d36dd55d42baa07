/*
 * Implements the settings variables, one class for each kind of value over a common base that
 * handles registration and storage. An object enters the registry while it is being built, leaves
 * it on destruction, and holds its current value in its own members. ParseText turns command text
 * into a MemberDocument without changing the variable; Accepts tells whether such a value fits,
 * and Read takes it over. Write goes the other way through StoreInDocument, which takes the
 * settings lock and marks the variable as written. Read and SetValue leave the settings document
 * alone, so a new value shows up there only after a Write.
 */
#include "core/globals/config_variable.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <new>
#include <utility>

#include "core/globals/command_registry.h"
#include "engine/log.h"

namespace engine {

namespace {

// Parses the whole text as a decimal integer (an optional sign first).
template <class T>
bool ParseInteger(std::string_view text, T& out) {
  // std::from_chars understands a leading minus but not a plus, so one plus is dropped by hand. A
  // lone "+" and "++5" are refused by the next check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  T value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12x" converts without an error but stops at the x, and "2147483648"
  // read as int32_t reaches the end but reports a range error. `out` is written only after both
  // pass, so a refused text leaves it unchanged.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void ClearStringArray(EngineArray& array) {
  // AppendString builds the strings with placement new, so their destructors have to be called by
  // hand before the count forgets them.
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<EngineString>(array, i).~EngineString();
  array.count = 0;
}

void DestroyStringArray(EngineArray& array) {
  // The strings go first, because their destructors run on objects that live inside the storage
  // being freed.
  ClearStringArray(array);
  array.Free(StringElementWord);
}

bool AppendString(EngineArray& array, std::string_view text) {
  void* slot = array.Grow(StringElementWord);
  if (!slot) return false;
  // The slot is raw memory, so the string has to be constructed in it; an assignment would work on
  // an object that does not exist yet.
  new (slot) EngineString(text);
  return true;
}

double SettingNumberFromFloat(float value) {
  // Infinities and NaN have no decimal digits to shorten and are only widened.
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buffer[64];
  // Without a precision argument to_chars writes the shortest text that identifies the float. For
  // 0.3f that is 0.3, which is then read back as a double, whereas a plain cast would give
  // 0.30000001192092896.
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);
  // The widened value is the fallback: it stays if the text could not be written, and from_chars
  // leaves it alone when it fails.
  double number = static_cast<double>(value);
  if (written.ec == std::errc()) std::from_chars(buffer, written.ptr, number);
  return number;
}

// ---------------------------------------------------------------------------
// ConfigVariable
// ---------------------------------------------------------------------------

ConfigVariable::ConfigVariable(const TextRef* name, bool flag, const TextRef* description)
    : name_(name ? *name : TextRef()), flags_(flag ? ConfigVariableDeclaredFlag : 0u) {
  (void)description;
  // Only the base part exists at this moment. The derived value is not built yet and the pure
  // virtual methods cannot be called, so the registry may keep the pointer but must not use Read,
  // Write or TypeCode during this call.
  if (CommandRegistry* registry = GetSettings()) registry->AddVariable(this);
}

ConfigVariable::ConfigVariable(InlineRegistration, TextRef name) : name_(name), flags_(ConfigVariableInline) {
  if (CommandRegistry* registry = GetSettings()) registry->AddVariable(this);
}

ConfigVariable::~ConfigVariable() {
  if (CommandRegistry* registry = GetSettings()) registry->RemoveVariable(this);
}

bool ConfigVariable::Accepts(const MemberDocument* value) const {
  // Compares the kind only, so a numeric class that relies on this test lets a number through
  // whatever its range. Classes with stricter needs override it.
  return MemberDocument::GetType(value) == TypeCode();
}

bool ConfigVariable::ParseText(std::string_view text, MemberDocument& out) const {
  // Success means only that the text parsed, not that it suits the variable: an object such as
  // {"a": 1} gets through here for an IntListVariable and is turned down by its Accepts.
  return MemberDocument::ParseView(text, out);
}

void ConfigVariable::SetBool(bool value) {
  // A declared variable has its place in the settings: the value is stored
  // under the name (the objects of a dotted name made where nothing wrote
  // them yet) and taken by the variable itself, also one declared before
  // the settings existed, which the announcement below cannot reach.
  const MemberDocument held = MemberDocument::FromBool(value);
  // For an IntVariable the kind is Number, not Bool, so its own value stays as it is and just the
  // settings writer below runs.
  if (Accepts(&held)) {
    Read(&held);
    Write();
  }
  WriteBoolSetting(GetSettings(), name_.View(), value, true);
}

MemberDocument* ConfigVariable::StoreInDocument(MemberDocument value) {
  CommandRegistry* registry = GetSettings();
  MemberDocument* held = nullptr;
  if (registry) {
    // The list classes call this method with the settings lock already held, so SettingsLock has
    // to allow nested locking by the same thread. This inner lock ends before the return, which is
    // why a caller that uses the returned pointer needs its own.
    SettingsLock lock(registry);
    MemberDocument* parent = nullptr;
    EngineString key;
    // For "jobs.workerThreads" the parent is the jobs object and the key is workerThreads.
    if (ResolveSettingsPath(registry->Document(), name_.View(), parent, key) &&
        MemberDocument::SetMember(parent, key.View(), std::move(value))) {
      // `value` has been moved from by now, so the member is looked up again to return the one
      // that lives in the document.
      held = MemberDocument::GetMember(parent, key.View());
    }
  }
  // Stands outside the registry test, so the bit is set even when there is no registry.
  // WasWritten() therefore tells that a write was made, not that the document holds the value.
  MarkWritten();
  return held;
}

// ---------------------------------------------------------------------------
// BoolVariable
// ---------------------------------------------------------------------------

BoolVariable::BoolVariable(TextRef name, bool defaultValue, bool flag, TextRef description)
    : ConfigVariable(&name, flag, &description), value_(defaultValue), default_(defaultValue) {}

BoolVariable::BoolVariable(InlineRegistration tag, TextRef name, bool defaultValue)
    : ConfigVariable(tag, name), value_(defaultValue), default_(defaultValue) {}

void BoolVariable::Read(const MemberDocument* value) {
  bool read = Value();
  // A value that ReadBool refuses leaves the variable as it was.
  if (MemberDocument::ReadBool(value, read)) SetValue(read);
}

void BoolVariable::Write() { StoreInDocument(MemberDocument::FromBool(Value())); }

// The whole text has to match one of the words: "ON" gives true, while "2" and an empty text match
// nothing and leave `out` unchanged.
bool BoolVariable::ParseText(std::string_view text, MemberDocument& out) const {
  static constexpr std::string_view trueWords[] = {"true", "1", "on", "yes"};
  static constexpr std::string_view falseWords[] = {"false", "0", "off", "no"};
  for (std::string_view word : trueWords) {
    if (EqualsIgnoreCase(text, word)) {
      out = MemberDocument::FromBool(true);
      return true;
    }
  }
  for (std::string_view word : falseWords) {
    if (EqualsIgnoreCase(text, word)) {
      out = MemberDocument::FromBool(false);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// IntVariable
// ---------------------------------------------------------------------------

IntVariable::IntVariable(TextRef name, int32_t defaultValue, bool flag, TextRef description)
    : ConfigVariable(&name, flag, &description), value_(defaultValue), default_(defaultValue) {}

IntVariable::IntVariable(InlineRegistration tag, TextRef name, int32_t defaultValue)
    : ConfigVariable(tag, name), value_(defaultValue), default_(defaultValue) {}

void IntVariable::Read(const MemberDocument* value) {
  int32_t read = Value();
  // The inherited Accepts looks only at the kind, so ReadInt has the last word here; a number it
  // refuses keeps the old value.
  if (MemberDocument::ReadInt(value, read)) SetValue(read);
}

void IntVariable::Write() { StoreInDocument(MemberDocument::FromInt(Value())); }

bool IntVariable::ParseText(std::string_view text, MemberDocument& out) const {
  // The type of this local sets the accepted range: "3000000000" is refused here but taken by
  // Int64Variable.
  int32_t value = 0;
  if (!ParseInteger(text, value)) return false;
  out = MemberDocument::FromInt(value);
  return true;
}

// ---------------------------------------------------------------------------
// FloatVariable
// ---------------------------------------------------------------------------

FloatVariable::FloatVariable(TextRef name, float defaultValue, bool flag, TextRef description)
    : ConfigVariable(&name, flag, &description), value_(defaultValue), default_(defaultValue) {}

FloatVariable::FloatVariable(InlineRegistration tag, TextRef name, float defaultValue)
    : ConfigVariable(tag, name), value_(defaultValue), default_(defaultValue) {}

float FloatVariable::Value() const {
  float value;
  // The generic form of the builtin is used because the _n variants work on integers and pointers,
  // not on floats. Relaxed order keeps the value whole but gives no ordering for other data.
  __atomic_load(&value_, &value, __ATOMIC_RELAXED);
  return value;
}

void FloatVariable::SetValue(float value) { __atomic_store(&value_, &value, __ATOMIC_RELAXED); }

void FloatVariable::Read(const MemberDocument* value) {
  float read = Value();
  if (MemberDocument::ReadFloat(value, read)) SetValue(read);
}

void FloatVariable::Write() { StoreInDocument(MemberDocument::FromNumber(SettingNumberFromFloat(Value()))); }

bool FloatVariable::ParseText(std::string_view text, MemberDocument& out) const {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // from_chars also accepts "inf" and "nan", and 1e39 is a finite double beyond the float range.
  // Both must be caught before the cast, which is undefined for a value a float cannot represent.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return false;
  // Going through float makes the result equal to what the variable will hold: 16777217 comes out
  // as 16777216, the nearest float.
  out = MemberDocument::FromNumber(SettingNumberFromFloat(static_cast<float>(value)));
  return true;
}

// ---------------------------------------------------------------------------
// Int64Variable
// ---------------------------------------------------------------------------

Int64Variable::Int64Variable(TextRef name, int64_t defaultValue, bool flag, TextRef description)
    : ConfigVariable(&name, flag, &description), value_(defaultValue), default_(defaultValue) {}

Int64Variable::Int64Variable(InlineRegistration tag, TextRef name, int64_t defaultValue)
    : ConfigVariable(tag, name), value_(defaultValue), default_(defaultValue) {}

bool Int64Variable::Accepts(const MemberDocument* value) const {
  int64_t ignored = 0;
  // Uses the same conversion as Read, so a value accepted here is also one that Read can take.
  return MemberDocument::GetInt64(value, ignored);
}

void Int64Variable::Read(const MemberDocument* value) {
  int64_t read = 0;
  if (MemberDocument::GetInt64(value, read)) SetValue(read);
}

void Int64Variable::Write() { StoreInDocument(MemberDocument::FromInt(Value())); }

bool Int64Variable::ParseText(std::string_view text, MemberDocument& out) const {
  int64_t value = 0;
  if (!ParseInteger(text, value)) return false;
  out = MemberDocument::FromInt(value);
  return true;
}

// ---------------------------------------------------------------------------
// StringVariable
// ---------------------------------------------------------------------------

StringVariable::StringVariable(TextRef name, TextRef defaultValue, bool flag, TextRef description)
    : ConfigVariable(&name, flag, &description), value_(defaultValue), default_(defaultValue) {}

StringVariable::StringVariable(InlineRegistration tag, TextRef name, TextRef defaultValue)
    : ConfigVariable(tag, name), value_(defaultValue), default_(defaultValue) {}

void StringVariable::Read(const MemberDocument* value) {
  if (MemberDocument::GetType(value) == MemberType::String) value_.Assign(MemberDocument::GetStringView(value));
}

void StringVariable::Write() { StoreInDocument(MemberDocument::FromString(value_.View())); }

bool StringVariable::ParseText(std::string_view text, MemberDocument& out) const {
  // A leading quote commits the text to being a quoted string: if it does not parse as one it is
  // refused, not taken literally. Other text, even an empty one, is used unchanged.
  if (!text.empty() && text.front() == '"') {
    MemberDocument parsed;
    if (!MemberDocument::ParseView(text, parsed) || MemberDocument::GetType(&parsed) != MemberType::String) {
      return false;
    }
    out = std::move(parsed);
    return true;
  }
  out = MemberDocument::FromString(text);
  return true;
}

// ---------------------------------------------------------------------------
// StringListVariable
// ---------------------------------------------------------------------------

StringListVariable::StringListVariable(TextRef name, std::initializer_list<std::string_view> initial, bool flag,
                                       TextRef description)
    : ConfigVariable(&name, flag, &description) {
  // Lists keep no separate default, so these entries are gone once Read or Clear replaces them.
  for (std::string_view text : initial) Add(text);
}

StringListVariable::StringListVariable(InlineRegistration tag, TextRef name,
                                       std::initializer_list<std::string_view> initial)
    : ConfigVariable(tag, name) {
  for (std::string_view text : initial) Add(text);
}

StringListVariable::~StringListVariable() { DestroyStringArray(values_); }

bool StringListVariable::Accepts(const MemberDocument* value) const {
  // One element of another kind refuses the whole array. An empty array passes, and reading it
  // empties the list.
  if (MemberDocument::GetType(value) != MemberType::Array) return false;
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    if (MemberDocument::GetType(MemberDocument::GetElement(value, i)) != MemberType::String) return false;
  }
  return true;
}

void StringListVariable::Read(const MemberDocument* value) {
  if (!Accepts(value)) {
    static constexpr LogSite NotATextArray(5, "settings", "{} takes an array of texts; its values are kept");
    NotATextArray.Log({Name().View()});
    return;
  }
  // The old strings are dropped only after the whole array has been checked, so a refused value
  // cannot leave a half-filled list.
  ClearStringArray(values_);
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    // When memory runs out the list keeps the leading elements added so far, in order and without
    // gaps.
    if (!Add(MemberDocument::GetStringView(MemberDocument::GetElement(value, i)))) break;
  }
}

void StringListVariable::Write() {
  // The elements go into the array held by the document, not into a copy.
  SettingsLock lock(GetSettings());
  // An empty array is stored first and then filled in place. `held` points into the document, so
  // the lock above has to last until the final Append.
  MemberDocument* held = StoreInDocument(MemberDocument::NewArray());
  if (!held) return;
  for (int32_t i = 0; i < values_.count; ++i) MemberDocument::Append(held, MemberDocument::FromString(At(i).View()));
}

MemberDocument StringListVariable::ToValue() const {
  // Builds a separate array that shares nothing with the document, so no settings lock is taken.
  MemberDocument array = MemberDocument::NewArray();
  for (int32_t i = 0; i < values_.count; ++i) MemberDocument::Append(&array, MemberDocument::FromString(At(i).View()));
  return array;
}

// ---------------------------------------------------------------------------
// IntListVariable
// ---------------------------------------------------------------------------

IntListVariable::IntListVariable(TextRef name, std::initializer_list<int32_t> initial, bool flag,
                                 TextRef description)
    : ConfigVariable(&name, flag, &description) {
  for (int32_t value : initial) Add(value);
}

IntListVariable::IntListVariable(InlineRegistration tag, TextRef name, std::initializer_list<int32_t> initial)
    : ConfigVariable(tag, name) {
  for (int32_t value : initial) Add(value);
}

// Integers need no destructor calls, so freeing the storage is enough, unlike in the string list.
IntListVariable::~IntListVariable() { values_.Free(Int32ElementWord); }

bool IntListVariable::Accepts(const MemberDocument* value) const {
  if (MemberDocument::GetType(value) != MemberType::Array) return false;
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    int32_t ignored = 0;
    // ReadInt checks kind and range in one step, so [1, 3000000000] is refused as a whole.
    if (!MemberDocument::ReadInt(MemberDocument::GetElement(value, i), ignored)) return false;
  }
  return true;
}

void IntListVariable::Read(const MemberDocument* value) {
  if (!Accepts(value)) {
    static constexpr LogSite NotAnIntegerArray(5, "settings", "{} takes an array of integers; its values are kept");
    NotAnIntegerArray.Log({Name().View()});
    return;
  }
  values_.count = 0;
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    int32_t item = 0;
    // The result can be ignored because Accepts has already run the same ReadInt on each element.
    MemberDocument::ReadInt(MemberDocument::GetElement(value, i), item);
    if (!Add(item)) break;
  }
}

void IntListVariable::Write() {
  // Held across the whole method, as in the string list, because `held` points into the shared
  // document while the numbers are appended.
  SettingsLock lock(GetSettings());
  MemberDocument* held = StoreInDocument(MemberDocument::NewArray());
  if (!held) return;
  for (int32_t i = 0; i < values_.count; ++i) MemberDocument::Append(held, MemberDocument::FromInt(At(i)));
}

MemberDocument IntListVariable::ToValue() const {
  MemberDocument array = MemberDocument::NewArray();
  for (int32_t i = 0; i < values_.count; ++i) MemberDocument::Append(&array, MemberDocument::FromInt(At(i)));
  return array;
}

// ---------------------------------------------------------------------------
// DocumentVariable
// ---------------------------------------------------------------------------

DocumentVariable::DocumentVariable(TextRef name, bool flag, TextRef description)
    : ConfigVariable(&name, flag, &description) {}

DocumentVariable::DocumentVariable(InlineRegistration tag, TextRef name) : ConfigVariable(tag, name) {}

void DocumentVariable::Read(const MemberDocument* value) {
  // Takes any kind of value although TypeCode() says Array; the kind is checked only by the
  // inherited Accepts, which the caller has to ask first. A null pointer keeps the old value.
  if (value) value_ = *value;
}

// The parameter is taken by value, so the document receives a copy and the variable keeps its own.
void DocumentVariable::Write() { StoreInDocument(value_); }

TextPairVariable::TextPairVariable(TextRef name, TextRef description) : ConfigVariable(&name, false, &description) {}

void TextPairVariable::SetValue(std::string_view first, std::string_view second) {
  // `second` must not be a view into first_, since this assignment replaces that text before the
  // next line reads it.
  first_.Assign(first);
  second_.Assign(second);
}

bool TextPairVariable::Accepts(const MemberDocument* value) const {
  // The size test comes first, so elements 0 and 1 are known to exist in the loop.
  if (MemberDocument::GetType(value) != MemberType::Array || MemberDocument::GetSize(value) != 2) return false;
  for (size_t i = 0; i < 2; ++i) {
    if (MemberDocument::GetType(MemberDocument::GetElement(value, i)) != MemberType::String) return false;
  }
  return true;
}

void TextPairVariable::Read(const MemberDocument* value) {
  // Returns without a log line, unlike the list classes, and both texts stay as they were.
  if (!Accepts(value)) return;
  SetValue(MemberDocument::GetStringView(MemberDocument::GetElement(value, 0)),
           MemberDocument::GetStringView(MemberDocument::GetElement(value, 1)));
}

MemberDocument TextPairVariable::ToValue() const {
  MemberDocument array = MemberDocument::NewArray();
  // The order is part of the stored format: Read takes element 0 as the first text and element 1
  // as the second.
  MemberDocument::Append(&array, MemberDocument::FromString(first_.View()));
  MemberDocument::Append(&array, MemberDocument::FromString(second_.View()));
  return array;
}

// The pair is complete before it is stored and the returned pointer is not used, so no outer lock
// is needed here.
void TextPairVariable::Write() { StoreInDocument(ToValue()); }

}  // namespace engine
