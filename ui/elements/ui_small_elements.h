#pragma once
// Small element classes of the UI module: an element with an interned
// extra name, an element whose text mirrors into its display object, an
// element with a text method and two script members, and the text query
// object (a query gives a list of texts, a lookup a text, through the text
// service when one is installed).
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/elements/ui_element.h"

namespace engine {

class UiNamedElement : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x51a0ecc3u;
  InternedString extraName;
};

class UiTextElement : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0xb5624c9au;
  static constexpr const char* TextMember = "text";
  // Stores the text; a live display object gets it at once.
  void SetMirroredText(const EngineString& value);
  EngineString text;
};

// Also a row of a list: the list that made it is its owner, and the
// movie's row events fill it from the owner's item at an index or hide it.
class UiTextMethodElement : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x81fe358du;
  static constexpr uint32_t FirstMember = 0xb61ec49cu;
  static constexpr uint32_t HiddenMember = 0xfb9a179eu;
  static constexpr const char* RowData = "rowData";
  static constexpr const char* RowClosed = "rowClosed";
  static constexpr const char* LabelMember = "label";
  // Marks the string fields of an item's class that a row shows: the
  // attribute's text argument names the child display object that gets the
  // text.
  static constexpr const char* RowFieldAttribute = "UiRowField";

  void OnAttached() override;
  // The text as plain text of a live display object; nothing otherwise.
  void ApplyTextToDisplay(const EngineString& value);
  // Shows the owner's item at the event's index: a string item as the
  // label, an object item's marked string fields in the named children.
  // A negative index, one past the items, a dead item or no owner hides
  // the row.
  void OnRowData(const UiValue* args, uint32_t count);
  // Hides the row and tells the script at once.
  void OnRowClosed();

  WeakRef ownerList;  // the list's script object
};

// Element classes with no members of their own: scripts derive from them
// and reach the element's members.
template <uint32_t Hash>
class UiBareElement : public UiElement {
 public:
  static constexpr uint32_t ClassHash = Hash;
};
inline constexpr uint32_t UiBareElementHashes[3] = {0x83c42403u, 0x857e8d68u, 0x1cc919abu};
void RegisterUiBareElementClass(uint32_t hash);
void LoadUiBareElementClass(uint32_t hash, ScriptClass* scriptClass);
void UnregisterUiBareElementClass(uint32_t hash);
// The element of an object of one of these classes, null otherwise.
UiElement* UiBareElementOf(ScriptObject* object);
// The class the environment made for one of the hashes, null before.
ClassRef UiBareElementClass(uint32_t hash);

// The text service the query object asks; none is installed by default,
// and then queries find nothing and lookups give the empty text.
struct UiTextService {
  bool (*query)(std::string_view text, std::vector<EngineString>* results) = nullptr;
  EngineString (*lookup)(std::string_view key) = nullptr;
};
void SetUiTextService(const UiTextService& service);

class UiTextQuery {
 public:
  static constexpr uint32_t ClassHash = 0xa4b16eb1u;
  static constexpr const char* LookupKey = "ui.text.current";
  void AddRef() { ++refs_; }
  static void Release(UiTextQuery* query) {
    if (query != nullptr && --query->refs_ == 0) delete query;
  }
  // The results are moved out: the list is empty afterwards.
  std::vector<EngineString> Query(std::string_view text);
  EngineString Lookup() const;
  std::vector<EngineString> results;

 private:
  int32_t refs_ = 1;
};

ScriptBindingTable* GetUiNamedElementTable();
ScriptBindingTable* GetUiTextElementTable();
ScriptBindingTable* GetUiTextMethodElementTable();
ScriptBindingTable* GetUiTextQueryTable();
void RegisterUiNamedElementClass();
void LoadUiNamedElementClass(ScriptClass* scriptClass);
void UnregisterUiNamedElementClass();
UiNamedElement* UiNamedElementOf(ScriptObject* object);
void RegisterUiTextElementClass();
void LoadUiTextElementClass(ScriptClass* scriptClass);
void UnregisterUiTextElementClass();
UiTextElement* UiTextElementOf(ScriptObject* object);
void RegisterUiTextMethodElementClass();
void LoadUiTextMethodElementClass(ScriptClass* scriptClass);
void UnregisterUiTextMethodElementClass();
UiTextMethodElement* UiTextMethodElementOf(ScriptObject* object);
void RegisterUiTextQueryClass();
void LoadUiTextQueryClass(ScriptClass* scriptClass);
void UnregisterUiTextQueryClass();
UiTextQuery* UiTextQueryOf(ScriptObject* object);

}  // namespace engine
