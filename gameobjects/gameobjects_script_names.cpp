// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// Each row holds the owning class's hash, the kind, the member's own hash, the readable name and
// its help text. Global functions have 0 as owner, and a Class row repeats its hash in both
// columns. A member hash identifies a row only together with its owner: 0x0da79639 reads
// SwayController under 0x256145b8 but SwayGet under 0x5633ef76. The Member rows of GameObject
// carry the hashes of the script_events constants in game_object.h, so the two must change
// together. Help text puts @parameter parts before @return; adjacent literals join without a
// separator, so a split needs its own space.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0x01bb361bu, "DiscardTable",
     "(scaffolding) copies a document table and discards the copy"},
    {0x00000000u, K::Function, 0xcbf1e393u, "FalseForObject",
     "(scaffolding) takes an object and answers false"},
    {0x00000000u, K::Function, 0xeb4121a7u, "FalseForTexts",
     "(scaffolding) takes two strings and answers false"},
    {0x00000000u, K::Function, 0x0e8ea269u, "FindScriptObjectByName",
     "finds a world object by its name, as its world file or spawn named it @name the object's name (exact, "
     "case-sensitive) @return the object, nil when none has that name"},
    {0x00000000u, K::Function, 0xb612ce83u, "GetComponentName",
     "the name under which an object's type lists one of its components @component a component script object "
     "@return the component's name, empty for anything that is not a live component"},
    {0x00000000u, K::Function, 0x240d4fc9u, "ListObjectNames",
     "the names of every live object that has an entity, in the order they were made @return the names joined "
     "with the separator, empty when there are none"},
    {0x00000000u, K::Function, 0x0f47e292u, "ReloadObjectFromDocumentText",
     "gives the object of that name a new type read from a document's text (its fields and components), in "
     "place: the object keeps its name, its handle and where it stands, and a placement in the document is not "
     "read (to put an object elsewhere, Terminate it and spawn it there); an unknown name or a text that is no "
     "document changes nothing @name the name of the object to give the new type @document the type's document, "
     "in the document text format @module the script module's text to give it, empty for none"},
    {0x00000000u, K::Function, 0x11de2c11u, "SetSuppressScriptEvents",
     "holds back, or lets through again, the script events objects raise when they change type @suppress true "
     "to hold them back, false to let them through"},
    {0x00000000u, K::Function, 0x86c079b7u, "SpawnObjectFromScript",
     "spawns a world object of a type at a place; a second spawn of a type gets the next free name "
     "(\"Crate#2\") and never ends the first; an unknown type is an error @type the object type's name as the "
     "world's types name it (\"Crate\") @values a DocumentTable of values that override the type's defaults "
     "@module a script module's text to give the object, \"\" for none @position where the object stands, in "
     "world metres @up the object's up direction (made unit length; a zero vector means straight up) @forward "
     "the object's facing direction (made unit length) @scale the scale factors along x, y and z, 1 for the "
     "model's own size @return the new GameObject, nil when it could not be made"},
    {0x20d0fe71u, K::Method, 0x789cd1cbu, "GetPromise",
     "the promise of the request, completed once the resource has loaded @return the Promise of the request"},
    {0x20d0fe71u, K::Method, 0xd00ae47cu, "Release",
     "cancels the request; its promise is not completed"},
    {0x256145b8u, K::Class, 0x256145b8u, "Cloth", "the cloth, as scripts reach it"},
    {0x256145b8u, K::Method, 0x64f2616cu, "AddCollider",
     "adds a capsule around a bone that the cloth collides with @bone the bone's name @index the capsule's "
     "index on the bone @radius the capsule's radius, in metres"},
    {0x256145b8u, K::Method, 0xc6db3acau, "Init",
     "attaches the cloth to a model, whose bone grid it moves @model the model object to drive"},
    {0x256145b8u, K::Method, 0x9bba5a13u, "SetBoneGrid",
     "names the model bones that form the cloth's grid of particles @prefix the common start of the bones' "
     "names @rows how many rows the grid has @columns how many columns the grid has"},
    {0x256145b8u, K::Property, 0xedc1a1eau, "AnchorColumn",
     "the column from which the horizontal tethers spread, 0 to the last column; -1 (the default) the middle "
     "column"},
    {0x256145b8u, K::Property, 0x421922cfu, "BendDamping",
     "the damping of the bend springs (-0.25 at first)"},
    {0x256145b8u, K::Property, 0x83454f18u, "BendStiffness",
     "the stiffness of the bend springs, which keep the cloth from folding (0.95 at first)"},
    {0x256145b8u, K::Property, 0x3ce5035du, "BottomRowBlend",
     "how much of the model's rotation the last row of particles ignores, 0 to 1 (0 at first)"},
    {0x256145b8u, K::Property, 0xc5836648u, "ClosedLoop",
     "true joins the last column to the first, making the cloth a tube (a skirt); false at first"},
    {0x256145b8u, K::Property, 0x44367d4au, "computeForces",
     "true (the default) adds the springs' forces in each step"},
    {0x256145b8u, K::Property, 0x32645485u, "damping",
     "the share of the motion the particles lose each step, 0 to 1 (0.01 at first)"},
    {0x256145b8u, K::Property, 0xae6b6192u, "gravity",
     "the acceleration on the free particles, a vector in metres per second squared (gravity and wind)"},
    {0x256145b8u, K::Property, 0x6b0201ccu, "HorizontalStretchLimit",
     "the longest a horizontal tether may stretch, as a multiple of its rest length (at least 1; 1 at first)"},
    {0x256145b8u, K::Property, 0x84b9695du, "InertiaRotation",
     "the share of the model's rotation the free particles give back, 0 to 1 (0.2 at first)"},
    {0x256145b8u, K::Property, 0xf6ff810eu, "InertiaTranslation",
     "the share of the model's movement the free particles give back, 0 to 1 (0.15 at first)"},
    {0x256145b8u, K::Property, 0x09138e9bu, "mass",
     "the mass of every particle, above 0 (1 at first)"},
    {0x256145b8u, K::Property, 0x0b970f9du, "ShearDamping",
     "the damping of the shear springs (-0.25 at first)"},
    {0x256145b8u, K::Property, 0x6f8c7b1au, "ShearStiffness",
     "the stiffness of the shear springs, which keep the cloth's squares from skewing (0.75 at first)"},
    {0x256145b8u, K::Property, 0x0a5e5825u, "StructuralDamping",
     "the damping of the structural springs (-0.25 at first)"},
    {0x256145b8u, K::Property, 0xbdbfcd70u, "StructuralStiffness",
     "the stiffness of the structural springs between neighbouring particles (0.75 at first)"},
    {0x256145b8u, K::Property, 0x0da79639u, "SwayController",
     "a SwayController that adds sway to the cloth's bones (nil: none)"},
    {0x256145b8u, K::Property, 0xd0e59128u, "TimeStep",
     "the simulated time of one step, in seconds, above 0 (0.02 at first)"},
    {0x256145b8u, K::Property, 0x35766aa1u, "TopRowBlend",
     "how much of the model's rotation the first row of particles ignores, 0 to 1 (1 at first)"},
    {0x256145b8u, K::Property, 0x36b03928u, "updateTimeStep",
     "the real time one step stands for, in seconds, above 0 (0.0017 at first); fewer steps run when it is "
     "larger"},
    {0x256145b8u, K::Property, 0xd41d1105u, "UseHorizontalTethers",
     "true (the default) applies the horizontal tethers in each step"},
    {0x256145b8u, K::Property, 0x1f25d836u, "VerticalStretchLimit",
     "the longest a vertical tether may stretch, as a multiple of its rest length (at least 1; 1 at first)"},
    {0x79886057u, K::Class, 0x79886057u, "Component", "the component, as scripts reach it"},
    {0x79886057u, K::Method, 0x52ddb65fu, "IsValid",
     "tells whether the component's owner object is inactive (not yet activated or already deactivated) "
     "@return true while the owner is inactive"},
    {0x79886057u, K::Property, 0x7b3ef444u, "owner",
     "the game object the component belongs to, read-only"},
    {0x79886057u, K::Member, 0x663653dcu, "Deactivated",
     "implemented by the script: called with no arguments when the component's object is deactivated"},
    {0x79886057u, K::Member, 0x1b1776b6u, "OnInit",
     "implemented by the script: called with no arguments when the component's object is activated"},
    {0x79886057u, K::Member, 0x3cce2b5eu, "OnReset",
     "implemented by the script: called with no arguments when the component's object is reset"},
    {0x79886057u, K::Member, 0x607c82f2u, "OnTerm",
     "implemented by the script: called with no arguments just before the component is destroyed"},
    {0x18d527b3u, K::Class, 0x18d527b3u, "CalendarDateTime", "the calendar date and time, as scripts reach it"},
    {0x18d527b3u, K::Method, 0xfc4249f5u, "GetCurrentDateTime",
     "fills all six fields with the machine's local date and time now"},
    {0x18d527b3u, K::Property, 0xe6081a65u, "CalendarField6",
     "the seconds of the time, 0 to 59 after GetCurrentDateTime; any whole number may be set (the fields are not "
     "checked as a date)"},
    {0x18d527b3u, K::Property, 0xb2f80b48u, "day",
     "the day of the month, 1 to 31 after GetCurrentDateTime; any whole number may be set"},
    {0x18d527b3u, K::Property, 0xd3e72c51u, "hour",
     "the hour of the day, 0 to 23 after GetCurrentDateTime; any whole number may be set"},
    {0x18d527b3u, K::Property, 0x01e97364u, "minute",
     "the minutes of the hour, 0 to 59 after GetCurrentDateTime; any whole number may be set"},
    {0x18d527b3u, K::Property, 0xe65d09b6u, "month",
     "the month, 1 to 12 after GetCurrentDateTime; any whole number may be set"},
    {0x18d527b3u, K::Property, 0xc2b4c106u, "year",
     "the year, in full (such as 2026) after GetCurrentDateTime; any whole number may be set"},
    {0x53f4ebf4u, K::Class, 0x53f4ebf4u, "DelegateTable", "the delegate table, as scripts reach it"},
    {0x53f4ebf4u, K::Method, 0xbfe08382u, "Add",
     "adds an object to the list under a name, making the list when the name is new (an object may be listed twice) "
     "@object the object to list @name the list's name"},
    {0x53f4ebf4u, K::Method, 0xd73ff5beu, "Clear", "empties the table: every name and its list go"},
    {0x53f4ebf4u, K::Method, 0x80524144u, "Contains",
     "tells whether an object is in the list under a name @object the object to look for @name the list's name "
     "@return true when the name's list holds the object"},
    {0x53f4ebf4u, K::Method, 0x5268e315u, "Find",
     "the list of objects under a name; dead objects and scene objects gone from the world drop out of it once a "
     "frame @name the list's name @return the script array of objects, nil when the name has no list"},
    {0x53f4ebf4u, K::Method, 0x2c6397deu, "Remove",
     "takes an object out of the list under a name (its first place only); a name left with an empty list goes at the "
     "next frame's purge @object the object to take out @name the list's name"},
    {0xed82b86cu, K::Class, 0xed82b86cu, "DocumentTable", "the document table, as scripts reach it"},
    {0x4fb86d0fu, K::Class, 0x4fb86d0fu, "EntryListHandler", "the entry list handler, as scripts reach it"},
    {0x4da166edu, K::Class, 0x4da166edu, "GameObject", "the game object, as scripts reach it"},
    {0x4da166edu, K::Method, 0xe65628d5u, "GameObjectTypeName",
     "the name of the object's type, as the world file and SpawnObjectFromScript name it (for example "
     "\"Crate\") @return a copy of the type's name"},
    {0x4da166edu, K::Method, 0xd41d0a1fu, "Get",
     "calls the object's raw script call: the answer and the arguments are what the object's type defines, and"
     " nothing is checked @return whatever the type's call answers"},
    {0x4da166edu, K::Method, 0xcbf01981u, "GetComponentScripts",
     "the script objects of the object's components, in the order the components were added (the world's own "
     "types list none: a world object's model and bodies are the world's, reached with a Tracker and a query's "
     "HitRecord) @return a new Array of the component script objects, empty for an object without components"},
    {0x4da166edu, K::Method, 0xec2b7449u, "Name",
     "the object's own name, as the world file or the spawn gave it and FindScriptObjectByName finds it "
     "@return a copy of the name"},
    {0x4da166edu, K::Method, 0x1f094f52u, "Terminate",
     "destroys the object: its components end and its handle stops working (later calls fail naming the "
     "missing native object)"},
    {0x4da166edu, K::Member, 0x663653dcu, "Initialized",
     "implemented by the script: called with no arguments once the object's components are initialised, before"
     " it starts"},
    {0x4da166edu, K::Member, 0x1b1776b6u, "OnInit",
     "implemented by the script: called with no arguments when the object is activated in the world"},
    {0x4da166edu, K::Member, 0x607c82f2u, "OnTerm",
     "implemented by the script: called with no arguments just before the object's script is detached and the "
     "object destroyed"},
    {0x4da166edu, K::Member, 0x3cce2b5eu, "Started",
     "implemented by the script: called with no arguments when the object starts running, after its activation"},
    {0x4da166edu, K::Member, 0xa6a43f12u, "TypeChanged",
     "implemented by the script: called with no arguments after the object changed its type and its components"
     " were rebound to the new type (not while SetSuppressScriptEvents holds the events back)"},
    {0x1b01294au, K::Class, 0x1b01294au, "HighResolutionTimer", "the high resolution timer, as scripts reach it"},
    {0x1b01294au, K::Method, 0x712fe26fu, "GetElapsedTime",
     "measures the stopwatch without stopping it @return the seconds since it was started while it runs; stopped, the "
     "seconds it measured when it was stopped"},
    {0x1b01294au, K::Method, 0xcebadca7u, "IsRunning",
     "tells whether the stopwatch is counting (a new one is) @return true from its start until it is stopped"},
    {0x1b01294au, K::Method, 0x2670932fu, "Start",
     "starts a stopped stopwatch counting from now; a running one keeps its first start"},
    {0x1b01294au, K::Method, 0xee01a807u, "Stop",
     "stops a running stopwatch and keeps what it measured @return the seconds from its start to now; already "
     "stopped, the seconds it kept"},
    {0x790b100fu, K::Class, 0x790b100fu, "JiggleComponent", "the jiggle component, as scripts reach it"},
    {0x790b100fu, K::Method, 0xc6db3acau, "Init",
     "attaches the jiggle bones to a model @model the GameObject whose bones jiggle"},
    {0x790b100fu, K::Method, 0xb8ffc5bfu, "Method",
     "builds the jiggle bones again from the model's bones and the parameters"},
    {0x790b100fu, K::Property, 0x85d32dbdu, "Property",
     "the object the jiggle bones' parameters are read from"},
    {0xb488d957u, K::Class, 0xb488d957u, "JiggleParams", "the jiggle params, as scripts reach it"},
    {0xb488d957u, K::Property, 0x32645485u, "damping",
     "the share of the jiggle's motion lost per step, 0 to 1"},
    {0xb488d957u, K::Property, 0xae6b6192u, "gravity",
     "the downward pull on the jiggling bone's tip"},
    {0xb488d957u, K::Property, 0x832cc1b7u, "KeepClamped",
     "true keeps the bone inside its limits after each step"},
    {0xb488d957u, K::Property, 0x09138e9bu, "mass",
     "the mass of the jiggling tip"},
    {0xb488d957u, K::Property, 0x1ab7ef28u, "MaxLimits",
     "the largest angles the bone may swing to, a vector of limits about x, y and z"},
    {0xb488d957u, K::Property, 0x12d5c593u, "MaxStretch",
     "the longest the bone may stretch, as a factor of its length"},
    {0xb488d957u, K::Property, 0xd5d8e632u, "MinLimits",
     "the smallest angles the bone may swing to, a vector of limits about x, y and z"},
    {0xb488d957u, K::Property, 0x6433d5f1u, "MinStretch",
     "the shortest the bone may squash, as a factor of its length"},
    {0xb488d957u, K::Property, 0xc3634219u, "name",
     "the name of the bone that jiggles"},
    {0xb488d957u, K::Property, 0xcbbe2da4u, "offsetDirection",
     "the bone's tip axis, a vector along which the tip lies"},
    {0xb488d957u, K::Property, 0x835043bdu, "stiffness",
     "how strongly the bone springs back to its rest pose"},
    {0xb488d957u, K::Property, 0x65588c5cu, "StretchFactor",
     "how much the bone stretches with its motion"},
    {0xb488d957u, K::Property, 0x7a0cd024u, "TipLength",
     "the length of the bone's tip, in metres"},
    {0x2e529538u, K::Class, 0x2e529538u, "NodeTimingComponent", "the node timing component, as scripts reach it"},
    {0x2e529538u, K::Method, 0xb4744aa9u, "TimingStart",
     "starts timing the node's work, from this frame"},
    {0x2e529538u, K::Method, 0xb43cf997u, "TimingStop",
     "stops timing the node's work"},
    {0x652c204au, K::Class, 0x652c204au, "ObjectSpawner", "the object spawner, as scripts reach it"},
    {0x652c204au, K::Method, 0x76bcf83fu, "Create",
     "spawns a game object of the spawner's type at a transform @transform a matrix object of where and how "
     "the object stands @return the new object, nil when it could not be made"},
    {0x5633ef76u, K::Class, 0x5633ef76u, "SpringSet", "the spring set, as scripts reach it"},
    {0x5633ef76u, K::Property, 0x174520b9u, "SpringModelGet",
     "the model whose spring bones the set moves; setting it binds the set to that model"},
    {0x5633ef76u, K::Property, 0x0da79639u, "SwayGet",
     "a SwayController that adds sway to the set's bones (nil: none)"},
    {0x5633ef76u, K::Property, 0xddb676c6u, "timeScale",
     "the factor on the time the springs step by (1 at first)"},
    {0x1ce4e3b7u, K::Class, 0x1ce4e3b7u, "SwayController", "the sway controller, as scripts reach it"},
    {0x1ce4e3b7u, K::Property, 0x6c8b57cbu, "baseSpeed",
     "the root speed that counts as full speed, in metres per second: between rest and it the Moving values "
     "blend in"},
    {0x1ce4e3b7u, K::Property, 0x9258db52u, "isEnabled",
     "true lets the controller sway its chains at all"},
    {0x1ce4e3b7u, K::Property, 0x94c65d86u, "MotionStrength",
     "how strongly the chains swing against the root's motion (the size of the swing vector)"},
    {0x1ce4e3b7u, K::Property, 0x4dbc483au, "MovingAmplitude",
     "how far the chains sway at full speed (the wave's amplitude)"},
    {0x1ce4e3b7u, K::Property, 0xbca45b47u, "MovingFrequency",
     "how often the chains sway at full speed, in cycles per second"},
    {0x1ce4e3b7u, K::Property, 0xa0dca878u, "MovingPhaseLag",
     "how far the wave lags from one bone of a chain to the next at full speed (its phase lag)"},
    {0x1ce4e3b7u, K::Property, 0x13f81901u, "MovingWavelength",
     "the length of the sway wave along a chain at full speed, in metres along the chain"},
    {0x1ce4e3b7u, K::Property, 0x1fc22da4u, "RestAmplitude",
     "how far the chains sway at rest (the wave's amplitude)"},
    {0x1ce4e3b7u, K::Property, 0x4afc248fu, "RestFrequency",
     "how often the chains sway at rest, in cycles per second"},
    {0x1ce4e3b7u, K::Property, 0x0ba5e833u, "RestPhaseLag",
     "how far the wave lags from one bone of a chain to the next at rest (its phase lag)"},
    {0x1ce4e3b7u, K::Property, 0x73ac9f11u, "RestWavelength",
     "the length of the sway wave along a chain at rest, in metres along the chain"},
    {0x1ce4e3b7u, K::Property, 0xa3a27a66u, "SecondFrequencyRatio",
     "the second wave's frequency as a multiple of the first's"},
    {0x1ce4e3b7u, K::Property, 0x334b4a64u, "SecondWave",
     "true adds a second wave to the sway, for a less regular motion"},
    {0x1ce4e3b7u, K::Property, 0xd4267184u, "SecondWavelengthRatio",
     "the second wave's wavelength as a multiple of the first's"},
    {0x1ce4e3b7u, K::Property, 0xef9a08d3u, "SecondWaveWeight",
     "how much the second wave adds to the sideways push"},
    {0x1ce4e3b7u, K::Property, 0x2f8f7bd8u, "SyncChains",
     "true makes every chain copy the root chain's motion and phases, so that they sway as one"},
    {0x1ce4e3b7u, K::Property, 0xc1828f94u, "WindStrength",
     "how strong the wind is, the length of the wind vector that slowly turns over time"},
    {0xf242955fu, K::Class, 0xf242955fu, "Timer",
     "an interval timer: fires its owner's OnTick every Interval ms of the timer clock (wall-clock milliseconds since the previous frame, at most 500 a frame), optionally until Limit ms of running time"},
    {0xf242955fu, K::Method, 0x712fe26fu, "GetElapsedTime",
     "the timer's running time: the timer clock since Start less the time spent paused, at most Limit; once "
     "stopped, the fire count times Interval @return the running time in milliseconds"},
    {0xf242955fu, K::Method, 0x0854e024u, "GetFireCount",
     "how many times the timer has fired since Start @return the count of ticks, 0 before the first"},
    {0xf242955fu, K::Method, 0x8599fe08u, "IsPaused",
     "whether the timer is held by Pause @return true from Pause until Resume"},
    {0xf242955fu, K::Method, 0xcebadca7u, "IsRunning",
     "whether the timer counts time and fires its ticks @return true from Start until Stop or until the "
     "running time reaches Limit"},
    {0xf242955fu, K::Method, 0xe8a74861u, "Pause",
     "holds the timer: no ticks, the paused time not counted, until Resume; calls OnPause"},
    {0xf242955fu, K::Method, 0xa8384440u, "Resume",
     "lets a paused timer run on; calls OnResume"},
    {0xf242955fu, K::Method, 0x2670932fu, "Start",
     "starts the timer from 0 ms (the fire count too); calls OnStart"},
    {0xf242955fu, K::Method, 0xee01a807u, "Stop",
     "stops the timer; calls OnStop"},
    {0xf242955fu, K::Property, 0x82ee5383u, "Interval",
     "the ms of the timer clock between two ticks (int, above 0; 1000 at first): wall-clock time, not frames, so a fast headless run of 1/30 s frames ticks later in frames"},
    {0xf242955fu, K::Property, 0xd6a6f36au, "Limit",
     "the running time in ms after which the timer finishes (int; negative, the default: never)"},
    {0xf242955fu, K::Member, 0x278f1e23u, "OnFinish",
     "implemented by the script: called once the running time reaches Limit, with () -> void"},
    {0xf242955fu, K::Member, 0x8c394ff4u, "OnPause",
     "implemented by the script: called with no arguments when Pause holds the running timer"},
    {0xf242955fu, K::Member, 0xc5b32eb6u, "OnResume",
     "implemented by the script: called with no arguments when Resume lets the paused timer run on"},
    {0xf242955fu, K::Member, 0xee93e080u, "OnStart",
     "implemented by the script: called with no arguments when Start sets the timer going from 0 ms"},
    {0xf242955fu, K::Member, 0x8d661a83u, "OnStop",
     "implemented by the script: called with no arguments when Stop ends the timer"},
    {0xf242955fu, K::Member, 0x5a2f9472u, "OnTick",
     "implemented by the script: called every Interval ms while the timer runs, with () -> void"},
    {0x0e8ad53eu, K::Class, 0x0e8ad53eu, "TrackPlayer", "the track player, as scripts reach it"},
    {0x0e8ad53eu, K::Method, 0x10c5ea72u, "GetValue",
     "the track's value at the player's time (held at the track's end once past it) @return the value"},
    {0x0e8ad53eu, K::Method, 0xe83bb6e7u, "IsPlaying",
     "tells whether the player's time is running @return true from Start until Stop or the end of a track that"
     " does not loop"},
    {0x0e8ad53eu, K::Method, 0x0ed2ed32u, "Method",
     "makes a looping player stop when it next reaches the end of its track"},
    {0x0e8ad53eu, K::Method, 0x2670932fu, "Start",
     "starts playing from the track's start time; nothing while already playing"},
    {0x0e8ad53eu, K::Method, 0xee01a807u, "Stop",
     "stops playing; the time stays where it is"},
    {0x0e8ad53eu, K::Method, 0xc35bb0e4u, "Update",
     "moves the player's time forward, looping or stopping at the track's end (nothing while not playing) "
     "@step the seconds to move forward"},
    {0x0e8ad53eu, K::Property, 0x79bd741bu, "Loop",
     "true starts the track again from its start when it reaches its end (false at first)"},
    {0x0e8ad53eu, K::Property, 0x6390eb43u, "Track",
     "the track object the player plays (a curve of values over time)"},
    {0x8c68a61du, K::Class, 0x8c68a61du, "Tracker", "the tracker, as scripts reach it"},
    {0x8c68a61du, K::Method, 0x9e266e2cu, "AddOffset",
     "multiplies an extra transform into the tracker's offset; an error when the tracker follows nothing valid"
     " @matrix the matrix to multiply in @pre true for the offset applied before the followed transform, false"
     " for the one after"},
    {0x8c68a61du, K::Method, 0xe6f42355u, "AttachRotationFilter",
     "follows another tracker's position and rotation with chosen rotation axes held at zero (a follower that "
     "stays upright) @source the Tracker to follow @zeroX true to drop the rotation about x @zeroY true to "
     "drop the rotation about y @zeroZ true to drop the rotation about z"},
    {0x8c68a61du, K::Method, 0xaac26bc2u, "AttachSplitPose",
     "follows the position of one tracker and the rotation of another @positionSource the Tracker whose "
     "position is taken @rotationSource the Tracker whose rotation is taken"},
    {0x8c68a61du, K::Method, 0xaec4a1abu, "AttachToEntity",
     "follows an entity's transform; an error when the entity is nil or ended @entity the EntityRef to follow"},
    {0x8c68a61du, K::Method, 0xe3716ac3u, "AttachToFixedFromVectors",
     "holds still at a fixed transform made of three vectors @position the transform's position, in world "
     "metres @forward the transform's forward axis @up the transform's up axis"},
    {0x8c68a61du, K::Method, 0xa3860defu, "AttachToNodeOfScriptObject",
     "follows a node (a bone or locator) of a world object, keeping the tracker's offsets @object the "
     "GameObject to follow, nil to follow nothing @node the node's name, empty for the object itself"},
    {0x8c68a61du, K::Method, 0xa6d5e3cdu, "AttachToRayHit",
     "sticks to the point and surface a ray hit, following the object that was hit; a hit that is not valid "
     "leaves the tracker unchanged @hit the HitRecord of the hit"},
    {0x8c68a61du, K::Method, 0xc2f6eb64u, "AttachToView",
     "follows the camera of a view slot @view the view slot, 0 for the main view to 15 (another is an error)"},
    {0x8c68a61du, K::Method, 0x146e760eu, "ClearOffset",
     "clears one of the tracker's offsets back to none; an error when the tracker follows nothing valid @pre "
     "true for the offset applied before the followed transform, false for the one after"},
    {0x8c68a61du, K::Method, 0x015c1642u, "ClearPositionOverride",
     "stops forcing the tracker's position (see SetPositionOverride); an error when it follows nothing valid"},
    {0x8c68a61du, K::Method, 0xfbdbd58cu, "ClearRotationOverride",
     "stops forcing the tracker's rotation (see SetRotationOverride); an error when it follows nothing valid"},
    {0x8c68a61du, K::Method, 0x08fdef25u, "GetAxisX",
     "the x axis (right direction) of where the tracker is now; an error when it follows nothing valid @return"
     " a new vector in world axes, scaled as the transform is"},
    {0x8c68a61du, K::Method, 0x92aec12fu, "GetAxisY",
     "the y axis (up direction) of where the tracker is now; an error when it follows nothing valid @return a "
     "new vector in world axes, scaled as the transform is"},
    {0x8c68a61du, K::Method, 0x0c7cce9fu, "GetAxisZ",
     "the z axis (forward direction) of where the tracker is now; an error when it follows nothing valid "
     "@return a new vector in world axes, scaled as the transform is"},
    {0x8c68a61du, K::Method, 0xc1f917cdu, "GetAxisZB",
     "the z axis (forward direction) of where the tracker is now, as GetAxisZ; an error when it follows "
     "nothing valid @return a new vector in world axes, scaled as the transform is"},
    {0x8c68a61du, K::Method, 0xa0d7c17cu, "GetEulerAngles",
     "the rotation of where the tracker is now as three angles; an error when it follows nothing valid @return"
     " a new vector of the angles about x, y and z, in radians"},
    {0x8c68a61du, K::Method, 0xf15f0bc0u, "GetNodeMatrix",
     "the transform of the model node the tracker follows @return a new matrix object, nil when it follows no "
     "node or nothing valid"},
    {0x8c68a61du, K::Method, 0x03a22235u, "GetOffset",
     "one of the tracker's offsets @pre true for the offset applied before the followed transform, false for "
     "the one after @return a new matrix object of the offset, nil when that offset is not set"},
    {0x8c68a61du, K::Method, 0x69550509u, "GetPointVector",
     "where the tracker is now, as GetPosition; an error when it follows nothing valid @return a new vector in"
     " world metres"},
    {0x8c68a61du, K::Method, 0x36e27d6cu, "GetPosition",
     "where the tracker is now; an error when it follows nothing valid @return a new vector in world metres"},
    {0x8c68a61du, K::Method, 0x7f394f15u, "GetRotationQuaternion",
     "the rotation of where the tracker is now; an error when it follows nothing valid @return a new "
     "orientation (quaternion) object"},
    {0x8c68a61du, K::Method, 0x338374d7u, "GetScale",
     "the scale of where the tracker is now, the lengths of its three axes; an error when it follows nothing "
     "valid @return a new vector of the scale factors along x, y and z"},
    {0x8c68a61du, K::Method, 0x7f4ef3f9u, "GetTargetNodeName",
     "the name of the model node the tracker follows @return the node's name, empty when it follows no node"},
    {0x8c68a61du, K::Method, 0x22b7e8afu, "GetTargetObject",
     "the world object the tracker follows @return the object's script object, nil when it follows none"},
    {0x8c68a61du, K::Method, 0x0e5c2da4u, "GetTransform",
     "the whole transform of where the tracker is now @return a new matrix object, nil when it follows nothing"
     " valid"},
    {0x8c68a61du, K::Method, 0x52ddb65fu, "IsValid",
     "whether the tracker follows something that still exists @return true while its target (object, node, "
     "entity or view) is valid"},
    {0x8c68a61du, K::Method, 0x9274229au, "ReadAxisX",
     "copies the x axis of where the tracker is into a vector the script owns; an error when either is not "
     "valid @out the vector that receives the axis"},
    {0x8c68a61du, K::Method, 0xda44faadu, "ReadAxisY",
     "copies the y axis of where the tracker is into a vector the script owns; an error when either is not "
     "valid @out the vector that receives the axis"},
    {0x8c68a61du, K::Method, 0x71ecdaf1u, "ReadAxisZ",
     "copies the z axis of where the tracker is into a vector the script owns; an error when either is not "
     "valid @out the vector that receives the axis"},
    {0x8c68a61du, K::Method, 0xe979ad63u, "ReadEulerAngles",
     "copies the rotation of where the tracker is, as three angles in radians, into a vector the script owns "
     "@out the vector that receives the angles"},
    {0x8c68a61du, K::Method, 0x9615ee0du, "ReadRotation",
     "copies the rotation of where the tracker is into an orientation object the script owns @out the "
     "orientation (quaternion) object that receives it"},
    {0x8c68a61du, K::Method, 0x5ad9577fu, "SetIdentityOverrideRotation",
     "forces the tracker's rotation to none (the world axes) while keeping its position; nothing when it "
     "follows nothing @unused read but not used"},
    {0x8c68a61du, K::Method, 0x09c5db39u, "SetLookAt",
     "places the tracker at one tracker and turns it to face another (a look-at camera); neither may be this "
     "tracker @eye the Tracker whose position is taken @focus the Tracker looked at"},
    {0x8c68a61du, K::Method, 0xfd14fe18u, "SetOffset",
     "sets one of the tracker's offsets from a matrix; nil clears it; an error when the tracker follows "
     "nothing valid @matrix the offset matrix, nil to clear it @pre true for the offset applied before the "
     "followed transform, false for the one after"},
    {0x8c68a61du, K::Method, 0xb1bd37d8u, "SetOffsetFromVectors",
     "sets one of the tracker's offsets from three vectors (nothing when it follows nothing) @position the "
     "offset's position, in metres @forward the offset's forward axis @up the offset's up axis @pre true for "
     "the offset applied before the followed transform, false for the one after"},
    {0x8c68a61du, K::Method, 0xbf2bb933u, "SetPositionOverride",
     "forces the tracker's position while it keeps following the target's rotation; an error when it follows "
     "nothing valid @position the world position to hold, in metres"},
    {0x8c68a61du, K::Method, 0xf0aad38cu, "SetRotationOverride",
     "forces the tracker's rotation while it keeps following the target's position; an error when it follows "
     "nothing valid @matrix a matrix whose rotation is held"},
    {0x8c68a61du, K::Method, 0x10768e8cu, "SetTransform",
     "holds the tracker still at a fixed transform @matrix the world matrix to stay at"},
    {0x8c68a61du, K::Method, 0x27673199u, "WritePositionTo",
     "copies where the tracker is, in world metres, into a vector the script owns; an error when either is not"
     " valid @out the vector that receives the position"},
    {0x8c68a61du, K::Method, 0x848d817du, "WriteScaleTo",
     "copies the scale of where the tracker is into a vector the script owns; an error when either is not "
     "valid @out the vector that receives the three factors"},
    {0x8c68a61du, K::Property, 0x0ee2b8a0u, "locator",
     "the name of the model node of owner the tracker follows (empty: the object itself); setting it follows "
     "that node"},
    {0x8c68a61du, K::Property, 0x66bceec3u, "Offset",
     "a vector offset, in the target's own axes and metres, added to where the tracker is; setting it rebuilds"
     " both offsets"},
    {0x8c68a61du, K::Property, 0x7b3ef444u, "owner",
     "the object the tracker follows (with locator naming a node of it); setting it follows the new object"},
    {0x58cf6544u, K::Class, 0x58cf6544u, "TransformWatcher", "the transform watcher, as scripts reach it"},
    {0x58cf6544u, K::Method, 0xe7dc3467u, "GetPositionDelta",
     "how far the watched object is from its rest position @return a new vector of the position change, in "
     "metres"},
    {0x58cf6544u, K::Method, 0xc6db3acau, "Init",
     "starts watching an object's transform; the deltas are measured from a rest transform @target the Tracker"
     " whose transform is watched @reset true to measure from the identity, false from where the object is now"},
    {0x58cf6544u, K::Method, 0x5c93513au, "Method",
     "how far the watched object is turned from its rest orientation @return a new vector of the rotation "
     "change about x, y and z, in radians"},
    {0xd799f8d5u, K::Method, 0x3c2d2937u, "Release",
     "lets go of a loaded resource @name the resource's name, as it was requested"},
    {0xd799f8d5u, K::Method, 0x9845165bu, "Request",
     "starts loading a resource by name @name the resource's name @return a new ResourceRequest that completes"
     " when it has loaded"},
};

// Nothing in this file refers to this object; it is there for its constructor, which receives the
// group name and the table during static initialisation. The table is constexpr, with its text in
// string literals, so it is complete before any constructor of a namespace-scope object runs,
// whatever the order between source files, and it lasts for the whole program. Because the object
// has internal linkage, no other source file can name it: when this folder is linked from a static
// library, the linker takes this object file in only if something else in it is needed or the
// whole archive is forced in.
const engine::ScriptNameTableRegistrar kNames("gameobjects", kRows);

}  // namespace
