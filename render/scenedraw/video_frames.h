#pragma once
// A full-screen video's frame drawn on the GPU as the front end's video
// frame shows it (Renderer::RenderVideoFrame): black, and the video's
// picture over its rectangle, converted from its planes by the UI pass's
// video draw. It goes through the scene renderer's frame like any other
// (its lit and composition passes over nothing, the UI pass, the output
// blit and the frame's end at the window), with the front end's UI draws of
// that frame left out, as the video frame leaves them out.
#include <cstdint>

namespace engine {

class Renderer;
class SceneRenderer;
class VideoPlane;

struct VideoPicture {
  // The luma plane and the two half-size colour-difference planes, one
  // byte a pixel, as the video player filled them (the front end's CPU
  // planes, sent to the UI pass's images by their version).
  const VideoPlane* planes[3] = {};
  // Where the picture lies, x0, y0, x1, y1 in the pixels of a view of
  // `view` pixels that covers the frame.
  float rect[4] = {};
  float view[2] = {1, 1};
};

// The picture of the front end's last frame when it was a video frame that
// drew its planes (false otherwise), for a frame of `width` x `height`
// pixels, the front end's back buffer's.
bool VideoPictureOf(const Renderer& front, int32_t width, int32_t height, VideoPicture* out);

// Draws one frame of the picture; false when the renderer refused it (a
// plane of no size, no UI pass, a lost device).
bool DrawVideoFrame(SceneRenderer& renderer, const VideoPicture& picture);

}  // namespace engine
