/*
 * Keeps two editable text widgets in step with their movie display objects and offers both to
 * scripts. Values set before there is a display stay in the native fields, and OnAttached sends
 * the text and several other settings once the display object exists. Edit, commit and press
 * events run through three shared templates, which keep the unfinished input in editText, post to
 * the script and pass edits and commits on to the movie view. The field can also shrink and align
 * its text inside the box captured at attach. The binding tables at the end lead script calls back
 * into the same setters and getters.
 */
#include "ui/elements/ui_text_widgets.h"

#include <algorithm>
#include <cstring>

#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_thunks.h"
#include "ui/elements/ui_widget_plumbing.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/widgets/ui_input_names.h"

namespace engine {

namespace {

using N = UiTextWidgetNames;
using W = UiWidgetNames;

// The edit, commit and press events of both classes: nothing without a
// live display object or a non-null event object.
bool LiveEvent(const UiElement* e, const UiValue* args, uint32_t count) {
  // The tests run left to right, so args[0] is read only when the array exists and has an entry.
  return e->displayValue.IsLive() && args != nullptr && count > 0 && args[0].Code() != UiNull;
}

// The typed text goes into editText and leaves the text member alone, so a later press can report
// the input so far. Without a movie view for the element only the script is told.
template <class T>
void Edit(T* e, ScriptBindingTable* table, const UiValue* args, uint32_t count) {
  if (!LiveEvent(e, args, count)) return;
  e->editText = ReadEventText(args, count, W::PlainText);
  PostElementEventString(e, table, UiTextMembers::Edited, e->editText.View());
  if (UiMovieView* view = UiMovieView::FindForElement(e)) view->PostTextChanged(e, e->editText);
}

// Ends the current input. editText is emptied before the event is checked, so even an event that
// is then ignored drops it, and Press stays silent until the next edit. An empty commit is not
// posted, and the text member is not changed by a commit.
template <class T>
void Commit(T* e, ScriptBindingTable* table, const UiValue* args, uint32_t count) {
  e->editText = EngineString();
  if (!LiveEvent(e, args, count)) return;
  const EngineString committed = ReadEventText(args, count, W::PlainText);
  if (committed.Empty()) return;
  PostElementEventString(e, table, UiTextMembers::Committed, committed.View());
  if (UiMovieView* view = UiMovieView::FindForElement(e)) view->PostTextCommitted(e, committed);
}

// Reports the input so far with the button that was pressed. After an edit to "ab", button 0 posts
// PressA with "ab" and button 1 posts PressB with "ab"; once a commit has emptied editText,
// neither posts.
template <class T>
void Press(T* e, ScriptBindingTable* table, const UiValue* args, uint32_t count) {
  if (!LiveEvent(e, args, count) || e->editText.Empty()) return;
  // The fallback of -1 matches neither button below, so an event without a usable button number
  // posts nothing.
  const int32_t button = ReadEventInt(args, count, UiEventNames::ButtonMember, -1);
  if (button == 0) PostElementEventString(e, table, UiTextMembers::PressA, e->editText.View());
  if (button == 1) PostElementEventString(e, table, UiTextMembers::PressB, e->editText.View());
}

// A constant of the display context's root value (undefined when missing).
UiValue ContextConstant(const UiElement* e, const char* name) {
  UiValue out;
  if (UiView* context = e->GetDisplayContext()) context->RootValue().GetMember(name, &out);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// UiTextField

UiTextField::UiTextField() : formatName(N::FormatNames[3]) {}

// Only touches the display object; storing the text is left to SetText.
void UiTextField::ShowText(const EngineString& shown, bool asMarkup) {
  if (displayValue.IsLive()) displayValue.ApplyText(shown.View(), asMarkup);
}

// While display updates are suppressed the whole call is dropped, so neither text nor editText
// changes. Without a display the text is still stored, and OnAttached shows it later. New text
// discards any unfinished input.
void UiTextField::SetText(const EngineString& value) {
  if (suppressDisplayUpdates != 0) return;
  text = value;
  editText = EngineString();
  if (!displayValue.IsLive()) return;
  // The scope object lives until the method returns, so it spans both the text change and the
  // refit.
  UiRootUpdateScope scope(isRoot != 0);
  ShowText(text, markup);
  // Has to follow ShowText, because the fit measures what the display object holds now.
  if (fitToBox) FitToBox();
}

// A copy of the text is needed because the first SetText overwrites the member with the interim
// text. The argument is not used. With updates suppressed both SetText calls do nothing, but the
// script is still told and the result is still true.
bool UiTextField::RefreshText(int32_t) {
  const EngineString kept = text;
  SetText(EngineString(UiPlumbingNames::InterimText));
  SetText(kept);
  InvokeScriptByHash(GetScriptObject(), TextRefreshedMember, 0, nullptr);
  return true;
}

// Setting the current value again returns early and leaves editText alone, while a real change
// goes through SetText and empties it.
void UiTextField::SetMarkup(bool value) {
  if (value == markup) return;
  // The old form is emptied first so no text is left in both; both go
  // through SetText, so a locked field sends nothing and a fitted one is
  // fitted to the text in its new form.
  const EngineString kept = text;
  // Must run before markup changes, since SetText hands the flag to the display and the old form
  // is the one to empty. It also empties the text member, hence the copy above.
  SetText(EngineString());
  markup = value;
  SetText(kept);
}

// Stores the string even without a display. An equal value is not skipped, because OnAttached
// passes the stored string back in here to have it sent.
void UiTextField::SetFormatString(const EngineString& value) {
  formatString = value;
  if (!displayValue.IsLive()) return;
  UiRootUpdateScope scope(isRoot != 0);
  MirrorString(displayValue, W::FormatString, formatString.View());
}

// Values outside 0 to 3 are stored as well; ApplyVerticalAlign then finds no constant for them.
void UiTextField::SetVerticalAlign(int32_t value) {
  if (value == verticalAlign) return;
  verticalAlign = value;
  ApplyVerticalAlign();
}

// The alignment is not a member of the display object: a function on the context's root value is
// called with the display object and the constant. For verticalAlign 2 that constant is the root's
// ALIGN_BOTTOM; for a value out of range it stays undefined.
void UiTextField::ApplyVerticalAlign() {
  UiView* context = GetDisplayContext();
  if (!displayValue.IsLive() || context == nullptr) return;
  UiValue constant;
  if (verticalAlign >= 0 && verticalAlign < 4) constant = ContextConstant(this, N::AlignConstants[verticalAlign]);
  const UiValue args[2] = {displayValue, constant};
  UiValue ignored;
  context->RootValue().Invoke(N::AlignFunction, &ignored, args, 2);
  // The fit works out its vertical offset from verticalAlign, so a new alignment has to move the
  // text again.
  if (fitToBox) FitToBox();
}

// Turns a name into a constant of the root value: "center" is entry 1, so the value of SIZE_CENTER
// goes into the autoSize member. A name that is not in the list is still stored, and an undefined
// value is sent for it. Root elements ignore the call.
void UiTextField::SetFormatName(const EngineString& name) {
  if (isRoot != 0 || name.View() == formatName.View()) return;
  formatName = name;
  if (!displayValue.IsLive()) return;
  UiValue constant;
  for (int i = 0; i < 4; ++i) {
    if (name.View() == N::FormatNames[i]) {
      constant = ContextConstant(this, N::FormatConstants[i]);
      break;
    }
  }
  displayValue.SetMember(N::FormatMode, constant);
}

// Turning the fit off puts back the position, size and scale captured at attach, since FitToBox
// has overwritten all of them. While updates are suppressed only the flag changes.
void UiTextField::SetFitToBox(bool on) {
  if (on == fitToBox) return;
  fitToBox = on;
  if (suppressDisplayUpdates != 0) return;
  if (on) {
    FitToBox();
    return;
  }
  SetXY(box[0], box[1]);
  // SizeB is the width and SizeA the height, the same pairing OnAttached uses when it fills box[2]
  // and box[3].
  SetSizeB(box[2]);
  SetSizeA(box[3]);
  SetScaleX(box[4]);
  SetScaleY(box[5]);
}

// Shrinks the text with one factor for both axes, then places it in the box. With a 200 by 50 box
// and a 400 by 40 text, sx is 0.5 and sy is 1, so s is 0.5, both scales become 50 and the text
// covers 200 by 20. With verticalAlign 2, dy is then 50 - 20 = 30.
void UiTextField::FitToBox() {
  if (suppressDisplayUpdates != 0) return;
  // The line argument -1 asks for the whole text, as the script's width and height properties do.
  const float w = TextWidth(-1), h = TextHeight(-1);
  SetSizeB(w);
  SetSizeA(h);
  const float boxW = box[2], boxH = box[3];
  // Text is never enlarged: an axis that already fits gives the neutral scale. The divisor is
  // larger than a box side that itself exceeds the threshold, so it cannot be zero.
  const float sx = w > boxW && boxW > UiFitConstants::Threshold ? boxW / w : UiFitConstants::NeutralScale;
  const float sy = h > boxH && boxH > UiFitConstants::Threshold ? boxH / h : UiFitConstants::NeutralScale;
  // Taking the smaller ratio makes both axes fit and keeps the letters in proportion.
  const float s = std::min(sx, sy);
  SetScaleX(s * UiFitConstants::ScaleUnit);
  SetScaleY(s * UiFitConstants::ScaleUnit);
  // Stays 0, the left edge of the box, when the format query fails, gives no alignment string or
  // names another alignment.
  float dx = 0;
  UiValue format;
  EngineString align;
  if (InvokeDisplay(displayValue, N::FormatQuery, nullptr, 0, &format) &&
      ReadBackString(format, N::AlignName, &align)) {
    if (align.View() == N::AlignNames[0] || align.View() == N::AlignNames[1]) {
      // Half of the free width goes to the left. A 100 wide text at scale 1 in a 200 wide box gets
      // dx 50, and 100 when aligned right.
      dx = (boxW - s * w) * UiFitConstants::Centre;
    } else if (align.View() == N::AlignNames[2]) {
      dx = boxW - s * w;
    }
  }
  float dy = 0;
  if (verticalAlign == 0 || verticalAlign == 3) dy = (boxH - s * h) * UiFitConstants::Centre;
  if (verticalAlign == 2) dy = boxH - s * h;
  // The offsets are added to the captured box and not to the current position, so repeated fits do
  // not drift.
  SetXY(box[0] + dx, box[1] + dy);
}

// Asks the movie, through a function on the context's root value, whether there is text to take
// over, and reads it from the display object only on true. No display, no context, a failed call
// or an answer that is not a bool all give false.
bool UiTextField::PullText() {
  UiView* context = GetDisplayContext();
  if (!displayValue.IsLive() || context == nullptr) return false;
  UiValue answer;
  if (!context->RootValue().Invoke(N::TextQuery, &answer, &displayValue, 1) || answer.Code() != UiBool) return false;
  if (answer.data.b) ReadBackString(displayValue, W::PlainText, &text);
  return answer.data.b;
}

// Styles can change the measured size, so a fitted field is fitted again afterwards.
void UiTextField::ApplyStyles(const ScriptRef& rules) {
  if (!displayValue.IsLive() || rules.Get() == nullptr) return;
  ApplyTextStyleRules(GetDisplayContext(), displayValue, rules);
  if (fitToBox) FitToBox();
}

float UiTextField::TextWidth(int32_t line) const { return GetTextWidth(GetDisplayContext(), displayValue, line); }
float UiTextField::TextHeight(int32_t line) const { return GetTextHeight(GetDisplayContext(), displayValue, line); }

// These three only choose the field's binding table for the shared templates; UiTextArea calls the
// templates straight from its handlers.
void UiTextField::OnEdit(const UiValue* args, uint32_t count) { Edit(this, GetUiTextFieldTable(), args, count); }
void UiTextField::OnCommit(const UiValue* args, uint32_t count) { Commit(this, GetUiTextFieldTable(), args, count); }
void UiTextField::OnPress(const UiValue* args, uint32_t count) { Press(this, GetUiTextFieldTable(), args, count); }

// The base class attaches first, then the box is captured, then the stored values are sent. The
// capture must come before SetText, which may run FitToBox and overwrite the position, size and
// scale being read here.
void UiTextField::OnAttached() {
  UiElement::OnAttached();
  box[0] = GetX();
  box[1] = GetY();
  box[2] = GetSizeB();
  box[3] = GetSizeA();
  box[4] = scale[0];
  box[5] = scale[1];
  SetText(text);
  SetFormatString(formatString);
  // The casts in these handlers hold because each one is registered with this, which is a
  // UiTextField.
  AddElementEventHandler(
      handlers, this, N::Edit, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiTextField*>(t)->OnEdit(a, c); });
  AddElementEventHandler(
      handlers, this, N::Commit, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiTextField*>(t)->OnCommit(a, c); });
  AddElementEventHandler(
      handlers, this, N::Press, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiTextField*>(t)->OnPress(a, c); });
  // Called directly because SetVerticalAlign would see an unchanged value and return. Zero is the
  // initial value and is not sent.
  if (verticalAlign != 0) ApplyVerticalAlign();
  // The default name is what the display object starts with, so it is not
  // pushed.
  const EngineString wanted = formatName;
  // Without this reset SetFormatName would find the name unchanged and send nothing. With "right"
  // stored, the member becomes "none", differs from the wanted name, and the constant for "right"
  // goes out.
  formatName = EngineString(N::FormatNames[3]);
  SetFormatName(wanted);
  if (suppressDisplayUpdates == 0) {
    displayValue.SetMember(N::Selectable, UiValue::Bool(false));
    if (fitToBox) {
      FitToBox();
    } else {
      // Writes the captured geometry back, so the calls above leave no other position, size or
      // scale behind.
      SetXY(box[0], box[1]);
      SetSizeB(box[2]);
      SetSizeA(box[3]);
      SetScaleX(box[4]);
      SetScaleY(box[5]);
    }
  }
}

