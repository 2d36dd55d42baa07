// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// A row holds the owning class's hash, the kind, the item's own hash, its readable name and its
// help text. Global functions have owner 0, and a class row repeats its hash in both places. Look
// members up by owner and hash together: 0x5e9535a2 is IsDone under several approach classes,
// while Future's IsDone is 0x6caaa1e6. Functions come first by name, then classes by ascending
// hash, each followed by its methods, properties and script-implemented members. Help text runs
// description, @parameter entries, then @return; adjacent literals join without a separator, so
// one side of each break must carry the space.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0x5a9d98a1u, "AddDurations",
     "the sum of two spans of time, as one new span @a the first duration @b the second duration @return a new"
     " Duration of a plus b"},
    {0x00000000u, K::Function, 0x8f6c241cu, "AddToTimePoint",
     "a time point moved later by a duration @time the DateTime to start from @duration the Duration to add "
     "@return a new DateTime"},
    {0x00000000u, K::Function, 0xae26ec63u, "AlwaysFalse", "(scaffolding) takes a text and answers false"},
    {0x00000000u, K::Function, 0x3356bc78u, "CheckEventValue",
     "checks that a value could be reported for an event (it is not sent) @event the event's name @key the "
     "value's name @value the value to check"},
    {0x00000000u, K::Function, 0xcfc1793cu, "CheckEventValues",
     "checks that values could be reported for an event (they are not sent) @event the event's name @values a "
     "map of names to values"},
    {0x00000000u, K::Function, 0x71ceab07u, "CompareDurations",
     "tells which of two spans of time is longer @a the first duration @b the second duration @return -1 when "
     "a is shorter, 0 when equal, 1 when longer"},
    {0x00000000u, K::Function, 0xce7a7fd2u, "CompareTimePoints",
     "tells which of two instants comes first @a the first DateTime @b the second DateTime @return -1 when a "
     "is earlier, 0 when equal, 1 when later"},
    {0x00000000u, K::Function, 0x21137bb1u, "CreateBoxMesh",
     "makes a box mesh that scripts can edit and draw: 8 corners, 12 triangles @name the mesh's name @center "
     "the box's centre, in world metres @halfSize half the box's side, in metres @return a new Mesh, nil (and "
     "a script error) when the centre is nil"},
    {0x00000000u, K::Function, 0x2f306156u, "CreateQuadMesh",
     "makes a flat square mesh that scripts can edit and draw: 4 corners, 2 triangles @name the mesh's name "
     "@center the square's centre, in world metres @halfSize half the square's side, in metres @return a new "
     "Mesh, nil (and a script error) when the centre is nil"},
    {0x00000000u, K::Function, 0x1a9b06e6u, "CreateTemplateObject",
     "makes an object from a saved template @name the template's name @return the new object, nil when no "
     "template has the name"},
    {0x00000000u, K::Function, 0x290d81b4u, "DeferRay",
     "casts a ray through the physics world in a later frame, without holding this one up @start where the ray"
     " starts, in world metres @direction the ray's direction @length how far it reaches, in metres @filter a "
     "QueryFilter of what it may hit @return a Future that completes with the HitRecord of the first hit"},
    {0x00000000u, K::Function, 0x66ca1330u, "DeferRayAll",
     "casts a ray through the physics world in a later frame and collects its hits @start where the ray "
     "starts, in world metres @direction the ray's direction @length how far it reaches, in metres @filter a "
     "QueryFilter of what it may hit @maxHits the most hits collected @return a Future that completes with an "
     "array of HitRecords, nearest first"},
    {0x00000000u, K::Function, 0xebaa140bu, "DeferSphere",
     "sweeps a sphere through the physics world in a later frame @start where the sphere starts, in world "
     "metres @direction the sweep's direction @length how far it sweeps, in metres @radius the sphere's "
     "radius, in metres @filter a QueryFilter of what it may hit @return a Future that completes with the "
     "HitRecord of the first hit"},
    {0x00000000u, K::Function, 0x2ea98898u, "DeferTrajectory",
     "casts along a thrown arc through the physics world in a later frame @start where the arc starts, in "
     "world metres @velocity the throw's velocity, in metres per second @acceleration the acceleration along "
     "the arc (gravity), in metres per second squared @stepTime the seconds between two tested points of the "
     "arc @maxDistance how far along the arc to test, in metres @filter a QueryFilter of what it may hit "
     "@return a Future that completes with the HitRecord of the first hit"},
    {0x00000000u, K::Function, 0x440ca602u, "DurationFromDays",
     "makes a span of time that many days long @days the days, fractions allowed @return a new Duration"},
    {0x00000000u, K::Function, 0xfe086bf4u, "DurationFromHours",
     "makes a span of time that many hours long @hours the hours, fractions allowed @return a new Duration"},
    {0x00000000u, K::Function, 0x88739d83u, "DurationFromMilliseconds",
     "makes a span of time that many milliseconds long @milliseconds the milliseconds @return a new Duration"},
    {0x00000000u, K::Function, 0x7012befdu, "DurationFromMinutes",
     "makes a span of time that many minutes long @minutes the minutes, fractions allowed @return a new "
     "Duration"},
    {0x00000000u, K::Function, 0x6c8477adu, "DurationFromSeconds",
     "makes a span of time that many seconds long @seconds the seconds, fractions allowed @return a new "
     "Duration"},
    {0x00000000u, K::Function, 0x49acbefeu, "DurationsEqual",
     "whether two durations are the same length @a the first duration @b the second duration @return true when"
     " equal"},
    {0x00000000u, K::Function, 0xff1a0a45u, "ForwardIntPair",
     "hands two numbers to the program hosting the engine (an embedding application), which decides what they "
     "mean @a the first number @b the second number"},
    {0x00000000u, K::Function, 0xcba786f6u, "GetCalendarTimeText",
     "the local date and clock reading now, formatted for people to read @return the formatted date and time"},
    {0x00000000u, K::Function, 0x87e82991u, "GetCurrentDateTime",
     "the local date and time now, as a text of year, month, day, hours, minutes and seconds @return the date "
     "and time's text"},
    {0x00000000u, K::Function, 0x4f313fe5u, "GetCurrentDirectory",
     "the process's current working folder @return the folder's path"},
    {0x00000000u, K::Function, 0x712fe26fu, "GetElapsedTime",
     "the time the last frame covered, scaled by SetTimeScale (a headless run steps 1/30 s a frame) @return "
     "the frame's time in seconds"},
    {0x00000000u, K::Function, 0xedbfe41fu, "GetEmptyText",
     "(scaffolding) takes an object and answers the empty string"},
    {0x00000000u, K::Function, 0x63e57f1du, "GetFixedText",
     "a fixed text the engine was built with (its build label) @return the text"},
    {0x00000000u, K::Function, 0xc1e53c23u, "GetFrameCount",
     "how many frames the program has run @return the frame count"},
    {0x00000000u, K::Function, 0x8abb72b5u, "GetFramesPerSecond",
     "the frames a second the program has run at, the average of the last 10 frames @return frames per second,"
     " rounded to a whole number"},
    {0x00000000u, K::Function, 0x6c383a57u, "GetHostText",
     "a text the program hosting the engine (an embedding application) hands back, empty without one @return "
     "the host's text"},
    {0x00000000u, K::Function, 0xdbaf8fb9u, "GetLinkedTypeName",
     "follows a navigation type's link to another type @name the navigation type's name @return the linked "
     "type's name, empty when it links to none"},
    {0x00000000u, K::Function, 0x8b73b6ccu, "GetLocalizedText",
     "the text of a key in the loaded text table, in the current language @key the text key @return the "
     "localised text (the key's own text when the table lacks it)"},
    {0x00000000u, K::Function, 0x52425cb5u, "GetPointerPosition",
     "where the mouse pointer is on the screen @return a new vector of the pointer's x and y in pixels (z is "
     "0)"},
    {0x00000000u, K::Function, 0x2321b0a6u, "GetRealFrameTime",
     "the time the last frame really took, not scaled by SetTimeScale @return the measured frame time in "
     "seconds"},
    {0x00000000u, K::Function, 0x668a3a3eu, "GetTotalTime",
     "the game time since the program started: the sum of the scaled frame times @return the total time in "
     "seconds"},
    {0x00000000u, K::Function, 0xd5a87080u, "GetUtcOffsetSeconds",
     "the local time zone's offset from UTC @return the offset in seconds, positive east of Greenwich"},
    {0x00000000u, K::Function, 0xcc1f7aa3u, "GetWindowBottomRight",
     "the bottom-right corner of the main window on the desktop @return a new 2D vector of the right and "
     "bottom edges in screen pixels"},
    {0x00000000u, K::Function, 0x214779b7u, "GetWindowTopLeft",
     "the top-left corner of the main window on the desktop @return a new 2D vector of the left and top edges "
     "in screen pixels"},
    {0x00000000u, K::Function, 0x9997218au, "IgnoreBoolA",
     "(scaffolding) takes a bool and does nothing"},
    {0x00000000u, K::Function, 0xc4897dffu, "IgnoreBoolB",
     "(scaffolding) takes a bool and does nothing"},
    {0x00000000u, K::Function, 0xadb4cdb5u, "IgnoreBoolC",
     "(scaffolding) takes a bool and does nothing"},
    {0x00000000u, K::Function, 0xa18a946du, "IgnoreObject2",
     "(scaffolding) takes an object and does nothing"},
    {0x00000000u, K::Function, 0x98661c48u, "IgnoreTextA", "(scaffolding) reads a text and does nothing"},
    {0x00000000u, K::Function, 0x4b9405d0u, "IgnoreTextB", "(scaffolding) reads a text and does nothing"},
    {0x00000000u, K::Function, 0x15c78e94u, "IgnoreTextC", "(scaffolding) reads a text and does nothing"},
    {0x00000000u, K::Function, 0x7ef3eacbu, "IgnoreTextD", "(scaffolding) reads a text and does nothing"},
    {0x00000000u, K::Function, 0x04385952u, "IgnoreTextE", "(scaffolding) reads a text and does nothing"},
    {0x00000000u, K::Function, 0x42273810u, "IsPointerOverSphere",
     "whether the mouse pointer is over a sphere of the world, as the main camera sees it @center the sphere's"
     " centre, in world metres @radius the sphere's radius, in metres @return true when the pointer's ray "
     "passes through the sphere"},
    {0x00000000u, K::Function, 0x8b2bb302u, "LogTimingMark",
     "writes a timing mark with a label into the log, with the time since the program started @label the "
     "mark's label"},
    {0x00000000u, K::Function, 0xe15c2d0fu, "Now",
     "the instant this function is called, in universal time @return a new DateTime of the current time"},
    {0x00000000u, K::Function, 0xf973bbbbu, "Overlap",
     "finds the scene objects whose bounds overlap a volume object's and that a filter accepts @volume the "
     "object whose bounds are tested @filter a QueryFilter of what counts @maxCount the most objects "
     "collected, above 0 @return a new array of the overlapping objects' script objects, in the scene's order"},
    {0x00000000u, K::Function, 0x20487128u, "PickObjectAtScreenPoint",
     "the world object under a point of the screen, as the main camera sees it @point the screen point, x and "
     "y in pixels (z unused) @return the object hit first, nil when none"},
    {0x00000000u, K::Function, 0xf61b412fu, "PlaceholderCheckText",
     "(scaffolding) takes a string and answers true"},
    {0x00000000u, K::Function, 0x40e634bcu, "PlaceholderCountOf",
     "(scaffolding) takes a string and answers 0"},
    {0x00000000u, K::Function, 0x3321a36cu, "PlaceholderIsReady",
     "(scaffolding) answers true"},
    {0x00000000u, K::Function, 0x2052b62bu, "PlaceholderNoteName",
     "(scaffolding) takes a string and does nothing"},
    {0x00000000u, K::Function, 0xb37f2dcau, "PlaceholderNoteNumber",
     "(scaffolding) takes an int and does nothing"},
    {0x00000000u, K::Function, 0x7f8aebf5u, "PlaceholderNoteText",
     "(scaffolding) takes a string and does nothing"},
    {0x00000000u, K::Function, 0xbb8ee283u, "PlaceholderNoteTriple",
     "(scaffolding) takes three strings and does nothing"},
    {0x00000000u, K::Function, 0x740d2adau, "PlaceholderNoteValue",
     "(scaffolding) takes a string and a float and does nothing"},
    {0x00000000u, K::Function, 0x380602c0u, "PoseCast",
     "casts a shape from a point along a direction against a shape posed at a place and an orientation, and "
     "answers how far the cast gets @start where the cast starts, in world metres @size the cast shape's size,"
     " in metres @direction the direction of the cast @distance the longest distance cast, in metres "
     "@orientation an orientation object of the pose's angles @position the pose's position, in world metres "
     "@return the distance in metres to where the cast meets the posed shape, -1 on a miss or a bad argument"},
    {0x00000000u, K::Function, 0x2478e59fu, "ProjectToScreen",
     "where a world point appears on the screen, as the main camera sees it @point the world point, in metres "
     "@return a new vector of x and y in screen pixels and z the depth (negative behind the camera)"},
    {0x00000000u, K::Function, 0xa05a9d9eu, "QueryRay",
     "casts a ray through the physics world now @start where the ray starts, in world metres @direction the "
     "ray's direction @length how far it reaches, in metres @filter a QueryFilter of what it may hit @return a"
     " HitRecord of the first hit; its IsValid() is false when nothing was hit"},
    {0x00000000u, K::Function, 0x67da7169u, "QueryRayAll",
     "casts a ray through the physics world now and collects its hits @start where the ray starts, in world "
     "metres @direction the ray's direction @length how far it reaches, in metres @filter a QueryFilter of "
     "what it may hit @maxHits the most hits collected @return an array of HitRecords, nearest first"},
    {0x00000000u, K::Function, 0xa2a8c182u, "QuerySphere",
     "sweeps a sphere through the physics world now @start where the sphere starts, in world metres @direction"
     " the sweep's direction @length how far it sweeps, in metres @radius the sphere's radius, in metres (0 or more; 0 sweeps a ray) "
     "@filter a QueryFilter of what it may hit @return a HitRecord of the first hit; its IsValid() is false "
     "when nothing was hit"},
    {0x00000000u, K::Function, 0x94f995d3u, "QueryTrajectory",
     "casts along a thrown arc through the physics world now, point by point @start where the arc starts, in "
     "world metres @velocity the throw's velocity, in metres per second @acceleration the acceleration along "
     "the arc (gravity), in metres per second squared @stepTime the seconds between two tested points of the "
     "arc @maxDistance how far along the arc to test, in metres @filter a QueryFilter of what it may hit "
     "@return a HitRecord of the first hit; its IsValid() is false when nothing was hit"},
    {0x00000000u, K::Function, 0xac5b4059u, "RequestFrameAction",
     "sets the frame's request flag, which the frame loop clears at the next frame's start and hands to the "
     "engine's deferred-request hook; this program installs no such hook, so nothing more happens"},
    {0x00000000u, K::Function, 0xfa5f7a37u, "SaveObjectTemplate",
     "saves an object as a template, so that CreateTemplateObject can make copies of it @object the object to "
     "save"},
    {0x00000000u, K::Function, 0x961b4165u, "SetCurrentDirectory",
     "changes the process's current working folder, within the folder the program started in; relative paths "
     "are read from it from then on @path the new folder, absolute or relative to the current one; a folder "
     "outside the start folder (also through a link) is a script error and the folder stays"},
    {0x00000000u, K::Function, 0x35aa38b4u, "SetFrameFlag4",
     "sets the fourth flag of the engine's run word; no step of this program reads or clears it"},
    {0x00000000u, K::Function, 0xc432fb00u, "SetMeshDrawMode",
     "chooses which script meshes are drawn @mode 0 draws none, 1 every mesh, any other value only the meshes "
     "marked to draw when filtered"},
    {0x00000000u, K::Function, 0x00c7a33au, "SetReportValue",
     "sets one value of the run's report (written with the report at the end) @key the value's name @value a "
     "number, text or bool"},
    {0x00000000u, K::Function, 0xec7e1a2fu, "SetReportValues",
     "sets several values of the run's report at once @values a map of names to values"},
    {0x00000000u, K::Function, 0x1974cd4fu, "SetTimeScale",
     "slows down or speeds up game time: every frame's time is multiplied by the factor @scale the factor, 1 "
     "for real time, 0.5 for half speed"},
    {0x00000000u, K::Function, 0x46b1cab0u, "SignalTextSink",
     "marks the end of a message in the engine's text sink, so that its reader takes what was written"},
    {0x00000000u, K::Function, 0x2ad10926u, "SubmitWorldFrameText",
     "writes the world's name and the frame number to the program hosting the engine"},
    {0x00000000u, K::Function, 0x6d3d36e7u, "SubtractDurations",
     "the difference of two durations @a the duration to subtract from @b the duration to subtract @return a "
     "new Duration of a minus b"},
    {0x00000000u, K::Function, 0xd39ff149u, "SubtractFromTimePoint",
     "a time point moved earlier by a duration @time the DateTime to start from @duration the Duration to "
     "subtract @return a new DateTime"},
    {0x00000000u, K::Function, 0x0a383ef4u, "Sweep",
     "sweeps an object's physics body through the physics world @object the object whose body is swept @filter"
     " a QueryFilter of what it may hit @direction the sweep's direction @length how far it sweeps, in metres "
     "(above 0) @return a HitRecord of the first hit; its IsValid() is false when nothing was hit"},
    {0x00000000u, K::Function, 0x6f609989u, "TestTextKey",
     "whether the loaded text table has a key @key the text key @return true when the table has a text for it"},
    {0x00000000u, K::Function, 0x05dc9b69u, "TimeBetween",
     "the time from one time point to another @from the earlier DateTime @to the later DateTime @return a new "
     "Duration, negative when to is earlier"},
    {0x00000000u, K::Function, 0x94f0b04fu, "TimePointsEqual",
     "whether two time points are the same instant @a the first DateTime @b the second DateTime @return true "
     "when equal"},
    {0x00000000u, K::Function, 0x5f0ceb87u, "WorldBounds",
     "the box the physics world's objects lie in @return a new array of two vectors, the lowest and the "
     "highest corner in world metres"},
    {0x00000000u, K::Function, 0xb5ea30e2u, "WriteTextSink",
     "writes a text into the engine's text sink, which its reader (a log viewer, a test) takes when signalled "
     "@text the text to write"},
    {0x15a4b10fu, K::Class, 0x15a4b10fu, "Map",
     "text keys to values of one item type, as members give and take it"},
    {0x190786e4u, K::Class, 0x190786e4u, "TextContainsStep", "the script class text contains step"},
    {0x190786e4u, K::Property, 0x4c0816e5u, "Pattern",
     "the text the event's text must contain for the step to complete"},
    {0x23499a82u, K::Class, 0x23499a82u, "RotationApproach", "the script class rotation approach"},
    {0x23499a82u, K::Method, 0x5e9535a2u, "IsDone",
     "whether the object has turned to its target's orientation, within tolerance @return true when done"},
    {0x23499a82u, K::Method, 0xc35bb0e4u, "Update",
     "turns the object toward its target's orientation about the axis by one step @dt the step's time, in "
     "seconds"},
    {0x23499a82u, K::Property, 0x9e4e7547u, "MaxRate",
     "the largest turn rate a step may use; -1 (the default) sets no limit"},
    {0x23499a82u, K::Property, 0xede78c98u, "MinRate",
     "the smallest turn rate a step uses while not done; -1 (the default) sets no limit"},
    {0x23499a82u, K::Property, 0x2db16632u, "Rate",
     "the share of the remaining angle turned per second (90 at first)"},
    {0x23499a82u, K::Property, 0xbea475c8u, "currentValue",
     "the object the approach turns (a Tracker or entity whose orientation moves)"},
    {0x23499a82u, K::Property, 0x03d487adu, "normal",
     "the axis the object turns about, a vector made unit length (up at first)"},
    {0x23499a82u, K::Property, 0x51fb6e78u, "targetValue",
     "the object whose orientation the approach turns toward"},
    {0x23499a82u, K::Property, 0xcf080c85u, "tolerance",
     "how near the target's orientation counts as done (0.000001 at first)"},
    {0x2a11309bu, K::Class, 0x2a11309bu, "NamedInteger", "the script class named integer"},
    {0x2a11309bu, K::Property, 0xdf9ea35fu, "Text",
     "the text the value holds (a host name, when it is an endpoint)"},
    {0x2a11309bu, K::Property, 0xd7171365u, "port",
     "the integer the value holds (a port number, when it is an endpoint)"},
    {0x2a6e0abau, K::Class, 0x2a6e0abau, "Mesh", "the script class mesh"},
    {0x2a6e0abau, K::Method, 0xa7868c6bu, "ClearEdgeSelection",
     "deselects every edge of the mesh"},
    {0x2a6e0abau, K::Method, 0x59b97da9u, "ClearTriangleSelection",
     "deselects every triangle of the mesh"},
    {0x2a6e0abau, K::Method, 0x8b734ccau, "ClearVertexSelection",
     "deselects every vertex of the mesh"},
    {0x2a6e0abau, K::Method, 0x996d0f52u, "Clone",
     "makes an independent copy of the mesh @return a new Mesh with the same vertices, edges and triangles"},
    {0x2a6e0abau, K::Method, 0x527319d8u, "DeselectEdge",
     "takes one edge out of the selection @edge the edge's index, from 0"},
    {0x2a6e0abau, K::Method, 0xfafb441du, "DeselectTriangle",
     "takes one triangle out of the selection @triangle the triangle's index, from 0"},
    {0x2a6e0abau, K::Method, 0xa3871595u, "DeselectVertex",
     "takes one vertex out of the selection @vertex the vertex's index, from 0"},
    {0x2a6e0abau, K::Method, 0x44eb3deeu, "FindEdge",
     "finds the edge that joins two vertices, in either order @a the first vertex's index @b the second "
     "vertex's index @return the edge's index, -1 when none joins them or an index is out of range"},
    {0x2a6e0abau, K::Method, 0x1c964ea7u, "GetEdgeVertices",
     "the two vertices an edge joins @edge the edge's index, from 0 @return a new array of the two vertex "
     "indices"},
    {0x2a6e0abau, K::Method, 0x41b28996u, "GetEdgeVertices2",
     "the two vertices an edge joins, as GetEdgeVertices, empty for an edge out of range @edge the edge's "
     "index, from 0 @return a new array of the two vertex indices, empty for an index out of range"},
    {0x2a6e0abau, K::Method, 0xd83ffec4u, "GetFaceNormal",
     "the direction a triangle faces @triangle the triangle's index, from 0 @return a new unit vector in world"
     " axes, straight up for a degenerate triangle"},
    {0x2a6e0abau, K::Method, 0xbbaa5b15u, "GetTriangleEdges",
     "lists the three sides of a triangle by their edge numbers @triangle the triangle's index, from 0 @return"
     " a new array of the three edge indices"},
    {0x2a6e0abau, K::Method, 0x83d07fa2u, "GetTriangleVertices",
     "lists the corners of a triangle by their vertex numbers @triangle the triangle's index, from 0 @return a"
     " new array of its vertex indices, ascending, without repeats"},
    {0x2a6e0abau, K::Method, 0x9772752cu, "GetVertex",
     "where a vertex is in the world @vertex the vertex's index, from 0 @return a new vector in world metres"},
    {0x2a6e0abau, K::Method, 0x85e050a1u, "GetVertexEdges",
     "lists every edge that starts or ends at a vertex @vertex the vertex's index, from 0 @return a new array "
     "of edge indices, empty for an index out of range"},
    {0x2a6e0abau, K::Method, 0xadc9b0d0u, "PickEdge",
     "finds the edge nearest along a ray (a pointer pick) @origin where the ray starts, in world metres "
     "@direction the ray's direction @length how far the ray reaches, in metres @radius how near the ray an "
     "edge must pass, in metres @return a new MeshEdgeHit of the edge and where along it the ray passed; not "
     "valid when none was near"},
    {0x2a6e0abau, K::Method, 0xeb11ca51u, "PickTriangle",
     "finds the triangle a ray hits first @origin where the ray starts, in world metres @direction the ray's "
     "direction @length how far the ray reaches, in metres @frontOnly true to skip triangles facing away from "
     "the ray @tolerance how far outside a triangle's edges a hit still counts, in metres @return the "
     "triangle's index, -1 when the ray hits none"},
    {0x2a6e0abau, K::Method, 0x99bf632cu, "PickVertex",
     "finds the vertex nearest to a ray among those within reach of it @origin where the ray starts, in world "
     "metres @direction the ray's direction @length how far the ray reaches, in metres @radius how near the "
     "ray a vertex must be, in metres @return the vertex's index, -1 when none is near"},
    {0x2a6e0abau, K::Method, 0xaf945d45u, "RemoveTriangle",
     "removes a triangle from the mesh (its edges and vertices stay) @triangle the triangle's index, from 0"},
    {0x2a6e0abau, K::Method, 0x61d0eb12u, "SelectEdge",
     "adds an edge to the selection, which is drawn highlighted @edge the edge's index, from 0"},
    {0x2a6e0abau, K::Method, 0x1f3242cdu, "SelectTriangle",
     "adds a triangle to the selection, which is drawn highlighted @triangle the triangle's index, from 0"},
    {0x2a6e0abau, K::Method, 0x3dd5b010u, "SelectVertex",
     "adds a vertex to the selection, which is drawn highlighted @vertex the vertex's index, from 0"},
    {0x2a6e0abau, K::Method, 0xf2437d39u, "SetHighlight",
     "switches the highlight of the mesh's selection and the colour it is drawn with @enabled true to draw the"
     " selection highlighted @color the colour object of the highlight"},
    {0x2a6e0abau, K::Method, 0x45cdab7du, "SetVertex",
     "moves one corner point of the mesh to a new place @vertex the vertex's index, from 0 @position the new "
     "position, in world metres"},
    {0x2a6e0abau, K::Method, 0xf4e3c844u, "SplitEdge",
     "splits the edge a pick hit into two at the hit point @hit the MeshEdgeHit from PickEdge @return the new "
     "vertex's index, -1 when the hit is not valid or belongs to another mesh"},
    {0x2a6e0abau, K::Method, 0xdc2d89d5u, "ToDocument",
     "describes the mesh as a document: its vertex, edge, triangle and extra arrays under their names @return "
     "a new DocumentTable of the mesh"},
    {0x2a6e0abau, K::Method, 0x0ff5a625u, "VertexCount",
     "how many vertices the mesh has @return the number of vertices"},
    {0x2a6e0abau, K::Property, 0xb2beedb1u, "Bounds",
     "a switch kept with the mesh for drawing its bounds (false at first); the mesh drawing does not read it "
     "at present"},
    {0x2a6e0abau, K::Property, 0x87950be4u, "Edge",
     "the colour object the mesh's selected vertices, edges and triangles are drawn with (the highlight colour"
     " replaces it while set)"},
    {0x2a6e0abau, K::Property, 0x30cd8094u, "Filtered",
     "true lets the mesh be drawn while SetMeshDrawMode draws only the meshes marked to draw when filtered "
     "(false at first)"},
    {0x2a6e0abau, K::Property, 0x03da0b5du, "FloatValue",
     "a number kept with the mesh for the script's use (0.1 at first); the mesh drawing does not read it"},
    {0x2a6e0abau, K::Property, 0x04c33ba0u, "IntValue",
     "an integer kept with the mesh for the script's use (-1 at first); the mesh drawing does not read it"},
    {0x2a6e0abau, K::Property, 0x32d85379u, "Padding",
     "an object kept with the mesh as its bounds padding for the script's use; the mesh drawing does not read "
     "it"},
    {0x2a6e0abau, K::Property, 0xd00831fbu, "Pass",
     "the drawing option the mesh's pipeline is set up with: true (the default) selects the scene's option 1, "
     "false option 0"},
    {0x2a6e0abau, K::Property, 0x47281b4au, "Width",
     "the width of the mesh's selected edges, in pixels (3 at first)"},
    {0x2a6e0abau, K::Property, 0xf47ec1b2u, "color",
     "the colour object the mesh's triangles and edges are drawn with (nil: no tint)"},
    {0x2a6e0abau, K::Property, 0xc3634219u, "name",
     "the mesh's name, as CreateBoxMesh or CreateQuadMesh gave it"},
    {0x2ca9b6adu, K::Class, 0x2ca9b6adu, "SharedByteBuffer", "the script class shared byte buffer"},
    {0x2ca9b6adu, K::Method, 0xe4fa754au, "OpenReader",
     "opens a reader over the buffer's bytes, from their start @return a new StreamReader of the buffer"},
    {0x2f7da3cau, K::Class, 0x2f7da3cau, "PositionApproachBase", "the script class position approach base"},
    {0x2f7da3cau, K::Method, 0x5e9535a2u, "IsDone",
     "whether the object has reached its target, within tolerance @return true when done"},
    {0x2f7da3cau, K::Method, 0xc35bb0e4u, "Update",
     "moves the object toward its target by one step, as the approach's kind does @dt the step's time, in "
     "seconds"},
    {0x2f7da3cau, K::Property, 0xbea475c8u, "currentValue",
     "the object the approach moves (a vector object or a Tracker whose position moves)"},
    {0x2f7da3cau, K::Property, 0x51fb6e78u, "targetValue",
     "the object whose position the approach moves toward"},
    {0x2f7da3cau, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done, in metres (0.000001 at first)"},
    {0x37d837c0u, K::Class, 0x37d837c0u, "Sfx", "the script face of an entity's effect list component"},
    {0x37d837c0u, K::Method, 0x087c4549u, "Instance",
     "one of the object's named effect instances @name the effect instance's name @return its script object, "
     "nil when none has that name"},
    {0x37d837c0u, K::Method, 0x63644af3u, "Names",
     "the names of the object's effect instances, in list order @return a new array of the names"},
    {0x37d837c0u, K::Method, 0x87ad4d99u, "Pause",
     "pauses a named effect instance for a reason; it plays on once every reason is lifted @name the effect "
     "instance's name @reason the pause reason's number"},
    {0x37d837c0u, K::Method, 0xd8d3572cu, "Play",
     "plays a named effect instance @name the effect instance's name"},
    {0x37d837c0u, K::Method, 0x830b05f7u, "PlayAll",
     "plays every effect instance of the object"},
    {0x37d837c0u, K::Method, 0xc4578986u, "Restart",
     "starts a named effect instance again from its beginning @name the effect instance's name"},
    {0x37d837c0u, K::Method, 0xd5bd353cu, "RestartAll",
     "starts every effect instance of the object again from its beginning"},
    {0x37d837c0u, K::Method, 0x7565a9e0u, "SetParameter",
     "hands a parameter object to a named effect instance @name the effect instance's name @value the "
     "parameter's value object"},
    {0x37d837c0u, K::Method, 0x15da40dau, "Stop",
     "stops a named effect instance @name the effect instance's name"},
    {0x37d837c0u, K::Method, 0x40d7560cu, "StopAll",
     "stops every effect instance of the object"},
    {0x37d837c0u, K::Method, 0x1a9ace87u, "Trigger",
     "fires a named effect instance's trigger, while the instance runs @name the effect instance's name"},
    {0x37d837c0u, K::Method, 0x1444f358u, "TriggerAll",
     "fires the trigger of every running effect instance of the object"},
    {0x37d837c0u, K::Method, 0x7ab88283u, "Unpause",
     "lifts one pause reason from a named effect instance @name the effect instance's name @reason the pause "
     "reason's number, as given to Pause"},
    {0x3a96b693u, K::Class, 0x3a96b693u, "CharacterController", "the script class character controller"},
    {0x3a96b693u, K::Method, 0xa6fc1ce6u, "Attach",
     "names the physics body that is the character's own, so that the controller's sweeps and ground probe do "
     "not collide with it @body an object holding the physics body (a body component's script object)"},
    {0x3a96b693u, K::Method, 0x24b33cfbu, "GetGroundMaterial",
     "the material of the ground the last probe hit @return the material's name, empty before any ground was "
     "found"},
    {0x3a96b693u, K::Method, 0x89d853fdu, "IsGrounded",
     "whether the last update's ground probe found ground under the character @return true while standing on "
     "ground"},
    {0x3a96b693u, K::Method, 0x6120b4efu, "Resync",
     "makes the next update start its sweep from where the entity is now instead of where the controller last "
     "put it (after the entity was placed by other means)"},
    {0x3a96b693u, K::Method, 0xed30b793u, "Rotate",
     "turns the character in the next update; the input is used once and then cleared @turn a vector whose y "
     "is the turn about the up axis in radians (x and z are kept but not used)"},
    {0x3a96b693u, K::Method, 0xe50030a9u, "SwapFlagA",
     "sets the controller's spare switch and answers what it was; the controller does not read it itself (true"
     " by default) @value the switch's new value @return the switch's previous value"},
    {0x3a96b693u, K::Method, 0xa080a653u, "SwapSlide",
     "switches sliding along what the sweep hits: with it on, the movement a wall takes away is swept once "
     "more along it (on by default) @slide true to slide, false to stop at the hit @return the previous "
     "setting"},
    {0x3a96b693u, K::Property, 0x449a77b1u, "AuxFloat",
     "a number kept for the script's own use; the controller does not read it"},
    {0x3a96b693u, K::Property, 0xc97223beu, "CarryFrom",
     "an object with a transform the character is carried with (a moving platform): each update moves the "
     "character by CarryFrom's world position minus CarryTo's"},
    {0x3a96b693u, K::Property, 0x5296686du, "CarryTo",
     "the reference object of the carry: each update moves the character by CarryFrom's world position minus "
     "this one's"},
    {0x3a96b693u, K::Property, 0x83752ab2u, "Gravity",
     "the downward acceleration while airborne, in metres per second squared (9.8 by default)"},
    {0x3a96b693u, K::Property, 0xb9581679u, "ProbeLength",
     "how far below the character the ground probe looks, in metres (0 by default: no ground is found)"},
    {0x3a96b693u, K::Property, 0x935b9de7u, "acceleration",
     "a vector added once to the velocity in the next update and then set to zero (a jump or a push), in "
     "metres per second"},
    {0x3a96b693u, K::Property, 0x708b5df9u, "maxSpeed",
     "the fastest the character moves, in metres per second: a longer velocity is scaled down to it (10 by "
     "default)"},
    {0x3a96b693u, K::Property, 0xc3634219u, "name",
     "the controller's name, kept for logs and look-ups"},
    {0x3a96b693u, K::Property, 0x5a0c58fdu, "radius",
     "the radius of the character's shape in the sweeps, in metres (0 by default)"},
    {0x3a96b693u, K::Property, 0x553cd716u, "refine",
     "the name of the physics query the sweeps use; setting it picks the query from the ones the physics "
     "module registers (an unknown name uses the default query, or none)"},
    {0x3a96b693u, K::Property, 0xf7255143u, "velocity",
     "the character's velocity, a vector in metres per second the controller moves the entity by each frame; "
     "gravity and the ground change its y in place"},
    {0x3a96b693u, K::Member, 0xda93d251u, "Collision",
     "implemented by the script: called on the entity's script object when the character's sweep hit something"
     " @event the event id @hit a copy of the HitRecord of the contact"},
    {0x3a96b693u, K::Member, 0x2bed1729u, "Landed",
     "implemented by the script: called with no arguments on the entity's script object in the update the "
     "character lands on ground"},
    {0x40acadd9u, K::Class, 0x40acadd9u, "Array",
     "a list of values of one element type, as members give and take it"},
    {0x460b36d7u, K::Class, 0x460b36d7u, "PresenceWatcher", "the script class presence watcher"},
    {0x460b36d7u, K::Method, 0x2b7f07a0u, "IsPresent",
     "whether the watched object was present at the last check @return true while it is present"},
    {0x460b36d7u, K::Method, 0xef8ee4eeu, "Listen",
     "starts watching an object's presence; OnChanged is called when it changes @object the ModelObject to "
     "watch"},
    {0x460b36d7u, K::Member, 0x0d180be3u, "OnChanged",
     "implemented by the script: called when the watched object's presence changed @present true when it "
     "became present"},
    {0x5313aa21u, K::Class, 0x5313aa21u, "DateTime", "a point in time, in milliseconds"},
    {0x5313aa21u, K::Method, 0x6ccc1517u, "CompareTo",
     "tells whether this instant comes before or after another @other the DateTime to compare with @return -1 "
     "when this is earlier, 0 when equal, 1 when later"},
    {0x5313aa21u, K::Method, 0x1574e16au, "Equals",
     "tells whether two instants are the same to the millisecond @other the DateTime to compare with @return "
     "true when equal"},
    {0x5313aa21u, K::Method, 0x65c6edbcu, "Sub",
     "moves this instant earlier by a span of time, in place @duration the Duration to take away"},
    {0x5313aa21u, K::Method, 0xac00d60eu, "TimePointHour",
     "the hour of the day of this instant, in universal time @return the hour, 0 to 23"},
    {0x5313aa21u, K::Method, 0x31cdbc37u, "TimePointMillisecond",
     "the millisecond within the second of this instant @return the millisecond, 0 to 999"},
    {0x5313aa21u, K::Method, 0xcdf3fe70u, "TimePointMinute",
     "the minute within the hour of this instant @return the minute, 0 to 59"},
    {0x5313aa21u, K::Method, 0x24f7763fu, "TimePointSecond",
     "the second within the minute of this instant @return the second, 0 to 59"},
    {0x55af36ddu, K::Class, 0x55af36ddu, "PlainFrameStep", "the script class plain frame step"},
    {0x5dde9136u, K::Class, 0x5dde9136u, "ContextCaptureStep", "the script class context capture step"},
    {0x5dde9136u, K::Property, 0x6364faaeu, "Pattern",
     "the pattern the step matches its event against; the matched part is captured into the sequence's context"
     " text"},
    {0x601040aeu, K::Class, 0x601040aeu, "FollowTarget", "the script class follow target"},
    {0x601040aeu, K::Method, 0xbfa9b462u, "ClearTarget",
     "lets go of the target and stops following"},
    {0x601040aeu, K::Method, 0x5a8b389du, "GetTarget",
     "the Tracker the entity moves toward @return the target, nil when none is set"},
    {0x601040aeu, K::Method, 0x1eb37490u, "SetTarget",
     "sets the Tracker to move toward; following starts again from where the entity is (or from the given "
     "transform) @target the Tracker to follow @attach true to attach the entity to the target at the start, "
     "keeping the relative transform"},
    {0x601040aeu, K::Property, 0x24516822u, "KeepFollowing",
     "true keeps following after arriving (no arrival event); false stops at the target (true at first)"},
    {0x601040aeu, K::Property, 0x7cec5781u, "PositionController",
     "the controller object that steps the position toward the target each update (nil: it jumps there)"},
    {0x601040aeu, K::Property, 0x819036a7u, "RotationController",
     "the controller object that turns the rotation toward the target's each update (nil: it turns at once)"},
    {0x601040aeu, K::Property, 0x92b47f1eu, "UseGivenTransform",
     "true starts from the transform the update is given instead of the entity's world transform"},
    {0x601040aeu, K::Property, 0x3a031dd9u, "goal",
     "the target the component follows, read-only (SetTarget changes it)"},
    {0x63dc1149u, K::Class, 0x63dc1149u, "CurveApproach", "the script class curve approach"},
    {0x63dc1149u, K::Method, 0x5e9535a2u, "IsDone",
     "whether the value has reached its target or the curve's time has run out @return true when done"},
    {0x63dc1149u, K::Method, 0xc35bb0e4u, "Update",
     "advances the curve's time by one step and sets the value from the start toward the target by the curve's"
     " shape @dt the step's time, in seconds"},
    {0x63dc1149u, K::Property, 0xbea475c8u, "currentValue",
     "the value that moves toward targetValue along the curve"},
    {0x63dc1149u, K::Property, 0xc5dec0feu, "spline",
     "the curve object that shapes the approach over time, its values 0 (start) to 1 (target)"},
    {0x63dc1149u, K::Property, 0x51fb6e78u, "targetValue",
     "the value currentValue moves toward"},
    {0x63dc1149u, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done (0.000001 at first)"},
    {0x722ab9e4u, K::Class, 0x722ab9e4u, "SequenceStep", "the script class sequence step"},
    {0x722ab9e4u, K::Method, 0x787ce6beu, "GetOwner",
     "the sequence the step belongs to @return the StepSequence object, nil when none"},
    {0x722ab9e4u, K::Property, 0x11bc2bc6u, "Signal",
     "true once the step has completed (its signal arrived)"},
    {0x724d1037u, K::Class, 0x724d1037u, "LinearApproach", "the script class linear approach"},
    {0x724d1037u, K::Method, 0x5e9535a2u, "IsDone",
     "whether the value has reached its target, within tolerance @return true when done"},
    {0x724d1037u, K::Method, 0xc35bb0e4u, "Update",
     "moves the value toward its target at speed for one step, never past it @dt the step's time, in seconds"},
    {0x724d1037u, K::Property, 0xbea475c8u, "currentValue",
     "the value that moves toward targetValue"},
    {0x724d1037u, K::Property, 0x8e5a0472u, "speed",
     "how fast the value moves, in units per second (0 at first)"},
    {0x724d1037u, K::Property, 0x51fb6e78u, "targetValue",
     "the value currentValue moves toward"},
    {0x724d1037u, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done (0.000001 at first)"},
    {0x76a645a4u, K::Class, 0x76a645a4u, "NamedLocator", "the script class named locator"},
    {0x76a645a4u, K::Method, 0x975150f2u, "GetLocatorLayersAt",
     "the layers one locator belongs to @index the locator's index, from 0 @return a new array of the "
     "locator's layers"},
    {0x76a645a4u, K::Method, 0x499fc7f4u, "GetLocatorMatrixAt",
     "the transform of a locator given by its index @index the locator's index, from 0 @return a new matrix "
     "object in world space"},
    {0x76a645a4u, K::Method, 0x46ba2516u, "GetLocatorMatrixByName",
     "the transform of a locator given by its name @name the locator's name @return a new matrix object in "
     "world space"},
    {0x76a645a4u, K::Method, 0xdae5278cu, "GetLocatorValueAt",
     "the position of a locator given by its index @index the locator's index, from 0 @return a new vector in "
     "world metres"},
    {0x76a645a4u, K::Method, 0x1e2b916fu, "GetLocatorValueByName",
     "the position of a locator given by its name @name the locator's name @return a new vector in world "
     "metres"},
    {0x76a645a4u, K::Method, 0x0b072626u, "LocatorForward",
     "hands a number to the model's locator list, which passes it to its own operation @value the number"},
    {0x76a645a4u, K::Method, 0xf66eb084u, "LocatorNames",
     "the names of the model's locators, in index order @return an array of the names"},
    {0x76a645a4u, K::Method, 0xca0ef6c7u, "Nearest",
     "finds the locator nearest to a point @point the point, in world metres @return the nearest locator's "
     "index"},
    {0x7ab45c30u, K::Class, 0x7ab45c30u, "LayerSet", "the script class layer set"},
    {0x7ab45c30u, K::Method, 0x996d0f52u, "Clone",
     "makes an independent copy of the layer set @return a new LayerSet with the same layers"},
    {0x7ab45c30u, K::Method, 0xcb7d9037u, "GetLayers",
     "lists which collision layers the set holds @return an array of the layer numbers"},
    {0x7ab45c30u, K::Method, 0x84c87a49u, "LayersAdd",
     "puts one more collision layer into the set (its bit in the shared mask) @layer the layer's number, 0 to "
     "31 (another number names its layer modulo 32)"},
    {0x7ab45c30u, K::Property, 0x7e81ed59u, "layers",
     "an array of the layer numbers in the set; setting it replaces the set"},
    {0x7c05d89au, K::Class, 0x7c05d89au, "PositionApproach", "the script class position approach"},
    {0x7c05d89au, K::Method, 0x5e9535a2u, "IsDone",
     "whether the object has reached its target's position, within tolerance @return true when done"},
    {0x7c05d89au, K::Method, 0xc35bb0e4u, "Update",
     "moves the object toward its target's position at speed for one step, never past it @dt the step's time, "
     "in seconds"},
    {0x7c05d89au, K::Property, 0xbea475c8u, "currentValue",
     "the object the approach moves (a vector object or a Tracker whose position moves)"},
    {0x7c05d89au, K::Property, 0x8e5a0472u, "speed",
     "how fast the object moves, in metres per second (0 at first)"},
    {0x7c05d89au, K::Property, 0x51fb6e78u, "targetValue",
     "the object whose position the approach moves toward"},
    {0x7c05d89au, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done, in metres (0.000001 at first)"},
    {0x83e49035u, K::Class, 0x83e49035u, "MeshEdgeHit", "the script class mesh edge hit"},
    {0x83e49035u, K::Method, 0x69550509u, "EdgeHitPosition",
     "where on the edge the pick hit @return a new vector in world metres"},
    {0x83e49035u, K::Property, 0x79d62cbcu, "index",
     "the index of the edge that was hit"},
    {0x83e49035u, K::Property, 0x433944d4u, "mesh",
     "the Mesh whose edge was hit"},
    {0x83e49035u, K::Property, 0x09f9c688u, "pos",
     "where along the edge the hit lies, 0 at its first vertex to 1 at its second"},
    {0x8d3172d9u, K::Class, 0x8d3172d9u, "NamedStopwatch", "the script class named stopwatch"},
    {0x8d3172d9u, K::Method, 0x4a0f12beu, "GetTime",
     "the stopwatch's last reading, as Stop last measured it (0 before the first) @return the last reading in "
     "milliseconds"},
    {0x8d3172d9u, K::Method, 0x2670932fu, "Start",
     "starts the stopwatch counting again from now (it also starts when made)"},
    {0x8d3172d9u, K::Method, 0xee01a807u, "Stop",
     "measures the time since the last start, keeps it as the last reading and lets the stopwatch run on @return the "
     "time since the last start in milliseconds"},
    {0x8d3172d9u, K::Property, 0xc3634219u, "name",
     "the name the stopwatch is found by across scripts; setting it moves the stopwatch to the new name, and an empty "
     "name (the default) takes it out of the list of named stopwatches"},
    {0x8d413722u, K::Class, 0x8d413722u, "Duration", "the script class duration"},
    {0x8d413722u, K::Method, 0x6ccc1517u, "CompareTo",
     "tells whether this span of time is shorter or longer than another @other the Duration to compare with "
     "@return -1 when this is shorter, 0 when equal, 1 when longer"},
    {0x8d413722u, K::Method, 0x1574e16au, "Equals",
     "tells whether two spans of time are exactly as long @other the Duration to compare with @return true "
     "when both hold the same milliseconds"},
    {0x8d413722u, K::Method, 0x65c6edbcu, "Sub",
     "shortens this span of time by another, in place @other the Duration to take away"},
    {0x8d413722u, K::Method, 0x8d5694d1u, "TotalDays",
     "how long the span is, counted in days @return the days, with fractions"},
    {0x8d413722u, K::Method, 0x95fc4c8fu, "TotalHours",
     "how long the span is, counted in hours @return the hours, with fractions"},
    {0x8d413722u, K::Method, 0x81a29e96u, "TotalMilliseconds",
     "how long the span is, counted in whole milliseconds @return the milliseconds (the low 32 bits of the "
     "count)"},
    {0x8d413722u, K::Method, 0x76e8a281u, "TotalMinutes",
     "how long the span is, counted in minutes @return the minutes, with fractions"},
    {0x8d413722u, K::Method, 0x4c367a55u, "TotalSeconds",
     "how long the span is, counted in seconds @return the seconds, with fractions"},
    {0x8e11f6f9u, K::Class, 0x8e11f6f9u, "ViewChangeStep", "the script class view change step"},
    {0x8e11f6f9u, K::Property, 0xba851e67u, "Angle",
     "the turn, in degrees, after which the step completes: the view's direction against the one it had when the step "
     "began (0 by default)"},
    {0x8e11f6f9u, K::Property, 0x2e2dcf65u, "Distance",
     "the distance, in world units (metres), the view must move from where it was when the step began for the step to "
     "complete (0 by default)"},
    {0x8e11f6f9u, K::Property, 0x30aa365eu, "Flag",
     "true (the default) makes adding the step to a sequence start the view's tracking afresh"},
    {0x8e11f6f9u, K::Property, 0x38517703u, "camera",
     "the view object the step watches; unset, it watches the primary view, and a set one that is gone gives no view "
     "to watch"},
    {0x9b80b340u, K::Class, 0x9b80b340u, "ByteArray", "the script class byte array"},
    {0x9f5cc5ebu, K::Class, 0x9f5cc5ebu, "ByteBufferValue", "the script class byte buffer value"},
    {0xa1c0dae0u, K::Class, 0xa1c0dae0u, "Future",
     "the promise of work that finishes in a later frame (a deferred query, a load, a request): a script asks it "
     "each frame whether it is done, then reads what it settled with"},
    {0xa1c0dae0u, K::Method, 0xe6f5479cu, "Cancel",
     "gives up the work while it is pending: the Future is rejected with code 0 @return true when it was "
     "pending and its work could be given up"},
    {0xa1c0dae0u, K::Method, 0xc7fd677bu, "GetCode",
     "the code a rejected Future failed with (-1 for a deferred query that did not run, 0 for one cancelled) "
     "@return the code, 0 while it is pending or resolved"},
    {0xa1c0dae0u, K::Method, 0x6086803eu, "GetMessage",
     "why a rejected Future failed @return the message, empty while it is pending or resolved"},
    {0xa1c0dae0u, K::Method, 0x10c5ea72u, "GetValue",
     "what a resolved Future completed with (the HitRecord of a deferred ray or sphere, the array of a deferred "
     "all-hits ray) @return the value, nil while it is pending or when it was rejected"},
    {0xa1c0dae0u, K::Method, 0x6caaa1e6u, "IsDone",
     "whether the Future has settled, resolved or rejected; a deferred query's settles after the frame it ran in "
     "@return true once it settled"},
    {0xa1c0dae0u, K::Method, 0x3f8e8c7eu, "IsRejected",
     "whether the Future failed, cancelled or with its work's error (see GetCode and GetMessage) @return true once "
     "it failed"},
    {0xa1c0dae0u, K::Method, 0x3facaf41u, "IsResolved",
     "whether the Future completed with a value @return true once it did"},
    {0xa495a537u, K::Class, 0xa495a537u, "StreamReader", "the script class stream reader"},
    {0xab304f19u, K::Class, 0xab304f19u, "EngineObjectHandle", "the script class engine object handle"},
    {0xab304f19u, K::Method, 0xbabf9411u, "HandleSwitch00",
     "clears the first switch of every element of the handled object that lies on a layer @layer the layer index, 0 "
     "to 63 (another index is a script error)"},
    {0xab304f19u, K::Method, 0x1f14b246u, "HandleSwitch01",
     "sets the first switch of every element of the handled object that lies on a layer @layer the layer index, 0 to "
     "63 (another index is a script error)"},
    {0xab304f19u, K::Method, 0xe5ac2689u, "HandleSwitch10",
     "clears the second switch of every element of the handled object that lies on a layer @layer the layer index, 0 "
     "to 63 (another index is a script error)"},
    {0xab304f19u, K::Method, 0x79ffd148u, "HandleSwitch11",
     "sets the second switch of every element of the handled object that lies on a layer @layer the layer index, 0 to "
     "63 (another index is a script error)"},
    {0xb19cbfd7u, K::Class, 0xb19cbfd7u, "ScalarApproach", "the script class scalar approach"},
    {0xb19cbfd7u, K::Method, 0x5e9535a2u, "IsDone",
     "whether the value has reached its target, within tolerance @return true when done"},
    {0xb19cbfd7u, K::Method, 0xc35bb0e4u, "Update",
     "moves the value toward its target by one step, as the approach's kind does @dt the step's time, in "
     "seconds"},
    {0xb19cbfd7u, K::Property, 0xbea475c8u, "currentValue",
     "the value that moves toward targetValue"},
    {0xb19cbfd7u, K::Property, 0x51fb6e78u, "targetValue",
     "the value currentValue moves toward"},
    {0xb19cbfd7u, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done (0.000001 at first)"},
    {0xb2eba124u, K::Class, 0xb2eba124u, "QueryFilter", "the script class query filter"},
    {0xb2eba124u, K::Method, 0x36d2b17fu, "AddIgnored",
     "makes the queries using this filter pass through an object @object the object (or its body) to ignore"},
    {0xb2eba124u, K::Method, 0xd73ff5beu, "Clear",
     "puts the filter back to its defaults: every layer, no ignored objects"},
    {0xb2eba124u, K::Method, 0x996d0f52u, "Clone",
     "makes an independent copy of the filter @return a new QueryFilter with the same settings"},
    {0xb2eba124u, K::Method, 0x9685bfd2u, "FilterClearIgnored",
     "forgets every object AddIgnored named, so that queries hit them again"},
    {0xb2eba124u, K::Method, 0x72617911u, "RemoveIgnored",
     "makes the queries using this filter hit an object again @object the object AddIgnored named"},
    {0xb2eba124u, K::Method, 0xe4278625u, "ResetCollisionMask",
     "sets every bit of the collision mask again, so that queries hit all collision layers"},
    {0xb2eba124u, K::Method, 0x64d665c5u, "UpdateLayerMask",
     "recomputes the filter's layer mask from Block and Array after they were changed in place"},
    {0xb2eba124u, K::Property, 0xf8d552dfu, "Array",
     "an array of collision layer numbers the query hits; set it and call UpdateLayerMask"},
    {0xb2eba124u, K::Property, 0x5f30036eu, "CollidesWithLayer0",
     "true while the query hits collision layer 0 (bit 0 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0x53de705eu, "CollidesWithLayer1",
     "true while the query hits collision layer 1 (bit 1 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0x33cec7c8u, "CollidesWithLayer2",
     "true while the query hits collision layer 2 (bit 2 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0x6fffb6d9u, "CollidesWithLayer3",
     "true while the query hits collision layer 3 (bit 3 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0x083d47a6u, "CollidesWithLayer4",
     "true while the query hits collision layer 4 (bit 4 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0x14f68b3du, "CollidesWithLayer5",
     "true while the query hits collision layer 5 (bit 5 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0xa1672491u, "CollidesWithLayer6",
     "true while the query hits collision layer 6 (bit 6 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0x79767742u, "CollidesWithLayer7",
     "true while the query hits collision layer 7 (bit 7 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0xfa3392c1u, "CollidesWithLayer8",
     "true while the query hits collision layer 8 (bit 8 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0xe8678a00u, "CollidesWithLayer9",
     "true while the query hits collision layer 9 (bit 9 of the collision mask; all are on after "
     "ResetCollisionMask)"},
    {0xb2eba124u, K::Property, 0x88c51fe8u, "FlagA",
     "true while the option word's first flag group (bits 13 and 14, on in a new filter) is set; setting it "
     "sets or clears both bits"},
    {0xb2eba124u, K::Property, 0x6904b9ebu, "FlagB",
     "true while the option word's second flag group (bits 15 and 16, on in a new filter) is set; setting it "
     "sets or clears both; TestNodeFlags of a hit looks for the same bits in the hit node"},
    {0xb2eba124u, K::Property, 0x22bca48bu, "GroupBit0",
     "true sets bit 0 of the group word the physics world compares with each body's group to decide whether "
     "the query sees it"},
    {0xb2eba124u, K::Property, 0x1db14d16u, "GroupBit1",
     "true sets bit 1 of the group word the physics world compares with each body's group to decide whether "
     "the query sees it"},
    {0xb2eba124u, K::Property, 0x4449fea0u, "GroupBit12",
     "true sets bit 12 of the group word the physics world compares with each body's group to decide whether "
     "the query sees it"},
    {0xb2eba124u, K::Property, 0x2eecc72eu, "GroupBit16",
     "true sets bit 16 of the group word the physics world compares with each body's group to decide whether "
     "the query sees it"},
    {0xb2eba124u, K::Property, 0x3efbc1cau, "GroupBit4",
     "true sets bit 4 of the group word the physics world compares with each body's group to decide whether "
     "the query sees it"},
    {0xb2eba124u, K::Property, 0xd469b8bcu, "GroupBit7",
     "true sets bit 7 of the group word the physics world compares with each body's group to decide whether "
     "the query sees it"},
    {0xb2eba124u, K::Property, 0xb40209eeu, "GroupBit8",
     "true sets bit 8 of the group word the physics world compares with each body's group to decide whether "
     "the query sees it"},
    {0xb2eba124u, K::Property, 0x423206d4u, "OptionBit0",
     "true sets bit 0 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0x9eceac76u, "OptionBit1",
     "true sets bit 1 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0xfa3e3df4u, "OptionBit10",
     "true sets bit 10 of the option word the physics query reads for which kinds of shapes and hits it "
     "reports"},
    {0xb2eba124u, K::Property, 0x8cff024du, "OptionBit11",
     "true sets bit 11 of the option word the physics query reads for which kinds of shapes and hits it "
     "reports"},
    {0xb2eba124u, K::Property, 0x27ce7801u, "OptionBit12",
     "true sets bit 12 of the option word the physics query reads for which kinds of shapes and hits it "
     "reports"},
    {0xb2eba124u, K::Property, 0x0df27094u, "OptionBit2",
     "true sets bit 2 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0x729160cfu, "OptionBit3",
     "true sets bit 3 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0xca4b48b6u, "OptionBit4",
     "true sets bit 4 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0x9fe311beu, "OptionBit5",
     "true sets bit 5 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0xeebf3c3au, "OptionBit6",
     "true sets bit 6 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0x3fbf6ee2u, "OptionBit7",
     "true sets bit 7 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xb2eba124u, K::Property, 0xda8b0367u, "OptionBit9",
     "true sets bit 9 of the option word the physics query reads for which kinds of shapes and hits it reports"},
    {0xbc05ba77u, K::Class, 0xbc05ba77u, "ContextPairStep", "the script class context pair step"},
    {0xbc05ba77u, K::Property, 0x6fb98ecau, "Match",
     "true makes the step match its event against the sequence's context text"},
    {0xbc05ba77u, K::Property, 0xac42e0a7u, "eventName",
     "the event-name pattern the step waits for"},
    {0xbc05ba77u, K::Property, 0x48372dfeu, "filter",
     "the step's second pattern, which the event's second text must match"},
    {0xc2417ed5u, K::Class, 0xc2417ed5u, "ProportionalPositionApproach", "the script class proportional position approach"},
    {0xc2417ed5u, K::Method, 0x5e9535a2u, "IsDone",
     "whether the object has reached its target's position, within tolerance @return true when done"},
    {0xc2417ed5u, K::Method, 0xc35bb0e4u, "Update",
     "moves the object toward its target's position by one step: the distance times speed times the step's "
     "time, within the speed limits, never past it @dt the step's time, in seconds"},
    {0xc2417ed5u, K::Property, 0x2c41b79fu, "MaxSpeed",
     "the largest move per second, in metres; 0 (the default) sets no limit"},
    {0xc2417ed5u, K::Property, 0x52a47986u, "MinSpeed",
     "the smallest move per second while not done, in metres; 0 (the default) sets no limit"},
    {0xc2417ed5u, K::Property, 0xbea475c8u, "currentValue",
     "the object the approach moves (a vector object or a Tracker whose position moves)"},
    {0xc2417ed5u, K::Property, 0x8e5a0472u, "speed",
     "the share of the remaining distance closed per second (the gain; 2 at first)"},
    {0xc2417ed5u, K::Property, 0x51fb6e78u, "targetValue",
     "the object whose position the approach moves toward"},
    {0xc2417ed5u, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done, in metres (0.000001 at first)"},
    {0xc7bb3625u, K::Class, 0xc7bb3625u, "CurvePositionApproach", "the script class curve position approach"},
    {0xc7bb3625u, K::Method, 0x5e9535a2u, "IsDone",
     "whether the object has reached its target's position or the curve's time has run out @return true when "
     "done"},
    {0xc7bb3625u, K::Method, 0xc35bb0e4u, "Update",
     "advances the curve's time by one step and places the object between its start and the target by the "
     "curve's shape @dt the step's time, in seconds"},
    {0xc7bb3625u, K::Property, 0xbea475c8u, "currentValue",
     "the object the approach moves (a vector object or a Tracker whose position moves)"},
    {0xc7bb3625u, K::Property, 0xc5dec0feu, "spline",
     "the curve object that shapes the approach over time, its values 0 (start) to 1 (target)"},
    {0xc7bb3625u, K::Property, 0x51fb6e78u, "targetValue",
     "the object whose position the approach moves toward"},
    {0xc7bb3625u, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done, in metres (0.000001 at first)"},
    {0xca1b42b0u, K::Class, 0xca1b42b0u, "RailConstraint", "the script class rail constraint"},
    {0xca1b42b0u, K::Property, 0xb868a077u, "Carrier",
     "an object whose movement carries the rail: when it is a live transform, the entity is moved by as far as it "
     "moved since the last update (nil: nothing carries it)"},
    {0xca1b42b0u, K::Property, 0xfdb6423bu, "EndA2",
     "the object at end A of the rail: the entity is kept on the segment between the two ends' world positions (both "
     "must be set)"},
    {0xca1b42b0u, K::Property, 0xcb774f47u, "EndB",
     "the object at end B of the rail: the entity is kept on the segment between the two ends' world positions (both "
     "must be set)"},
    {0xca1b42b0u, K::Property, 0x7cec5781u, "PositionController",
     "the controller object that steps the entity along the rail each update (nil: it jumps to its place on the rail)"},
    {0xca1b42b0u, K::Property, 0x819036a7u, "RotationController",
     "a rotation controller the component holds; the rail moves the entity's position only and does not read it"},
    {0xca1b42b0u, K::Member, 0xee93e080u, "EndA",
     "implemented by the script: posted with no arguments when the entity reaches end A (within a millimetre), once "
     "each time it arrives there"},
    {0xcbe7b392u, K::Class, 0xcbe7b392u, "HitRecord", "the script class hit record"},
    {0xcbe7b392u, K::Method, 0x9c1480a9u, "GetColliderName",
     "the name of the collider (physics shape) that was hit @return the collider's name, empty after a miss"},
    {0xcbe7b392u, K::Method, 0xf6146bb5u, "GetColliderNodeName",
     "the name of the model node the hit collider belongs to @return the node's name, empty when the collider "
     "has none"},
    {0xcbe7b392u, K::Method, 0x12758d08u, "GetColliderText",
     "the text the hit collider carries (its user text in the physics asset) @return the text, empty when it "
     "has none"},
    {0xcbe7b392u, K::Method, 0x88d07280u, "GetDirection",
     "the direction of the ray or sweep that made the hit @return a new unit vector in world axes"},
    {0xcbe7b392u, K::Method, 0x22b7e8afu, "GetHitObject",
     "the world object that was hit @return its script object, nil after a miss or for static geometry"},
    {0xcbe7b392u, K::Method, 0x3e7cb5c8u, "GetNodeFlag11",
     "tests bit 11 of the hit scene node's flags (a flag the scene's asset sets) @return true when the bit is "
     "set, false without a node"},
    {0xcbe7b392u, K::Method, 0xa5e884d0u, "GetNodeFlag5",
     "tests bit 5 of the hit scene node's flags (a flag the scene's asset sets) @return true when the bit is "
     "set, false without a node"},
    {0xcbe7b392u, K::Method, 0xd71da89au, "GetNodeName",
     "the name of the scene node that was hit @return the node's name, empty without a node"},
    {0xcbe7b392u, K::Method, 0xaefd86a3u, "GetNormal",
     "the surface normal where the hit was @return a new unit vector in world axes"},
    {0xcbe7b392u, K::Method, 0xb25d2b00u, "GetOrigin",
     "the point where the hit was @return a new vector in world metres"},
    {0xcbe7b392u, K::Method, 0xc8d04505u, "GetSurfaceName",
     "the name of the surface material that was hit (as footsteps and impacts use) @return the material's "
     "name, empty when the collider has none"},
    {0xcbe7b392u, K::Method, 0x7f4ef3f9u, "GetTreeNodeName",
     "the name of the node in the hit object's node tree @return the node's name, empty when none"},
    {0xcbe7b392u, K::Method, 0xc716fb84u, "HitGetLayers",
     "the collision layers of the hit collider @return an array of the layer numbers"},
    {0xcbe7b392u, K::Method, 0x779e7738u, "HitIndex",
     "the index of this hit among the hits of its query (all-hits queries number them from 0) @return the "
     "index, -1 for a miss"},
    {0xcbe7b392u, K::Method, 0x1b85b074u, "HitSetPosition",
     "moves the record's hit point (to hand an adjusted hit to a Tracker or an effect) @point the new point, "
     "in world metres"},
    {0xcbe7b392u, K::Method, 0x1fc7fb47u, "TestNodeFlags",
     "tests the hit scene node's flags for the bits a query filter's FlagB group names (bits 15 and 16) "
     "@return true when either bit is set, false without a node"},
    {0xcbe7b392u, K::Property, 0x78a7c8acu, "direction",
     "the direction of the ray that made the hit, a unit vector; setting it changes the record only"},
    {0xcbe7b392u, K::Property, 0x03d487adu, "normal",
     "the surface normal at the hit, a unit vector in world axes; setting it changes the record only"},
    {0xcbe7b392u, K::Property, 0xf48a3982u, "origin",
     "the point of the hit in world metres; setting it changes the record only"},
    {0xd4b84f84u, K::Class, 0xd4b84f84u, "ProportionalApproach", "the script class proportional approach"},
    {0xd4b84f84u, K::Method, 0x5e9535a2u, "IsDone",
     "whether the value has reached its target, within tolerance @return true when done"},
    {0xd4b84f84u, K::Method, 0xc35bb0e4u, "Update",
     "moves the value toward its target by one step: the gap times speed times the step's time, within the "
     "speed limits @dt the step's time, in seconds"},
    {0xd4b84f84u, K::Property, 0x2c41b79fu, "MaxSpeed",
     "the largest change per second; -1 (the default) sets no limit"},
    {0xd4b84f84u, K::Property, 0x52a47986u, "MinSpeed",
     "the smallest change per second while not done; -1 (the default) sets no limit"},
    {0xd4b84f84u, K::Property, 0xbea475c8u, "currentValue",
     "the value that moves toward targetValue"},
    {0xd4b84f84u, K::Property, 0x8e5a0472u, "speed",
     "the share of the remaining gap closed per second (the gain; 0 at first)"},
    {0xd4b84f84u, K::Property, 0x51fb6e78u, "targetValue",
     "the value currentValue moves toward"},
    {0xd4b84f84u, K::Property, 0xcf080c85u, "tolerance",
     "how near the target counts as done (0.000001 at first)"},
    {0xd7dd788fu, K::Class, 0xd7dd788fu, "StepSequence", "the script class step sequence"},
    {0xd7dd788fu, K::Method, 0xe6f5479cu, "Cancel",
     "stops the sequence: a running one logs its report so far and empties it; the sequence is idle afterwards"},
    {0xd7dd788fu, K::Method, 0xebda345bu, "Finished",
     "makes the sequence idle and calls OnFinished at once (the sequence calls it itself, later, when its last"
     " step completes)"},
    {0xd7dd788fu, K::Method, 0x2d796601u, "IsActive",
     "whether the sequence is running or has finished and not been stopped @return true unless the sequence is"
     " idle"},
    {0xd7dd788fu, K::Method, 0x2670932fu, "Start",
     "starts the sequence: the report is emptied, the clock starts and each step waits for its named event"},
    {0xd7dd788fu, K::Property, 0x9c1e9bb2u, "Context",
     "a text that the context-matching steps copy and compare with their events"},
    {0xd7dd788fu, K::Property, 0xe309d3eeu, "FromStart",
     "true: the time-out and the report count from Start; false: from when the first step completes"},
    {0xd7dd788fu, K::Property, 0x61d18236u, "Report",
     "the last report text, with each step's completion time, frame and wall-clock time; emptied at Start"},
    {0xd7dd788fu, K::Property, 0x7e37a753u, "Steps",
     "the sequence's steps, an array of step objects in the order they complete"},
    {0xd7dd788fu, K::Property, 0x864dd587u, "Text1",
     "the first of the sequence's two texts (a default text of the program at first), kept for the report"},
    {0xd7dd788fu, K::Property, 0x97430ab3u, "Text2",
     "the second of the sequence's two texts (a default text of the program at first), kept for the report"},
    {0xd7dd788fu, K::Property, 0xaca7ff97u, "Timeout",
     "the overall time-out in milliseconds of wall-clock time; 0 or less waits for ever"},
    {0xd7dd788fu, K::Property, 0xc3634219u, "name",
     "the sequence's name; when not empty it is added to every log line of the sequence"},
    {0xd7dd788fu, K::Member, 0x60acdf09u, "OnFinished",
     "implemented by the script: called with no arguments when the sequence finished: after its last step "
     "completed, or by Finished"},
    {0xe5fd0167u, K::Class, 0xe5fd0167u, "TransformMotion", "the script class transform motion"},
    {0xe5fd0167u, K::Property, 0x7cec5781u, "PositionController",
     "the controller object that steps the entity's position each update (nil: it jumps to where it goes)"},
    {0xe5fd0167u, K::Property, 0x819036a7u, "RotationController",
     "the controller object that turns the entity's rotation each update (nil: it turns at once)"},
    {0xe60a05c6u, K::Class, 0xe60a05c6u, "TextEqualsStep", "the script class text equals step"},
    {0xe60a05c6u, K::Property, 0x906946fbu, "Pattern",
     "the text the event's text must equal for the step to complete"},
    {0xef6c1a02u, K::Class, 0xef6c1a02u, "AnimatedModel", "the script face of an entity's animated model component"},
    {0xef6c1a02u, K::Method, 0xe5b67f45u, "ClipLength",
     "how long a clip of the model's animations plays @clip the clip's name @return the clip's length in "
     "seconds, 0 when the model has no such clip"},
    {0xef6c1a02u, K::Method, 0xea656714u, "CurrentClip",
     "the clip the model plays now on its first layer @return the clip's name, empty when none plays"},
    {0xef6c1a02u, K::Method, 0x941a6d83u, "GetProgress",
     "how far the current clip of the first layer has played @return a fraction from 0 (its start) to 1 (its "
     "end), 0 without a clip"},
    {0xef6c1a02u, K::Method, 0xc7afa724u, "GetTime",
     "the playback time of the current clip of the first layer @return the time in seconds into the clip, 0 "
     "without a clip"},
    {0xef6c1a02u, K::Method, 0x382b023du, "HasClip",
     "whether the model's animations have a clip of a name @clip the clip's name @return true when the player "
     "finds it"},
    {0xef6c1a02u, K::Method, 0x24d189ceu, "IsPlaying",
     "whether a clip is playing now @clip the clip's name @return true while it plays"},
    {0xef6c1a02u, K::Method, 0x910b36d3u, "Pause",
     "pauses a playing clip; calls OnPaused @clip the clip's name, \"\" for the current clip"},
    {0xef6c1a02u, K::Method, 0x237d66aeu, "Play",
     "plays a clip from a time; an unknown clip is logged and ignored @clip the clip's name @startTime the "
     "seconds into the clip to start at @mode how it starts: \"blend\" from the playing clip, \"restart\" from"
     " the beginning, \"queue\" after the playing clip, anything else at once"},
    {0xef6c1a02u, K::Method, 0x0bdfc6a7u, "PlayNow",
     "plays a clip from a time and can advance the model at once, even while it is disabled @clip the clip's "
     "name @startTime the seconds into the clip to start at @mode \"blend\", \"restart\", \"queue\" or "
     "anything else for at once @updateNow true to advance the model by one update now"},
    {0xef6c1a02u, K::Method, 0x30ca2648u, "Resume",
     "lets a paused clip play on, or plays it when it is not playing; calls OnResumed @clip the clip's name, "
     "\"\" for the current clip @mode \"blend\", \"restart\", \"queue\" or anything else for at once, used "
     "when it has to start"},
    {0xef6c1a02u, K::Method, 0x136b8746u, "SetFraction",
     "moves the current clip to a point between its start and end @fraction 0 for its start, 1 for its end"},
    {0xef6c1a02u, K::Method, 0x69321aebu, "SetSpeed",
     "sets how fast the model's clips play, clamped to the allowed range @speed the factor, 1 for normal speed"},
    {0xef6c1a02u, K::Method, 0xa43b439fu, "Speed",
     "how fast the model's clips play @return the speed factor, 1 for normal speed"},
    {0xef6c1a02u, K::Method, 0xd21030dbu, "Stop",
     "stops a clip, or every clip; calls OnStopped @clip the clip's name, \"\" for all"},
    {0xef6c1a02u, K::Property, 0x2a158748u, "Enabled",
     "true while the model animates; false suspends its animation update (it keeps its pose)"},
    {0xef6c1a02u, K::Member, 0xb0ad5602u, "OnAnimationEvent",
     "implemented by the script: called for an animation event of a clip whose type has no member of its own "
     "@name the event's name @type the event's type plus one"},
    {0xef6c1a02u, K::Member, 0xd4b05a79u, "OnClipFinished",
     "implemented by the script: called when a clip finished during an update @clip the finished clip's name"},
    {0xef6c1a02u, K::Member, 0x6f83d4e0u, "OnClipReplaced",
     "implemented by the script: called when a playing clip was replaced on its layer by another @clip the "
     "replaced clip's name"},
    {0xef6c1a02u, K::Member, 0x1a8aaa82u, "OnEvent27",
     "implemented by the script: called for an animation event of type 27 in a clip @name the event's name"},
    {0xef6c1a02u, K::Member, 0x14b2b4c0u, "OnEvent30",
     "implemented by the script: called for an animation event of type 30 in a clip @name the event's name"},
    {0xef6c1a02u, K::Member, 0x5f4c341du, "OnEvent31",
     "implemented by the script: called for an animation event of type 31 in a clip @name the event's name"},
    {0xef6c1a02u, K::Member, 0x861c7dd0u, "OnPaused",
     "implemented by the script: called after Pause paused a clip @clip the paused clip's name"},
    {0xef6c1a02u, K::Member, 0xb15db9f7u, "OnResumed",
     "implemented by the script: called after Resume let a clip play on @clip the resumed clip's name"},
    {0xef6c1a02u, K::Member, 0xd335b9f5u, "OnStopped",
     "implemented by the script: called after Stop ended one clip or all of them @clip the stopped clip's "
     "name, empty when all were stopped"},
    {0xf396dbdcu, K::Class, 0xf396dbdcu, "Document",
     "a copy of a document (objects, arrays, texts, numbers and flags), as members give and take it"},
    {0xf5cf0dc7u, K::Class, 0xf5cf0dc7u, "PlainStep", "the script class plain step"},
};

// Constructing this object hands the table over under the label "script"; nothing here calls it by
// name, so the constructor is the whole effect. It runs during static initialisation, whose order
// across source files is not fixed, so another file's static initialiser must not count on these
// names being present yet. The rows themselves are constexpr and therefore ready before any
// constructor runs. If this is linked from a static library, the linker may drop an object file
// that nothing refers to, and the names would then silently go unregistered.
const engine::ScriptNameTableRegistrar kNames("script", kRows);

}  // namespace
