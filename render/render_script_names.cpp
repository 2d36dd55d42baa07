// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// A row holds the owning class's hash, the kind, the entry's own hash, the readable name and the
// reference text. Global functions have owner 0, and a class row carries its hash in both places.
// A member hash is not unique by itself: 0x52a66c0c is Activate under ProximitySensor but Await
// under SceneQuery, so a name belongs to the pair of owner and hash. In the texts, @name
// introduces a parameter and @return the result. Long texts are adjacent literals that the
// compiler joins without a gap, so the space between two words must stand inside one of them.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0xb8d90aa8u, "DisplayModeText",
     "a text of the render device's display mode (size and refresh rate) @return the display mode's text"},
    {0x00000000u, K::Function, 0x7adc5ea0u, "RequestScreenshot",
     "asks the renderer to capture a coming frame into an image file @mode what is captured and how it is "
     "delivered: 0 an image file, 1 the second output, 2 both (another value is a script error) @path the image file to write @atFrameEnd true to capture the finished frame, false before the"
     " UI is drawn @format the image format, 2 for the renderer's own pixel format"},
    {0x00000000u, K::Function, 0x8db25841u, "SetAuxMode",
     "sets the renderer's auxiliary display mode (which debug view is drawn) @mode the mode, 0 for none"},
    {0x5dcfda9du, K::Class, 0x5dcfda9du, "ProximitySensor", "the proximity sensor, as scripts reach it"},
    {0x5dcfda9du, K::Method, 0x52a66c0cu, "Activate",
     "starts the sensor as a job: each run's results are handed to SensorResults"},
    {0x5dcfda9du, K::Method, 0x6fdf366bu, "Scan",
     "finds the members of the sensor's group within radius of its owner, now @return a new array of their "
     "script objects"},
    {0x5dcfda9du, K::Property, 0x7fd87290u, "center",
     "the object whose position is the sensor's centre"},
    {0x5dcfda9du, K::Property, 0x5a0c58fdu, "radius",
     "how far from its owner the sensor finds group members, in metres"},
    {0x5dcfda9du, K::Property, 0x3c3d4557u, "tag",
     "the name of the object group whose members the sensor finds"},
    {0x5dcfda9du, K::Member, 0x2f58a8d8u, "SensorResults",
     "implemented by the script: called on the script thread with each job run's results @results an array of "
     "the found members' script objects"},
    {0x7b8da1f4u, K::Class, 0x7b8da1f4u, "SceneQuery", "the scene query, as scripts reach it"},
    {0x7b8da1f4u, K::Method, 0x52a66c0cu, "Await",
     "runs the query in a later frame, without holding this one up @return a Future that completes with the "
     "array of results"},
    {0x7b8da1f4u, K::Method, 0x31608fd1u, "OptionFlag",
     "sets the query's option flag, which the query itself does not read @flag the flag's new value"},
    {0x7b8da1f4u, K::Method, 0xd4939118u, "ResolveAwaiters",
     "completes every pending Await of the query with a result and takes the query off the dispatcher @results"
     " the array handed to the awaiting Futures"},
    {0x7b8da1f4u, K::Method, 0x6fdf366bu, "Scan",
     "runs the query now and collects what it finds; an error when the shape filter is set but cannot be used "
     "@return a new array of the found objects' script objects"},
    {0x7b8da1f4u, K::Property, 0x7fd87290u, "center",
     "the object whose position is the query's centre"},
    {0x7b8da1f4u, K::Property, 0xe9def2f5u, "maxCount",
     "the most objects one query collects"},
    {0x7b8da1f4u, K::Property, 0xed781cf3u, "Offset",
     "a vector offset of the query's shape from its centre, in metres"},
    {0x7b8da1f4u, K::Property, 0xddd9601cu, "Rotation",
     "an orientation object that turns the query's shape"},
    {0x7b8da1f4u, K::Property, 0xeb401e09u, "shape",
     "the shape object the query casts, one of the physics module's query shapes"},
    {0x7b8da1f4u, K::Property, 0xab34e875u, "ShapeFilter",
     "a shape filter object that selects which shapes the query may find"},
    {0x7b8da1f4u, K::Property, 0x66f5fc74u, "tags",
     "an array of group names; only objects of these groups are found"},
    {0x7b8da1f4u, K::Property, 0x6c471b95u, "UseBounds",
     "true tests the objects' bounds instead of their shapes"},
    {0x9ebc2a26u, K::Class, 0x9ebc2a26u, "ScriptFilter", "the script filter, as scripts reach it"},
    {0x9ebc2a26u, K::Method, 0xf4107d0du, "Test",
     "asked for each target a scene query tests with this filter; a script class derived from ScriptFilter writes it, "
     "and the engine's own keeps every target and reports that the class did not write it @target the GameObject being tested @return false to drop the target "
     "from the query's results, true to keep it"},
    {0x9ebc2a26u, K::Property, 0x553cd716u, "refine",
     "the object the line-of-sight test of a scene query reads first (its filter)"},
    {0x9ebc2a26u, K::Property, 0x663967c5u, "Second",
     "the shape object of the sight test: its class selects a sphere cast or a box sweep"},
    {0x9ebc2a26u, K::Property, 0xabbf4538u, "Third", "a vector of rotation angles, in radians, applied to a box sweep"},
    {0x5bebb3e4u, K::Class, 0x5bebb3e4u, "ShapeFilter", "the shape filter, as scripts reach it"},
    {0x5bebb3e4u, K::Property, 0x553cd716u, "refine",
     "the object the line-of-sight test of a scene query reads first (its filter)"},
    {0x5bebb3e4u, K::Property, 0x663967c5u, "Second",
     "the shape object of the test: its class selects a sphere cast or a box sweep"},
    {0x5bebb3e4u, K::Property, 0xabbf4538u, "Third",
     "a vector of rotation angles, in radians, applied to a box sweep"},
    {0x1fb74662u, K::Class, 0x1fb74662u, "SightBox", "the sight box, as scripts reach it"},
    {0x1fb74662u, K::Property, 0xd4b8ffc5u, "extents",
     "the half extents of the sight box, a vector in metres"},
    {0x1fb74662u, K::Property, 0x53cc6290u, "rotation",
     "the turn of the sight box about its up axis"},
    {0x3ffdfe05u, K::Class, 0x3ffdfe05u, "SightSphere", "the sight sphere, as scripts reach it"},
    {0x3ffdfe05u, K::Property, 0x5a0c58fdu, "radius",
     "how far the sight sphere reaches, in metres"},
    {0x00235632u, K::Class, 0x00235632u, "TextureRequest", "a request for textures to load; its promise resolves when they are in"},
    {0x00235632u, K::Method, 0xe6f5479cu, "Cancel",
     "lets go of the request: its textures may be streamed out again"},
    {0x00235632u, K::Method, 0x789cd1cbu, "GetPromiseObject",
     "the promise of the request, completed once its textures are in memory @return the Future of the request"},
    {0x9933962fu, K::Class, 0x9933962fu, "ViewConeSensor", "the view cone sensor, as scripts reach it"},
    {0x9933962fu, K::Method, 0x6fdf366bu, "Scan",
     "finds the members of the sensor's group inside its view cone, now @return a new array of their script "
     "objects"},
    {0x9933962fu, K::Property, 0xe7793a91u, "angle",
     "half the cone's opening angle, in degrees (0 at first)"},
    {0x9933962fu, K::Property, 0x7fd87290u, "center",
     "the object whose position is the cone's tip"},
    {0x9933962fu, K::Property, 0x14d14741u, "dir",
     "the direction the cone opens along, a vector"},
    {0x9933962fu, K::Property, 0x5a0c58fdu, "radius",
     "how far the cone reaches, in metres"},
    {0x9933962fu, K::Property, 0x3c3d4557u, "tag",
     "the name of the object group whose members the sensor finds"},
    {0x13157bfcu, K::Class, 0x13157bfcu, "ViewSettings", "the view settings, as scripts reach it"},
    {0x13157bfcu, K::Method, 0x95d1d1dau, "Activate",
     "pushes a registered view-settings preset onto a view, blending into it @preset the preset's name "
     "@blendTime the seconds the blend takes @view the view, 0 or 1 @return false when no preset has that name"},
    {0x13157bfcu, K::Method, 0x7d968c75u, "ClearDebug",
     "clears every preset forced with Debug @return always true"},
    {0x13157bfcu, K::Method, 0xfbd620dfu, "Deactivate",
     "takes a preset off a view again, blending out of it @preset the preset's name @blendTime the seconds the"
     " blend takes @view the view, 0 or 1 @return false when no preset has that name"},
    {0x13157bfcu, K::Method, 0x9c2ce2dfu, "Debug",
     "forces a preset loaded from a file over the view settings (for tuning) @preset the preset's name @path "
     "the preset file, below the view settings folder @return false when the file gives no valid preset or "
     "the path leaves the folder"},
    {0x13157bfcu, K::Method, 0xa35d83fbu, "EngineOperation",
     "hands four values to the renderer's view-settings operation @operation which operation, a value of its "
     "enumeration @a the first number @b the second number @value an integer the operation takes"},
    {0x13157bfcu, K::Method, 0x8a37461du, "GetLabel",
     "the settings stack's label text (the argument is not read) @unused read but not used @return the label"},
    {0x13157bfcu, K::Method, 0x318081feu, "HasPreset",
     "whether a view-settings preset of a name is registered @preset the preset's name @return true when it is"
     " registered"},
    {0x13157bfcu, K::Method, 0xca8bafadu, "PostChangeNotice",
     "posts a change notice, so that listeners of the view settings update @return always true"},
    {0x13157bfcu, K::Method, 0x7736f9a4u, "PushAlternate",
     "pushes a preset as an alternate change onto a view, blending into it @preset the preset's name "
     "@blendTime the seconds the blend takes @view the view, 0 or 1 @return false when no preset has that name"},
    {0x13157bfcu, K::Method, 0x25096b9du, "StopDebug",
     "clears one forced setting kind @kind the setting kind's name @return false when no kind has that name"},
    {0x13157bfcu, K::Method, 0xc35bb0e4u, "Update",
     "loads a view-settings preset from a file and registers it @preset the name to register it under @path "
     "the preset file, below the view settings folder @return false when the file gives no valid preset or "
     "the path leaves the folder"},
};

// Constructing this object hands the rows over under the folder's name, so a new binding needs a
// row above and no further call. It has to follow kRows, which it takes as an argument. The rows
// are a namespace-scope constant and last as long as the program, so a reference to them does not
// go stale.
const engine::ScriptNameTableRegistrar kNames("render", kRows);

}  // namespace