// ---------------------------------------------------------------------------
// UiTextArea

void UiTextArea::SetText(const EngineString& value) {
  // Stored with or without a display; OnAttached passes the stored text in here again to show it.
  text = value;
  editText = EngineString();
  PushText();
}

// Writes just one of the two text members, chosen by markup, and then calls the refresh function,
// which has to come second to work on the new text.
void UiTextArea::PushText() {
  if (!displayValue.IsLive()) return;
  displayValue.SetMember(markup ? W::MarkupText : W::PlainText, UiValue::String(text.View()));
  InvokeDisplay(displayValue, N::Refresh, nullptr, 0);
}

// With a display the text is read back first, so the result includes what the user typed. Without
// one it is the text last stored. The reference is to the member, so a later call or SetText
// changes what it shows.
const EngineString& UiTextArea::GetText() {
  // A member that holds no string reads as an empty text, not as the text
  // last set.
  if (displayValue.IsLive() && !ReadBackString(displayValue, markup ? W::MarkupText : W::PlainText, &text)) {
    text = EngineString();
  }
  return text;
}

// Sends the stored text through the other member. Unlike the field's version it leaves editText
// alone.
void UiTextArea::SetMarkup(bool value) {
  if (value == markup) return;
  markup = value;
  PushText();
}

// Equal values are not skipped, because OnAttached relies on this call to send the stored flag.
// The refresh follows the member so that it sees the new value.
void UiTextArea::SetStateFlag(bool value) {
  stateFlag = value;
  if (!displayValue.IsLive()) return;
  MirrorBool(displayValue, W::StateFlag, value);
  InvokeDisplay(displayValue, N::StateRefresh, nullptr, 0);
}

