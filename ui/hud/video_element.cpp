/*
 * Lets a UI element play a video by sending commands to a player that it addresses by name.
 * Attaching the element names the player and opens the file; the display-object hooks and scripts
 * then start and stop playback through the same methods. The end of playback comes back through
 * the element's own listener, which queues a script event and calls a method on the movie's
 * display object. Small flags record what the element currently holds (planes, listener,
 * callback), so that repeated calls do not acquire anything twice. Every command goes through
 * GetVideoService, which can be null, so each method tests it first.
 */
#include "ui/hud/video_element.h"

#include "core/objects/script/part_script.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/events/script_events.h"
#include "ui/elements/ui_thunks.h"
#include "ui/host/ui_host_module.h"
#include "ui/hud/map_constants.h"
#include "ui/ui_lookups.h"
#include "ui/world/ui_field_binding.h"

namespace engine {

namespace {

// Not owned: nothing here deletes the installed service.
VideoService* g_service = nullptr;

// The method is a template argument, so the lambda captures nothing and one thunk body serves all
// the methods without arguments.
template <void (VideoElement::*Call)()>
bool VoidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<VideoElement, 0>(vm, self, argc, argv, [](VideoElement* e, ScriptArguments&) { (e->*Call)(); });
}
bool SetValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<VideoElement, 1>(vm, self, argc, argv, [](VideoElement* e, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    // A failed conversion shows only after the argument has been read, so the check follows the
    // read and a bad argument never reaches the player.
    if (!a.Failed()) e->SetValue(v);
  });
}
bool PlayingGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<VideoElement>(vm, self, argc, value, [](VideoElement* e, ScriptValue* v) { ReturnBool(v, e->IsPlaying()); });
}
bool ProgressGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<VideoElement>(vm, self, argc, value,
                                [](VideoElement* e, ScriptValue* v) { ReturnInt(v, e->GetProgress()); });
}

bool CheckVoid(ScriptCheckContext* context) { return CheckSignatureVoid(context); }
bool CheckVoidInt(ScriptCheckContext* context) { return CheckSignatureVoidInt(context); }

using VideoTable = ScriptBindingTableOf<12>;
// The table type has room for 12 entries, and slots 0 to 11 are each used once. A further member
// needs a larger size as well as the next slot.
void BuildVideoTable(VideoTable& t) {
  t.AddProperty(0xd9b321ceu, &UiStringFieldGet<&VideoElement::fileName>, &UiStringFieldSet<&VideoElement::fileName>,
                ScriptPropertyPlainField, t.Slot(0));
  t.AddProperty(0x43da0c29u, &UiByteFieldGet<&VideoElement::playOption>, &UiByteFieldSet<&VideoElement::playOption>,
                ScriptPropertyPlainField, t.Slot(1));
  t.AddProperty(0x7efdafe7u, &PlayingGet, &RejectPropertyWrite, ScriptPropertyReadOnly, t.Slot(2));
  t.AddProperty(0xa3fa9eb1u, &ProgressGet, &RejectPropertyWrite, ScriptPropertyReadOnly, t.Slot(3));
  t.AddMethod(0x6ce62decu, &VoidThunk<&VideoElement::Play>, &CheckVoid, t.Slot(4));
  t.AddMethod(0x79b3ee24u, &SetValueThunk, &CheckVoidInt, t.Slot(5));
  t.AddMethod(0xee01a807u, &VoidThunk<&VideoElement::Stop>, &CheckVoid, t.Slot(6));
  t.AddMethod(0xe8a74861u, &VoidThunk<&VideoElement::Pause>, &CheckVoid, t.Slot(7));
  t.AddMethod(0x9108c8e2u, &VoidThunk<&VideoElement::Reopen>, &CheckVoid, t.Slot(8));
  t.AddMethod(0x70396367u, &VoidThunk<&VideoElement::Close>, &CheckVoid, t.Slot(9));
  // Members added this way have no native function behind them; OnFinished uses the first one as
  // the handle of the event it posts.
  t.AddMember(VideoElement::FinishedMember, t.Slot(10));
  t.AddMember(VideoElement::DeclaredOnlyMember, t.Slot(11));
}

using VideoScript =
    NativeScriptClass<UiCountedClassTraits<VideoElement, VideoElement::ClassHash, &GetVideoElementTable, false>>;

