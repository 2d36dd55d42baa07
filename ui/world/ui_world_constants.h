#pragma once
// The fixed numbers of the world UI (markers, panels, the 3D stage), in one
// place so that a tuning change touches one header. Angles are in degrees
// unless the name says otherwise; screen units are normalized (0..1, y up).
#include <cstdint>

namespace engine::world_ui {

// Smallest length, extent or determinant treated as non-zero.
inline constexpr float kEpsilon = 1e-4f;
// Smallest squared length treated as non-zero.
inline constexpr float kLengthEpsilon = 1e-8f;
// Safe-area corners, as fractions of the reference size, used when a corner
// object is missing: a 5% border on every side.
inline constexpr float kSafeDefaultTopLeft[2] = {0.05f, 0.05f};
inline constexpr float kSafeDefaultBottomRight[2] = {0.95f, 0.95f};
// Radius of the circle on which markers behind the camera are placed.
inline constexpr float kEdgeRadius = 0.5f;
// Angles from the view direction at which an off-screen point in front
// blends from its projected direction to its horizontal bearing.
inline constexpr float kSideBlendStart = 60.0f;
inline constexpr float kRightAngle = 90.0f;
inline constexpr float kSideBlendScale = 1.0f / (kRightAngle - kSideBlendStart);
inline constexpr float kDegToRad = 3.14159265358979f / 180.0f;
inline constexpr float kFullTurn = 360.0f;
// Added to the arrow angle before the orbit offset is taken.
inline constexpr float kRotationBase = 0.0f;
// The element scale that shows an element at its natural size.
inline constexpr float kNaturalScale = 100.0f;
// World-to-panel position factor and viewport-pixel-to-UI factor.
inline constexpr float kPanelUnit = 1.0f;
inline constexpr float kRenderScale = 1.0f;
// Weight of the squared direction length in the arrow rotation test.
inline constexpr float kDirectionScale = 1.0f;
// Tilt factor from which camera-facing panels take the camera's
// orientation unchanged.
inline constexpr float kFullTilt = 1.0f;
// Fade margins of panels not kept when behind (left, bottom, right, top):
// the share of the screen over which a panel fades out at each edge.
inline constexpr float kPanelEdgeMargin[4] = {0.05f, 0.05f, 0.95f, 0.95f};
// A marker whose target moved less than this (squared world units) since
// its last placement counts as standing still.
inline constexpr float kMoveEpsilonSq = 1e-6f;
// The point given to a target that projects nowhere: far below the screen.
inline constexpr float kNowhere[2] = {0.0f, 10.5f};
// Seconds a marker's show or hide transition lasts.
inline constexpr float kTransitionSeconds = 0.6f;

// The segment-ellipse test: its double-root threshold and its parameter
// range (a segment test: from start to end).
inline constexpr float kIntersectEpsilon = 1e-6f;
inline constexpr float kTMin = 0.0f;
inline constexpr float kTMax = 1.0f;

// The 3D stage: K1 scales the stage scale value, a ratio below K2 in
// magnitude is replaced by K3, the numerator of the ratio; K4 x K5 turns the
// camera's field of view (degrees) into the radians the perspective wants.
inline constexpr float kStageK1 = 0.01f;
inline constexpr float kStageK2 = 1e-6f;
inline constexpr float kStageK3 = 1.0f;
inline constexpr float kStageK4 = 1.0f;
inline constexpr float kStageK5 = kDegToRad;
// The display-block fields the stage sets (3D view and projection).
inline constexpr uint16_t kStageMask = 0x3000;
// The scale value the marker manager hands its stage.
inline constexpr float kStageScale = 100.0f;

// The frame labels a marker element offers for its transitions, in the
// order of their bits 1, 2, 4, ..., 128.
inline constexpr const char* kMarkerAnimationNames[8] = {
    "markerShow", "markerHide", "markerShowPinned", "markerHidePinned",
    "markerLeave", "markerReturn", "markerRefreshOn", "markerRefreshOff"};

}  // namespace engine::world_ui
