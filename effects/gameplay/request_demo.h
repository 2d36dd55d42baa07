#pragma once
// The run's effect request: one area request on a scene object that carries
// an effect target, fired before the first frame and served by the queue;
// after the frames one line tells how many requests were served and events
// delivered in the last frame that had any, and how often the target's
// script member ran.
namespace engine {
class Application;
}

namespace engine::gameplay {

bool StartRequestDemo();
// Returns the times the target's script member ran; prints the line when asked.
int StopRequestDemo(bool print);
bool InstallRequestDemo(Application& app);

}  // namespace engine::gameplay