// Works on a copy, so fileName keeps the text the script set and the suffix is not appended again
// at the next open.
EngineString FilePath(const EngineString& name) {
  EngineString path = name;
  path.Append(map_hud::VideoFileSuffix);
  return path;
}

}  // namespace

ScriptBindingTable* GetVideoElementTable() {
  static VideoTable table(&BuildVideoTable);
  return &table;
}
VideoElement* VideoElementOf(ScriptObject* object) { return CountedNativeOf<VideoElement>(object); }
void LoadVideoElementClass(ScriptClass* scriptClass) { VideoScript::Register(scriptClass); }
void ReleaseVideoElementClass() { VideoScript::Release(); }
ClassRef VideoElementClass() { return VideoScript::Handle().Get(); }

void PlayerVideoService::Open(InternedString id, const EngineString& file, int32_t value) {
  player->Open(id, file, value != 0);
}
void PlayerVideoService::Close(InternedString id) { player->Close(id); }
// Both numbers become plain flags: a playOption of 2 plays just as 1 does, and only 0 differs.
void PlayerVideoService::Set(InternedString id, int32_t a, int32_t b) { player->Play(id, a != 0, b != 0); }
void PlayerVideoService::AttachListener(InternedString id, VideoListener* l) { player->AddListener(id, l); }
void PlayerVideoService::DetachListener(InternedString id, VideoListener* l) { player->RemoveListener(id, l); }
void PlayerVideoService::Stop(InternedString id) { player->Stop(id); }
void PlayerVideoService::Pause(InternedString id) { player->Pause(id); }
void PlayerVideoService::SetValue(InternedString id, int32_t value) { player->Seek(id, value); }
// Writes progress only when it returns true. The entry must be in the playing state and have a
// handle, since the frame number is read through that handle.
bool PlayerVideoService::FindPlayer(InternedString id, int32_t* progress) {
  VideoEntry* entry = player->FindEntry(id);
  if (entry == nullptr || entry->state != VideoPlaying || entry->handle == nullptr) return false;
  *progress = static_cast<int32_t>(entry->handle->currentFrame);
  return true;
}
int32_t PlayerVideoService::AddCallback(Callable<void(InternedString)> callback) {
  return player->AddOpenCallback(static_cast<Callable<void(InternedString)>&&>(callback));
}
void PlayerVideoService::RemoveCallback(int32_t key) { player->RemoveOpenCallback(key); }

void SetVideoService(VideoService* service) { g_service = service; }

// An installed service wins. Otherwise one static adapter is shared by all callers and its player
// is looked up again on each call, so a player that appears or goes away later is noticed.
VideoService* GetVideoService() {
  if (g_service != nullptr) return g_service;
  static PlayerVideoService over(nullptr);
  over.player = GetVideoPlayer();
  return over.player != nullptr ? &over : nullptr;
}

// The listener is a member of the element, so the player holds a pointer into this object while it
// is attached.
VideoElement::VideoElement() { listener_.owner = this; }

VideoElement::~VideoElement() {
  VideoService* player = GetVideoService();
  // The callback captured this element's address, so it leaves the service's list before the
  // element is gone.
  if (callbackKey != InvalidKey) {
    if (player != nullptr) player->RemoveCallback(callbackKey);
    callbackKey = InvalidKey;
  }
  Stop();
  if (player != nullptr) player->Close(playerName);
  opened = 0;
}

void VideoElement::Play() {
  VideoService* player = GetVideoService();
  // Tested before any flag changes, so a Play that cannot start leaves the element as it was.
  if (player == nullptr || fileName.Empty() || !playerName.IsSet()) return;
  playing = 1;
  // The UI host's video planes, which the movie's video fill draws from,
  // stay while the element shows its video.
  if (planesHeld == 0) {
    planesHeld = 1;
    UiHostModule::AcquireVideoPlanes();
  }
  // The file is opened before playing is requested, and the listener comes last; AttachListener
  // tests its own flag, so repeating Play does not add it twice.
  player->Open(playerName, FilePath(fileName), 0);
  player->Set(playerName, playOption, 0);
  AttachListener();
}

