// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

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
    {0x3cae1694u, K::Method, 0x77995772u, "GetScreenSize", "returns the screen size"},
    {0x3cae1694u, K::Method, 0x18b75ba1u, "ScreenToDirection", "screen to direction"},
    {0x3cae1694u, K::Method, 0x8cca6343u, "ScreenToWorld", "screen to world"},
    {0x3cae1694u, K::Method, 0xd3b93422u, "SetScreenSize", "sets screen size"},
    {0x3cae1694u, K::Method, 0x6d7c245au, "WorldToScreen", "world to screen"},
    {0x3cae1694u, K::Property, 0x011fd516u, "fov", "the fov"},
    {0x3cae1694u, K::Property, 0xf10dc9a3u, "isFovVertical", "whether fov vertical"},
    {0x3cae1694u, K::Property, 0x5b9e41beu, "RequestedViewIndex", "the requested view index"},
    {0x3cae1694u, K::Property, 0xaefe5b43u, "transform", "the transform"},
    {0xcfb5b9fdu, K::Class, 0xcfb5b9fdu, "CurveMotionComponent", "the curve motion component, as scripts reach it"},
    {0xcfb5b9fdu, K::Method, 0x975a9c87u, "Advance", "advance"},
    {0xcfb5b9fdu, K::Method, 0x054ff3acu, "CurrentOffset", "current offset"},
    {0xcfb5b9fdu, K::Method, 0x43d71452u, "Follow", "follows"},
    {0xcfb5b9fdu, K::Property, 0x9a4c002eu, "CurveA", "the curve a"},
    {0xcfb5b9fdu, K::Property, 0xfbba50d5u, "CurveB", "the curve b"},
    {0xcfb5b9fdu, K::Property, 0x3c2a92eau, "IdleDelay", "the idle delay"},
    {0xcfb5b9fdu, K::Property, 0x806d2464u, "precision", "the precision"},
    {0xcfb5b9fdu, K::Property, 0xbf39a525u, "RateA", "the rate a"},
    {0xcfb5b9fdu, K::Property, 0x5f40fb2bu, "RateB", "the rate b"},
    {0xcfb5b9fdu, K::Property, 0xd7d0ade0u, "TimeScale", "the time scale"},
    {0xec62120eu, K::Class, 0xec62120eu, "OrbitCamera", "the orbit camera, as scripts reach it"},
    {0xec62120eu, K::Method, 0xf262faa3u, "AimAnglesTo", "aim angles to"},
    {0xec62120eu, K::Method, 0xa880d0d3u, "CreateEntity", "creates entity"},
    {0xec62120eu, K::Method, 0x9b82dc15u, "EffectivePitch", "effective pitch"},
    {0xec62120eu, K::Method, 0x31129160u, "ResetRotation", "resets rotation"},
    {0xec62120eu, K::Method, 0xed30b793u, "Rotate", "rotates"},
    {0xec62120eu, K::Property, 0x6e6f4d0eu, "AngleOffset", "the angle offset"},
    {0xec62120eu, K::Property, 0xe407c6dfu, "base", "the base"},
    {0xec62120eu, K::Property, 0xce452aebu, "baseCollisionOffset", "the base collision offset"},
    {0xec62120eu, K::Property, 0x6050d23bu, "collisionRadius", "the collision radius"},
    {0xec62120eu, K::Property, 0xe8aa6762u, "distance", "the distance"},
    {0xec62120eu, K::Property, 0xcc5f0396u, "DistanceAtMax", "the distance at max"},
    {0xec62120eu, K::Property, 0x560b2eb7u, "DistanceAtMin", "the distance at min"},
    {0xec62120eu, K::Property, 0x9a5e2683u, "Entity", "the entity"},
    {0xec62120eu, K::Property, 0xf0b802f8u, "FollowRotation", "the follow rotation"},
    {0xec62120eu, K::Property, 0x68eccea2u, "HeightLagCurve", "the height lag curve"},
    {0xec62120eu, K::Property, 0xe1f3c6d6u, "HeightLagLimit", "the height lag limit"},
    {0xec62120eu, K::Property, 0xf8d075dbu, "HighControlPoint", "the high control point"},
    {0xec62120eu, K::Property, 0x802ce0c1u, "interest", "the interest"},
    {0xec62120eu, K::Property, 0x9258db52u, "isEnabled", "whether enabled"},
    {0xec62120eu, K::Property, 0xd233d773u, "LookAtPoint", "the look at point"},
    {0xec62120eu, K::Property, 0xb6114562u, "LookAtSolve", "the look at solve"},
    {0xec62120eu, K::Property, 0x31006dc6u, "LookCurveDown", "the look curve down"},
    {0xec62120eu, K::Property, 0x4997013eu, "LookCurveUp", "the look curve up"},
    {0xec62120eu, K::Property, 0x43896be2u, "LowControlPoint", "the low control point"},
    {0xec62120eu, K::Property, 0xc3634219u, "name", "the name"},
    {0xec62120eu, K::Property, 0x8d5c5014u, "PitchFollowCurve", "the pitch follow curve"},
    {0xec62120eu, K::Property, 0x6756fc51u, "PitchFollowStrength", "the pitch follow strength"},
    {0xec62120eu, K::Property, 0xca151080u, "ProbeExtents", "the probe extents"},
    {0xec62120eu, K::Property, 0x553cd716u, "refine", "the refine"},
    {0xec62120eu, K::Property, 0x13eca90bu, "SideScale", "the side scale"},
    {0xec62120eu, K::Property, 0xcac4ea9eu, "SpringCurve", "the spring curve"},
    {0xec62120eu, K::Property, 0x2feb079eu, "SpringDelay", "the spring delay"},
    {0xec62120eu, K::Property, 0x2ea53347u, "SweepMode", "the sweep mode"},
    {0xec62120eu, K::Property, 0x8ebb5d7au, "YawFollowCurve", "the yaw follow curve"},
    {0xec62120eu, K::Property, 0xd91ee257u, "YawFollowStrength", "the yaw follow strength"},
    {0xc7e8554du, K::Class, 0xc7e8554du, "TargetTracker", "the target tracker, as scripts reach it"},
    {0xc7e8554du, K::Method, 0x4d75805au, "AddTarget", "adds target"},
    {0xc7e8554du, K::Method, 0x81decdd1u, "GetResult", "returns the result"},
    {0xc7e8554du, K::Method, 0x444491e1u, "RemoveTarget", "removes target"},
    {0xc7e8554du, K::Property, 0xa362412fu, "LockTime", "the lock time"},
    {0xc7e8554du, K::Property, 0x7b3ef444u, "owner", "the owner"},
    {0xc7e8554du, K::Property, 0xa1a4f763u, "PriorityAngleBonus", "the priority angle bonus"},
    {0xc7e8554du, K::Property, 0xdea60e5cu, "PriorityThreshold", "the priority threshold"},
    {0xc7e8554du, K::Property, 0x3b903265u, "ViewSource", "the view source"},
    {0xc7e8554du, K::Property, 0x3618b751u, "Zone0Angle", "the zone 0 angle"},
    {0xc7e8554du, K::Property, 0x71ea1f90u, "Zone0FadeDistance", "the zone 0 fade distance"},
    {0xc7e8554du, K::Property, 0x903a0ad5u, "Zone0MaxDistance", "the zone 0 max distance"},
    {0xc7e8554du, K::Property, 0x3d9921d3u, "Zone0NearDistance", "the zone 0 near distance"},
    {0xc7e8554du, K::Property, 0x2c841177u, "Zone1Angle", "the zone 1 angle"},
    {0xc7e8554du, K::Property, 0xef446600u, "Zone1FadeDistance", "the zone 1 fade distance"},
    {0xc7e8554du, K::Property, 0x0b6c58d0u, "Zone1MaxDistance", "the zone 1 max distance"},
    {0xc7e8554du, K::Property, 0xbb28f465u, "Zone1NearDistance", "the zone 1 near distance"},
    {0xc7e8554du, K::Property, 0xa31e18ccu, "Zone2Angle", "the zone 2 angle"},
    {0xc7e8554du, K::Property, 0xf8f2ca32u, "Zone2FadeDistance", "the zone 2 fade distance"},
    {0xc7e8554du, K::Property, 0x82dfe937u, "Zone2MaxDistance", "the zone 2 max distance"},
    {0xc7e8554du, K::Property, 0x07a3935eu, "Zone2NearDistance", "the zone 2 near distance"},
    {0x2988267bu, K::Class, 0x2988267bu, "TrackerSelection", "the tracker selection, as scripts reach it"},
    {0x2988267bu, K::Property, 0x7a132011u, "angularVelocity", "the angular velocity"},
    {0x2988267bu, K::Property, 0xbfc97ca7u, "ClosestPoint", "the closest point"},
    {0x2988267bu, K::Property, 0xef829d86u, "closestPosition", "the closest position"},
    {0x2988267bu, K::Property, 0x4737059cu, "Score0", "the score 0"},
    {0x2988267bu, K::Property, 0x47af9a1du, "Score1", "the score 1"},
    {0x2988267bu, K::Property, 0x5840c959u, "Score2", "the score 2"},
    {0x2988267bu, K::Property, 0x7bf5163cu, "target", "the target"},
    {0xff066e66u, K::Class, 0xff066e66u, "TrackerTarget", "the tracker target, as scripts reach it"},
    {0xff066e66u, K::Method, 0x05de7275u, "IgnoreText", "ignores text"},
    {0xff066e66u, K::Property, 0x86b34222u, "EndpointA", "the endpoint a"},
    {0xff066e66u, K::Property, 0xe4b5ff3eu, "EndpointB", "the endpoint b"},
    {0xff066e66u, K::Property, 0x1a486506u, "Flag1", "the flag 1"},
    {0xff066e66u, K::Property, 0x7b3ef444u, "owner", "the owner"},
    {0xff066e66u, K::Property, 0x5a0c58fdu, "radius", "the radius"},
};

const engine::ScriptNameTableRegistrar kNames("views", kRows);

}  // namespace
