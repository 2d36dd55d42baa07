#pragma once
// The headless run's proxy scene: twelve tracked objects in three groups
// are clustered by a proxy clustering job with two proxies, and a character
// motor walks into a wall on a floor. After the last frame the run steps
// both for a simulated second and prints the clusters, the proxies and the
// motor's ground state.
namespace engine {

class Application;

bool InstallClusterDemo(Application& app);

}  // namespace engine
