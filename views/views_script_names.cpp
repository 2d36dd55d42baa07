// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// A row holds the owning class's hash, the kind, the member's own hash, the readable name and the
// help text. Global functions have owner 0, and a class row repeats its own hash in both columns.
// A member hash alone does not identify a row: 0x9a5e2683 is Entity under both Camera (0xdac15c95)
// and OrbitCamera (0xec62120e), so the owner column must be right too. Spelling counts, case
// included: Owner is 0xb5f12267 but owner is 0x7b3ef444. In the texts, @word introduces an
// argument and @return the result. Adjacent literals join with nothing between them, so one side
// of each break must carry the space.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0x41e62139u, "GetViewTransform",
     "the transform of the camera in a view slot (the argument is not checked) @slot the view slot: 0 the main"
     " view, 1 and above the numbered views @return a new matrix object, nil for an empty slot or an index out"
     " of range"},
    {0x00000000u, K::Function, 0x582351f2u, "IsObjectInScreenRect",
     "whether an object lies inside a rectangle of the screen as a camera sees it (arguments not checked) "
     "@topLeft the rectangle's top-left corner in pixels @bottomRight its bottom-right corner in pixels "
     "@camera the CameraHolder to look through @object the object to test @return true when the object's "
     "bounds are inside"},
    {0x00000000u, K::Function, 0x97f6164cu, "IsPointInScreenRect",
     "whether a world point lies inside a rectangle of the screen as a camera sees it (arguments not checked) "
     "@topLeft the rectangle's top-left corner in pixels @bottomRight its bottom-right corner in pixels "
     "@camera the CameraHolder to look through @point the world point @return true when the point appears "
     "inside the rectangle"},
    {0xdac15c95u, K::Class, 0xdac15c95u, "Camera", "the camera, as scripts reach it"},
    {0xdac15c95u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the camera, which then views from it @name the "
     "new entity's name"},
    {0xdac15c95u, K::Method, 0x77995772u, "GetScreenSize",
     "the size of the camera's viewport @return a new 2D vector of the width and height in pixels (the default"
     " size without a camera)"},
    {0xdac15c95u, K::Method, 0x18b75ba1u, "ScreenToDirection",
     "the direction from the camera through a point of the screen @point a 2D vector in screen pixels from the"
     " top-left corner @return a new unit vector in world axes"},
    {0xdac15c95u, K::Method, 0x8cca6343u, "ScreenToWorld",
     "the world point under a point of the screen, on the camera's near plane @point a 2D vector in screen "
     "pixels from the top-left corner @return a new vector in world metres"},
    {0xdac15c95u, K::Method, 0x6fdd1444u, "ScreenToWorldAt",
     "the world point under a point of the screen at the depth of a given world point; an error without a "
     "camera or a point @x screen pixels from the left edge @y screen pixels from the top edge @depthPoint a "
     "world point whose distance from the camera sets the depth @return a new vector in world metres, nil on "
     "an error"},
    {0xdac15c95u, K::Method, 0x6d7c245au, "WorldToScreen",
     "where a world point appears on the screen @point the world point, in metres @return a new 2D vector in "
     "screen pixels from the top-left corner"},
    {0xdac15c95u, K::Property, 0xd907ae81u, "ComponentSecondaryAngle",
     "the camera's second angle, which the frame renderer turns into its projection angle each frame, in "
     "degrees"},
    {0xdac15c95u, K::Property, 0x6398ad66u, "DriverParameter",
     "the value handed to FovDriver when it works out its change to the field of view"},
    {0xdac15c95u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the camera views from, an EntityRef; setting it moves the camera onto another entity"},
    {0xdac15c95u, K::Property, 0x011fd516u, "fov",
     "the field of view in degrees, horizontal unless isFovVertical (FovDriver's change is added, then clamped"
     " to at least 1)"},
    {0xdac15c95u, K::Property, 0xed5f6647u, "FovDriver",
     "an object that changes the field of view each frame (a zoom effect); nil for none"},
    {0xdac15c95u, K::Property, 0xf10dc9a3u, "isFovVertical",
     "true: fov is the vertical field of view; false, the default: the horizontal one, converted with the "
     "view's aspect ratio"},
    {0xdac15c95u, K::Property, 0xb5f12267u, "Owner",
     "the script object the camera belongs to (its owner), kept for the script"},
    {0xdac15c95u, K::Property, 0x5b9e41beu, "RequestedViewIndex",
     "the view slot the camera shows in, moved at the next frame; -1, the default, shows it in none"},
    {0xdac15c95u, K::Property, 0x4210a6aeu, "VerticalShift",
     "a vertical offset of the view, kept with the camera's settings (0 by default)"},
    {0x3cae1694u, K::Class, 0x3cae1694u, "CameraHolder", "the camera holder, as scripts reach it"},
    {0x3cae1694u, K::Method, 0x77995772u, "GetScreenSize",
     "the size of the held camera's viewport @return a new 2D vector of the width and height in pixels (the "
     "default size without a camera)"},
    {0x3cae1694u, K::Method, 0x18b75ba1u, "ScreenToDirection",
     "the direction from the held camera through a point of the screen @point a 2D vector in screen pixels "
     "from the top-left corner @return a new unit vector in world axes"},
    {0x3cae1694u, K::Method, 0x8cca6343u, "ScreenToWorld",
     "the world point under a point of the screen, as the held camera sees it @point a 2D vector in screen "
     "pixels from the top-left corner @return a new vector in world metres"},
    {0x3cae1694u, K::Method, 0xd3b93422u, "SetScreenSize",
     "sets the held camera's viewport, from the top-left corner of the window @width the viewport's width in "
     "pixels @height the viewport's height in pixels"},
    {0x3cae1694u, K::Method, 0x6d7c245au, "WorldToScreen",
     "where a world point appears on the screen, as the held camera sees it @point the world point, in metres "
     "@return a new 2D vector in screen pixels from the top-left corner"},
    {0x3cae1694u, K::Property, 0x011fd516u, "fov",
     "the held camera's field of view in degrees, horizontal unless isFovVertical"},
    {0x3cae1694u, K::Property, 0xf10dc9a3u, "isFovVertical",
     "true: fov is the vertical field of view; false, the default: the horizontal one"},
    {0x3cae1694u, K::Property, 0x5b9e41beu, "RequestedViewIndex",
     "the view slot the held camera shows in, moved at the next frame; -1 shows it in none"},
    {0x3cae1694u, K::Property, 0xaefe5b43u, "transform",
     "where the held camera is and where it looks, a matrix object; setting it moves the camera"},
    {0xcfb5b9fdu, K::Class, 0xcfb5b9fdu, "CurveMotionComponent", "the curve motion component, as scripts reach it"},
    {0xcfb5b9fdu, K::Method, 0x975a9c87u, "Advance",
     "a trigger (a step, a swing): both curve positions move forward by the game time since the last trigger, "
     "at most IdleDelay, scaled by TimeScale"},
    {0xcfb5b9fdu, K::Method, 0x054ff3acu, "CurrentOffset",
     "the offset the two curves give now @return a new vector of curve A's value (x) and curve B's value (y), "
     "0 for a missing curve"},
    {0xcfb5b9fdu, K::Method, 0x43d71452u, "Follow",
     "follows an input with the curves' offset, taking only the part of the offset that agrees with the "
     "input's direction @input the input vector @return a new vector of the followed value, nil for a nil "
     "input"},
    {0xcfb5b9fdu, K::Property, 0x9a4c002eu, "CurveA",
     "the curve object the offset's first part (x) is read from"},
    {0xcfb5b9fdu, K::Property, 0xfbba50d5u, "CurveB",
     "the curve object the offset's second part (y) is read from"},
    {0xcfb5b9fdu, K::Property, 0x3c2a92eau, "IdleDelay",
     "the longest gap, in seconds, one Advance counts (0.3 at first); after it the curves rewind toward their "
     "start"},
    {0xcfb5b9fdu, K::Property, 0x806d2464u, "precision",
     "the step size the per-frame rewinding of the curves works in, in curve units"},
    {0xcfb5b9fdu, K::Property, 0xbf39a525u, "RateA",
     "how fast curve A's position rewinds toward its start while no trigger comes, in curve units per second "
     "(30 at first)"},
    {0xcfb5b9fdu, K::Property, 0x5f40fb2bu, "RateB",
     "how fast curve B's position rewinds toward its start while no trigger comes, in curve units per second "
     "(30 at first)"},
    {0xcfb5b9fdu, K::Property, 0xd7d0ade0u, "TimeScale",
     "the factor on the time each Advance moves the curves by (1 at first)"},
    {0xec62120eu, K::Class, 0xec62120eu, "OrbitCamera", "the orbit camera, as scripts reach it"},
    {0xec62120eu, K::Method, 0xf262faa3u, "AimAnglesTo",
     "the camera angles that aim the orbit at a world point (worked out in three passes from the current "
     "angles); an error for a nil point @point the world point to aim at, in metres @return a new 2D vector of"
     " the pitch and yaw in radians"},
    {0xec62120eu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the camera rig, which then places it each frame "
     "@name the new entity's name"},
    {0xec62120eu, K::Method, 0x9b82dc15u, "EffectivePitch",
     "the pitch the camera uses now: the stored pitch plus AngleOffset's first value, wrapped to a full turn "
     "@return the pitch in radians"},
    {0xec62120eu, K::Method, 0x31129160u, "ResetRotation",
     "sets the orbit's pitch and yaw back to 0 (behind the target, level)"},
    {0xec62120eu, K::Method, 0xed30b793u, "Rotate",
     "turns the orbit by an input; the pitch is clamped to its limits and the yaw wraps around @input a vector"
     " whose x is the pitch change and y the yaw change, in radians (z is ignored)"},
    {0xec62120eu, K::Property, 0x6e6f4d0eu, "AngleOffset",
     "a 2D vector added to the pitch (x) and yaw (y) without being stored, in radians (a look-around offset); "
     "nil for none"},
    {0xec62120eu, K::Property, 0xe407c6dfu, "base",
     "the entity the camera orbits; its position is the pivot"},
    {0xec62120eu, K::Property, 0xce452aebu, "baseCollisionOffset",
     "an object reference kept with the camera's settings; the camera does not read it"},
    {0xec62120eu, K::Property, 0x6050d23bu, "collisionRadius",
     "the radius of the sphere cast that keeps the camera out of walls, in metres (used when SweepMode is off)"},
    {0xec62120eu, K::Property, 0xe8aa6762u, "distance",
     "the camera's distance from the pivot at level pitch, in metres"},
    {0xec62120eu, K::Property, 0xcc5f0396u, "DistanceAtMax",
     "the camera's distance from the pivot at the highest pitch, in metres"},
    {0xec62120eu, K::Property, 0x560b2eb7u, "DistanceAtMin",
     "the camera's distance from the pivot at the lowest pitch, in metres"},
    {0xec62120eu, K::Property, 0x9a5e2683u, "Entity",
     "the entity the camera rig places (the camera's own entity), an EntityRef"},
    {0xec62120eu, K::Property, 0xf0b802f8u, "FollowRotation",
     "true turns the orbit with the target's sideways motion, so that the camera swings behind it (false at "
     "first)"},
    {0xec62120eu, K::Property, 0x68eccea2u, "HeightLagCurve",
     "a curve of how fast the pivot's height follows the target, by the height difference (nil: at once)"},
    {0xec62120eu, K::Property, 0xe1f3c6d6u, "HeightLagLimit",
     "the height difference, in metres, from which the pivot takes the target's own vertical speed"},
    {0xec62120eu, K::Property, 0xf8d075dbu, "HighControlPoint",
     "the offset of the camera from the pivot at the highest pitch, a vector in metres (the end point of the "
     "offset curve)"},
    {0xec62120eu, K::Property, 0x802ce0c1u, "interest",
     "the offset of the camera from the pivot at level pitch, a vector in metres (the middle point of the "
     "offset curve)"},
    {0xec62120eu, K::Property, 0x9258db52u, "isEnabled",
     "true (the default) lets the camera rig update every frame; false holds it where it is"},
    {0xec62120eu, K::Property, 0xd233d773u, "LookAtPoint",
     "the world point the camera aims at while LookAtSolve is on, a vector in metres"},
    {0xec62120eu, K::Property, 0xb6114562u, "LookAtSolve",
     "true aims the camera at LookAtPoint each frame (three solve passes); false at first"},
    {0xec62120eu, K::Property, 0x31006dc6u, "LookCurveDown",
     "a curve of the look point for negative pitch (looking down), by the pitch"},
    {0xec62120eu, K::Property, 0x4997013eu, "LookCurveUp",
     "a curve of the look point for positive pitch (looking up), by the pitch"},
    {0xec62120eu, K::Property, 0x43896be2u, "LowControlPoint",
     "the offset of the camera from the pivot at the lowest pitch, a vector in metres (the other end point of "
     "the offset curve)"},
    {0xec62120eu, K::Property, 0xc3634219u, "name",
     "a second name of the camera rig, kept for scripts"},
    {0xec62120eu, K::Property, 0x8d5c5014u, "PitchFollowCurve",
     "a curve of how the pitch follows the target's motion (used with FollowRotation)"},
    {0xec62120eu, K::Property, 0x6756fc51u, "PitchFollowStrength",
     "how strongly the pitch follows the target's motion, 1 by default"},
    {0xec62120eu, K::Property, 0xca151080u, "ProbeExtents",
     "the half extents of the box swept to keep the camera out of walls, a vector in metres (used while "
     "SweepMode is on)"},
    {0xec62120eu, K::Property, 0x553cd716u, "refine",
     "the name of the collision filter the camera's probe uses; setting it makes the filter from the physics "
     "module's named filters"},
    {0xec62120eu, K::Property, 0x13eca90bu, "SideScale",
     "a factor on the sideways part of the offset points (1 by default; -1 mirrors the camera to the other "
     "shoulder)"},
    {0xec62120eu, K::Property, 0xcac4ea9eu, "SpringCurve",
     "a curve of how fast the camera springs back out after a wall pushed it in, by how far it was pushed"},
    {0xec62120eu, K::Property, 0x2feb079eu, "SpringDelay",
     "the seconds the camera waits after a wall pushed it in before it may spring back out"},
    {0xec62120eu, K::Property, 0x2ea53347u, "SweepMode",
     "true (the default) keeps the camera out of walls with a box sweep of ProbeExtents; false with a sphere "
     "cast of collisionRadius"},
    {0xec62120eu, K::Property, 0x8ebb5d7au, "YawFollowCurve",
     "a curve of how the yaw follows the target's motion (used with FollowRotation)"},
    {0xec62120eu, K::Property, 0xd91ee257u, "YawFollowStrength",
     "how strongly the yaw follows the target's motion, 1 by default"},
    {0xc7e8554du, K::Class, 0xc7e8554du, "TargetTracker", "the target tracker, as scripts reach it"},
    {0xc7e8554du, K::Method, 0x4d75805au, "AddTarget",
     "adds a candidate to the targets the tracker chooses among; an error for a nil target or one already "
     "listed @target the TrackerTarget to add"},
    {0xc7e8554du, K::Method, 0x81decdd1u, "GetResult",
     "the target the tracker chose in its last update (the best scored visible one) @return a new "
     "TrackerSelection of the choice"},
    {0xc7e8554du, K::Method, 0x444491e1u, "RemoveTarget",
     "takes a candidate out of the tracker's targets (order kept); one not listed changes nothing @target the "
     "TrackerTarget to remove"},
    {0xc7e8554du, K::Property, 0xa362412fu, "LockTime",
     "the seconds the tracker keeps its choice while another target scores better (0 never holds)"},
    {0xc7e8554du, K::Property, 0x7b3ef444u, "owner",
     "the object the tracker belongs to; its own object is ignored by the visibility test"},
    {0xc7e8554du, K::Property, 0xa1a4f763u, "PriorityAngleBonus",
     "an angle taken off a candidate's view angle when its first-zone score exceeds PriorityThreshold; kept "
     "with each candidate, the choice does not use it at present"},
    {0xc7e8554du, K::Property, 0xdea60e5cu, "PriorityThreshold",
     "the first-zone score above which PriorityAngleBonus applies to a candidate (1 at first); the choice does"
     " not use it at present"},
    {0xc7e8554du, K::Property, 0x3b903265u, "ViewSource",
     "the entity whose position and forward axis are the view the tracker looks from; only a live entity with "
     "a valid transform is taken"},
    {0xc7e8554du, K::Property, 0x3618b751u, "Zone0Angle",
     "the full angle of the view cone of the first zone, in degrees: targets within half of it score fully, "
     "fading to none at its edge"},
    {0xc7e8554du, K::Property, 0x71ea1f90u, "Zone0FadeDistance",
     "the distance from which a target's score in the first zone starts fading out, in metres"},
    {0xc7e8554du, K::Property, 0x903a0ad5u, "Zone0MaxDistance",
     "the furthest a target scores in the first zone, in metres"},
    {0xc7e8554du, K::Property, 0x3d9921d3u, "Zone0NearDistance",
     "the distance up to which a target's score in the first zone grows to full, in metres"},
    {0xc7e8554du, K::Property, 0x2c841177u, "Zone1Angle",
     "the full angle of the view cone of the second zone, in degrees"},
    {0xc7e8554du, K::Property, 0xef446600u, "Zone1FadeDistance",
     "the distance from which a target's score in the second zone starts fading out, in metres"},
    {0xc7e8554du, K::Property, 0x0b6c58d0u, "Zone1MaxDistance",
     "the furthest a target scores in the second zone, in metres"},
    {0xc7e8554du, K::Property, 0xbb28f465u, "Zone1NearDistance",
     "the distance up to which a target's score in the second zone grows to full, in metres"},
    {0xc7e8554du, K::Property, 0xa31e18ccu, "Zone2Angle",
     "the full angle of the view cone of the third zone, in degrees"},
    {0xc7e8554du, K::Property, 0xf8f2ca32u, "Zone2FadeDistance",
     "the distance from which a target's score in the third zone starts fading out, in metres"},
    {0xc7e8554du, K::Property, 0x82dfe937u, "Zone2MaxDistance",
     "the furthest a target scores in the third zone, in metres"},
    {0xc7e8554du, K::Property, 0x07a3935eu, "Zone2NearDistance",
     "the distance up to which a target's score in the third zone grows to full, in metres"},
    {0x2988267bu, K::Class, 0x2988267bu, "TrackerSelection", "the tracker selection, as scripts reach it"},
    {0x2988267bu, K::Property, 0x7a132011u, "angularVelocity",
     "how fast the chosen target moves across the view, a 2D vector of the yaw and pitch rates in radians per "
     "second (to lead the aim)"},
    {0x2988267bu, K::Property, 0xbfc97ca7u, "ClosestPoint",
     "the point of the chosen target closest to the view's centre line, a vector in world metres"},
    {0x2988267bu, K::Property, 0xef829d86u, "closestPosition",
     "the point to aim at on the chosen target, a vector in world metres"},
    {0x2988267bu, K::Property, 0x4737059cu, "Score0",
     "the chosen target's score in the first zone, 0 to 1"},
    {0x2988267bu, K::Property, 0x47af9a1du, "Score1",
     "the chosen target's score in the second zone, 0 to 1"},
    {0x2988267bu, K::Property, 0x5840c959u, "Score2",
     "the chosen target's score in the third zone, 0 to 1"},
    {0x2988267bu, K::Property, 0x7bf5163cu, "target",
     "the chosen target's script object, nil when nothing was chosen"},
    {0xff066e66u, K::Class, 0xff066e66u, "TrackerTarget", "the tracker target, as scripts reach it"},
    {0xff066e66u, K::Method, 0x05de7275u, "IgnoreText",
     "takes a text and does nothing at present @text read but not used"},
    {0xff066e66u, K::Property, 0x86b34222u, "EndpointA",
     "the object at one end of the target's segment (its first endpoint); the tracker aims along the segment "
     "between the two"},
    {0xff066e66u, K::Property, 0xe4b5ff3eu, "EndpointB",
     "the object at the other end of the target's segment (its second endpoint)"},
    {0xff066e66u, K::Property, 0x1a486506u, "Flag1",
     "a switch kept with the target; the tracker's update does not read it"},
    {0xff066e66u, K::Property, 0x7b3ef444u, "owner",
     "the object the target stands for; it is the key the tracker holds its choice by"},
    {0xff066e66u, K::Property, 0x5a0c58fdu, "radius",
     "the radius around the target's segment that counts as the target, in metres (1 at first)"},
};

// Constructing this namespace-scope object is what hands the table over, under the group name
// "views"; no function here has to be called for it. The rows are constexpr, so they are complete
// before any constructor runs at start-up, and they last for the whole program, as do the string
// literals they point to. The array is passed without a separate count, so a new row needs no
// change here. The object has internal linkage and nothing else refers to it, so if this code is
// linked from a static library, the linker may leave it out, and the names with it, unless told to
// keep it.
const engine::ScriptNameTableRegistrar kNames("views", kRows);

}  // namespace
