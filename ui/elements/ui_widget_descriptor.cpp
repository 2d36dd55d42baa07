// The widget descriptor's reader: a document of outside text read into a
// descriptor within the bounds, apart from the widgets that use it.
#include <memory>
#include <string>

#include "engine/document/member_document.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

// A linear scan in document order. Names are not made unique when read, so with duplicates the
// first one wins. The pointer leads into this descriptor's vector and is valid only as long as the
// descriptor lives.
const EngineString* UiWidgetDescriptor::Attribute(std::string_view key) const {
  for (const auto& [name, text] : attributes) {
    if (name.View() == key) return &text;
  }
  return nullptr;
}

// Returns a copy, so the text may outlive the reference it came from.
EngineString ReferenceSymbol(const UiWidgetDescriptor* reference) {
  const EngineString* symbol = reference != nullptr ? reference->Attribute(UiWidgetNames::SymbolKey) : nullptr;
  return symbol != nullptr ? *symbol : EngineString();
}

namespace {

using D = UiWidgetDescriptor;

struct DescriptorReader {
  EngineString error;

  // Returns false so that a check can record its reason and leave in one statement.
  bool Fail(std::string message) {
    error = EngineString(message);
    return false;
  }
  bool CheckText(std::string_view text, std::string_view name) {
    if (text.size() <= D::MaxTextSize) return true;
    // The name comes from the document too, so the message quotes at most MaxTextSize characters
    // of it.
    return Fail("the text of '" + std::string(name.substr(0, D::MaxTextSize)) + "' is longer than " +
                std::to_string(D::MaxTextSize) + " characters");
  }

  // A reference member: absent and null give no reference.
  bool ReadReference(const MemberDocument* document, const char* key, int32_t depth, UiDescriptorRef* out) {
    const MemberDocument* value = MemberDocument::GetMember(document, key);
    const MemberType type = MemberDocument::GetType(value);
    if (value == nullptr || type == MemberType::Null) return true;
    if (type != MemberType::Object) return Fail(std::string("the '") + key + "' reference is not an object");
    return Read(value, depth + 1, out);
  }

  // Builds one descriptor and recurses through ReadReference for its references. The result is
  // stored in `out` only at the end, so a failure at some depth leaves no half-read descriptor
  // with the caller.
  bool Read(const MemberDocument* document, int32_t depth, UiDescriptorRef* out) {
    // The top document has depth 0, so a chain of eight references passes and the ninth, at depth
    // 9, fails. This also bounds the recursion.
    if (depth > D::MaxDepth) return Fail("references are nested deeper than " + std::to_string(D::MaxDepth));
    auto descriptor = std::make_shared<UiWidgetDescriptor>();
    const size_t count = MemberDocument::GetSize(document);
    for (size_t i = 0; i < count; ++i) {
      const std::string_view name = MemberDocument::GetMemberName(document, i);
      const MemberDocument* value = MemberDocument::GetMemberValue(document, i);
      const bool isText = MemberDocument::GetType(value) == MemberType::String;
      // The class member is handled before the attribute count and never becomes an attribute. One
      // that is not a text is an error, while a missing one leaves the class name empty.
      if (name == UiWidgetNames::ClassKey) {
        if (!isText) return Fail("the class name is not a text");
        if (!CheckText(MemberDocument::GetStringView(value), name)) return false;
        descriptor->className = MemberDocument::GetString(value);
        continue;
      }
      if (!isText) continue;  // references are read below; other values are not attributes
      // Tested before the append: the 16th attribute is stored and the 17th text member fails.
      if (descriptor->attributes.size() == D::MaxAttributes) {
        return Fail("more than " + std::to_string(D::MaxAttributes) + " attributes");
      }
      if (!CheckText(name, name) || !CheckText(MemberDocument::GetStringView(value), name)) return false;
      descriptor->attributes.emplace_back(EngineString(name), MemberDocument::GetString(value));
    }
    if (!ReadReference(document, D::ItemKey, depth, &descriptor->itemRef) ||
        !ReadReference(document, D::SecondKey, depth, &descriptor->secondRef)) {
      return false;
    }
    const MemberDocument* inlineSymbol = MemberDocument::GetMember(document, UiWidgetNames::SettingsKey);
    // For example, class "Row" with rowSymbol "RowA" and no item gives an item reference of class
    // "Row" whose symbol attribute is "RowA". The loop above has already checked the length of
    // both texts, and rowSymbol also stays an attribute of the outer descriptor.
    if (MemberDocument::GetMember(document, D::ItemKey) == nullptr &&
        MemberDocument::GetType(inlineSymbol) == MemberType::String) {
      auto item = std::make_shared<UiWidgetDescriptor>();
      item->className = descriptor->className;
      item->attributes.emplace_back(EngineString(UiWidgetNames::SymbolKey), MemberDocument::GetString(inlineSymbol));
      descriptor->itemRef = std::move(item);
    }
    *out = std::move(descriptor);
    return true;
  }
};

}  // namespace

UiDescriptorRef ReadWidgetDescriptor(const MemberDocument* document, EngineString* error) {
  // Cleared first, so an empty error together with a null result means there was no document.
  if (error != nullptr) *error = EngineString();
  if (document == nullptr) return nullptr;
  DescriptorReader reader;
  UiDescriptorRef out;
  if (MemberDocument::GetType(document) != MemberType::Object) {
    reader.Fail("the descriptor is not an object");
  } else if (reader.Read(document, 0, &out)) {
    return out;
  }
  if (error != nullptr) *error = reader.error;
  return nullptr;
}

}  // namespace engine