void VideoElement::Stop() {
  VideoService* player = GetVideoService();
  // Comes before the playing test because Pause clears playing but keeps the planes. After Play,
  // Pause, Stop the method returns early below, yet the planes have been given back.
  if (planesHeld != 0) {
    planesHeld = 0;
    UiHostModule::ReleaseVideoPlanes();
  }
  if (playing == 0 || player == nullptr) return;
  playing = 0;
  DetachListener();
  player->Stop(playerName);
}

// Keeps the planes and the listener, so a following Play finds both flags set and only sends its
// open and play commands again.
void VideoElement::Pause() {
  VideoService* player = GetVideoService();
  if (playing == 0 || player == nullptr) return;
  playing = 0;
  player->Pause(playerName);
}

// Opens the file without starting it. The callback is added on the first call only and its key is
// kept until the destructor, so reopening does not stack up callbacks.
void VideoElement::Reopen() {
  VideoService* player = GetVideoService();
  if (player == nullptr) return;
  opened = 1;
  if (callbackKey == InvalidKey) {
    callbackKey = player->AddCallback([this](InternedString closed) { OnClosed(closed); });
  }
  player->Open(playerName, FilePath(fileName), 0);
}

void VideoElement::Close() {
  VideoService* player = GetVideoService();
  if (player == nullptr) return;
  // Leaves the callback key alone, which is why a later Reopen has no need to register again.
  player->Close(playerName);
  opened = 0;
}

void VideoElement::SetValue(int32_t value) {
  if (VideoService* player = GetVideoService()) player->SetValue(playerName, value);
}

// With the player service this is a frame number, not a percentage. Zero also stands for no
// service or no active player.
int32_t VideoElement::GetProgress() const {
  VideoService* player = GetVideoService();
  int32_t progress = 0;
  if (player == nullptr || !player->FindPlayer(playerName, &progress)) return 0;
  return progress;
}

// The flag changes only when a service is there to take the command, so attach and detach calls
// stay paired.
void VideoElement::AttachListener() {
  VideoService* player = GetVideoService();
  if (listening != 0 || player == nullptr) return;
  listening = 1;
  player->AttachListener(playerName, &listener_);
}

void VideoElement::DetachListener() {
  VideoService* player = GetVideoService();
  if (listening == 0 || player == nullptr) return;
  listening = 0;
  player->DetachListener(playerName, &listener_);
}

void VideoElement::OnAttached() {
  UiElement::OnAttached();
  BindElementFields(GetScriptObject(), displayValue, isRoot != 0, false);
  // A name that is already set is kept, so attaching again goes on addressing the same player. It
  // must be settled before Reopen, which sends the open command under that name.
  if (!playerName.IsSet()) {
    const EngineString name = GetDisplayName();
    if (!name.Empty()) playerName = InternedString::FromText(name.GetView());
  }
  if (!fileName.Empty()) Reopen();
}

void VideoElement::OnFinished() {
  if (!displayValue.IsLive()) return;
  // The script event is only queued here and its handlers run later, whereas the movie's method
  // below is invoked directly.
  if (ScriptVm* vm = GetScriptVm()) {
    PostScriptEvent(&vm->EventQueue(), weakSelf.GetAs<ScriptObject>(),
                    DeclaredMemberHandle(GetVideoElementTable(), FinishedMember));
  }
  if (displayValue.IsDisplayObject()) {
    UiValue ignored;
    displayValue.Invoke(map_hud::VideoFinishedMethod, &ignored, nullptr, 0);
  }
}

// The notice carries a player's name, so it is compared with our own; one for another player
// changes nothing.
void VideoElement::OnClosed(InternedString player) {
  if (opened != 0 && displayValue.IsLive() && player == playerName) opened = 0;
}

void OnUiDisplayObjectAdded(UiNode* node) {
  if (node == nullptr) return;
  // The node may have no element or one of another type; the cast yields null in both cases and
  // the node is ignored.
  if (auto* element = dynamic_cast<VideoElement*>(UiElement::FromDisplayValue(UiValue::OfNode(node)))) element->Play();
}

void OnUiDisplayObjectRemoved(UiNode* node) {
  if (node == nullptr) return;
  if (auto* element = dynamic_cast<VideoElement*>(UiElement::FromDisplayValue(UiValue::OfNode(node)))) element->Stop();
}

}  // namespace engine
