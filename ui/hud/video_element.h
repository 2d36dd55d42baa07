#pragma once
// The video element: a UI element that plays a video file in a UI movie
// through the video player's queued commands. Scripts set the file and
// start, stop, pause or reopen playback; the element plays by itself when
// its display object is added to a movie and stops when it is removed, and
// tells its script object and its display object when playback ends.
#include <cstdint>

#include "engine/string.h"
#include "media/video/video_player.h"
#include "ui/elements/ui_element.h"

namespace engine {

struct ScriptBindingTable;
class UiNode;

// The video player as the elements command it: each call queues one
// numbered command for the named player.
class VideoService {
 public:
  virtual ~VideoService() = default;
  virtual void Open(InternedString player, const EngineString& file, int32_t value) = 0;  // 1
  virtual void Close(InternedString player) = 0;                                           // 2
  virtual void Set(InternedString player, int32_t a, int32_t b) = 0;                       // 3
  virtual void AttachListener(InternedString player, VideoListener* listener) = 0;         // 4
  virtual void DetachListener(InternedString player, VideoListener* listener) = 0;         // 5
  virtual void Stop(InternedString player) = 0;                                            // 7
  virtual void Pause(InternedString player) = 0;                                           // 8
  virtual void SetValue(InternedString player, int32_t value) = 0;                         // 12
  // The player's progress while it is active; false for no or an idle player.
  virtual bool FindPlayer(InternedString player, int32_t* progress) = 0;
  // The service's callback list, called with a player's name at its notice.
  virtual int32_t AddCallback(Callable<void(InternedString)> callback) = 0;
  virtual void RemoveCallback(int32_t key) = 0;
};

// The service over a video player: commands 1 to 12 are the player's open,
// close, play, listener, stop, pause and seek.
class PlayerVideoService final : public VideoService {
 public:
  explicit PlayerVideoService(VideoPlayer* over) : player(over) {}
  void Open(InternedString player, const EngineString& file, int32_t value) override;
  void Close(InternedString player) override;
  void Set(InternedString player, int32_t a, int32_t b) override;
  void AttachListener(InternedString player, VideoListener* listener) override;
  void DetachListener(InternedString player, VideoListener* listener) override;
  void Stop(InternedString player) override;
  void Pause(InternedString player) override;
  void SetValue(InternedString player, int32_t value) override;
  bool FindPlayer(InternedString player, int32_t* progress) override;
  int32_t AddCallback(Callable<void(InternedString)> callback) override;
  void RemoveCallback(int32_t key) override;

  VideoPlayer* player;
};

// The service over the module's video player (null without a player), or
// the one a test installs (null restores the player's).
VideoService* GetVideoService();
void SetVideoService(VideoService* service);

class VideoElement : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x2b7fe746u;
  static constexpr uint32_t FinishedMember = 0x60acdf09u;
  static constexpr uint32_t DeclaredOnlyMember = 0xe9eb411cu;
  static constexpr int32_t InvalidKey = -1;

  VideoElement();
  ~VideoElement() override;

  void Play();
  void Stop();
  void Pause();
  void Reopen();
  void Close();
  void SetValue(int32_t value);
  int32_t GetProgress() const;
  void AttachListener();
  void DetachListener();
  // The display object joined a movie: the base step, then Reopen when a
  // file is set. The player is named after the display object.
  void OnAttached() override;
  void OnFinished();
  void OnClosed(InternedString player);
  bool IsPlaying() const { return playing != 0; }

  InternedString playerName;
  EngineString fileName;
  uint8_t playOption = 0;
  uint8_t playing = 0;
  uint8_t opened = 0;
  uint8_t listening = 0;
  uint8_t planesHeld = 0;  // the UI host's video planes, from Play to Stop
  int32_t callbackKey = InvalidKey;

 private:
  struct Listener : VideoListener {
    VideoElement* owner = nullptr;
    void OnVideoFinished() override { owner->OnFinished(); }
  };
  Listener listener_;
};

// The display-object hooks: an element bound to the object plays or stops.
void OnUiDisplayObjectAdded(UiNode* node);
void OnUiDisplayObjectRemoved(UiNode* node);

VideoElement* VideoElementOf(ScriptObject* object);
void LoadVideoElementClass(ScriptClass* scriptClass);
void ReleaseVideoElementClass();
ClassRef VideoElementClass();
ScriptBindingTable* GetVideoElementTable();

}  // namespace engine
