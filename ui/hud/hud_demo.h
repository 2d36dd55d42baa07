#pragma once
// The rest of the map HUD in the run's UI scene, beside the map demo: a
// sector indicator over the demo's markers, a view texture client showing
// the scene's movie view on a node, a named image slot bound to an image of
// the UI host, and a load request for a movie. At the end it prints one
// line.
namespace engine {

class ScriptObject;
class ScriptRef;

// The followed link, the heading source and the marker array of the map
// demo; needs the scene's script environment.
void StartHudDemo(const ScriptRef& followed, const ScriptRef& heading, const ScriptRef& markers);
void StepHudDemo();
void StopHudDemo();

}  // namespace engine