void UiTextArea::SetSecondFlag(bool value) {
  secondFlag = value;
  MirrorBool(displayValue, N::SecondFlag, value);
}

void UiTextArea::SetScrollPosition(int32_t value) {
  // The position is the movie's: one set before attach is not kept (an
  // attach does not send it).
  if (!displayValue.IsLive()) return;
  scrollPosition = value;
  MirrorInt(displayValue, N::ScrollMember, value);
}

// Each read with a display updates the stored position, so after the display is gone the last one
// read or set is returned.
int32_t UiTextArea::GetScrollPosition() {
  if (displayValue.IsLive()) scrollPosition = ReadBackInt(displayValue, N::ScrollMember, 0);
  return scrollPosition;
}

// The limit belongs to the inner text object, while the position is read from the display object
// itself. Nothing is stored, so without a display the answer is 0.
int32_t UiTextArea::GetScrollLimit() const {
  return displayValue.IsLive() ? ReadBackInt(innerText, N::ScrollLimit, 0) : 0;
}

// The counted reference keeps the colour object alive and lets the script property return it; the
// colour is applied to the inner text object.
void UiTextArea::SetColourA(ScriptObject* colour) {
  colourA = ScriptRef(colour);
  ApplyUiColour(*this, N::ColourAFunction, innerText, colour);
}

