/*
 * Carries one request at a time from native code to a movie panel and turns the movie's answer
 * into a settled AsyncResult. Open finds or builds the panel, takes a count for the request and
 * sends the text with two callbacks, one for cancel and one for reply. Whichever callback comes
 * first clears pending_, settles the result and gives that count back. The movie pointer is
 * borrowed, so the movie has to outlive the panel's use of it.
 */
#include "ui/elements/ui_request_panel.h"

#include <string>

#include "engine/log.h"
#include "ui/ui_manager.h"

namespace engine {

namespace {

constexpr const char* EmptyTextMessage = "the request has no text";
constexpr const char* NoPanelMessage = "the request panel cannot be loaded";

// The movie class a panel is made of; the default when none is configured.
const char* PanelClassName() { return UiRequestPanel::DefaultClassName; }

EngineString MemberText(const UiValue& object, const char* name) {
  UiValue member;
  object.GetMember(name, &member);
  // The text is copied into an EngineString before the member is released, so the result does not
  // depend on the released value.
  EngineString text(member.Text());
  member.Release();
  return text;
}

int32_t MemberInt(const UiValue& object, const char* name) {
  UiValue member;
  object.GetMember(name, &member);
  // A code that is missing or not of the integer kind reads as 0.
  const int32_t value = member.Code() == UiInt ? static_cast<int32_t>(member.AsNumber()) : 0;
  member.Release();
  return value;
}

// The callbacks' hold on the panel: a count of their own, so a movie that
// calls one after the panel answered reaches a live panel.
struct PanelHold {
  UiRequestPanel* panel;
  explicit PanelHold(UiRequestPanel* p) : panel(p) { panel->AddRef(); }
  // Copying a callback copies its hold, and each copy takes a count that its destructor gives
  // back. Without this constructor the default copy would release more than was taken.
  PanelHold(const PanelHold& other) : panel(other.panel) { panel->AddRef(); }
  PanelHold& operator=(const PanelHold&) = delete;
  ~PanelHold() { panel->Release(); }
};

}  // namespace

UiRequestPanel::UiRequestPanel(UiMovie* movie) : movie_(movie), result_(AsyncResult::Create()) {}

UiRequestPanel::~UiRequestPanel() {
  panel_.Release();
  if (result_ != nullptr) result_->Release();
}

void UiRequestPanel::Release() {
  // fetch_sub returns the count before the drop, so 1 means this was the last holder. The
  // acquire-release order lets the deleting thread see what other holders wrote before they let
  // go.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Prefers a panel already in the movie; otherwise creates one, adds it to the container and names
// it. loaded_ is set only once a path has fully succeeded, so after a failure the next call tries
// again.
bool UiRequestPanel::EnsureLoaded() {
  if (loaded_) return true;
  if (movie_ == nullptr) return false;
  panel_.Release();
  if (movie_->GetVariable(&panel_, PanelPath) && UiValue::IsDefined(panel_)) {
    loaded_ = true;
    return true;
  }
  panel_.Release();
  panel_ = movie_->CreateObject(PanelClassName(), nullptr, 0);
  if (!UiValue::IsDefined(panel_)) return false;
  UiValue container;
  bool added = false;
  if (movie_->GetVariable(&container, ContainerPath) && UiValue::IsDefined(container)) {
    UiValue ignored;
    // added tells whether the call went through; what the method returned is ignored.
    added = container.Invoke(AddMethod, &ignored, &panel_, 1);
    ignored.Release();
  }
  container.Release();
  if (!added) return false;
  UiValue name = UiValue::String(NameText);
  const bool named = panel_.SetMember(NameMember, name);
  name.Release();
  if (!named) return false;
  loaded_ = true;
  return true;
}

// Both early failures return a separate, settled result, leave result_ untouched and take no
// count.
AsyncResult* UiRequestPanel::Open(std::string_view text) {
  if (text.empty()) return MakeTextResult(-1, EmptyTextMessage);
  if (!EnsureLoaded()) return MakeTextResult(-1, NoPanelMessage);
  // Count and flag are set before sending, because the movie may answer while the call is still
  // running, and that answer releases the count.
  AddRef();  // held until the reply or the cancel
  pending_ = true;
  SendRequest(text);
  return result_ != nullptr ? result_->Acquire() : nullptr;
}

void UiRequestPanel::Update(std::string_view text) {
  if (EnsureLoaded()) SendText(text);
}

// Needs a loaded panel. The movie method takes the text, the cancel callback and the reply
// callback, in that order.
void UiRequestPanel::SendRequest(std::string_view text) {
  LogDirect(0, 3, "ui", "", "request: %.*s", static_cast<int>(text.size()), text.data());
  UiValue args[3];
  args[0] = movie_->CreateString(UiManager::EnsureMovieSuffix(text).View());
  args[1] = movie_->CreateFunction(
      UiFunction([hold = PanelHold(this)](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
        hold.panel->OnCancel();
        return true;
      }));
  args[2] = movie_->CreateFunction(
      UiFunction([hold = PanelHold(this)](UiMovie*, const UiValue*, UiValue*, const UiValue* replyArgs, uint32_t count) {
        // A reply without arguments is passed on as a default value instead of reading an entry
        // that is not there.
        hold.panel->OnReply(count == 0 || replyArgs == nullptr ? UiValue() : replyArgs[0]);
        return true;
      }));
  UiValue ignored;
  panel_.Invoke(RequestMethod, &ignored, args, 3);
  ignored.Release();
  for (UiValue& arg : args) arg.Release();
}

void UiRequestPanel::SendText(std::string_view text) {
  LogDirect(0, 3, "ui", "", "request text: %.*s", static_cast<int>(text.size()), text.data());
  UiValue arg = movie_->CreateString(UiManager::EnsureMovieSuffix(text).View());
  UiValue ignored;
  panel_.Invoke(TextMethod, &ignored, &arg, 1);
  ignored.Release();
  arg.Release();
}

void UiRequestPanel::OnCancel() {
  if (!pending_) return;  // answered already: the request's count is gone
  pending_ = false;
  // A cancel settles with a null pointer, a reply with a code and a name, so the receiver can tell
  // the two apart.
  if (result_ != nullptr) result_->ResolveWithPointer(nullptr);
  Release();
}

// Turns the reply name into a code: accepted gives 0, an unknown name stays at -1, and the other
// two take the reply's own code. A status of 302 is logged and settles as 302; a status of 404
// settles without the log line; a failed reply is logged whatever its code.
void UiRequestPanel::OnReply(const UiValue& reply) {
  if (!pending_) return;
  pending_ = false;
  const EngineString name = MemberText(reply, ReplyNameMember);
  int32_t code = -1;
  if (name == AcceptedReply) {
    code = 0;
  } else if (name == StatusReply || name == FailedReply) {
    code = MemberInt(reply, ReplyCodeMember);
    if (name == FailedReply || code < 400) {
      const EngineString text = MemberText(reply, ReplyTextMember);
      LogDirect(0, 4, "ui", "", "request answered: %s (%d)", text.CStr(), code);
    }
  }
  if (result_ != nullptr) result_->ResolveWithText(code, name.View());
  // Comes last, since it gives back the count taken in Open and may be what ends the panel.
  Release();
}

AsyncResult* UiRequestPanel::Request(UiMovie* movie, std::string_view text) {
  auto* panel = new UiRequestPanel(movie);
  AsyncResult* result = panel->Open(text);
  // Drops the creation count. After a successful Open the request's own count keeps the panel
  // alive; after a failed one the panel is deleted here, while the returned result lives on by its
  // own count.
  panel->Release();
  return result;
}

}  // namespace engine
