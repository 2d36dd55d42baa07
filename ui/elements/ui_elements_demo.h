#pragma once
// The elements' part of the program's run: two elements tracked on top of
// the view's overlay, a child movie requested through the view, and a paste
// of a text the focused field's font cannot show; the stop prints one line.
#include <cstdint>

namespace engine {

class UiElement;
class UiMovieView;

void StartElementsDemo(UiMovieView* view, UiElement* const* elements, int32_t count);
// Prints "ui elements: ..." and drops what the start made.
void StopElementsDemo();

}  // namespace engine