void UiTextArea::SetColourB(ScriptObject* colour) {
  colourB = ScriptRef(colour);
  ApplyUiColour(*this, N::ColourBFunction, innerText, colour, 0.0f);
}

void UiTextArea::ApplyStyles(const ScriptRef& rules) {
  if (displayValue.IsLive()) ApplyTextStyleRules(GetDisplayContext(), innerText, rules);
}

// Measures the inner text object; without a display the default metric is returned and nothing is
// asked.
float UiTextArea::TextWidth(int32_t line) const {
  return displayValue.IsLive() ? GetTextWidth(GetDisplayContext(), innerText, line) : UiTextNames::TextMetricDefault;
}
float UiTextArea::TextHeight(int32_t line) const {
  return displayValue.IsLive() ? GetTextHeight(GetDisplayContext(), innerText, line) : UiTextNames::TextMetricDefault;
}

void UiTextArea::OnAttached() {
  UiElement::OnAttached();
  // Cleared first so that a display object without this member leaves an undefined value here, not
  // the inner text of an earlier attach. Measuring, styles, colours and the scroll limit all use
  // this value.
  innerText = UiValue();
  displayValue.GetMember(W::InnerText, &innerText);
  AddElementEventHandler(handlers, this, N::Edit, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue* a, uint32_t c) {
                           Edit(static_cast<UiTextArea*>(t), GetUiTextAreaTable(), a, c);
                         });
  AddElementEventHandler(handlers, this, N::Commit, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue* a, uint32_t c) {
                           Commit(static_cast<UiTextArea*>(t), GetUiTextAreaTable(), a, c);
                         });
  AddElementEventHandler(handlers, this, N::Press, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue* a, uint32_t c) {
                           Press(static_cast<UiTextArea*>(t), GetUiTextAreaTable(), a, c);
                         });
  // Carries no data, so the event arguments are ignored and the script is only told that it
  // happened.
  AddElementEventHandler(
      handlers, this, N::Fourth, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiTextAreaTable(), UiTextMembers::Fourth); });
  // The setters do not skip equal values, so passing the stored ones back in sends them to the new
  // display object.
  SetStateFlag(stateFlag);
  SetText(text);
  SetSecondFlag(secondFlag);
}

