#include "gameobjects/world/play_menu.h"

#include <cstring>

#include "engine/application.h"
#include "engine/run_report.h"
#include "input/player_controls.h"
#include "platform/input/system_input.h"
#include "platform/os/system_window.h"
#include "platform/uimovie/ui_movie_runtime.h"
#include "ui/run_movie.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {

namespace {

constexpr const char* MenuNode = "menu";
constexpr const char* BackdropNode = "background";
constexpr const char* Buttons[] = {"play", "quit"};

struct PlayMenu {
  PlayMenuState state;
  bool started = false;
  UiMovie* movie = nullptr;  // the movie the state was applied to
  int64_t presses = 0;       // the pointer's presses taken
};

PlayMenu& Menu() {
  static PlayMenu menu;
  return menu;
}

int g_frameKey;

double Number(UiNode* node, std::string_view name) {
  UiValue* value = node->FindMember(name);
  return value != nullptr ? value->AsNumber() : 0.0;
}

void SetMenuVisible(UiMovie* movie, bool shown) {
  if (movie == nullptr || movie->Root() == nullptr) return;
  for (const char* name : {MenuNode, BackdropNode}) {
    if (UiNode* node = movie->Root()->FindChild(name)) node->display.visible = shown;
  }
}

void Show(PlayMenu& m, UiMovie* movie, PlayerControls* controls, bool shown) {
  if (shown && !m.state.shown) ++m.state.opened;
  if (!shown && m.state.shown) ++m.state.played;
  // The menu is a screen that takes the input: the UI module tells whom it
  // concerns (the input's and the session's UI flags, the engine's UI
  // activity).
  if (shown != m.state.shown) NotifyUiScreenActivity(shown);
  m.state.shown = shown;
  SetMenuVisible(movie, shown);
  controls->SetInputToGame(!shown);
}

void StepPlayMenu(Application& app) {
  PlayMenu& m = Menu();
  UiMovie* movie = GetRunUiMovie();
  PlayerControls* controls = GetPlayerControls();
  if (movie != m.movie || !m.started) {
    // A new movie, or the first frame: the menu comes up where a player is
    // there to answer it, else the world plays without it.
    m.movie = movie;
    m.started = true;
    m.presses = platform::GetSystemPointer().presses;
    if (m.state.shown) NotifyUiScreenActivity(false);
    m.state.shown = false;
    if (controls != nullptr && platform::SystemWindowOpen()) {
      Show(m, movie, controls, true);
    } else {
      SetMenuVisible(movie, false);
      if (controls != nullptr) controls->SetInputToGame(true);
    }
    return;
  }
  if (controls == nullptr) return;
  if (controls->MenuPressed()) Show(m, movie, controls, !m.state.shown);
  const platform::SystemPointer pointer = platform::GetSystemPointer();
  if (pointer.presses == m.presses) return;
  m.presses = pointer.presses;
  if (!m.state.shown || movie == nullptr) return;
  // The movie's stage is drawn fitted into the window (pixel for pixel in
  // a window of its size).
  double x = pointer.pressX, y = pointer.pressY;
  OutputPointToRunMovie(&x, &y);
  const char* button = PlayMenuButtonAt(movie, x, y);
  if (std::strcmp(button, "play") == 0) {
    Show(m, movie, controls, false);
  } else if (std::strcmp(button, "quit") == 0) {
    m.state.quit = true;
    app.RequestQuit();
  }
}

}  // namespace

const char* PlayMenuButtonAt(UiMovie* movie, double x, double y) {
  UiNode* menu = movie != nullptr && movie->Root() != nullptr ? movie->Root()->FindChild(MenuNode) : nullptr;
  if (menu == nullptr || !menu->display.visible) return "";
  for (const char* name : Buttons) {
    UiNode* button = menu->FindChild(name);
    if (button == nullptr || !button->display.visible) continue;
    const double left = menu->display.x + button->display.x, top = menu->display.y + button->display.y;
    if (x >= left && x < left + Number(button, "width") && y >= top && y < top + Number(button, "height")) return name;
  }
  return "";
}

const PlayMenuState& GetPlayMenuState() { return Menu().state; }

bool InstallPlayMenu(Application& app) {
  Menu() = PlayMenu{};
  app.FrameBeginCallbacks().Add(&g_frameKey, [](Application& running) { StepPlayMenu(running); });
  return app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    const PlayMenu& m = Menu();
    if (m.state.opened > 0 || m.state.played > 0) {
      AddRunReportF("ui", "menu: shown %d times, played %d times, %s", m.state.opened, m.state.played,
                    m.state.quit ? "quit from it" : m.state.shown ? "shown at the end" : "hidden at the end");
    }
    // The run is over: the menu no longer holds the input.
    if (m.state.shown) NotifyUiScreenActivity(false);
    Menu().movie = nullptr;
    Menu().started = false;
  });
}

}  // namespace engine
