// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// Each row holds the class hash, the kind, the member's own hash, the readable name and the
// description. Global functions have 0 as class hash, and a class row repeats its hash in both
// columns. A member hash alone is not unique: 0xa76dbc6f is ShareEntity under 0x7482b925 but
// SetModel under 0xcf992960, so the class hash must be read with it. In descriptions "@"
// introduces a parameter, "@return" the result. The bindings go by hash, so a row whose hash
// differs from the binding's names nothing that exists.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0x79a76060u, "AddCollisionItem", "adds collision item"},
    {0x00000000u, K::Function, 0x8a3dc54bu, "AddCollisionLayer",
     "adds a collision layer of a name in the first free place of the 32 layers (nothing when none is free) "
     "@name the new layer's name"},
    {0x00000000u, K::Function, 0xde1d3f93u, "DisableLayerPair",
     "stops two collision layers from colliding with each other @a the first layer's name @b the second "
     "layer's name"},
    {0x00000000u, K::Function, 0xb563ce3du, "DrawPointPairA",
     "draws a line between two points in the physics debug display, first style (arguments: point a, point b, "
     "colour)"},
    {0x00000000u, K::Function, 0xb418f438u, "DrawPointPairB",
     "draws a line between two points in the physics debug display, second style (arguments: point a, point b,"
     " colour)"},
    {0x00000000u, K::Function, 0x0cec5c05u, "DrawPointPairC",
     "draws a line between two points in the physics debug display, third style (arguments: point a, point b, "
     "colour)"},
    {0x00000000u, K::Function, 0xc90e900cu, "DrawPointTriple",
     "draws a triangle through three points in the physics debug display (arguments: three points, colour)"},
    {0x00000000u, K::Function, 0xc7e09517u, "DrawPointWithSize",
     "draws a point of a size in the physics debug display (arguments: point, size in metres, colour)"},
    {0x00000000u, K::Function, 0x6dad6357u, "DrawText",
     "writes a line of text in the physics debug display's corner (arguments: text, colour)"},
    {0x00000000u, K::Function, 0x13495215u, "DrawTextAt",
     "writes text at a world point in the physics debug display (arguments: text, position, colour)"},
    {0x00000000u, K::Function, 0xb571a6d1u, "EnableLayerPair",
     "lets two collision layers collide with each other again @a the first layer's name @b the second layer's "
     "name"},
    {0x00000000u, K::Function, 0x2b5f242fu, "IsolateCollisionLayer",
     "makes a collision layer collide with nothing but itself @name the layer's name (an unknown name means "
     "the default layer)"},
    {0x00000000u, K::Function, 0x0ba6b98eu, "RemoveCollisionItem", "removes collision item"},
    {0x00000000u, K::Function, 0x7b1a4fe7u, "ResetCollisionLayers",
     "puts the collision layers' names and which pairs collide back to the defaults"},
    {0xc7331a4au, K::Class, 0xc7331a4au, "BodyConstraintSettings", "the body constraint settings, as scripts reach it"},
    {0xde93cc8eu, K::Class, 0xde93cc8eu, "BodySet",
     "a physics model's set of bodies and constraints, loaded by name from a physics resource: Create "
     "spawns the whole set at a transform and the settings here apply to every body of it"},
    {0xde93cc8eu, K::Method, 0x704a178du, "AddToWorld",
     "puts the whole spawned set in the physics world (nothing when it is there); an error before Create"},
    {0xde93cc8eu, K::Method, 0x76bcf83fu, "Create",
     "spawns the set once: loads the resource named by SetResourceName (or the owner's), places it at a "
     "transform and applies the settings to every body; no resource is an error @transform the set's "
     "world transform @addToWorld whether to put it in the physics world at once"},
    {0xde93cc8eu, K::Method, 0x5b7de671u, "DisableConstraint",
     "disables the constraint that joins two named bodies of the set (in either order) when it is enabled "
     "@a the first body's name @b the second body's name"},
    {0xde93cc8eu, K::Method, 0x7286f2deu, "EnableConstraint",
     "enables the constraint that joins two named bodies of the set (in either order) when it is disabled "
     "@a the first body's name @b the second body's name"},
    {0xde93cc8eu, K::Method, 0x889b175bu, "GetBody",
     "finds a body of the set by its name @name the body's name @return a new body object bound to it, or "
     "nil when there is none"},
    {0xde93cc8eu, K::Method, 0xef2bee97u, "GetBodyCount",
     "counts how many bodies the spawned set holds @return the number of bodies, 0 before Create"},
    {0xde93cc8eu, K::Method, 0x8e84a3b8u, "RemoveFromWorld",
     "takes the whole spawned set out of the physics world; an error before Create"},
    {0xde93cc8eu, K::Method, 0x5cd3350cu, "SetOf",
     "reaches a body of the set by its place @index the body's index, from 0 to GetBodyCount() - 1 "
     "@return a new body object bound to it, or nil before Create or outside the range"},
    {0xde93cc8eu, K::Method, 0x54f43d22u, "SetOwner",
     "makes a model the owner that every body's contacts and events name @model the owner model; nil for "
     "none"},
    {0xde93cc8eu, K::Method, 0x8c216b26u, "SetPackedFactor",
     "sets the packed factor, a 16-bit value, of every body; an error before Create @value the factor"},
    {0xde93cc8eu, K::Method, 0x439f3e4fu, "SetPartScalar",
     "sets the collision shape's scalar (a value its contacts read) of every body that has one @value the "
     "scalar"},
    {0xde93cc8eu, K::Method, 0xfcf48cbbu, "SetResourceName",
     "names the physics resource Create loads @name the resource's name"},
    {0xde93cc8eu, K::Method, 0x1a32cb9eu, "SetUserEntry",
     "sets how every body's contacts with a contact group are scaled; an error before Create @group the "
     "other contact group @selfScale the factor for these bodies @otherScale the factor for the other body"},
    {0xde93cc8eu, K::Method, 0x651815a9u, "SetUserValue",
     "puts every body in a contact group; an error before Create @group the contact group's number"},
    {0xde93cc8eu, K::Property, 0xa2d941c6u, "collisionLayer",
     "the name of the collision layer every body of the set is in"},
    {0xde93cc8eu, K::Property, 0x39bd0fb1u, "friction",
     "the friction of every body's surface, up to 10; negative (the default, -1) leaves the resource's "
     "values"},
    {0xde93cc8eu, K::Property, 0x09138e9bu, "mass",
     "a value given to every body when 0 or more; negative leaves the bodies' own"},
    {0xde93cc8eu, K::Property, 0x3301aa2au, "restitution",
     "the bounciness of every body's surface, from 0 to below 1; negative (the default, -1) leaves the "
     "resource's values"},
    {0xde93cc8eu, K::Property, 0xdd436269u, "Text1",
     "the motion type of every body: \"Keyframed\", \"Fixed\", or anything else for \"Dynamic\"; setting it "
     "tells the set's listeners"},
    {0xde93cc8eu, K::Member, 0xc301b2e1u, "ContactEnd",
     "implemented by the script: posted with no arguments when a body's contact ended"},
    {0xde93cc8eu, K::Member, 0xc49767d6u, "Impact",
     "implemented by the script: posted when a body of the set touched another @hit a hit record of the "
     "contact (point, normal, the other object)"},
    {0xde93cc8eu, K::Member, 0x51cd938du, "OnActivated",
     "implemented by the script: posted with no arguments when a body of the set became active"},
    {0xde93cc8eu, K::Member, 0x7bdf42b4u, "OnDeactivated",
     "implemented by the script: posted with no arguments when a body of the set became inactive"},
    {0xa0824940u, K::Class, 0xa0824940u, "CharacterRigidBody",
     "a character controller: a capsule-shaped character body in the physics world that walks, falls, "
     "slides on slopes and along walls, crouches into a second capsule, and tells the script when it "
     "lands, leaves the ground or hits something; set its tuning properties before Attach"},
    {0xa0824940u, K::Method, 0x73c59b95u, "Attach",
     "builds the standing and crouching capsules from the current settings and adds the character body to "
     "the physics world at the owner's entity position (a body already attached is taken down first) "
     "@owner the model object whose entity places the body and which contacts name as the owner"},
    {0xa0824940u, K::Method, 0x1a32cb9eu, "ControllerOf2",
     "sets how the body's contacts with one contact group are scaled; without a body it logs and does "
     "nothing @group the other bodies' contact group number @selfScale the factor on this body's share of "
     "the contact response @otherScale the factor on the other body's share"},
    {0xa0824940u, K::Method, 0x36b9f5e4u, "ControllerOf3",
     "reads the name of the collision layer set by SetCollisionLayer @return the collision layer's name, "
     "empty when none was set"},
    {0xa0824940u, K::Method, 0x651815a9u, "ControllerOf4",
     "puts the character body into a contact group, which ControllerOf2 scalings on other bodies refer "
     "to; without a body it logs and does nothing @group the contact group number"},
    {0xa0824940u, K::Method, 0x69a69211u, "ControllerOf5",
     "reads how the controller stands after its last step @return 0 in the air, 1 on ground, 2 standing "
     "on another character"},
    {0xa0824940u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity of a name and makes it the controller's entity, the one the body moves @name the "
     "new entity's name"},
    {0xa0824940u, K::Method, 0xd9810c1cu, "Detach",
     "takes the character body out of the physics world and releases it and both capsules; the settings "
     "and the entity stay for a later Attach"},
    {0xa0824940u, K::Method, 0xae131757u, "EvaluateContacts",
     "works out how a motion slides along the walls the body touches: the parts heading into contacts too "
     "steep to stand on and above the step height are taken away @motion the wanted motion vector in "
     "metres (nil: no motion) @return the corrected motion vector; the motion itself without a body"},
    {0xa0824940u, K::Method, 0xc0bd6bddu, "GetContactVector",
     "reads the normal of the ground the body stands on @return a new unit vector, or nil without a body "
     "or while in the air"},
    {0xa0824940u, K::Method, 0xdc8f13a1u, "GetTransform",
     "reads where the controller is @return a new matrix of the character body's transform, or of the "
     "entity's world matrix without a body (the identity without either)"},
    {0xa0824940u, K::Method, 0xf676aa5cu, "SetCollisionLayer",
     "puts the character body on a named collision layer, now when attached, else at the next Attach "
     "@name the collision layer's name"},
    {0xa0824940u, K::Method, 0x8279bf71u, "SetFlags",
     "switches the controller's own motion and its gravity on or off @move false stops the entity's moves "
     "from becoming the body's displacement @gravity false stops the falling and sliding velocity"},
    {0xa0824940u, K::Method, 0x2a81f4a9u, "SetStoredVector",
     "replaces the controller's current velocity, from which falling and sliding go on; an empty or "
     "destroyed vector changes nothing @velocity the new velocity in metres per second"},
    {0xa0824940u, K::Method, 0x03f5e94bu, "SetTargetTransform",
     "asks the body to be placed at a transform before the next physics step @matrix the world transform "
     "to move the body to"},
    {0xa0824940u, K::Method, 0xaaa55f8fu, "SetVelocity",
     "drives the controller by a velocity that the controller system turns into the displacement every "
     "frame; an empty or destroyed vector switches this off and the entity's moves lead again @velocity "
     "the wanted velocity in metres per second"},
    {0xa0824940u, K::Property, 0x15450bfcu, "AlternativeShape",
     "whether the body uses its crouching capsule (true) or its standing one; setting it without a body, "
     "or to the value it has, changes nothing"},
    {0xa0824940u, K::Property, 0x0b28c3afu, "Amount1",
     "the teleport distance in metres: a move of the entity longer than this places the body there at "
     "once instead of walking it (100)"},
    {0xa0824940u, K::Property, 0x500c0b5bu, "Amount10",
     "the eighth body parameter handed to the character body at Attach (default 0)"},
    {0xa0824940u, K::Property, 0x51aa7bc8u, "Amount11",
     "the radius in metres of the sphere cast down by the periodic floor probe (0.1)"},
    {0xa0824940u, K::Property, 0x62c631f5u, "Amount12",
     "the terminal speed while sliding, in metres per second, negative as downwards (-2)"},
    {0xa0824940u, K::Property, 0x66a32607u, "Amount13",
     "the seventh body parameter handed to the character body at Attach (default 0)"},
    {0xa0824940u, K::Property, 0x76511148u, "Amount14",
     "the gravity applied while sliding, in metres per second squared, negative as downwards (-1)"},
    {0xa0824940u, K::Property, 0x846364dfu, "Amount16",
     "the gravity along a slope the body slides down, in metres per second squared (-9.8)"},
    {0xa0824940u, K::Property, 0x860f937eu, "Amount17",
     "the time in seconds in which horizontal velocity decays while sliding or falling; 0 turns the "
     "damping off (0.8)"},
    {0xa0824940u, K::Property, 0xa2f4530bu, "Amount18",
     "the upward share of the last step's velocity, from -1 (straight down) to 1 (straight up); 1 while "
     "still"},
    {0xa0824940u, K::Property, 0xaa197279u, "Amount19",
     "the lowest contact speed in metres per second that calls Impact (3.5)"},
    {0xa0824940u, K::Property, 0x11ac826au, "Amount2",
     "the fifth body parameter handed to the character body at Attach (default 0)"},
    {0xa0824940u, K::Property, 0xac34e1b6u, "Amount20",
     "the fourth body parameter handed to the character body at Attach (default 1)"},
    {0xa0824940u, K::Property, 0xb16a0a34u, "Amount21",
     "the step height in metres: the ground probe's reach below the feet and the height under which wall "
     "contacts are ignored (0.2)"},
    {0xa0824940u, K::Property, 0xb5e8a1d9u, "Amount22",
     "a value kept for scripts that the controller itself does not use (0)"},
    {0xa0824940u, K::Property, 0xc70a80cau, "Amount23",
     "the steepest slope in degrees the body stands on; steeper ground makes it slide (50)"},
    {0xa0824940u, K::Property, 0xd392e659u, "Amount24",
     "a value kept for scripts that the controller itself does not use (0.05)"},
    {0xa0824940u, K::Property, 0xe1f3c6d6u, "Amount25",
     "the largest height step in metres that the shown height smooths; larger jumps show at once (0)"},
    {0xa0824940u, K::Property, 0xe9f8dfcdu, "Amount26",
     "the standing capsule's height in metres, used at the next Attach"},
    {0xa0824940u, K::Property, 0xea5188bfu, "Amount27",
     "the pass-through distance in metres: a move longer than this turns the body's collisions off for "
     "one step (100)"},
    {0xa0824940u, K::Property, 0xf9824751u, "Amount28",
     "the crouching capsule's height in metres, used at the next Attach"},
    {0xa0824940u, K::Property, 0xf9e64221u, "Amount29",
     "the seconds between floor probes; negative turns the probe off (-1)"},
    {0xa0824940u, K::Property, 0x1bd1c9d8u, "Amount3",
     "the third body parameter handed to the character body at Attach (default 1)"},
    {0xa0824940u, K::Property, 0xfc7f2d42u, "Amount30",
     "a value kept for scripts that the controller itself does not use (20)"},
    {0xa0824940u, K::Property, 0xfe63a5f9u, "Amount31",
     "the farthest distance in metres at which a wall counts as touched for wall sliding (0.05)"},
    {0xa0824940u, K::Property, 0x2edbee38u, "Amount4",
     "the terminal falling speed in metres per second, negative as downwards (-50)"},
    {0xa0824940u, K::Property, 0x340cc80au, "Amount5",
     "the seconds in the air before leaving the ground is reported (0)"},
    {0xa0824940u, K::Property, 0x35998820u, "Amount6",
     "the highest speed in metres per second of sliding down a slope (3)"},
    {0xa0824940u, K::Property, 0x35d40447u, "Amount7",
     "the sixth body parameter handed to the character body at Attach (default 0)"},
    {0xa0824940u, K::Property, 0x426f5bc0u, "Amount8",
     "the crouching capsule's radius in metres; 0 or less uses the standing radius (-1)"},
    {0xa0824940u, K::Property, 0x48491b26u, "Amount9",
     "the widest angle in degrees between the motion and a touched wall at which the motion is turned "
     "along the wall; walls on both sides within it stop the motion (80)"},
    {0xa0824940u, K::Property, 0x384bb1b8u, "BodyMode",
     "whether the body is simulated at debris quality (true) rather than full quality (false)"},
    {0xa0824940u, K::Property, 0x6050d23bu, "collisionRadius",
     "the standing capsule's radius in metres, used at the next Attach (0.5)"},
    {0xa0824940u, K::Property, 0x03739dd6u, "ControllerOf1",
     "a colour object (r, g, b, a from 0 to 255) for the body in the physics debug display; nil shows "
     "white"},
    {0xa0824940u, K::Property, 0x9e8dd491u, "ControllerOf6",
     "the smoothing curve object that sets how fast the shown height follows a step; nil follows at once"},
    {0xa0824940u, K::Property, 0xde97d054u, "ControllerOf7",
     "an object kept for scripts that the controller itself does not use (nil)"},
    {0xa0824940u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the controller moves, as an entity reference; nil without one; setting it links another "
     "entity"},
    {0xa0824940u, K::Property, 0x4633c6c0u, "Flag1",
     "whether the ground probe takes the hit surface's own normal when the shape offers one (false)"},
    {0xa0824940u, K::Property, 0x4b8d5c9cu, "Flag2",
     "whether the ground probe looks below the feet when the body lost its support (false)"},
    {0xa0824940u, K::Property, 0x4c5b07d5u, "Flag3",
     "whether the next step moves through everything, collisions off; it clears itself after the step "
     "(false)"},
    {0xa0824940u, K::Property, 0x648be4feu, "Flag4",
     "whether the shown height is smoothed over steps (true)"},
    {0xa0824940u, K::Property, 0x6565896fu, "Flag5",
     "a flag kept for scripts that the controller itself does not use (false)"},
    {0xa0824940u, K::Property, 0x9074b159u, "Flag6",
     "whether the body slides along walls it runs into (false)"},
    {0xa0824940u, K::Property, 0xd5687408u, "Flag7",
     "whether the entity stays in its own entity world rather than moving into the physics entity world "
     "(true)"},
    {0xa0824940u, K::Property, 0xde90dda0u, "Flag8",
     "a flag kept for scripts that the controller itself does not use (false)"},
    {0xa0824940u, K::Property, 0xfdb7a8b7u, "Flag9",
     "a flag kept for scripts that the controller itself does not use (false)"},
    {0xa0824940u, K::Property, 0x39bd0fb1u, "friction",
     "the second body parameter handed to the character body at Attach, its friction (default 0)"},
    {0xa0824940u, K::Property, 0xae6b6192u, "gravity",
     "the falling gravity in metres per second squared, negative as downwards (-9.8)"},
    {0xa0824940u, K::Property, 0x9258db52u, "isEnabled",
     "whether the body leads (true) or the entity's matrix is pushed into the body before every step "
     "(false)"},
    {0xa0824940u, K::Property, 0x09138e9bu, "mass",
     "the first body parameter handed to the character body at Attach, its mass (default 1)"},
    {0xa0824940u, K::Property, 0x599f377cu, "maxHeight",
     "a value kept for scripts that the controller itself does not use (-1)"},
    {0xa0824940u, K::Property, 0x8418b18eu, "maxSupportSlope",
     "the steepest slope in degrees the body slides on before it counts as a wall (70)"},
    {0xa0824940u, K::Property, 0x6289c274u, "SpeedLimit",
     "the body's speed limit in metres per second, applied to an attached body at once (100)"},
    {0xa0824940u, K::Member, 0xc301b2e1u, "ContactEnd",
     "called by the controller when the body stops touching something"},
    {0xa0824940u, K::Member, 0x2165f94cu, "GroundState",
     "called by the controller when its ground changes @state 0 in the air, 1 on ground, 2 on another "
     "character"},
    {0xa0824940u, K::Member, 0xc49767d6u, "Impact",
     "called by the controller when the body hits something at least as fast as Amount19 @position the "
     "contact point in the world @normal the contact normal @speed the contact speed in metres per second "
     "@other the other body's owner object, or nil"},
    {0xa0824940u, K::Member, 0x5794aa3au, "OnAir",
     "called by the controller when the body leaves the ground"},
    {0xa0824940u, K::Member, 0x2bed1729u, "OnLand",
     "called by the controller when the body reaches ground after being in the air"},
    {0x7482b925u, K::Class, 0x7482b925u, "ControllerRigidBody", "the controller rigid body, as scripts reach it"},
    {0x7482b925u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the link, which then moves it with its rigid body @name "
     "the new entity's name"},
    {0x7482b925u, K::Method, 0xa76dbc6fu, "ShareEntity",
     "takes over another link's entity, so both move the same entity, and marks the other link as sharing it @other "
     "the rigid body link whose entity is shared (nothing happens for another kind of object)"},
    {0x7482b925u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the link moves, an EntityRef; setting it moves the link onto another entity"},
    {0x7482b925u, K::Property, 0xb0c6a820u, "rb",
     "the RigidBody whose simulated transform is written into the entity each update (nil: the entity is not moved)"},
    {0xb42a9422u, K::Class, 0xb42a9422u, "ModelShapes", "a vehicle's shapes bound to its model, as scripts reach it"},
    {0xb42a9422u, K::Method, 0xda27f85cu, "SetBodiesEnabled",
     "sets or clears the locked flag of every body of the physics model; the simulation does not read the flag at "
     "present @on true sets the flag on every body, false clears it"},
    {0xb42a9422u, K::Method, 0xa76dbc6fu, "ShareEntity",
     "builds the vehicle on an object's model: the chassis body and wheel nodes are found by name, and with the "
     "model's entity the wheels are placed each frame @object the object whose model and entity carry the vehicle"},
    {0xb42a9422u, K::Property, 0x87225c8eu, "Flag1",
     "a byte handed to the vehicle's driver input each frame (0 by default); the simulation does not read it at "
     "present"},
    {0xb42a9422u, K::Property, 0xf0ec2daau, "Flag2",
     "a second byte handed to the vehicle's driver input each frame (0 by default); the simulation does not read it "
     "at present"},
    {0xb42a9422u, K::Property, 0xd8e61a2bu, "input",
     "the driver's input object: its first two number fields are read each frame as steering (-1 to 1) and throttle"},
    {0xb42a9422u, K::Property, 0xd3a77603u, "Plain",
     "the PhysicsModelComponent object whose bodies make the vehicle: its chassis body and the wheels the vehicle "
     "asset names"},
    {0x063da3eau, K::Class, 0x063da3eau, "ModelTracker", "the physics module's model tracker, as scripts reach it"},
    {0x063da3eau, K::Method, 0x9e2888f4u, "Track",
     "starts tracking a model: its collision parts are prepared and it joins the module's tracked models "
     "@model the GameObject whose model is tracked"},
    {0x31ca0910u, K::Class, 0x31ca0910u, "OwnBody",
     "a rigid body the script object makes itself: Create builds it from the object's settings at a "
     "transform, AddToWorld puts it in the physics world, and a keyframed one is driven towards its "
     "transform every frame"},
    {0x31ca0910u, K::Method, 0x704a178du, "AddToWorld",
     "puts the created body in the physics world (nothing when it is there); a keyframed body then "
     "follows its transform every frame; an error before Create"},
    {0x31ca0910u, K::Method, 0xae0bca73u, "ApplyAngularImpulse",
     "spins the body by an angular impulse (it wakes if asleep) @impulse the angular impulse about the "
     "world axes, in kilogram metres squared per second"},
    {0x31ca0910u, K::Method, 0x9bc0b185u, "ApplyImpulse",
     "pushes the body by an impulse (it wakes if asleep), at a point or through its centre @impulse the "
     "impulse, in newton seconds along the world axes @point where it is applied, in world metres; nil "
     "applies it at the centre of mass"},
    {0x31ca0910u, K::Method, 0x76bcf83fu, "Create",
     "builds the body once (a second call is an error) from the object's motion type, collision layer and "
     "mode, at a transform @transform the body's world transform; nil is the identity @addToWorld whether "
     "to put it in the physics world at once"},
    {0x31ca0910u, K::Method, 0x94de9d7bu, "GetMass",
     "how heavy the body is, as the physics simulation weighs it @return the mass in kilograms, 0 without "
     "a body"},
    {0x31ca0910u, K::Method, 0x2d4ba8cfu, "GetVelocity",
     "how fast and in which direction the body moves now @return a new vector in metres per second"},
    {0x31ca0910u, K::Method, 0xe5c60362u, "IsActive",
     "whether the body is awake in the simulation @return true while it moves or can move, false while it "
     "sleeps"},
    {0x31ca0910u, K::Method, 0x8e84a3b8u, "RemoveFromWorld",
     "takes the created body out of the physics world and out of the keyframe pass; an error before Create"},
    {0x31ca0910u, K::Method, 0x54f43d22u, "SetOwner",
     "makes a model the owner that the body's contacts and events name @model the owner model; nil for "
     "none"},
    {0x31ca0910u, K::Method, 0x8c216b26u, "SetPackedFactor",
     "sets the body's packed factor, a 16-bit value stored with the body @value the factor"},
    {0x31ca0910u, K::Method, 0x439f3e4fu, "SetPartScalar",
     "sets the scalar of the body's collision shape (a value the shape's contacts read) @value the scalar"},
    {0x31ca0910u, K::Method, 0x1a32cb9eu, "SetUserEntry",
     "sets how the body's contacts with a contact group are scaled; an error without a body @group the "
     "other contact group @selfScale the factor for this body @otherScale the factor for the other body"},
    {0x31ca0910u, K::Method, 0x651815a9u, "SetUserValue",
     "puts the body in a contact group; an error without a body @group the contact group's number"},
    {0x31ca0910u, K::Method, 0xaaa55f8fu, "SetVelocity",
     "sets the body's linear velocity (it wakes if asleep) @velocity the velocity, in metres per second"},
    {0x31ca0910u, K::Property, 0xa2d941c6u, "collisionLayer",
     "the name of the collision layer the body is in"},
    {0x31ca0910u, K::Property, 0x39bd0fb1u, "friction",
     "the friction of the body's surface, up to 10; negative (the default, -1) leaves the physics asset's "
     "value"},
    {0x31ca0910u, K::Property, 0x09138e9bu, "mass",
     "a number kept with the body object for scripts (read and written as is); the body's own mass is "
     "GetMass"},
    {0x31ca0910u, K::Property, 0x3301aa2au, "restitution",
     "the bounciness of the body's surface, from 0 to below 1; negative (the default, -1) leaves the "
     "physics asset's value"},
    {0x31ca0910u, K::Property, 0x37f3f00fu, "Text1",
     "the name of the body's simulation quality: \"Debris\" or \"KeyframedReporting\"; any other name is "
     "logged and changes nothing"},
    {0x31ca0910u, K::Property, 0xdd436269u, "Text2",
     "the name of the body's motion type: \"Dynamic\", \"Keyframed\" or \"Fixed\"; Create makes the body of "
     "that type, and setting it changes a made body's type"},
    {0x31ca0910u, K::Property, 0xaefe5b43u, "transform",
     "the body's world transform; setting it places the body there and makes it the target a keyframed "
     "body is driven to"},
    {0x31ca0910u, K::Member, 0xc301b2e1u, "ContactEnd",
     "implemented by the script: posted with no arguments when the body's contact ended"},
    {0x31ca0910u, K::Member, 0xc49767d6u, "Impact",
     "implemented by the script: posted when the body touched another @hit a hit record of the contact "
     "(point, normal, the other object)"},
    {0x31ca0910u, K::Member, 0x51cd938du, "OnActivated",
     "implemented by the script: posted with no arguments when the body became active"},
    {0x31ca0910u, K::Member, 0x7bdf42b4u, "OnDeactivated",
     "implemented by the script: posted with no arguments when the body became inactive"},
    {0x63157af9u, K::Class, 0x63157af9u, "PhysicsBody", "the physics body, as scripts reach it"},
    {0xb28b11dfu, K::Class, 0xb28b11dfu, "PhysicsModelComponent", "the physics model component, as scripts reach it"},
    {0xb28b11dfu, K::Method, 0xb4f793e1u, "GetBodyByName",
     "finds one of the model's physics bodies by its name @name the body's name, as the physics asset names it"
     " @return the PhysicsBody object, nil when none has that name"},
    {0xfe48c620u, K::Class, 0xfe48c620u, "PhysicsProbe", "a ray or sphere probe of a ray sensor, as scripts reach it"},
    {0xfe48c620u, K::Method, 0x05777827u, "SetWatchList",
     "sets the objects the probe watches for @objects an array of the objects to watch"},
    {0xfe48c620u, K::Property, 0xd5401557u, "Amount1",
     "the probe's second number setting (1 at first)"},
    {0xfe48c620u, K::Property, 0xe8aa6762u, "distance",
     "the probe's distance setting, in metres (0.3 at first)"},
    {0xfe48c620u, K::Property, 0x0e019c97u, "Flag1",
     "the probe's first switch (false at first)"},
    {0xfe48c620u, K::Property, 0x9258db52u, "isEnabled",
     "true lets the probe run each frame (false at first)"},
    {0xfe48c620u, K::Property, 0xa8ed651cu, "Object1",
     "the HitRecord the probe fills with its last hit (made with the probe)"},
    {0xfe48c620u, K::Property, 0xdddeb565u, "position",
     "the object whose position the probe casts from"},
    {0xfe48c620u, K::Property, 0x26ddfe98u, "rayRadius",
     "the radius of the probe's ray, in metres (0: a thin ray)"},
    {0xfe48c620u, K::Property, 0x553cd716u, "refine",
     "the name of the physics query filter the probe uses"},
    {0xfe48c620u, K::Property, 0x65013609u, "timeInterval",
     "the probe's time interval setting, in seconds (1 at first)"},
    {0xfe48c620u, K::Member, 0x7b8018feu, "RaySensorHitBegin",
     "implemented by the script: called when the probe's ray starts hitting something"},
    {0xfe48c620u, K::Member, 0x1da080d7u, "RaySensorHitEnd",
     "implemented by the script: called when the probe's ray stops hitting"},
    {0x1fc8a858u, K::Class, 0x1fc8a858u, "RagdollComponent", "the ragdoll component, as scripts reach it"},
    {0x90162406u, K::Class, 0x90162406u, "RagdollConstraint", "the ragdoll constraint, as scripts reach it"},
    {0x90162406u, K::Method, 0xb4efaa5fu, "Create",
     "makes the joint limit between a body and the world with the six limits (an invalid limit is logged, "
     "raises an error and is reset) @body the RigidBody to limit @pivot the joint's pivot, in world metres "
     "@axisA the joint's first axis @axisB the joint's second axis"},
    {0x90162406u, K::Method, 0xb7ad317eu, "Disable",
     "turns the joint limit off; an error when none has been created"},
    {0x90162406u, K::Property, 0x12393bc4u, "Amount1",
     "the joint's sixth limit (0.7 at first)"},
    {0x90162406u, K::Property, 0x352776f8u, "Amount2",
     "the joint's fourth limit, in degrees (-5 at first)"},
    {0x90162406u, K::Property, 0x4072ae58u, "Amount3",
     "the joint's fifth limit, in degrees (5 at first)"},
    {0x90162406u, K::Property, 0x46946a5bu, "Amount4",
     "the joint's third limit, in degrees (60 at first)"},
    {0x90162406u, K::Property, 0x635f6248u, "Amount5",
     "the joint's second limit, in degrees (-60 at first)"},
    {0x90162406u, K::Property, 0xf0ab5e62u, "coneAngle",
     "the joint's cone angle, in degrees (45 at first)"},
    {0x99243cd2u, K::Class, 0x99243cd2u, "RigidBody", "the rigid body, as scripts reach it"},
    {0x99243cd2u, K::Method, 0xae0bca73u, "ApplyAngularImpulse",
     "spins the body by an angular impulse (it wakes if asleep) @impulse the angular impulse about the world "
     "axes, in kilogram metres squared per second"},
    {0x99243cd2u, K::Method, 0x9bc0b185u, "ApplyImpulse",
     "pushes the body by an impulse (it wakes if asleep), at a point or through its centre @impulse the "
     "impulse, in newton seconds along the world axes @point where it is applied, in world metres; nil applies"
     " it at the centre of mass"},
    {0x99243cd2u, K::Method, 0x94de9d7bu, "GetMass",
     "how heavy the body is, as the physics simulation weighs it @return the mass in kilograms, 0 without a "
     "body"},
    {0x99243cd2u, K::Method, 0x2d4ba8cfu, "GetVelocity",
     "how fast and in which direction the body moves now @return a new vector in metres per second"},
    {0x99243cd2u, K::Method, 0xe5c60362u, "IsActive",
     "whether the body is awake in the simulation @return true while it moves or can move, false while it "
     "sleeps"},
    {0x99243cd2u, K::Method, 0x8c216b26u, "SetPackedFactor",
     "sets the body's packed factor, a 16-bit value stored with the body @value the factor"},
    {0x99243cd2u, K::Method, 0x439f3e4fu, "SetPartScalar",
     "sets the scalar of the body's collision shape (a value the shape's contacts read) @value the scalar"},
    {0x99243cd2u, K::Method, 0x1a32cb9eu, "SetUserEntry",
     "sets how the body's contacts with a contact group are scaled; an error without a body @group the other "
     "contact group @selfScale the factor for this body @otherScale the factor for the other body"},
    {0x99243cd2u, K::Method, 0x651815a9u, "SetUserValue",
     "puts the body in a contact group; an error without a body @group the contact group's number"},
    {0x99243cd2u, K::Method, 0xaaa55f8fu, "SetVelocity",
     "sets the body's linear velocity (it wakes if asleep) @velocity the velocity, in metres per second"},
    {0x99243cd2u, K::Property, 0xa2d941c6u, "collisionLayer",
     "the name of the collision layer the body is in"},
    {0x99243cd2u, K::Property, 0x39bd0fb1u, "friction",
     "the friction of the body's surface; negative (the default, -1) leaves the physics asset's value"},
    {0x99243cd2u, K::Property, 0x09138e9bu, "mass",
     "a number kept with the body object for scripts (read and written as is; -1 at first); the body's own "
     "mass is GetMass"},
    {0x99243cd2u, K::Property, 0x3301aa2au, "restitution",
     "the bounciness of the body's surface, 0 to 1; negative (the default, -1) leaves the physics asset's "
     "value"},
    {0x99243cd2u, K::Property, 0x37f3f00fu, "Text1",
     "the name of the body's simulation quality: \"Debris\" or \"KeyframedReporting\"; any other name is "
     "logged and changes nothing"},
    {0x99243cd2u, K::Property, 0xdd436269u, "Text2",
     "the name of the body's motion type: \"Dynamic\", \"Keyframed\" or \"Fixed\"; setting it changes the "
     "body's type"},
    {0x99243cd2u, K::Property, 0xaefe5b43u, "transform",
     "the transform the body is moved to when it is keyframed (the identity at first)"},
    {0x99243cd2u, K::Member, 0x51cd938du, "OnActivated",
     "implemented by the script: posted with no arguments when the body's first physics notice arrives (it "
     "became active)"},
    {0x99243cd2u, K::Member, 0xc49767d6u, "OnBodyHit",
     "implemented by the script: posted when the body touched another @hit a HitRecord of the contact (point, "
     "normal, the other object)"},
    {0x99243cd2u, K::Member, 0xc301b2e1u, "OnBodySignal",
     "implemented by the script: posted with no arguments when the body's contact ended"},
    {0x99243cd2u, K::Member, 0x7bdf42b4u, "OnDeactivated",
     "implemented by the script: posted with no arguments when the body's second physics notice arrives (it "
     "became inactive)"},
    {0x9f84c482u, K::Class, 0x9f84c482u, "RigidBodyComponent", "the rigid body component, as scripts reach it"},
    {0x379105efu, K::Class, 0x379105efu, "RigidBodyLink", "the rigid body link, as scripts reach it"},
    {0xcf992960u, K::Class, 0xcf992960u, "SkeletonLink", "a ragdoll's set of bodies bound to a skeleton, as scripts reach it"},
    {0xcf992960u, K::Method, 0x607dc77au, "ApplyCapturedPose",
     "places every body of the captured pose again, moved by a transform; an error before CapturePose @matrix "
     "the transform applied to the captured pose"},
    {0xcf992960u, K::Method, 0x542362d3u, "CapturePose",
     "captures the bodies' pose once, relative to a transform (later calls do nothing) @matrix the reference "
     "transform of the capture"},
    {0xcf992960u, K::Method, 0x91f440e8u, "CopyPoseFromModel",
     "places every body that has a node at that node's world transform in a model @model the model object "
     "whose node transforms are used"},
    {0xcf992960u, K::Method, 0x4d0e3520u, "GetBodyForNode",
     "the physics body mapped to a model node @node the node's index @return a RigidBody object of the body, "
     "nil when the node has none"},
    {0xcf992960u, K::Method, 0xa76dbc6fu, "SetModel",
     "makes the link share the entity of another physics component's object @model the object whose "
     "component's entity is shared"},
    {0xcf992960u, K::Property, 0xd3a77603u, "Plain",
     "the PhysicsModelComponent script object the link's bodies come from"},
    {0xda5c7ed0u, K::Class, 0xda5c7ed0u, "VehicleComponent", "the vehicle component, as scripts reach it"},
};

// Nothing calls this object by name; constructing it during static initialisation hands the rows
// over under the label "physics". The rows are constexpr, so they are ready before any constructor
// runs, whatever the order of the source files, and they last as long as the program. Because no
// other code refers to this object, a linker that takes this file from a static library may leave
// it out, and the names would then be absent without an error.
const engine::ScriptNameTableRegistrar kNames("physics", kRows);

}  // namespace