// ---------------------------------------------------------------------------
// Script classes

namespace {

using FieldScript =
    NativeScriptClass<UiCountedClassTraits<UiTextField, UiTextField::ClassHash, &GetUiTextFieldTable, false>>;
using AreaScript =
    NativeScriptClass<UiCountedClassTraits<UiTextArea, UiTextArea::ClassHash, &GetUiTextAreaTable, false>>;

constexpr uint32_t Native = ScriptPropertyNativeAccessors;
// The first type is the result and the rest are the arguments: this one describes a method that
// takes an int and returns a float, as LineMetric does.
constexpr ScriptSignatureChecker CheckFloatInt = &CheckSignatureOf<expect::Float, expect::Int>;
constexpr ScriptSignatureChecker CheckVoidObject = &CheckSignatureOf<expect::Void, expect::AnyObject>;
constexpr ScriptSignatureChecker CheckBool = &CheckSignatureOf<expect::Bool>;

// Field must name a setter method, since it is called and not assigned to. An argument that cannot
// be read as a string leaves the widget unchanged.
template <class T, auto Field>
bool StringSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<T>(vm, self, argc, value, [](T* n, ScriptArguments& a) {
    const EngineString& v = a.String(0);
    if (!a.Failed()) (n->*Field)(v);
  });
}
// Turns a measuring method into a property getter by fixing the line to -1, the whole text.
template <class T, float (T::*Measure)(int32_t) const>
bool WholeMetric(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<T>(vm, self, argc, value, [](T* n, ScriptValue* v) { ReturnFloat(v, (n->*Measure)(-1)); });
}
// The method form, with the line given by the script. The result is captured because UiMethod
// hands the body only the native object and the arguments; it is not written when the argument is
// bad.
template <class T, float (T::*Measure)(int32_t) const>
bool LineMetric(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<T, 1>(vm, self, argc, argv, [result](T* n, ScriptArguments& a) {
    const int32_t line = a.Int(0);
    if (!a.Failed()) ReturnFloat(result, (n->*Measure)(line));
  });
}
// One body serves both classes, as each has an ApplyStyles with the same signature. The method
// returns nothing, so the result parameter is unused.
template <class T>
bool StylesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<T, 1>(vm, self, argc, argv, [](T* n, ScriptArguments& a) {
    ScriptRef rules = a.ObjectRef(0);
    if (!a.Failed()) n->ApplyStyles(rules);
  });
}
bool PullThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiTextField, 0>(vm, self, argc, argv,
                                  [result](UiTextField* n, ScriptArguments&) { ReturnBool(result, n->PullText()); });
}
// Goes through GetText and not straight to the field, so that a script sees the text currently in
// the display object.
bool AreaTextGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiTextArea>(vm, self, argc, value,
                              [](UiTextArea* n, ScriptValue* v) { ReturnString(v, n->GetText().View()); });
}
// Also reads through the display first, since the user may have scrolled after the last set.
bool AreaScrollGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiTextArea>(vm, self, argc, value,
                              [](UiTextArea* n, ScriptValue* v) { ReturnInt(v, n->GetScrollPosition()); });
}
bool AreaLimitGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiTextArea>(vm, self, argc, value,
                              [](UiTextArea* n, ScriptValue* v) { ReturnInt(v, n->GetScrollLimit()); });
}

