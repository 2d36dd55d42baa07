// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// Each row holds a class hash, a kind, a member hash, the readable name and a description.
// Function rows use 0 as the class; Class rows repeat their own hash in both places and stand
// before their members. A member hash alone is not unique: 0xa880d0d3 is CreateEntity in three
// classes, so the pair identifies a row. Nor does a name fix its hash, as SpeedHandle has two. In
// descriptions, @name-style words introduce arguments and @return the result. Adjacent string
// pieces join without a gap, so one side of each break needs the space.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0x7a64fef7u, "AnimationSystemExists",
     "whether the animation runtime is up, so that animated models and animation components can be made "
     "@return true while the animation system exists"},
    {0x00000000u, K::Function, 0xa946f360u, "ComponentTop",
     "how many animation components the runtime has handed out so far, plus one: the index the next one gets "
     "@return the next component index"},
    {0x00000000u, K::Function, 0xab5576afu, "CreateInstanceBatchByName",
     "makes a named batch of animation instances that the runtime steps together @name the batch's name, used "
     "again by RemoveInstanceBatch @count how many instances the batch holds @trigger the name of the trigger "
     "the instances fire @parameter the name of the parameter they drive @state the name of the state they "
     "start in @stepMilliseconds the step time in milliseconds @arenaSize the step arena's size "
     "@allocatorOption the allocator option, 0 for the default @settleSteps how many steps the batch runs "
     "before it counts as settled"},
    {0x00000000u, K::Function, 0x1ae2bfaeu, "FourArgumentNoop",
     "(scaffolding) takes an array and three bools and does nothing"},
    {0x00000000u, K::Function, 0x1693bffcu, "Noop",
     "(scaffolding) takes nothing and does nothing"},
    {0x00000000u, K::Function, 0xdc5df8b5u, "RemoveInstanceBatch",
     "removes a batch of instances CreateInstanceBatchByName made @name the batch's name"},
    {0x00000000u, K::Function, 0x4e192873u, "RestingLimit",
     "the animation runtime's first resting budget, as the AnimationRestingLimit setting gives it @return the "
     "budget, 0 when unset"},
    {0x00000000u, K::Function, 0x572548d7u, "RestingLimitSecond",
     "the animation runtime's second resting budget, as the AnimationRestingLimitSecond setting gives it "
     "@return the budget, 0 when unset"},
    {0x00000000u, K::Function, 0x3bc133d6u, "ShutdownAnimationModule",
     "stops the animation module now: its components and instances are let go (the program does this itself at"
     " shutdown)"},
    {0x00000000u, K::Function, 0xec71316eu, "UseLargeMainArena",
     "makes the animation runtime take its main memory from the large main arena (AnimationLargeMainArenaSize)"
     " from now on"},
    {0x00000000u, K::Function, 0xf8a716f1u, "UseNormalMainArena",
     "makes the animation runtime take its main memory from the normal main arena (AnimationMainArenaSize) "
     "again"},
    {0x2554ca8fu, K::Class, 0x2554ca8fu, "AimConstraint", "the aim constraint, as scripts reach it"},
    {0x2554ca8fu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the constraint, whose model it aims @name the new"
     " entity's name"},
    {0x2554ca8fu, K::Method, 0xeb0fea39u, "IsAimed",
     "whether the aim entity points at the target within AimTolerance @return true while aimed"},
    {0x2554ca8fu, K::Property, 0xc68d03e2u, "AimEntity",
     "the entity that aims (a muzzle or head): its position starts the pitch direction and its forward axis is"
     " tested against the target"},
    {0x2554ca8fu, K::Property, 0xa1a63eb4u, "AimTolerance",
     "the angle below which the aim counts as reached (0 at first)"},
    {0x2554ca8fu, K::Property, 0xc442d06au, "BaseEntity",
     "the entity that turns for the yaw (a body or turret base): its position starts the yaw direction and its"
     " axes are the yaw frame"},
    {0x2554ca8fu, K::Property, 0x2b4e3622u, "Enabled",
     "true hands the model's pose to the constraint, which writes the yaw and pitch parameters each frame "
     "(false at first)"},
    {0x2554ca8fu, K::Property, 0x9a5e2683u, "Entity",
     "the entity whose model the constraint aims, an EntityRef"},
    {0x2554ca8fu, K::Property, 0x874314dbu, "SupportEntity",
     "an entity that must exist for the constraint to run (its transform is not used otherwise)"},
    {0x2554ca8fu, K::Property, 0x7bf5163cu, "target",
     "the entity aimed at; nil aims at the constraint's own entity"},
    {0x2554ca8fu, K::Property, 0xab759803u, "UseTargetForward",
     "true takes the yaw direction from the target's forward axis instead of the direction from the base to "
     "the target"},
    {0x2554ca8fu, K::Member, 0xf0ccc32cu, "OnAimed",
     "implemented by the script: posted with no arguments when the aim is reached"},
    {0xc73e11c5u, K::Class, 0xc73e11c5u, "AnimOwnerHolder", "the anim owner holder, as scripts reach it"},
    {0xc73e11c5u, K::Property, 0x7b3ef444u, "owner",
     "the object that owns the holder, read-only (nil allowed)"},
    {0x4334849fu, K::Class, 0x4334849fu, "AnimationComponent", "the animation component, as scripts reach it"},
    {0x4334849fu, K::Method, 0x9bc0b185u, "ApplyImpulse",
     "pushes one ragdoll part's body by an impulse, at the next update (nothing for a nil vector) @part the "
     "ragdoll part's index, from 0 @impulse the impulse in newton seconds along the world axes @point where it"
     " is applied, in world metres"},
    {0x4334849fu, K::Method, 0x29d02b9cu, "ApplyObject",
     "spins the ragdoll's bodies by random angular velocities, at the next update (nothing for a nil map) "
     "@ranges a range map of the random spin per part"},
    {0x4334849fu, K::Method, 0x81b56b06u, "ApplyObjectAtPoint",
     "gives the ragdoll's bodies random velocities, at the next update (nothing for a nil map) @ranges a range"
     " map of the random velocity per part @default the velocity of parts the map does not name, in metres per"
     " second"},
    {0x4334849fu, K::Method, 0xeec73fafu, "ApplyVector",
     "sets the velocity of every ragdoll body, at the next update (nothing for a nil vector) @velocity the "
     "velocity in metres per second"},
    {0x4334849fu, K::Method, 0xf213f535u, "ComponentClearCount",
     "sets the pending signal back to 0, so that no OnPendingSignal is posted for it"},
    {0x4334849fu, K::Method, 0xa0fc5ca2u, "ComponentForcedLayer",
     "forces the animation instance to play one layer (nothing without an instance) @layer the layer's index, "
     "-1 for none forced"},
    {0x4334849fu, K::Method, 0x0d63f576u, "ComponentPendingSignal",
     "posts a signal value to the script (OnPendingSignal) after the next update; only while the component has"
     " an instance and a model @value the signal's value"},
    {0x4334849fu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the component, which then animates its model "
     "@name the new entity's name"},
    {0x4334849fu, K::Method, 0x8889be90u, "CurrentValue",
     "how fast the root motion moved the entity in the last update @return the speed in metres per second, 0 "
     "without root motion"},
    {0x4334849fu, K::Method, 0x1711d23au, "FindRigPartIndex",
     "finds the ragdoll part a model node belongs to (the node's own part or its nearest ancestor's) @node the"
     " node's name @return the part's index, -1 without a model or when no part holds the node"},
    {0x4334849fu, K::Method, 0x7c47e5a3u, "FixRigBodies",
     "makes the ragdoll's bodies follow the physics simulation from the next update (nothing without a model)"},
    {0x4334849fu, K::Method, 0x2b1dfd44u, "GetRigPartCount",
     "how many parts the ragdoll has @return the number of ragdoll parts, 0 without a ragdoll"},
    {0x4334849fu, K::Method, 0x4d0e3520u, "GetRigPartObject",
     "the physics body of the ragdoll part that holds a node @node the node's name @return a RigidBody object "
     "of the part's body, nil when none"},
    {0x4334849fu, K::Method, 0x7ffd289cu, "GetRigPartObjectAt",
     "the physics body of a ragdoll part @index the part's index, from 0 @return a RigidBody object of the "
     "part's body, nil for an index out of range"},
    {0x4334849fu, K::Method, 0xbc48f87cu, "GetRigPartObjectByNodeName",
     "the physics body of the ragdoll part of a scene node @node the scene node's name @return a RigidBody "
     "object of the part's body, nil when none"},
    {0x4334849fu, K::Method, 0xe5c60362u, "IsActive",
     "whether the component advances its animation every frame @return true while playing (see SetActive)"},
    {0x4334849fu, K::Method, 0x6ce198c1u, "IsReady",
     "whether the animation runtime has a physics state for the instance (the ragdoll is set up) @return true "
     "when a physics state exists, false without an instance or model"},
    {0x4334849fu, K::Method, 0xfb39aff1u, "IsRigPhysicsReady",
     "whether the first ragdoll part's body is awake in the simulation @return true while it is active"},
    {0x4334849fu, K::Method, 0xac6af0d1u, "IsStateActive",
     "whether the ragdoll's physics drives the model now; an error without an instance or model @return true "
     "while physics-driven"},
    {0x4334849fu, K::Method, 0xa5ce29c5u, "IsStateIdle",
     "whether the animation drives the model now; an error without an instance or model @return true while "
     "animation-driven"},
    {0x4334849fu, K::Method, 0x52366f39u, "RemoveConstraint",
     "joins the ragdoll bodies of two nodes, at the next update @nodeA the first node's name @nodeB the second"
     " node's name"},
    {0x4334849fu, K::Method, 0x8dec6604u, "ResolveA",
     "takes a switch and does nothing at present @on read but not used"},
    {0x4334849fu, K::Method, 0xeff89f0au, "ResolveB",
     "takes a switch and does nothing at present @on read but not used"},
    {0x4334849fu, K::Method, 0x2ee7d507u, "SetActive",
     "starts or stops the component's animation update when physics does not drive the model @playing true to "
     "advance every frame, false to hold the pose"},
    {0x4334849fu, K::Method, 0xc126c36cu, "SetPosition",
     "moves the model and its ragdoll bodies to a point at once, at the next update @position the new "
     "position, in world metres"},
    {0x4334849fu, K::Method, 0xc61606acu, "WakeRig",
     "wakes every ragdoll body, at the next update (nothing without a model)"},
    {0x4334849fu, K::Property, 0x9a5e2683u, "Entity",
     "the entity whose model the component animates, an EntityRef; setting it moves the component onto another"
     " entity"},
    {0x4334849fu, K::Property, 0x0dcd552eu, "FlagE",
     "true keeps the entity in its entity world when the ragdoll takes over (false: it moves to the ragdoll's "
     "world)"},
    {0x4334849fu, K::Property, 0x7a4b9fdfu, "FlagF",
     "true applies BodyNames' settings to the named bodies when physics takes over (false at first)"},
    {0x4334849fu, K::Property, 0x14a641acu, "FloatD",
     "the seconds the ragdoll keeps being simulated after its bodies slow down, before animation takes over "
     "again (-1: never)"},
    {0x4334849fu, K::Property, 0xaa7bcdf4u, "ObjectA",
     "an array of the names of the ragdoll bodies that BodyFlagsEnabled applies to"},
    {0x4334849fu, K::Property, 0x0eba58d8u, "OptionC",
     "the component's third option switch (true at first), kept with its settings"},
    {0x4334849fu, K::Property, 0x7b3ef444u, "owner",
     "the model the component animates; setting it binds the component to another model"},
    {0x4334849fu, K::Property, 0x08d5c787u, "ParameterSource",
     "the script object holding the turn rules (which way the model turns toward its look target); setting it "
     "copies the rules in"},
    {0x4334849fu, K::Property, 0xb634d192u, "RootBlend",
     "how quickly root motion blends into the entity's transform (11 at first)"},
    {0x4334849fu, K::Property, 0xe0251484u, "RootMotion",
     "true (the default) moves the entity by the animation's root motion; false leaves the entity where "
     "scripts put it"},
    {0x4334849fu, K::Property, 0xb631c5c5u, "SizeThreshold",
     "the size above which the model counts as oversized and Oversized is posted (the sum of its three size "
     "values; 6 at first)"},
    {0x4334849fu, K::Property, 0xb336b646u, "TextA",
     "the name of the default layer of the animation instances the component makes"},
    {0x4334849fu, K::Property, 0xa404c9b8u, "TextB",
     "the name of the integer parameter of a new animation instance that receives its active layer"},
    {0x4334849fu, K::Property, 0xee88299au, "TurnRulesEnabled",
     "true (the default) applies the turn rules each update"},
    {0x4334849fu, K::Property, 0xa23ec1a9u, "ValueA",
     "a number kept with the component's settings (50 at first)"},
    {0x4334849fu, K::Member, 0xd37fe459u, "BecamePhysicsDriven",
     "implemented by the script: posted with no arguments when the ragdoll's physics took over the model"},
    {0x4334849fu, K::Member, 0xc49767d6u, "OnBodyHit",
     "implemented by the script: posted when a ragdoll body touched another @hit a HitRecord of the contact"},
    {0x4334849fu, K::Member, 0x43eabf60u, "OnBodyRefresh",
     "implemented by the script: posted with no arguments when the ragdoll bodies were refreshed"},
    {0x4334849fu, K::Member, 0xc301b2e1u, "OnBodySignal",
     "implemented by the script: posted with no arguments when a ragdoll body's contact ended"},
    {0x4334849fu, K::Member, 0x0cef4205u, "OnPendingSignal",
     "implemented by the script: posted after an update when SetPendingSignal set a signal @value the signal's"
     " value"},
    {0x4334849fu, K::Member, 0x53ddffe1u, "OnRagdollRest",
     "implemented by the script: posted with no arguments when the ragdoll bodies came to rest"},
    {0x4334849fu, K::Member, 0xbec7a436u, "OnRagdollWake",
     "implemented by the script: posted with no arguments when the ragdoll bodies woke up"},
    {0x4334849fu, K::Member, 0xb21106cbu, "Oversized",
     "implemented by the script: posted with no arguments after an update in which the model's size exceeded "
     "SizeThreshold"},
    {0x4334849fu, K::Member, 0x2ac0242au, "StoppedPhysicsDriven",
     "implemented by the script: posted with no arguments when the animation took the model back from the "
     "ragdoll's physics"},
    {0x2a1e9dfau, K::Class, 0x2a1e9dfau, "AnimationEventListener", "the animation event listener, as scripts reach it"},
    {0x2a1e9dfau, K::Property, 0xc6522e6bu, "ctrl",
     "the AnimationComponent the listener is bound to; setting it binds to the component of the given object"},
    {0x2a1e9dfau, K::Property, 0x3449cde8u, "ListenerWeight",
     "the lowest weight at which the animation event counts: an event firing below it is not reported (0 by default)"},
    {0x2a1e9dfau, K::Property, 0xc3634219u, "name",
     "the name of the animation event listened for; setting it looks the event up again"},
    {0x2a1e9dfau, K::Member, 0xe5f72d19u, "EventNamed",
     "implemented by the script: called with the event's name when the listened animation event fires, after OnEmit"},
    {0x2a1e9dfau, K::Member, 0xfced4243u, "OnEmit",
     "implemented by the script: called with no arguments when the listened animation event fires at ListenerWeight "
     "or above"},
    {0xb464d89fu, K::Class, 0xb464d89fu, "AnimationRampSource", "the animation ramp source, as scripts reach it"},
    {0xb464d89fu, K::Property, 0x6f91ef4au, "duration",
     "how long the ramp takes from its start value to its end value, in seconds of animation advance; zero or less "
     "ends the ramp at once at its end value (1 by default)"},
    {0xb464d89fu, K::Property, 0x48492791u, "from", "the value the ramp starts at, before any advance (0 by default)"},
    {0xb464d89fu, K::Property, 0xc19e3af5u, "to",
     "the value the ramp ends at and keeps once its duration has passed (1 by default)"},
    {0x09628e07u, K::Class, 0x09628e07u, "AnimationStateWatcher", "the animation state watcher, as scripts reach it"},
    {0x09628e07u, K::Method, 0x1e504318u, "Check",
     "whether the watched animation state is active now @return true while it is active"},
    {0x09628e07u, K::Property, 0xc6522e6bu, "ctrl",
     "the AnimationComponent the watcher is bound to; setting it binds to the component of the given object"},
    {0x09628e07u, K::Property, 0xc3634219u, "name",
     "the name of the animation state watched; setting it looks the state up again on next use"},
    {0x09628e07u, K::Member, 0x2d71937fu, "OnActivate",
     "implemented by the script: called with no arguments when the watched state turned active"},
    {0x09628e07u, K::Member, 0x1c8affd9u, "OnDeactivate",
     "implemented by the script: called with no arguments when the watched state turned inactive"},
    {0x574637beu, K::Class, 0x574637beu, "ArmComponent",
     "an entity component that holds its entity at the end of an arm from the parent attachment along its "
     "forward axis: the arm is cast against the physics world and shortened to the first hit, can keep to "
     "a target's side, sways, and is kicked off line by a pattern of kicks"},
    {0x574637beu, K::Method, 0x975a9c87u, "ArmKick",
     "starts the next kick: the next letter of Pattern picks a ring and a sector, a random point in it "
     "becomes the kick offset the arm moves to over KickDuration, and the curve time advances"},
    {0x574637beu, K::Method, 0xaa654ad1u, "ArmValue",
     "reads the ramp that scales the sway: 0 until one KickDuration after the last kick, rising to 1 one "
     "KickDuration later @return the ramp times RampScale and the sway amplitude"},
    {0x574637beu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity of a name and makes it the component's entity @name the new entity's name"},
    {0x574637beu, K::Method, 0x0247e3e8u, "GetCurveValue",
     "reads the kick curve's value at the current curve time @return the curve's value times CurveScale "
     "and RingRadius3; 0 without a curve"},
    {0x574637beu, K::Property, 0x0cdc330cu, "AngleCurveEnd",
     "the angle in radians at which following the target reaches full angular speed (1)"},
    {0x574637beu, K::Property, 0xcbea4fafu, "AngularSpeed",
     "how fast the arm swings round to keep beside the target, in radians per second (10)"},
    {0x574637beu, K::Property, 0x533a5997u, "Curve",
     "the curve object that turns the curve time into the kick's strength (nil: no kick offset)"},
    {0x574637beu, K::Property, 0x82bd0290u, "CurveScale",
     "the factor on the curve's value (1)"},
    {0x574637beu, K::Property, 0xa6588974u, "CurveTimeOverride",
     "when 0 or more, the curve time is pinned to this value; negative lets kicks drive it (-1)"},
    {0x574637beu, K::Property, 0x9a5e2683u, "Entity",
     "the entity the arm places, as an entity reference; nil without one"},
    {0x574637beu, K::Property, 0xa8ed651cu, "HitObject",
     "the hit record of the last cast along the arm, updated every frame"},
    {0x574637beu, K::Property, 0x3c2a92eau, "KickDuration",
     "the seconds a kick takes to reach its offset (0.1)"},
    {0x574637beu, K::Property, 0xa5711f8eu, "maxDistance",
     "the arm's full length in metres along the attachment's forward axis (10)"},
    {0x574637beu, K::Property, 0x62287e7fu, "MinDistance",
     "the shortest arm in metres while it follows a target (1)"},
    {0x574637beu, K::Property, 0x7b3ef444u, "owner",
     "the model whose physics body the arm's cast ignores (nil)"},
    {0x574637beu, K::Property, 0x866385a2u, "Pattern",
     "the kick pattern, one letter per kick from 'a'; a letter's position divided by RingColumns picks "
     "the ring, its remainder the sector"},
    {0x574637beu, K::Property, 0xae47d49fu, "RampScale",
     "the factor on the sway ramp (1)"},
    {0x574637beu, K::Property, 0xf38fce53u, "RecoveryRate",
     "how much of the curve the curve time recovers per second once a kick is over (90)"},
    {0x574637beu, K::Property, 0xabcc07c6u, "result",
     "an entity fixed to the arm's end every frame (nil)"},
    {0x574637beu, K::Property, 0xc35d2314u, "RingColumns",
     "the number of sectors of each kick ring, the pattern letters per ring (4)"},
    {0x574637beu, K::Property, 0xb646283fu, "RingRadius1",
     "the outer radius of the innermost kick ring; it starts at 0 (0)"},
    {0x574637beu, K::Property, 0x177e698eu, "RingRadius2",
     "the outer radius of the second kick ring, which starts at RingRadius1 (0)"},
    {0x574637beu, K::Property, 0xc12e4d5fu, "RingRadius3",
     "the outer radius of the further kick rings, which start at RingRadius2; also the factor on "
     "GetCurveValue (0)"},
    {0x574637beu, K::Property, 0x4b367193u, "StopAtHit",
     "whether the arm is shortened to the first thing its cast hits (true)"},
    {0x574637beu, K::Property, 0x7b1d3979u, "SwaySpeed",
     "how fast the sway's phase advances, per second (0)"},
    {0x574637beu, K::Property, 0x66056450u, "swingAngle",
     "the sway's amplitude in radians (0: no sway)"},
    {0x574637beu, K::Property, 0xed0dcd3bu, "Target",
     "an entity the arm keeps beside, outside TargetRadius (nil: none)"},
    {0x574637beu, K::Property, 0xb9c60277u, "targetPosition",
     "the vector of the arm's full end point, written every frame"},
    {0x574637beu, K::Property, 0x2ba62b99u, "TargetRadius",
     "the radius in metres of the sphere round the target that the arm keeps out of (1)"},
    {0x9fcd33f6u, K::Class, 0x9fcd33f6u, "BoolParameter", "the bool parameter, as scripts reach it"},
    {0x9fcd33f6u, K::Property, 0xc6522e6bu, "ctrl",
     "the AnimationComponent the parameter is bound to; setting it binds to the component of the given object"},
    {0x9fcd33f6u, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0x9fcd33f6u, K::Property, 0x4c124fc8u, "value",
     "the parameter's switch value, read from and written to the bound component"},
    {0x334c08dcu, K::Class, 0x334c08dcu, "BoolParameterName", "the bool parameter name, as scripts reach it"},
    {0x334c08dcu, K::Method, 0xd41d0a1fu, "Get",
     "reads the named switch parameter of an animation component @component the AnimationComponent to read "
     "@return the parameter's value"},
    {0x334c08dcu, K::Method, 0x5d0276e9u, "Set",
     "sets the named switch parameter of an animation component @component the AnimationComponent to change "
     "@value the new value"},
    {0x334c08dcu, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0x9e469b38u, K::Class, 0x9e469b38u, "ClipHandle", "the clip handle, as scripts reach it"},
    {0x9e469b38u, K::Method, 0xf813b30fu, "GetDuration",
     "how long the clip plays @return the clip's length in seconds"},
    {0x9e469b38u, K::Method, 0xaec577e1u, "GetEventTime",
     "when an event of the clip happens @userData the event's user value, as the clip's events are tagged "
     "@return the event's time in seconds into the clip"},
    {0x9e469b38u, K::Method, 0x0e5c2da4u, "GetTransform",
     "the clip's root transform at a time @time the seconds into the clip @return a new matrix object, nil "
     "when the clip has no sample there"},
    {0x652152f5u, K::Class, 0x652152f5u, "ClipSet", "the clip set, as scripts reach it"},
    {0x652152f5u, K::Method, 0x1c3dbfdfu, "Describe",
     "a text listing the clip set's nodes, for logs @return the description (a fixed text without an animation"
     " instance)"},
    {0x652152f5u, K::Method, 0x3d55750fu, "Find",
     "finds a clip of the set by its name @clip the clip's name @return a new ClipHandle, nil when the set has"
     " no such clip"},
    {0x652152f5u, K::Method, 0x00cde967u, "Setup",
     "sets the set up from an animation component's clips: a named record of the clips whose values lie in a "
     "range @component the AnimationComponent whose clips are used @name the set's name @minValue the smallest"
     " clip value taken @maxValue the largest clip value taken"},
    {0x20216041u, K::Class, 0x20216041u, "ComponentLink", "the component link, as scripts reach it"},
    {0x20216041u, K::Property, 0xc6522e6bu, "ctrl",
     "the controller object the link hands to its component"},
    {0x35121500u, K::Class, 0x35121500u, "DirectionDriver", "the direction driver, as scripts reach it"},
    {0x35121500u, K::Method, 0xc344ba9cu, "Apply",
     "drives the model's speed and turn parameters toward a direction at a speed @direction the world "
     "direction to move in @speed the speed to drive the model at"},
    {0x35121500u, K::Property, 0x5ae106efu, "SpeedHandle",
     "the float parameter handle the driven speed is written to"},
    {0x35121500u, K::Property, 0xbf4e4e8eu, "TurnHandle",
     "the float parameter handle the driven turn value is written to"},
    {0x3f875d22u, K::Class, 0x3f875d22u, "Driver", "the driver, as scripts reach it"},
    {0x3f875d22u, K::Property, 0x58060bd2u, "param",
     "the object the driver writes its value into (its target)"},
    {0x3f875d22u, K::Property, 0x0da36067u, "Source",
     "the object the driver reads its value from (its source)"},
    {0x93292f39u, K::Class, 0x93292f39u, "FloatParameter", "the float parameter, as scripts reach it"},
    {0x93292f39u, K::Property, 0xc6522e6bu, "ctrl",
     "the AnimationComponent the parameter is bound to; setting it binds to the component of the given object"},
    {0x93292f39u, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0x93292f39u, K::Property, 0x4c124fc8u, "value",
     "the parameter's number value, read from and written to the bound component"},
    {0xa25e8f85u, K::Class, 0xa25e8f85u, "FloatParameterName", "the float parameter name, as scripts reach it"},
    {0xa25e8f85u, K::Method, 0xd41d0a1fu, "Get",
     "reads the named number parameter of an animation component @component the AnimationComponent to read "
     "@return the parameter's value"},
    {0xa25e8f85u, K::Method, 0x5d0276e9u, "Set",
     "sets the named number parameter of an animation component @component the AnimationComponent to change "
     "@value the new value"},
    {0xa25e8f85u, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0x2cb96d73u, K::Class, 0x2cb96d73u, "InputDirectionDriver", "the input direction driver, as scripts reach it"},
    {0x2cb96d73u, K::Method, 0xc344ba9cu, "Apply",
     "drives the model's speed and turn parameters from a two-axis input seen from a reference direction (a "
     "camera's view) @input the two-axis input, as a vector @reference the direction the input is relative to"},
    {0x2cb96d73u, K::Property, 0x5ae106efu, "SpeedHandle",
     "the float parameter handle the driven speed is written to"},
    {0x2cb96d73u, K::Property, 0xbf4e4e8eu, "TurnHandle",
     "the float parameter handle the driven turn value (-1 to 1) is written to"},
    {0xba18bd9eu, K::Class, 0xba18bd9eu, "IntParameterName", "the int parameter name, as scripts reach it"},
    {0xba18bd9eu, K::Method, 0xd41d0a1fu, "Get",
     "reads the named integer parameter of an animation component @component the AnimationComponent to read "
     "@return the parameter's value"},
    {0xba18bd9eu, K::Method, 0x5d0276e9u, "Set",
     "sets the named integer parameter of an animation component @component the AnimationComponent to change "
     "@value the new value"},
    {0xba18bd9eu, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0xe1c644dcu, K::Class, 0xe1c644dcu, "LocomotionDriver", "the locomotion driver, as scripts reach it"},
    {0xe1c644dcu, K::Property, 0x049603b5u, "HeadingBlend",
     "how much of the way to the new heading the heading parameter moves each frame, 0 (not at all) to 1 (at once); 0 "
     "by default"},
    {0xe1c644dcu, K::Property, 0xf80abf28u, "HeadingHandle",
     "the FloatParameter the driver writes the model's heading into each frame: the angle, in radians, between the "
     "model's facing and its movement"},
    {0xe1c644dcu, K::Property, 0xaa0dea17u, "HeadingThreshold",
     "the smallest change of heading, in radians, the driver passes on; smaller changes leave the heading parameter "
     "as it is (0 by default)"},
    {0xe1c644dcu, K::Property, 0x76db2bd7u, "SpeedBlend1",
     "how much of the way to the new speed the speed parameter moves in a frame where the speed changed faster than "
     "SpeedRateLimit, 0 to 1 (0 by default)"},
    {0xe1c644dcu, K::Property, 0xf8cab5adu, "SpeedHandle",
     "the FloatParameter the driver writes the model's speed into each frame, in metres a second"},
    {0xe1c644dcu, K::Property, 0x6b28ab58u, "speedMinLimit",
     "the speed, in metres a second, below which the model counts as standing: speed 0 and heading 0 are written (0 "
     "by default)"},
    {0xe1c644dcu, K::Property, 0xb1aef98fu, "SpeedRateLimit",
     "the rate of change of speed, in metres a second per second, above which the speed is blended by SpeedBlend1 "
     "instead of taken at once (0 by default)"},
    {0xc8f05c79u, K::Class, 0xc8f05c79u, "MeshSurfaceProbe", "the mesh surface probe, as scripts reach it"},
    {0xc8f05c79u, K::Property, 0xfa7f7537u, "distanceOn",
     "the distance below which a surface ahead makes the probe active, in metres (1 at first)"},
    {0xc8f05c79u, K::Property, 0xb2cb8c9eu, "ExitDistance",
     "the distance above which the probe stops being active, in metres (1 at first)"},
    {0xc8f05c79u, K::Property, 0x9258db52u, "isEnabled",
     "true keeps the largest measured value while active instead of the latest (false at first)"},
    {0xc8f05c79u, K::Property, 0x92f26ba3u, "MaxResults",
     "the most collision triangles one probe query returns (500 at first)"},
    {0xc8f05c79u, K::Property, 0xdf8dc82eu, "maxUp",
     "the top of the probed slab, in metres above the probe frame (1 at first)"},
    {0xc8f05c79u, K::Property, 0x3513394bu, "MinHeight",
     "the bottom of the probed slab, in metres relative to the probe frame (-1 at first)"},
    {0xc8f05c79u, K::Property, 0xe7d766a9u, "Parameter",
     "the float parameter the smoothed value is written to each frame (with ValueOffset added)"},
    {0xc8f05c79u, K::Property, 0xdddeb565u, "position",
     "the entity whose transform is the probe frame (the probe looks along its forward axis)"},
    {0xc8f05c79u, K::Property, 0x9a7ffef3u, "Reach",
     "how far ahead of the probe frame the slab reaches, in metres (1 at first)"},
    {0xc8f05c79u, K::Property, 0xa1656bd0u, "RestValue",
     "the value each measurement starts from and the smoother aims at while no surface is held (0 at first)"},
    {0xc8f05c79u, K::Property, 0x73a5ea98u, "Smoother",
     "the smoothed-value object that eases the parameter toward the measured value"},
    {0xc8f05c79u, K::Property, 0xbb60f4d9u, "Surface",
     "the entity whose collision triangles are searched"},
    {0xc8f05c79u, K::Property, 0xf3068397u, "ValueOffset",
     "the amount added to the smoothed value before it is written to the parameter (0.1 at first)"},
    {0xc8f05c79u, K::Property, 0x08771759u, "width",
     "how far apart sideways the probe's two frames are, a scale of the sideways offset (0 at first)"},
    {0xc8f05c79u, K::Member, 0x330f134du, "Hit",
     "implemented by the script: posted when the probe found a surface @value the measured value @nearest the "
     "nearest distance found, in metres @farthest the farthest distance found, in metres @top the highest "
     "point found, in metres"},
    {0xc8f05c79u, K::Member, 0x7f1eea1eu, "Miss",
     "implemented by the script: posted with no arguments when the probe found no surface"},
    {0x7ed183b9u, K::Class, 0x7ed183b9u, "NamedPairValue", "the named pair value, as scripts reach it"},
    {0x7ed183b9u, K::Property, 0xd68c90b0u, "angleMax",
     "the turn rule's largest angle, in radians: a target further round than this is not turned toward (360 by "
     "default)"},
    {0x7ed183b9u, K::Property, 0x0920f677u, "angleMin",
     "the turn rule's dead zone, in radians: a target within it is not turned toward, and the turn stops this short "
     "of the target (0 by default)"},
    {0x7ed183b9u, K::Property, 0xbf634ebbu, "angleShift",
     "an angle, in radians, added to the remaining turn to choose which way round the entity turns (0 by default)"},
    {0x7ed183b9u, K::Property, 0x50136ed0u, "FirstName",
     "the animation tag that must be active (and rising) for the turn rule to turn the entity"},
    {0x7ed183b9u, K::Property, 0xfed9083cu, "SecondName",
     "the animation tag that stops the turn rule while it is active"},
    {0x7ed183b9u, K::Property, 0x8e5a0472u, "speed",
     "how fast the turn rule turns the entity, in radians a second (4 pi, two turns a second, by default)"},
    {0x7ed183b9u, K::Property, 0x9f5323e0u, "type",
     "what the turn rule turns toward: 0 the aim direction, 1 the look target (the default), 2 away from the look "
     "target"},
    {0x0a854a53u, K::Class, 0x0a854a53u, "StallDetector", "the stall detector, as scripts reach it"},
    {0x0a854a53u, K::Member, 0xb335d0b8u, "Stalled",
     "implemented by the script: posted with no arguments when the watched entity stalled (it stopped getting "
     "anywhere)"},
    {0x78c0ae5cu, K::Class, 0x78c0ae5cu, "TriggerParameter", "the trigger parameter, as scripts reach it"},
    {0x78c0ae5cu, K::Method, 0x8e9eb028u, "Send",
     "fires the trigger parameter on the animation component it is bound to"},
    {0x78c0ae5cu, K::Property, 0xc6522e6bu, "ctrl",
     "the AnimationComponent the parameter is bound to; setting it binds to the component of the given object"},
    {0x78c0ae5cu, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0x19e181fcu, K::Class, 0x19e181fcu, "TriggerParameterName", "the trigger parameter name, as scripts reach it"},
    {0x19e181fcu, K::Method, 0x8e9eb028u, "Send",
     "fires the named trigger parameter on an animation component @component the AnimationComponent whose "
     "trigger fires"},
    {0x19e181fcu, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0x00d96ce6u, K::Class, 0x00d96ce6u, "VectorParameter", "the vector parameter, as scripts reach it"},
    {0x00d96ce6u, K::Property, 0xc6522e6bu, "ctrl",
     "the AnimationComponent the parameter is bound to; setting it binds to the component of the given object"},
    {0x00d96ce6u, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
    {0x00d96ce6u, K::Property, 0x4c124fc8u, "value",
     "the parameter's value, a 3D vector, read from and written to the bound component"},
    {0x0392520du, K::Class, 0x0392520du, "VectorParameterName", "the vector parameter name, as scripts reach it"},
    {0x0392520du, K::Method, 0xd41d0a1fu, "Get",
     "reads the named vector parameter of an animation component @component the AnimationComponent to read "
     "@return a new vector of the parameter's value"},
    {0x0392520du, K::Method, 0x5d0276e9u, "Set",
     "sets the named vector parameter of an animation component @component the AnimationComponent to change "
     "@value the new value"},
    {0x0392520du, K::Property, 0xc3634219u, "name",
     "the parameter's name; setting it looks the parameter up again on next use"},
};

// Hands the rows over under the name "anim" when this object is constructed during static
// initialization, with no call from elsewhere. The constexpr table needs no run-time setup, so it
// is complete by then whatever order other static objects are built in, and it lives as long as
// the program. No row count is written here, so adding a row means editing only the table. Both
// names have internal linkage, so no other source file can refer to them; in a static library a
// linker may leave out an object file that nothing refers to.
const engine::ScriptNameTableRegistrar kNames("anim", kRows);

}  // namespace