// Slots are handed out in row order: 4 script members, 4 methods and 8 properties use slots 0 to
// 15. That fills the 16 entries, so another row needs a larger size here and in
// GetUiTextFieldTable.
void BuildFieldTable(ScriptBindingTableOf<16>& t) {
  AddUiRows(
      t, {UiTextMembers::PressA, UiTextMembers::PressB, UiTextMembers::Edited, UiTextMembers::Committed},
      {
          {0x60e22d57u, &LineMetric<UiTextField, &UiTextField::TextWidth>, CheckFloatInt},
          {0x2b72758du, &LineMetric<UiTextField, &UiTextField::TextHeight>, CheckFloatInt},
          {0x8d0dd1b2u, &StylesThunk<UiTextField>, CheckVoidObject},
          {0x7e7704d5u, &PullThunk, CheckBool},
      },
      {
          {0x942c87b5u, &UiStringFieldGet<&UiTextField::text>, &StringSet<UiTextField, &UiTextField::SetText>, Native},
          {0x6e07461du, &UiBoolFieldGet<&UiTextField::markup>, &UiBoolSet<&UiTextField::SetMarkup>, Native},
          {0x85570c6cu, &UiStringFieldGet<&UiTextField::formatString>,
           &StringSet<UiTextField, &UiTextField::SetFormatString>, Native},
          {0x789bb522u, &UiIntFieldGet<&UiTextField::verticalAlign>, &UiIntSet<&UiTextField::SetVerticalAlign>, Native},
          {0xb7deebb0u, &UiStringFieldGet<&UiTextField::formatName>,
           &StringSet<UiTextField, &UiTextField::SetFormatName>, Native},
          {0xd9be29b6u, &UiBoolFieldGet<&UiTextField::fitToBox>, &UiBoolSet<&UiTextField::SetFitToBox>, Native},
          {0x50dc3143u, &WholeMetric<UiTextField, &UiTextField::TextWidth>, &RejectPropertyWrite,
           ScriptPropertyReadOnly},
          {0x8665d3b3u, &WholeMetric<UiTextField, &UiTextField::TextHeight>, &RejectPropertyWrite,
           ScriptPropertyReadOnly},
      });
}

// Uses all 16 slots too, as 5 script members, 1 method and 10 properties. Rows with the same
// meaning as in the field's table share its hashes. The scroll limit and both metrics refuse
// writes.
void BuildAreaTable(ScriptBindingTableOf<16>& t) {
  AddUiRows(
      t,
      {UiTextMembers::Fourth, UiTextMembers::PressA, UiTextMembers::PressB, UiTextMembers::Edited,
       UiTextMembers::Committed},
      {{0x8d0dd1b2u, &StylesThunk<UiTextArea>, CheckVoidObject}},
      {
          {0x942c87b5u, &AreaTextGet, &StringSet<UiTextArea, &UiTextArea::SetText>, Native},
          {0x6e07461du, &UiBoolFieldGet<&UiTextArea::markup>, &UiBoolSet<&UiTextArea::SetMarkup>, Native},
          {0x543206f9u, &UiBoolFieldGet<&UiTextArea::stateFlag>, &UiBoolSet<&UiTextArea::SetStateFlag>, Native},
          {0xff55f4f7u, &UiBoolFieldGet<&UiTextArea::secondFlag>, &UiBoolSet<&UiTextArea::SetSecondFlag>, Native},
          {0xf3c6c11bu, &AreaScrollGet, &UiIntSet<&UiTextArea::SetScrollPosition>, Native},
          {0x18d18586u, &AreaLimitGet, &RejectPropertyWrite, ScriptPropertyReadOnly},
          {0x50dc3143u, &WholeMetric<UiTextArea, &UiTextArea::TextWidth>, &RejectPropertyWrite, ScriptPropertyReadOnly},
          {0x8665d3b3u, &WholeMetric<UiTextArea, &UiTextArea::TextHeight>, &RejectPropertyWrite,
           ScriptPropertyReadOnly},
          {0xd0a89c08u, &UiObjectFieldGet<&UiTextArea::colourA>, &UiObjectSet<&UiTextArea::SetColourA>, Native},
          {0xb64348edu, &UiObjectFieldGet<&UiTextArea::colourB>, &UiObjectSet<&UiTextArea::SetColourB>, Native},
      });
}

}  // namespace

// The table is created on the first call and lives until the program ends, so class registration
// and event posting work with the same object.
ScriptBindingTable* GetUiTextFieldTable() {
  static ScriptBindingTableOf<16> table(&BuildFieldTable);
  return &table;
}
ScriptBindingTable* GetUiTextAreaTable() {
  static ScriptBindingTableOf<16> table(&BuildAreaTable);
  return &table;
}
void RegisterUiTextFieldClass() { FieldScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiTextFieldClass(ScriptClass* scriptClass) { FieldScript::Register(scriptClass); }
void UnregisterUiTextFieldClass() { FieldScript::Release(); }
UiTextField* UiTextFieldOf(ScriptObject* object) { return CountedNativeOf<UiTextField>(object); }
void RegisterUiTextAreaClass() { AreaScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiTextAreaClass(ScriptClass* scriptClass) { AreaScript::Register(scriptClass); }
void UnregisterUiTextAreaClass() { AreaScript::Release(); }
UiTextArea* UiTextAreaOf(ScriptObject* object) { return CountedNativeOf<UiTextArea>(object); }

ClassRef UiTextFieldClass() { return FieldScript::Handle().Get(); }
ClassRef UiTextAreaClass() { return AreaScript::Handle().Get(); }

}  // namespace engine
