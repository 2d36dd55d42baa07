// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// Each row holds a class hash, a kind, the hash of the named thing, its readable name and its help
// text. Functions carry class hash 0, and a Class row repeats its own hash in both places. A
// member needs both hashes to be identified, because names differ by class: 0x4961cb41 is Link1
// under ActionNode (0xf6c45e0d) but Link2 under RecordNode (0x2fab5170). The hashes must match the
// binding tables: 0x0b5c1c16, bound in the wander area's table to wanderShare, is named
// WanderShare here. In the text, @name introduces a parameter and @return the result; adjacent
// literals join without a separator, so a split between words needs its own space.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0x08018dcdu, "AngleRangesAt",
     "the open directions around a point of the navigation mesh, where an agent could walk @position the "
     "point, in world metres @radius how far around the point to look, in metres @halfWidth half the width of "
     "the agent, in metres @extent how far from the mesh the point may be, in metres @return an array of angle"
     " pairs in degrees, the start and end of each open range, nil off the mesh"},
    {0x00000000u, K::Function, 0x8f41fbcdu, "AngleRangesAtLocator",
     "the open directions around a NavAgent's entity, where it could walk @agent the NavAgent to look around "
     "@radius how far around to look, in metres @halfWidth half the width of the agent, in metres @return an "
     "array of angle pairs in degrees, nil when the agent is off the mesh"},
    {0x00000000u, K::Function, 0x8269f1e7u, "AreaNameAt",
     "the name of the navigation area a point lies in @point the point, in world metres @return the area's "
     "name, empty outside every area"},
    {0x00000000u, K::Function, 0x008a08c3u, "BuildGraph",
     "builds a link graph of a model's outline points @model the GameObject whose outline is used @points an "
     "array of the outline's points, in world metres @tolerance how close two points must be to count as one, "
     "in metres @return a new NavLinkGraph, nil when none could be built"},
    {0x00000000u, K::Function, 0xfcb72649u, "ClearNavBitTable",
     "clears every category bit SetNavBit set"},
    {0x00000000u, K::Function, 0x4721dc3au, "CopyGraph",
     "makes an independent copy of a link graph, read back from the graph's stored form @graph the "
     "NavLinkGraph to copy @return a new NavLinkGraph, nil (and a script error) when the graph is missing or "
     "too large to copy"},
    {0x00000000u, K::Function, 0x3e09e294u, "CreateBitChannelHub", "creates bit channel hub"},
    {0x00000000u, K::Function, 0x110fa99du, "CreateBitChannelHubB", "creates bit channel hub b"},
    {0x00000000u, K::Function, 0x463acaafu, "DestroyHub", "destroys hub"},
    {0x00000000u, K::Function, 0x6e4112d6u, "EdgesInBox",
     "the edges of the navigation mesh inside a box @center the box's centre, in world metres @halfSize half "
     "the box's side, in metres @boundaryOnly true for the mesh's outer edges only @return an array of the "
     "edges' end points, two vectors an edge (at most 4,096 edges), nil when none"},
    {0x00000000u, K::Function, 0x7ebe1634u, "FindTree",
     "finds the region tree of a model at a point @model the GameObject whose regions are searched @point the "
     "point, in world metres @tolerance how far from a region the point may be, in metres @return the "
     "NavRegionNode found, nil when none"},
    {0x00000000u, K::Function, 0x4696640cu, "GetBounds",
     "the box the navigation mesh covers @return an array of two vectors, the lowest and highest corners in "
     "world metres, nil without a mesh"},
    {0x00000000u, K::Function, 0x568ed469u, "GetDataSetting",
     "the agent radius the loaded navigation data was built for @return the radius in metres, 0.5 without a "
     "mesh"},
    {0x00000000u, K::Function, 0x42db8f95u, "GetNavBit",
     "whether a link category is on in a category set @set the category set's index @category the category's "
     "index @return true when the bit is set"},
    {0x00000000u, K::Function, 0x819e0c00u, "GetNavWorldObject",
     "the navigation world, the object that holds the loaded navigation mesh @return the NavWorld object"},
    {0x00000000u, K::Function, 0x2e270633u, "IsLineClear",
     "whether an agent could walk in a straight line from one NavAgent's entity to another's @from the "
     "NavAgent at the start @to the NavAgent at the end @halfWidth half the width of the walker, in metres "
     "@return true when the line stays on the mesh"},
    {0x00000000u, K::Function, 0xadbb6630u, "IsMeshLoaded",
     "whether the world has navigation data the queries can use @return true once a navigation mesh is loaded"},
    {0x00000000u, K::Function, 0x9cbea631u, "LineTowards",
     "how far an agent could walk in a straight line toward a point @agent the NavAgent at the start @target "
     "the point to walk toward, in world metres @extent how far from the mesh the target may be, in metres "
     "@halfWidth half the width of the walker, in metres @return the target itself when the line is clear, "
     "else where the line leaves the mesh; nil when either end is off the mesh"},
    {0x00000000u, K::Function, 0x69a1e190u, "MoveAlong",
     "walks along the navigation mesh from a NavAgent's entity in a direction, following the mesh's edges "
     "@agent the NavAgent at the start @direction the direction to walk @distance how far to walk, in metres "
     "@halfWidth half the width of the walker, in metres @return a new vector of where the walk ends; the "
     "start for a zero direction"},
    {0x00000000u, K::Function, 0xd0f3d3d4u, "NearestPoint",
     "the nearest point of the navigation mesh to a point, or a random point of the mesh around it @position "
     "the point, in world metres @extent how far from the mesh to look, in metres (above 0) @filter a "
     "NavQueryFilter of the areas allowed, nil for all @radius above 0: a random point within this many metres"
     " of the nearest point; 0 for the nearest point itself @return a new vector on the mesh, nil when nothing"
     " is within extent"},
    {0x00000000u, K::Function, 0xab15e8acu, "RandomPointInVolume",
     "a random point of the navigation mesh inside a volume @volume the volume object to pick inside @extent "
     "how far from the mesh to look, in metres @tries how many points are tried, at most 1,024 @filter a "
     "NavQueryFilter of the areas allowed, nil for all @return a new vector on the mesh, nil when none was "
     "found"},
    {0x00000000u, K::Function, 0x609a2082u, "RandomReachablePoint",
     "a random point of the navigation mesh that can be reached from a point @position the start, in world "
     "metres @radius how far from the start the point may be, in metres @unused not read @tries how many "
     "points are tried, at most 1,024 @filter a NavQueryFilter of the areas allowed, nil for all @return a "
     "new vector on the mesh (the start itself when none is found, nil when the start is nil or no mesh is "
     "loaded)"},
    {0x00000000u, K::Function, 0x3933fa6fu, "RaycastSurface",
     "casts a ray against the navigation mesh's surface @start where the ray starts, in world metres "
     "@direction the ray's direction @length how far it reaches, in metres @return a new vector of the first "
     "surface point hit, nil when none"},
    {0x00000000u, K::Function, 0x6583de69u, "SetNavBit",
     "turns a link category on or off in a category set @set the category set's index @category the category's"
     " index @on true to set the bit, false to clear it"},
    {0x00000000u, K::Function, 0x2c318da7u, "TagObject", "tag object"},
    {0xf6c45e0du, K::Class, 0xf6c45e0du, "ActionNode", "the action node, as scripts reach it"},
    {0xf6c45e0du, K::Method, 0x1f66a801u, "ActionBind",
     "binds an actor event to an actor, through the node's first operation @event the ActorEvent to bind "
     "@actor the TimelineActorComponent it binds to"},
    {0xf6c45e0du, K::Method, 0xb38f5d4au, "VirtualOperation2",
     "runs the node's second operation"},
    {0xf6c45e0du, K::Method, 0x8f9964e4u, "VirtualOperation3",
     "runs the node's third operation"},
    {0xf6c45e0du, K::Property, 0x4961cb41u, "Link1",
     "the first object the action node is linked to (nil at first)"},
    {0xf6c45e0du, K::Property, 0x6af285d1u, "Link2",
     "the second object the action node is linked to (nil at first)"},
    {0x4b01f94cu, K::Class, 0x4b01f94cu, "ActorEvent", "the actor event, as scripts reach it"},
    {0x2ab8d04cu, K::Class, 0x2ab8d04cu, "EntitySampler", "the entity sampler, as scripts reach it"},
    {0x2ab8d04cu, K::Property, 0x32645485u, "damping",
     "how much of the target value is taken in each update, 0 to 1 (0.5 at first): the smoothed value moves by"
     " this share toward scale"},
    {0x2ab8d04cu, K::Property, 0x9e683d27u, "ObjectA",
     "a first object kept with the sampler for scripts"},
    {0x2ab8d04cu, K::Property, 0x0cfaab42u, "ObjectB",
     "a second object kept with the sampler for scripts"},
    {0x2ab8d04cu, K::Property, 0xdddeb565u, "position",
     "the entity whose world position and transform the sampler copies each update (an EntityRef)"},
    {0x2ab8d04cu, K::Property, 0x5a870f48u, "scale",
     "the target value the sampler's smoothed value moves toward each update (0 at first)"},
    {0x2ab8d04cu, K::Property, 0xf30ac1deu, "size",
     "the sampler's range, in metres (10 at first), kept with its settings"},
    {0x5e19b0d6u, K::Class, 0x5e19b0d6u, "FloatSource",
     "a path behaviour: the mover moves by the path's offset over its duration and an extra time drawn from a "
     "RecordNodePair path's range"},
    {0x5e19b0d6u, K::Method, 0x2c12b833u, "GetValue",
     "the extra time the behaviour's last start drew @return the seconds (0 at first)"},
    {0xd216db0du, K::Class, 0xd216db0du, "GateRef", "the gate ref, as scripts reach it"},
    {0xd216db0du, K::Method, 0x5e7c1bc0u, "AppendLink",
     "adds a link from this entry to another (a link to the same target is kept once) @target the index of the"
     " entry linked to @reversed true when the link runs backward along the target"},
    {0xd216db0du, K::Method, 0x59460bbfu, "Enabled",
     "whether one of the entry's links is open @index the link's index, from 0 @return true when it is "
     "enabled, false for an index out of range"},
    {0xd216db0du, K::Method, 0x9342487fu, "EntryIndex",
     "the index of the entry this handle names (no snapshot is read) @return the entry's index"},
    {0xd216db0du, K::Method, 0x93478260u, "GateFindLink",
     "finds the entry's link to another entry @target the index of the linked entry @return the link's index, "
     "-1 when there is none"},
    {0xd216db0du, K::Method, 0x9db322acu, "GateIncomingEnabled",
     "whether an entry linking into this one has its link to this one open @index which incoming entry, from 0"
     " @return true when that link is enabled"},
    {0xd216db0du, K::Method, 0x7b9aed1du, "GateJunction",
     "whether the entry is a junction: more than one link out or more than one in @return true for a junction"},
    {0xd216db0du, K::Method, 0x1cfe2d55u, "GateSetLink",
     "opens or closes the entry's link to another entry @target the index of the linked entry @enabled true to"
     " open it"},
    {0xd216db0du, K::Method, 0x2fa023f4u, "GetUserData",
     "the entry's user value (its second value) @return the value"},
    {0xd216db0du, K::Method, 0x69a73e76u, "IncomingGate",
     "an entry that links into this one @index which incoming entry, from 0 @return a new GateRef, nil for an "
     "index out of range"},
    {0xd216db0du, K::Method, 0xb38f17dau, "IndexListCount",
     "how many entries link into this one @return the count"},
    {0xd216db0du, K::Method, 0x52ddb65fu, "IsValid",
     "whether the handle still names an entry of the playback snapshot @return true when it resolves"},
    {0xd216db0du, K::Method, 0xff9d40ceu, "LinkCount",
     "how many links leave the entry @return the count"},
    {0xd216db0du, K::Method, 0x0fb472afu, "LinkTarget",
     "the entry one of the links leads to @index the link's index, from 0 @return a new GateRef, nil for an "
     "index out of range or a link to nothing"},
    {0xd216db0du, K::Method, 0xa9b9583cu, "RemoveLink",
     "removes the entry's link to another entry, keeping the other links in order @target the index of the "
     "linked entry"},
    {0xd216db0du, K::Method, 0x8499cbb1u, "SetUserData",
     "sets the entry's user value (its second value) in the playback snapshot @value the new value"},
    {0xd216db0du, K::Method, 0x006e25cfu, "Stamp",
     "the stamp the handle was made with, which tells whether it still names the same entry @return the stamp"},
    {0xd216db0du, K::Method, 0x27caec59u, "ToggleLinks",
     "opens every closed link of the entry and closes every open one, then reroutes the units on it"},
    {0xd216db0du, K::Property, 0x55f63e9cu, "a",
     "the entry's start point, a vector in world metres"},
    {0xd216db0du, K::Property, 0xc31517c4u, "b",
     "the entry's end point, a vector in world metres"},
    {0xd216db0du, K::Property, 0xc3634219u, "name",
     "the text the entry is known by in the snapshot; setting it renames the entry in the playback snapshot"},
    {0xd216db0du, K::Property, 0x9f5323e0u, "type",
     "the entry's type number (its first value)"},
    {0xd216db0du, K::Property, 0x40db7db0u, "userData",
     "the entry's user value (its second value), as GetUserData and SetUserData"},
    {0x7c2e309bu, K::Class, 0x7c2e309bu, "GridRef", "the grid ref, as scripts reach it"},
    {0x7c2e309bu, K::Method, 0xed8bef81u, "Extent",
     "the size of the group's grid in the newest snapshot @return a new vector of the extents, the default "
     "vector without a snapshot"},
    {0x7c2e309bu, K::Method, 0x6d84febfu, "FillFraction",
     "how full the group's grid is in the playback snapshot: the current row plus one over the row count "
     "@return the fraction, 0 to 1"},
    {0x7c2e309bu, K::Method, 0xd4b8a7d7u, "GateA",
     "the first gate id of the group in the playback snapshot @return the gate's id"},
    {0x7c2e309bu, K::Method, 0x8ff7e3a5u, "GateB",
     "the second gate id of the group in the playback snapshot @return the gate's id"},
    {0x7c2e309bu, K::Method, 0x50bd7ab1u, "GateC",
     "the third gate id of the group in the playback snapshot @return the gate's id"},
    {0x7c2e309bu, K::Method, 0xa13db14du, "GetLiveMoverCount",
     "how many units the newest snapshot has placed @return the count, 0 without snapshots"},
    {0x7c2e309bu, K::Method, 0xaa154ceau, "GetUserFlag",
     "the group's mode byte in the playback snapshot @return the mode, 0 to 255"},
    {0x7c2e309bu, K::Method, 0x2d2a2ac0u, "GridToWorld",
     "the transform of the group's grid in the newest snapshot @return a new matrix object, the identity "
     "without a snapshot"},
    {0x7c2e309bu, K::Method, 0x9342487fu, "GroupIndex",
     "the index of the group this handle names (no snapshot is read) @return the group's index"},
    {0x7c2e309bu, K::Method, 0x900275bbu, "HostedMovers",
     "the units seated in the group in the playback snapshot @return an array of their TimelineActorComponent "
     "objects"},
    {0x7c2e309bu, K::Method, 0x766dba03u, "IssueCommand",
     "gives the group a command: the command sequence goes up by one and every seated unit is told to update "
     "@code the command's code @a the command's first number @b the command's second number @c the command's "
     "third number @d the command's fourth number @flag the command's switch"},
    {0x7c2e309bu, K::Method, 0x8b537e77u, "IsSweeping",
     "whether the group is active in the playback snapshot (a command is running) @return true while active"},
    {0x7c2e309bu, K::Method, 0x7c3b617au, "IsSweepingNewest",
     "whether the group is active in the newest snapshot @return true while active, false without a snapshot"},
    {0x7c2e309bu, K::Method, 0x02b5d167u, "MeasureUnitToEntry",
     "how well a unit lines up with an entry: a measure between the unit's direction and the way to the "
     "entry's nearest point @unit the TimelineAgent of the unit @entry the entry's index @return the measure"},
    {0x7c2e309bu, K::Method, 0x7c4c82b1u, "NewestFillFraction",
     "how full the group's grid is in the newest snapshot @return the fraction, 0 to 1, 0 without a snapshot"},
    {0x7c2e309bu, K::Method, 0x209384c0u, "NewestHostedCount",
     "how many units are seated in the group in the newest snapshot @return the count, 0 without a snapshot"},
    {0x7c2e309bu, K::Method, 0xd71f43beu, "NewestHostedMovers",
     "the units seated in the group in the newest snapshot @return an array of their TimelineActorComponent "
     "objects, empty without a snapshot"},
    {0x7c2e309bu, K::Method, 0x24dd5811u, "PickSeatedUnit",
     "picks one of the units seated on the group's top layers at random (the playback snapshot's random "
     "numbers) @currentRowOnly true to pick from the current row only, false from the upper half of the rows "
     "@return the unit's TimelineActorComponent, nil when none is seated"},
    {0x7c2e309bu, K::Method, 0x29b84a5du, "ReleaseSeats",
     "makes every seated unit leave the group onto an entry @entry the index of the entry they leave onto"},
    {0x7c2e309bu, K::Method, 0x3e728b8cu, "SeatUnit",
     "seats a unit in the group for the current command (a call with an older command's sequence does nothing)"
     " @unit the TimelineAgent of the unit @entry the entry the unit heads for next @valueA the first value "
     "stored in the unit @valueB the second value stored in the unit (16 bits) @sequence the command sequence "
     "the seat belongs to"},
    {0x7c2e309bu, K::Method, 0x10e351e3u, "UnseatUnit",
     "takes a unit out of its seat for the current command (an older sequence does nothing) @unit the "
     "TimelineAgent of the unit @sequence the command sequence the call belongs to"},
    {0x7c2e309bu, K::Method, 0xfc693bc6u, "UserFlag",
     "sets the group's mode byte in the playback snapshot @mode the mode; only its low 8 bits are kept"},
    {0x7c2e309bu, K::Property, 0xc67e2569u, "isExitEnabled",
     "the group's first flag in the playback snapshot (whether units may leave it)"},
    {0x7c2e309bu, K::Property, 0x0cbbc287u, "Property",
     "the group's first value in the playback snapshot"},
    {0x7c2e309bu, K::Property, 0xc125fd01u, "StateSpeed1",
     "the group's second value in the playback snapshot"},
    {0x7c2e309bu, K::Property, 0xef9911adu, "StateSpeed2",
     "the group's third value in the playback snapshot"},
    {0x7c2e309bu, K::Property, 0x48d0cfccu, "StateSpeed3",
     "the group's fourth value in the playback snapshot"},
    {0x7c2e309bu, K::Property, 0x8ae0fe64u, "StateSpeed4",
     "the group's fifth value in the playback snapshot"},
    {0x762c3376u, K::Class, 0x762c3376u, "LinkRecord", "the link record, as scripts reach it"},
    {0x762c3376u, K::Property, 0x4aef320eu, "BounceX",
     "the curve played over and over for the rider's sideways bounce, in metres along its own x axis (nil: none); it "
     "stays 0 at the grid's first and last columns"},
    {0x762c3376u, K::Property, 0xb1ef812du, "BounceY",
     "the curve played over and over for the rider's upward bounce, in metres along its own y axis (nil: none)"},
    {0x762c3376u, K::Property, 0xd43bc265u, "BounceZ",
     "the curve played over and over for the rider's forward bounce, in metres along its own z axis (nil: none)"},
    {0x762c3376u, K::Property, 0x5ad876dfu, "DefaultTilt",
     "the tilt, in degrees, a rider gets where its grid column gives no slope of its own (45 by default)"},
    {0x762c3376u, K::Property, 0x1d282735u, "DepthWindow",
     "a two-number vector object: the depths, in metres into the grid, between which the tilt, lift and bounce fade "
     "in (nil: full everywhere)"},
    {0x762c3376u, K::Property, 0xfb4c42d5u, "FadeInTime",
     "how long, in seconds, the tilt and lift take to fade in once the mover rides on a grid (1.5 by default)"},
    {0x762c3376u, K::Property, 0xcc705942u, "HeightCurve",
     "a curve of the height in the grid, in metres, that scales the bounce (nil: the bounce is not scaled)"},
    {0x762c3376u, K::Property, 0x687d1643u, "Lift",
     "how far the rider is lifted, in metres, once faded in (0 by default)"},
    {0x762c3376u, K::Property, 0x21e1e8e2u, "Phase",
     "a time offset, in seconds, added to the bounce curves' clock (0 by default)"},
    {0x762c3376u, K::Property, 0x150de830u, "TimeScale",
     "how fast the bounce curves are played against game time, 1 for as written (the default)"},
    {0x3b5220abu, K::Class, 0x3b5220abu, "LinkTriple", "the link triple, as scripts reach it"},
    {0x3b5220abu, K::Property, 0x9788bfc1u, "ObjectA",
     "the first of the three objects the triple holds"},
    {0x3b5220abu, K::Property, 0x7a92f413u, "ObjectB",
     "the second of the three objects the triple holds"},
    {0x3b5220abu, K::Property, 0x74db5a51u, "ObjectC",
     "the third of the three objects the triple holds"},
    {0x5050b5afu, K::Class, 0x5050b5afu, "MotionTracker", "the motion tracker, as scripts reach it"},
    {0x5050b5afu, K::Method, 0x9864d119u, "GetTurnRadius",
     "the sideways distance of the tracked entity's last step, signed (positive to one side, negative to the "
     "other) @return the distance in metres, 0 outside MinDistance to maxTurnRadius"},
    {0x5050b5afu, K::Method, 0x9c3393cau, "Rate",
     "how fast the tracked entity turns, smoothed: its speed over the sideways distance @return the rate, "
     "clamped to RateLimit, 0 while it moves straight"},
    {0x5050b5afu, K::Property, 0x1adc8aa3u, "maxTurnRadius",
     "the largest sideways distance that counts as turning, in metres (8 at first)"},
    {0x5050b5afu, K::Property, 0x9b8ecef0u, "MinDistance",
     "the smallest sideways distance that counts as turning, in metres (0.1 at first)"},
    {0x5050b5afu, K::Property, 0x0c509b9cu, "MinStep",
     "how far the entity must move before a new step is measured, in metres (0.1 at first)"},
    {0x5050b5afu, K::Property, 0x35b05263u, "RateLimit",
     "the largest turn rate Rate reports (6 at first)"},
    {0x5050b5afu, K::Property, 0x37a80101u, "Smoothing",
     "how much of the previous rate is kept each step, 0 to 1 (0.3 at first)"},
    {0x5050b5afu, K::Property, 0xa89e716eu, "tracker",
     "the entity whose motion is tracked (an EntityRef)"},
    {0x3de68b23u, K::Class, 0x3de68b23u, "NavAgent", "the nav agent, as scripts reach it"},
    {0x3de68b23u, K::Method, 0x5852d2c1u, "Locate",
     "looks the agent's entity up on the navigation mesh @return true when the entity stands on the mesh, "
     "false off it or without a mesh"},
    {0x3de68b23u, K::Property, 0xdddeb565u, "position",
     "the entity the agent locates on the navigation mesh (nil: none); setting it lets go of the previous one"},
    {0x3de68b23u, K::Property, 0xd63397f5u, "Radius",
     "the agent's radius in metres, how far from the mesh's edges it keeps"},
    {0x58ef8056u, K::Class, 0x58ef8056u, "NavAreaVolume", "the nav area volume, as scripts reach it"},
    {0x58ef8056u, K::Method, 0xd96f77b3u, "AddCircle",
     "adds a polygon round the vertical axis to the area, a prism of count sides, and places the area in the world; "
     "needs a loaded navigation mesh @radius the circle's radius, in metres @height the prism's height, in metres "
     "@count the number of sides, 3 to 1024 (below 1 is refused with a script error)"},
    {0x58ef8056u, K::Method, 0x7b5897f0u, "AddObject",
     "adds the polygon of a model node's mesh corners to the area (corners past 2048 are left out) @model the live "
     "object whose model holds the node @node the node's name; empty takes every mesh node whose name ends in "
     "_navshape"},
    {0x58ef8056u, K::Method, 0x117d5301u, "AddShape",
     "adds one polygon of points to the area and places it in the world; an array with a dead or foreign element is "
     "refused with a script error @points an array of vector points, in world metres"},
    {0x58ef8056u, K::Method, 0xd73ff5beu, "Clear",
     "empties the area: out of the world, unlinked from the mesh, with no polygons left"},
    {0x58ef8056u, K::Property, 0x0b321941u, "detailLevel",
     "the area's detail level, 0 to 255 (0 by default); changing it marks the area to be built again"},
    {0x58ef8056u, K::Property, 0x9258db52u, "isEnabled",
     "a true or false flag the area carries (false by default); the navigation does not read it at present"},
    {0x58ef8056u, K::Property, 0x1a148554u, "material",
     "the area's material number (0 by default); the navigation stores it with the area and reads it nowhere at "
     "present"},
    {0x58ef8056u, K::Property, 0xdddeb565u, "position",
     "the entity the area follows: its transform moves the area's polygons (nil: the area stays where its points are)"},
    {0x26032844u, K::Class, 0x26032844u, "NavCharacter", "the nav character, as scripts reach it"},
    {0x26032844u, K::Method, 0x0bd77922u, "ControllerOpA",
     "runs the path controller's first command (a no-argument operation of the navigation library's "
     "controller)"},
    {0x26032844u, K::Method, 0x3c6ff44cu, "ControllerOpB",
     "runs the path controller's second command (a no-argument operation of the navigation library's "
     "controller)"},
    {0x26032844u, K::Method, 0xf8c50f6du, "ControllerOpC",
     "runs the path controller's third command (a no-argument operation of the navigation library's "
     "controller)"},
    {0x26032844u, K::Method, 0xc65e77b4u, "GetCurrentLink",
     "the navigation link the character is crossing now @return the NavLink, nil when it crosses none"},
    {0x26032844u, K::Method, 0x3a487100u, "GetLinkAhead",
     "a navigation link on the character's path ahead @index which link ahead, 0 for the next @return the "
     "NavLink, nil when the path has no such link"},
    {0x26032844u, K::Method, 0x5ba15258u, "GetMeshPoint",
     "where the character stands on the navigation mesh @return a new vector in world metres, nil off the mesh"},
    {0x26032844u, K::Method, 0xb23b6928u, "GetPath",
     "the character's current path, walked corner by corner @return a NavRouteQuery of the path, nil without "
     "one"},
    {0x26032844u, K::Method, 0xa9285941u, "GetPathLength",
     "how far the character still has to go along its path @return the remaining length in metres"},
    {0x26032844u, K::Method, 0xf78469abu, "GetState",
     "the navigation agent's state, as the navigation library names it @return the state's name"},
    {0x26032844u, K::Method, 0x56948d0bu, "GetStateId",
     "the navigation agent's state as a number @return the state's number, -1 without an agent"},
    {0x26032844u, K::Method, 0xc6db3acau, "Init",
     "sets the character up on the navigation mesh with movement settings: its agent, steering and path "
     "controller are made @settings the NavMotionParams to move with"},
    {0x26032844u, K::Method, 0xe40bba23u, "IsInitialized",
     "whether Init has set the character up @return true while its agent and path controller exist"},
    {0x26032844u, K::Method, 0xbd435a85u, "IsInState7",
     "whether the agent is in its seventh state, in which following a target does not re-path @return true in "
     "state 7"},
    {0x26032844u, K::Method, 0xfb666d73u, "IsOnMesh",
     "whether the agent stands on a face of the navigation mesh @return true on the mesh"},
    {0x26032844u, K::Method, 0xbd534f6au, "SetFaceFilter",
     "sets the area filter the character's paths obey @filter the NavQueryFilter of allowed and avoided areas"},
    {0x26032844u, K::Method, 0xde7deec2u, "SetFilterKind",
     "chooses the character's filter kind, which selects a cost table of the mesh for it @kind the filter "
     "kind's number"},
    {0x26032844u, K::Method, 0xb1a2dfc2u, "SetMoveOverride",
     "replaces the character's move with a fixed one for a while (the Move callback reports it instead) @time "
     "the seconds the override lasts @move the move vector to report, in metres per second"},
    {0x26032844u, K::Method, 0x5d768619u, "Term",
     "takes the character off the navigation mesh: its agent, steering and path controller are let go"},
    {0x26032844u, K::Property, 0xfeece785u, "AgentFlag0",
     "the agent's first flag bit, mirrored to the navigation library's agent (0 at first)"},
    {0x26032844u, K::Property, 0x74396e98u, "AgentFlag1",
     "the agent's second flag bit, mirrored to the navigation library's agent (0 at first)"},
    {0x26032844u, K::Property, 0x86b0ac42u, "AgentFlag2",
     "the agent's third flag bit, mirrored to the navigation library's agent (0 at first)"},
    {0x26032844u, K::Property, 0x47cb88a2u, "AgentSizeB",
     "the agent's second size, in metres (0.5 at first), mirrored to the navigation library"},
    {0x26032844u, K::Property, 0x16e2e749u, "CostFactor",
     "a factor on the agent's path costs (1 at first), mirrored to the navigation library"},
    {0x26032844u, K::Property, 0x0ebe68b4u, "Flag",
     "true makes the character watch for obstacles ahead and call OnTurn about them (false at first)"},
    {0x26032844u, K::Property, 0x286d00e7u, "forward",
     "a vector the character's facing is written into, when set"},
    {0x26032844u, K::Property, 0x3a031dd9u, "goal",
     "the entity the character follows: the path is made again whenever it moved farther than RePathDistance"},
    {0x26032844u, K::Property, 0x508b513au, "LookAhead",
     "how far ahead along the path the character looks for obstacles, in metres (3 at first)"},
    {0x26032844u, K::Property, 0x375923c9u, "NearDeceleration",
     "the deceleration near the goal, in metres per second squared (10 at first)"},
    {0x26032844u, K::Property, 0x35f133a2u, "nearGoalDistance",
     "the distance from the goal at which the character starts to slow down, in metres; -1 (the default) turns"
     " it off"},
    {0x26032844u, K::Property, 0x7b3ef444u, "owner",
     "an object handed to the registered links' callback when the character reaches one"},
    {0x26032844u, K::Property, 0xdddeb565u, "position",
     "the entity the character places on the navigation mesh"},
    {0x26032844u, K::Property, 0x7293ce40u, "Radius",
     "the agent's radius, in metres (0 at first), mirrored to the navigation library"},
    {0x26032844u, K::Property, 0x926904bau, "RatioNumerator",
     "the agent's first size, in metres (0.5 at first), mirrored to the navigation library"},
    {0x26032844u, K::Property, 0x3c374e33u, "RePathDistance",
     "how far the followed target must move before the path is made again, in metres (1 at first)"},
    {0x26032844u, K::Property, 0x1df6c40fu, "SteeringB",
     "the agent's second steering value (0.25 at first), mirrored to the navigation library"},
    {0x26032844u, K::Property, 0xf44c08c5u, "ValueB",
     "the agent's first steering value (0.5 at first), mirrored to the navigation library"},
    {0x26032844u, K::Property, 0xf7255143u, "velocity",
     "the character's target point, a vector in world metres (read and set through the agent)"},
    {0x26032844u, K::Property, 0x57436db3u, "velocityOutput",
     "a vector the character's move is written into every update, in metres per second"},
    {0x26032844u, K::Property, 0x7727aaf0u, "WatchAngle",
     "the turn angle, in degrees, from which the obstacle watch looks ahead (45 at first)"},
    {0x26032844u, K::Property, 0x9d52bb74u, "WatchMaximumDistance",
     "the furthest distance to the next corner at which the obstacle watch looks, in metres (1 at first)"},
    {0x26032844u, K::Property, 0x16e70850u, "WatchMinimumDistance",
     "the nearest distance to the next corner at which the obstacle watch looks, in metres (0.1 at first)"},
    {0x26032844u, K::Property, 0x150c11b8u, "WatchTimer",
     "the seconds until the obstacle watch looks again (it counts down every frame)"},
    {0x26032844u, K::Member, 0x08ee115bu, "LinkReached",
     "implemented by the script: called when the character reaches a registered link @link the link's script "
     "object @start the link's start point @startSide the direction across the start @finish the link's end "
     "point @finishSide the direction across the end"},
    {0x26032844u, K::Member, 0xc56233cbu, "Move",
     "implemented by the script: called every update while the character moves @direction the unit direction "
     "to move in @speed the speed, in metres per second"},
    {0x26032844u, K::Member, 0xde85d5e6u, "ObjectLink",
     "implemented by the script: called when the character reaches a link of a mesh object @start the link's "
     "start point @startSide the direction across the start @finish the link's end point @finishSide the "
     "direction across the end @height the link's height, in metres @object the name of the object the link "
     "belongs to"},
    {0x26032844u, K::Member, 0x8e127732u, "OnTurn",
     "implemented by the script: called when the obstacle watch finds an obstacle ahead @distance how far "
     "ahead it is, in metres @turn the turn value toward the next corner"},
    {0x26032844u, K::Member, 0x3de4d03bu, "PathChanged",
     "implemented by the script: called with no arguments when the character's path changed"},
    {0x26032844u, K::Member, 0xd755174bu, "PathCleared",
     "implemented by the script: called with no arguments when the character's path was cleared (its move "
     "stops)"},
    {0x26032844u, K::Member, 0x6136fc9du, "Status",
     "implemented by the script: called with the path controller's status report @status the status number"},
    {0xc6ea3c9bu, K::Class, 0xc6ea3c9bu, "NavEdge", "the nav edge, as scripts reach it"},
    {0xc6ea3c9bu, K::Property, 0x5a212728u, "p1",
     "the segment's first end point, a vector in world metres"},
    {0xc6ea3c9bu, K::Property, 0x659ec25fu, "p2",
     "the segment's second end point, a vector in world metres"},
    {0x9f828d99u, K::Class, 0x9f828d99u, "NavEmptyObject", "the nav empty object, as scripts reach it"},
    {0xdd762ac0u, K::Class, 0xdd762ac0u, "NavLink", "the nav link, as scripts reach it"},
    {0xdd762ac0u, K::Method, 0xcef8bcabu, "ClearMarks",
     "removes the link's marks from the navigation mesh's faces and its pending marks, and forgets its id"},
    {0xdd762ac0u, K::Method, 0x240537d0u, "GetCorner0",
     "the first corner of the link's shape, where its transform puts it @return a new vector in world metres"},
    {0xdd762ac0u, K::Method, 0xfbc92511u, "GetCorner1",
     "the second corner of the link's shape, where its transform puts it @return a new vector in world metres"},
    {0xdd762ac0u, K::Method, 0xe00cb58au, "GetCorner2",
     "the third corner of the link's shape, where its transform puts it @return a new vector in world metres"},
    {0xdd762ac0u, K::Method, 0x6edd70f2u, "GetCorner3",
     "the fourth corner of the link's shape, where its transform puts it @return a new vector in world metres"},
    {0xdd762ac0u, K::Method, 0xf0db910du, "HasId",
     "whether the link has been given an id by the navigation mesh (it is registered and marked) @return true "
     "when its id is not -1"},
    {0xdd762ac0u, K::Method, 0x3c205298u, "Register",
     "adds the link to the navigation module's registered links and builds its part of the mesh"},
    {0xdd762ac0u, K::Method, 0x4c0efec1u, "SetTarget",
     "places the link's shape at a transform, as SetTransform (the other arguments are accepted and not used) "
     "@matrix the link's world matrix @unusedA not used @unusedB not used @unusedC not used @unusedD not used "
     "@return true when the link was placed"},
    {0xdd762ac0u, K::Method, 0x9200f2dbu, "SetTransform",
     "places the link's shape at a transform and marks the faces it covers @matrix the link's world matrix "
     "@return true when the link was placed"},
    {0xdd762ac0u, K::Property, 0x43f54839u, "debugColor",
     "the colour object the link is drawn with in the navigation debug display"},
    {0xdd762ac0u, K::Property, 0xdd884444u, "Flag1",
     "a flag kept with the link for scripts (copied as stored)"},
    {0xdd762ac0u, K::Property, 0x32d4a8eeu, "linkType",
     "the link's category, which navigation filters select links by; changing it re-sorts the module's links"},
    {0xdd762ac0u, K::Property, 0x426fb7dcu, "Object1",
     "the vector object of the link's fourth corner (its three numbers are cached when set)"},
    {0xdd762ac0u, K::Property, 0x48c5c324u, "Object2",
     "the vector object of the link's third corner (its three numbers are cached when set)"},
    {0xdd762ac0u, K::Property, 0x53e2fea4u, "Object3",
     "the vector object of the link's first corner (its three numbers are cached when set; nil or ended leaves"
     " the old)"},
    {0xdd762ac0u, K::Property, 0xa48a9a3eu, "Object4",
     "the vector object of the link's second corner (its three numbers are cached when set)"},
    {0xdd762ac0u, K::Property, 0xd0c5e5a4u, "Option",
     "the first option switch of the link's shape, which the navigation library reads"},
    {0xdd762ac0u, K::Property, 0x6fc94b74u, "Param",
     "the first number of the link's shape, which the navigation library reads"},
    {0xdd762ac0u, K::Property, 0xe691c076u, "Param1",
     "the second number of the link's shape, which the navigation library reads"},
    {0xdd762ac0u, K::Property, 0x88626d71u, "Plain",
     "a number kept with the link for scripts"},
    {0xdd762ac0u, K::Property, 0xb40979edu, "PlainValue",
     "a second number kept with the link for scripts"},
    {0xdd762ac0u, K::Property, 0xd318de74u, "SecondFlagByte",
     "the second option switch of the link's shape, which the navigation library reads"},
    {0xdd762ac0u, K::Property, 0xc55c109du, "ThirdFlagByte",
     "the third option switch of the link's shape, which the navigation library reads"},
    {0xdd762ac0u, K::Member, 0x9315f1dau, "LinkOwn",
     "implemented by the script: posted by the navigation queries with the object that met the link and the "
     "link's four corners @user the object that met the link @a the first corner @b the second corner @c the "
     "third corner @d the fourth corner"},
    {0x90f7681du, K::Class, 0x90f7681du, "NavLinkGraph", "the nav link graph, as scripts reach it"},
    {0x90f7681du, K::Property, 0xc4937273u, "nodes",
     "the graph's nodes, an array of NavLinkNode"},
    {0x90f7681du, K::Property, 0xe625c4c0u, "startNodes",
     "the indices of the graph's start nodes, an array of integers, one a seed"},
    {0x6acfeac8u, K::Class, 0x6acfeac8u, "NavLinkNode", "the nav link node, as scripts reach it"},
    {0x6acfeac8u, K::Property, 0x6f9a7b73u, "edge",
     "the outline segment this node stands for"},
    {0x6acfeac8u, K::Property, 0x1c57234cu, "Items1",
     "the indices of the nodes that follow this one, an array of integers"},
    {0x6acfeac8u, K::Property, 0xf4265af6u, "Items2",
     "the indices of the nodes that come before this one, an array of integers"},
    {0x98781137u, K::Class, 0x98781137u, "NavLinkedVolume", "the nav linked volume, as scripts reach it"},
    {0x98781137u, K::Method, 0xf34d2d88u, "AddSegment",
     "adds a blocking segment to the volume @from the segment's start, in world metres @to the segment's end"},
    {0x98781137u, K::Method, 0x950bfe37u, "AddSphere",
     "adds a blocking sphere to the volume @center the sphere's centre, in world metres @radius the sphere's "
     "radius, in metres"},
    {0x98781137u, K::Property, 0xdddeb565u, "position",
     "the entity the volume follows"},
    {0x5ad96cc2u, K::Class, 0x5ad96cc2u, "NavMarker", "the nav marker, as scripts reach it"},
    {0x5ad96cc2u, K::Method, 0xddbcf5cdu, "FindObserverPair",
     "the pairing of this marker with an observer: how it lies from the observer @observer the NavObserver to "
     "look for @return a new NavMarkerPair of the first pair with that observer, nil when none"},
    {0x5ad96cc2u, K::Method, 0x562265a8u, "FlagTestB",
     "whether the marker is in range of an observer without being a visible candidate (bits 0x2 and 0x4 set, "
     "0x10 and 0x40 not both, none of 0x1, 0x80, 0x100) @return true for such a marker"},
    {0x5ad96cc2u, K::Method, 0xdd1a965au, "MarkerSetHandles",
     "sets the objects the marker is linked to @links an array of the link objects"},
    {0x5ad96cc2u, K::Method, 0xcd8f68edu, "NavMarkerIsVisibleCandidate",
     "whether the marker is a visible candidate: seen and in range of an observer (bits 0x2, 0x4, 0x10 and "
     "0x40 set) and none of 0x1, 0x80, 0x100 set @return true for a visible candidate"},
    {0x5ad96cc2u, K::Property, 0x1241e9c4u, "Flag1",
     "marker flag bit 0x010, set and cleared by the tracking pass and by scripts (one of the visible-candidate"
     " bits)"},
    {0x5ad96cc2u, K::Property, 0x5f180fdfu, "Flag2",
     "marker flag bit 0x040, set and cleared by the tracking pass and by scripts (one of the visible-candidate"
     " bits)"},
    {0x5ad96cc2u, K::Property, 0x910dad68u, "Flag3",
     "marker flag bit 0x002: an observer's region lists the marker this pass"},
    {0x5ad96cc2u, K::Property, 0x9a39ad1fu, "Flag4",
     "marker flag bit 0x080: the marker lies inside one of the tracked volumes"},
    {0x5ad96cc2u, K::Property, 0xb3d66b2du, "Flag5",
     "marker flag bit 0x020, kept for scripts across the tracking passes"},
    {0x5ad96cc2u, K::Property, 0xb498416au, "Flag6",
     "marker flag bit 0x004: an observer is within its range of the marker this pass"},
    {0x5ad96cc2u, K::Property, 0xe8abc424u, "Flag7",
     "marker flag bit 0x100: the marker is left out of the candidates while set"},
    {0x5ad96cc2u, K::Property, 0x76b13853u, "isVisible",
     "marker flag bit 0x001: a non-silent observer has seen the marker this pass"},
    {0x5ad96cc2u, K::Property, 0x3c8300aeu, "MarkerSearchRadius",
     "how far from the marker the navigation search looks for its place on the mesh, in metres (3 at first)"},
    {0x5ad96cc2u, K::Property, 0xa89e716eu, "tracker",
     "the Tracker the marker follows: its position is located on the navigation mesh every tracking pass"},
    {0x5ad96cc2u, K::Member, 0x8999de15u, "NavMarkerInRange",
     "implemented by the script: posted with no arguments when the marker comes into an observer's range "
     "without having been seen"},
    {0x3ff22b7cu, K::Class, 0x3ff22b7cu, "NavMarkerPair", "the nav marker pair, as scripts reach it"},
    {0x3ff22b7cu, K::Property, 0x4387fd8fu, "Amount1",
     "how differently the observer faces from the way the pair was recorded, the orientation difference"},
    {0x3ff22b7cu, K::Property, 0xf4bb26d4u, "observer",
     "the observer's script object of the pair, read-only (writing it has no effect)"},
    {0x3ff22b7cu, K::Property, 0x3e76d200u, "pathLength",
     "the pair's first value, the distance along the path between marker and observer as the search found it"},
    {0xae578ab7u, K::Class, 0xae578ab7u, "NavMotionParams", "the nav motion params, as scripts reach it"},
    {0xae578ab7u, K::Method, 0x11c9d0fdu, "DistanceFormula",
     "how long a turn takes with these settings @amount how far to turn (an angle in radians in turn mode 1, "
     "else a distance in metres) @return the time in seconds"},
    {0xae578ab7u, K::Method, 0xcc50b07fu, "Set",
     "sets the speeds from three numbers: the slow speed, the deceleration and the turn speed and rate follow "
     "from them @maxSpeed the top speed, in metres per second @acceleration the acceleration and deceleration,"
     " in metres per second squared @turnRadius the turning radius in metres; 0 or less turns in place"},
    {0xae578ab7u, K::Property, 0x6156d10eu, "Enabled",
     "true (the default) lets characters move with these settings"},
    {0xae578ab7u, K::Property, 0xc478f190u, "ExtentsMaximum",
     "the largest sideways extent of the characters' shape, in metres"},
    {0xae578ab7u, K::Property, 0xf3fc2ce6u, "ExtentsMaximumY",
     "the largest vertical extent of the characters' shape, in metres"},
    {0xae578ab7u, K::Property, 0x768283e8u, "LimitB",
     "the settings' second limit (-1 at first: not set)"},
    {0xae578ab7u, K::Property, 0xa6d67472u, "maxAcceleration",
     "how fast characters speed up, in metres per second squared (20 at first)"},
    {0xae578ab7u, K::Property, 0x02cb75c4u, "maxDeceleration",
     "how fast characters slow down, in metres per second squared (30 at first)"},
    {0xae578ab7u, K::Property, 0xeb1c7fcfu, "maxTurnVelocity",
     "the speed characters keep while turning, in metres per second (2.82 at first; used by turn mode)"},
    {0xae578ab7u, K::Property, 0xe50b3387u, "maxVelocity",
     "the characters' top speed, in metres per second (5.64 at first)"},
    {0xae578ab7u, K::Property, 0x6271701fu, "minVelocity",
     "the speed below which characters count as stopped, in metres per second (0.02 at first)"},
    {0xae578ab7u, K::Property, 0x2beb2360u, "ParameterC",
     "a steering parameter of the navigation library (0.1 at first)"},
    {0xae578ab7u, K::Property, 0x622bba2cu, "ParameterD",
     "a steering parameter of the navigation library (1 at first)"},
    {0xae578ab7u, K::Property, 0x3f227cbau, "ParameterE",
     "a steering parameter of the navigation library (0.01 at first)"},
    {0xae578ab7u, K::Property, 0xa68d5a8du, "ParameterF",
     "a steering parameter of the navigation library (0 at first)"},
    {0xae578ab7u, K::Property, 0xae935befu, "ParameterG",
     "a steering parameter of the navigation library (1 at first)"},
    {0xae578ab7u, K::Property, 0x44988fe5u, "ParameterH",
     "a steering parameter of the navigation library (100 at first)"},
    {0xae578ab7u, K::Property, 0x1f7f3244u, "ParameterI",
     "an integer steering parameter of the navigation library (16 at first)"},
    {0xae578ab7u, K::Property, 0x32d0310cu, "Plain",
     "the settings' first limit (-1 at first: not set)"},
    {0xae578ab7u, K::Property, 0x4b840de6u, "TurnMode",
     "how characters turn: 1 at the fixed TurnRate, 2 (the default) as their acceleration and deceleration "
     "allow; other values are stored as 0"},
    {0xae578ab7u, K::Property, 0x0909ce04u, "TurnRate",
     "how fast characters turn, in radians per second (3.93 at first; used by turn mode)"},
    {0xbff735c6u, K::Class, 0xbff735c6u, "NavNamedResource", "the nav named resource, as scripts reach it"},
    {0xbff735c6u, K::Method, 0xa76dbc6fu, "Register",
     "registers a world object's geometry with the navigation module under a name @object the GameObject whose"
     " geometry is used @name the name it is registered by"},
    {0xbff735c6u, K::Property, 0xdddeb565u, "position",
     "the entity the resource follows"},
    {0x6ddcfdd6u, K::Class, 0x6ddcfdd6u, "NavObserver", "the nav observer, as scripts reach it"},
    {0x6ddcfdd6u, K::Property, 0x288adf31u, "MaxRange",
     "the furthest a marker may be from the observer to be in range, in metres"},
    {0x6ddcfdd6u, K::Property, 0x7d6c2647u, "MinRange",
     "the nearest a marker may be to the observer to be in range, in metres"},
    {0x6ddcfdd6u, K::Property, 0x7b3ef444u, "owner",
     "another navigation object the observer is linked to (a weak link to its record)"},
    {0x6ddcfdd6u, K::Property, 0x3c8300aeu, "SearchRadius",
     "how far from the observer the navigation search looks for its place on the mesh, in metres (3 at first)"},
    {0x6ddcfdd6u, K::Property, 0xced34aeau, "Silent",
     "true keeps the markers this observer sees from being marked as seen (bit 0x001), so they still count for"
     " in-range events"},
    {0x6ddcfdd6u, K::Property, 0xa89e716eu, "tracker",
     "the Tracker the observer follows: its position is located on the navigation mesh every tracking pass"},
    {0x412399d5u, K::Class, 0x412399d5u, "NavParameterSet", "the nav parameter set, as scripts reach it"},
    {0x412399d5u, K::Property, 0x555e2fbcu, "CostLimit",
     "the id of the cost limit the path search uses, taken as a whole number (-1 by default)"},
    {0x412399d5u, K::Property, 0xfab22313u, "EndSlowDownDistance",
     "the distance, in metres, before the path's end over which a walker slows down (0 by default)"},
    {0x412399d5u, K::Property, 0xaa2543a4u, "maxPathLength",
     "the longest path wanted, in metres: the search reaches out to 1.5 times it; 0 or less (the default, -1) sets no "
     "limit"},
    {0x412399d5u, K::Property, 0x35e397a9u, "Mode",
     "the search mode the path request is made with, a byte (1 by default)"},
    {0x412399d5u, K::Property, 0x1c953634u, "OffsetFactorFar",
     "the corner offset factor the path request takes for its far corners (0 by default); with OffsetFactorNear both "
     "0 no corner is offset"},
    {0x412399d5u, K::Property, 0x9ca5a0f9u, "OffsetFactorNear",
     "the corner offset factor the path request takes for its near corners (0 by default); with OffsetFactorFar both "
     "0 no corner is offset"},
    {0x412399d5u, K::Property, 0x074da51fu, "Radius",
     "the clearance, in metres, the path's vertices carry and the loop removal keeps (0.55 by default); the mesh "
     "itself must be built for the walker's radius"},
    {0x412399d5u, K::Property, 0x8ce2195au, "Setting",
     "a number the set stores for scripts (0 by default); the path search does not read it"},
    {0x412399d5u, K::Property, 0x6de7f1fbu, "UsageCostAddendC",
     "the amount added to an area's cost for each use of it, with UsageCostFactorK; both 0 (the default) leave the "
     "area costs as they are"},
    {0x412399d5u, K::Property, 0x3085d985u, "UsageCostFactorK",
     "the factor an area's cost grows by with each use of it, with UsageCostAddendC; both 0 (the default) leave the "
     "area costs as they are"},
    {0xe8540d77u, K::Class, 0xe8540d77u, "NavPath", "the nav path, as scripts reach it"},
    {0xe8540d77u, K::Method, 0xfd3bcfffu, "AddEdgeUsage",
     "counts the path's navigation edges as used once, so that queries that avoid busy edges see them (a "
     "second call before RemoveEdgeUsage does nothing)"},
    {0xe8540d77u, K::Method, 0x09848b23u, "AddPoint",
     "appends a waypoint at the end of the path (nothing when the point is nil) @point the waypoint's position"
     " in world metres @switchDistance how many metres before the waypoint a follower turns toward the next "
     "one"},
    {0xe8540d77u, K::Method, 0xd8e00b57u, "AppendPath",
     "appends copies of another path's waypoints to the end of this one @other the NavPath whose points are "
     "appended"},
    {0xe8540d77u, K::Method, 0xd73ff5beu, "Clear",
     "removes every waypoint and lets go of the target; the edge usage stays as it was"},
    {0xe8540d77u, K::Method, 0x269abe3cu, "GetLength",
     "the path's length, the sum of the straight distances between consecutive waypoints @return the length in"
     " metres, 0 with fewer than two points"},
    {0xe8540d77u, K::Method, 0x69550509u, "GetPoint",
     "the position of one waypoint @index the waypoint's number, counted from 0 @return a new vector of the "
     "position in world metres, nil outside 0 to PointCount() - 1"},
    {0xe8540d77u, K::Method, 0xc462f8a0u, "GetTarget",
     "the object the path leads to (set with SetTarget) @return the target's Tracker, nil when none is set"},
    {0xe8540d77u, K::Method, 0x1cc85c82u, "IsEmpty",
     "whether the path has no waypoints @return true when PointCount() is 0"},
    {0xe8540d77u, K::Method, 0xee9acd0cu, "NavPathAccepts",
     "asks whether another path may be handed to this one; every path accepts @other the NavPath offered (not "
     "looked at) @return always true"},
    {0xe8540d77u, K::Method, 0x2c49b45fu, "PointCount",
     "how many waypoints the path holds @return the number of points"},
    {0xe8540d77u, K::Method, 0x2e191a7du, "RemoveEdgeUsage",
     "takes back the edge usage AddEdgeUsage counted (nothing when none was counted)"},
    {0xe8540d77u, K::Method, 0x386f9c77u, "SetSwitchDistance",
     "changes how early a follower turns from one waypoint toward the next @index the waypoint's number, "
     "counted from 0 @distance the switch distance in metres @return false when index is outside 0 to "
     "PointCount() - 1"},
    {0xe8540d77u, K::Method, 0x0c6d9208u, "SetTarget",
     "makes the path lead to a moving object: a follower adds the target's position as a last point and keeps "
     "it up to date @target the entity or Tracker to follow to"},
    {0xe8540d77u, K::Method, 0xc4007206u, "Split",
     "cuts the path into consecutive paths of at most a number of waypoints each @chunkSize the most waypoints"
     " one piece holds @return an array of new NavPath objects, in order"},
    {0x0547953cu, K::Class, 0x0547953cu, "NavPathFinder", "the nav path finder, as scripts reach it"},
    {0x0547953cu, K::Method, 0x800b7beau, "IsReachable",
     "whether the request's goal can be reached from its start @request the NavPathRequest to test @return "
     "true when a path exists"},
    {0x0547953cu, K::Method, 0x6b5e1949u, "Ping",
     "takes no arguments and does nothing (kept for scripts that wake the finder)"},
    {0x0547953cu, K::Method, 0xdea47ab8u, "Process",
     "makes the path for a request now @request the NavPathRequest to process; GetResult gives the path"},
    {0x1e61a67cu, K::Class, 0x1e61a67cu, "NavPathFollower", "the nav path follower, as scripts reach it"},
    {0x1e61a67cu, K::Method, 0x6c82a204u, "ClearPath",
     "stops following: the path's edge usage is taken back, the points dropped, and Move is called once with "
     "the current forward direction and speed 0"},
    {0x1e61a67cu, K::Method, 0x274624a2u, "GetPath",
     "the path the follower is on, with the points still ahead @return a new NavPath holding copies of the "
     "followed points"},
    {0x1e61a67cu, K::Method, 0x2fa1ce25u, "Ignore",
     "names an object the follower should not steer around; it has no effect on steering at present @object "
     "the object to ignore"},
    {0x1e61a67cu, K::Method, 0x8e7ce9a2u, "SetPath",
     "starts following a path from its second point (the first is where the entity stands); the old path is "
     "dropped, Move is called every frame with the heading and Arrived at the end @path the NavPath to follow,"
     " with a target when it has one"},
    {0x1e61a67cu, K::Property, 0xa89e716eu, "tracker",
     "the entity or Tracker whose position and heading the follower steers (set it before SetPath)"},
    {0x1e61a67cu, K::Member, 0x69395480u, "Arrived",
     "implemented by the script: called with no arguments once the anchor has passed the path's last point"},
    {0x1e61a67cu, K::Member, 0xc56233cbu, "Move",
     "implemented by the script: called every frame while following @info a move object: info.dir is the unit "
     "direction to head in, info.speed the speed factor from -1 (back up) to 1 (full ahead)"},
    {0x1e61a67cu, K::Member, 0x6ef96c44u, "TargetLost",
     "implemented by the script: called with no arguments when the path's moving target is no longer valid"},
    {0x3e3975c7u, K::Class, 0x3e3975c7u, "NavPathRequest", "the nav path request, as scripts reach it"},
    {0x3e3975c7u, K::Method, 0xe6f5479cu, "Cancel",
     "cancels the request; no path is made for it"},
    {0x3e3975c7u, K::Method, 0x1af519f5u, "GetLastError",
     "the name of the request's status (why the last search failed, or that it succeeded) @return the status "
     "name"},
    {0x3e3975c7u, K::Method, 0x81decdd1u, "GetResult",
     "the path the request found @return a NavPath object, nil before a path was found"},
    {0x3e3975c7u, K::Property, 0x124aca3fu, "ExtraObject",
     "an object kept with the request for the script (not read by the search)"},
    {0x3e3975c7u, K::Property, 0x67fe7ae3u, "Goal",
     "the locator object (a NavAgent) the path ends at"},
    {0x3e3975c7u, K::Property, 0xc233935bu, "params",
     "the NavPathSettings object the search uses"},
    {0x3e3975c7u, K::Property, 0x6c906ed9u, "Start",
     "the locator object (a NavAgent) the path starts from"},
    {0xe1b2563du, K::Class, 0xe1b2563du, "NavQueryFilter", "the nav query filter, as scripts reach it"},
    {0xe1b2563du, K::Method, 0xa63435beu, "Exclude",
     "adds area flags that the queries taking this filter must avoid: a polygon with any of them is left out "
     "@flags the area flag bits to exclude, ORed into the exclude mask"},
    {0xe1b2563du, K::Method, 0xf7e65360u, "Include",
     "adds area flags that the queries taking this filter accept: a polygon needs one of them to be found "
     "@flags the area flag bits to include, ORed into the include mask"},
    {0x8879749au, K::Class, 0x8879749au, "NavRegionNode", "the nav region node, as scripts reach it"},
    {0x8879749au, K::Property, 0x6f9a7b73u, "edge",
     "the segment of the outline this node stands for"},
    {0x8879749au, K::Property, 0x98b01110u, "Items1",
     "the node's child nodes, an array of NavRegionNode"},
    {0xa78320c3u, K::Class, 0xa78320c3u, "NavRegisteredItem", "the nav registered item, as scripts reach it"},
    {0xa78320c3u, K::Method, 0xd6056ff7u, "SetVolume",
     "sets the navigation volume whose edges the item watches @volume the GameObject whose navigation volume gives "
     "the edges"},
    {0xa78320c3u, K::Property, 0x329b8978u, "MaxAngle",
     "the largest angle, in degrees, between the watched object's forward axis and an edge's outward normal for the "
     "edge to count (60 by default)"},
    {0xa78320c3u, K::Property, 0x50ee56c2u, "MaxDistance",
     "the largest distance, in metres, from the watched object to an edge for the edge to count (1 by default)"},
    {0xa78320c3u, K::Property, 0x73e749ebu, "Object1",
     "the object whose entity the item watches: its attachment's position and forward axis are tested against the "
     "volume's edges"},
    {0xa78320c3u, K::Property, 0x74c52231u, "Side",
     "which edges count, as two bits: 1 watches plain edges instead of drop edges, 2 watches the other side of an "
     "edge (0 by default: drop edges, from their first side)"},
    {0xa78320c3u, K::Member, 0xac13f6f9u, "OnFound",
     "implemented by the script: posted when the object comes to a matching edge, with the contact point on the edge, "
     "the unit direction away from it, and for a drop edge its height in metres"},
    {0xa78320c3u, K::Member, 0xe2d97f92u, "OnLost",
     "implemented by the script: posted with no arguments when the object no longer stands at a matching edge"},
    {0xf6327bcbu, K::Class, 0xf6327bcbu, "NavRouteQuery", "the nav route query, as scripts reach it"},
    {0xf6327bcbu, K::Method, 0xe8838d5cu, "Next",
     "the next corner of the route @return a NavRouteResult of the next step, nil at the route's end"},
    {0xf6327bcbu, K::Method, 0xd19395a3u, "State",
     "where the corner walk stands, as a number the navigation library sets @return the state"},
    {0xc2d61b81u, K::Class, 0xc2d61b81u, "NavRouteResult",
     "one step of a route's corner walk, made by NavRouteQuery.Next: its corner points, the move between "
     "them, the turn at the corner and the objects the step passes"},
    {0xc2d61b81u, K::Method, 0xde1c912cu, "Distance",
     "reads how far the step reaches @return the step's distance in metres"},
    {0xc2d61b81u, K::Method, 0x581a4b0au, "EntryCount",
     "counts the objects and links the step passes @return the number of entries GetNavLink reaches"},
    {0xc2d61b81u, K::Method, 0xc7956df7u, "GetNavLink",
     "describes one object or link the step passes @index the entry's index, from 0 to EntryCount() - 1 "
     "@return a new NavRouteStep of the entry, or nil outside the range"},
    {0xc2d61b81u, K::Method, 0x2b2e3712u, "GetStartPosition",
     "reads the step's move, from its first corner point to its second @return a new vector of the move "
     "in metres"},
    {0xc2d61b81u, K::Method, 0x61c63b64u, "GetTurnAngle",
     "reads how far the route turns at the step's corner @return the turn in degrees, 0 when the step has "
     "no turn"},
    {0xc2d61b81u, K::Method, 0x3264868fu, "Status",
     "reads the kind of step the navigation library reported @return the library's step kind; at kinds 1 "
     "and 2 the step ends at its second point"},
    {0xc2d61b81u, K::Method, 0x9af6ad4du, "V1",
     "reads the step's first point, where it starts @return a new vector in world metres"},
    {0xc2d61b81u, K::Method, 0x2170ca7eu, "V2",
     "reads the step's second point, at the walk's height @return a new vector in world metres"},
    {0xc2d61b81u, K::Method, 0xcfe11f5fu, "V3",
     "reads the step's third point, at the walk's height @return a new vector in world metres"},
    {0xc2d61b81u, K::Method, 0x1d5b1b22u, "V4",
     "reads the step's fourth point, at the walk's height; the second point at step kinds 1 and 2 @return "
     "a new vector in world metres"},
    {0x4be41b04u, K::Class, 0x4be41b04u, "NavRouteStep",
     "one object or link that a route step passes, made by NavRouteResult.GetNavLink: where it lies, its "
     "four points, and for a placed object its type and name"},
    {0x4be41b04u, K::Method, 0xc7956df7u, "GetNavLink",
     "reaches the placed object behind the entry's link @return the placed object, or nil when the entry "
     "has no link"},
    {0x4be41b04u, K::Method, 0x7d4f9b17u, "HeightAbove",
     "reads the height of the object's end above the entry's position, for mesh objects of types 2 and 5 "
     "@return the height difference in metres; 888.888 when it does not apply"},
    {0x4be41b04u, K::Method, 0xc3ae2828u, "IsMeshObject",
     "tells whether the entry is an object of the navigation mesh rather than a link @return true when "
     "the entry has no link to follow"},
    {0x4be41b04u, K::Method, 0xcfe1a2b2u, "Name",
     "reads the name of the mesh object the entry stands for @return a copy of the name, empty for a link"},
    {0x4be41b04u, K::Method, 0xc59d3481u, "Point0",
     "reads the first of the four points of the entry's object or link @return a new vector in world "
     "metres"},
    {0x4be41b04u, K::Method, 0x15aa5376u, "Point1",
     "reads the second of the four points of the entry's object or link @return a new vector in world "
     "metres"},
    {0x4be41b04u, K::Method, 0xc45fd6b6u, "Point2",
     "reads the third of the four points of the entry's object or link @return a new vector in world "
     "metres"},
    {0x4be41b04u, K::Method, 0x508dedf4u, "Point3",
     "reads the fourth of the four points of the entry's object or link @return a new vector in world "
     "metres"},
    {0x4be41b04u, K::Method, 0xc78b718fu, "Position",
     "reads where the entry lies along the route, at the walk's height @return a new vector in world "
     "metres"},
    {0x4be41b04u, K::Method, 0x7b559076u, "Type",
     "reads the type number of the mesh object the entry stands for @return the object type, 127 for a "
     "link"},
    {0x8a9e7aacu, K::Class, 0x8a9e7aacu, "NavSettings", "the nav settings, as scripts reach it"},
    {0x8a9e7aacu, K::Property, 0x709ac871u, "Cap",
     "the most uses an edge counts before its cost stops rising"},
    {0x8a9e7aacu, K::Property, 0x1dbdeab8u, "costBase",
     "the base cost of a used edge, added once it is in use"},
    {0x8a9e7aacu, K::Property, 0xd68bb7bau, "costFactor",
     "the cost each use adds to an edge"},
    {0x8a9e7aacu, K::Property, 0x9258db52u, "isEnabled",
     "true counts how many paths use each edge, so that later paths avoid busy edges"},
    {0xec8d479au, K::Class, 0xec8d479au, "NavShapeGroup", "the nav shape group, as scripts reach it"},
    {0xec8d479au, K::Method, 0xf34d2d88u, "AddSegment",
     "adds a blocking segment to the group's navigation blocker @from the segment's start, in world metres @to"
     " the segment's end"},
    {0xec8d479au, K::Method, 0x950bfe37u, "AddSphere",
     "adds a blocking sphere to the group's navigation blocker @center the sphere's centre, in world metres "
     "@radius the sphere's radius, in metres"},
    {0xec8d479au, K::Method, 0xb692b547u, "SetSource",
     "builds the group's navigation blocker from a geometry source @source the geometry source object @value "
     "the blocker's number setting"},
    {0x7e8819fcu, K::Class, 0x7e8819fcu, "NavShapePlacement", "the nav shape placement, as scripts reach it"},
    {0x7e8819fcu, K::Method, 0xb692b547u, "SetSource",
     "builds the placement's navigation blocker from a geometry source @source the geometry source object "
     "@value the blocker's number setting"},
    {0xc0c43ce8u, K::Class, 0xc0c43ce8u, "NavTracker", "the nav tracker, as scripts reach it"},
    {0xc0c43ce8u, K::Method, 0x2788fef7u, "AddObserver",
     "adds an observer whose view the tracker tests the markers against @observer the NavObserver to add"},
    {0xc0c43ce8u, K::Method, 0x745a809au, "AddVolume",
     "adds a volume; markers inside it are flagged (bit 0x080) @volume the GameObject of the volume"},
    {0xc0c43ce8u, K::Method, 0x6f3582d8u, "CreateTargets",
     "starts tracking: one marker is made for each marker point of the navigation mesh @return a new array of "
     "the NavMarkers made"},
    {0xc0c43ce8u, K::Method, 0x1d197287u, "GetOtherMarkers",
     "the markers in range of an observer that are not visible candidates @return a new array of NavMarkers"},
    {0xc0c43ce8u, K::Method, 0x459f52e3u, "GetVisibleMarkers",
     "the markers that are visible candidates (seen and in range, and not excluded) @return a new array of "
     "NavMarkers"},
    {0xc0c43ce8u, K::Method, 0x8a637694u, "RemoveObserver",
     "removes an observer AddObserver added @observer the NavObserver to remove"},
    {0xc0c43ce8u, K::Method, 0x2eabf5f7u, "RemoveVolume",
     "removes a volume AddVolume added @volume the GameObject of the volume"},
    {0xc0c43ce8u, K::Property, 0xef85225au, "updateTime",
     "the seconds between two tracking passes (0.1 at first)"},
    {0xab56fda6u, K::Class, 0xab56fda6u, "NavUpdater", "the nav updater, as scripts reach it"},
    {0xab56fda6u, K::Property, 0xb0254768u, "CategorySet",
     "the link category set the detector looks for links in; -1 (the default) for every set"},
    {0xab56fda6u, K::Property, 0x25122c9au, "EdgeMargin",
     "how far from the mesh's edges the detector stays, in metres (0.5 at first)"},
    {0xab56fda6u, K::Property, 0x93ed83f0u, "FacingEntity",
     "the entity whose facing the detector looks along"},
    {0xab56fda6u, K::Property, 0xc3f0217eu, "maxAngle",
     "the detector's second limit (1 at first), kept as its maximum distance setting"},
    {0xab56fda6u, K::Property, 0xa5711f8eu, "maxDistance",
     "the size of the detector's probe, in metres (1 at first)"},
    {0xab56fda6u, K::Property, 0xfbfbae22u, "ProbeEntity",
     "the entity whose position the detector probes from"},
    {0xab56fda6u, K::Property, 0xca6b41fbu, "ProbeOffset",
     "a vector offset of the probe from the probe entity, in metres"},
    {0xab56fda6u, K::Member, 0x3167cd0cu, "DetectorFoundLink",
     "implemented by the script: called when the detector found a registered link @link the link's script "
     "object, nil when gone @point the point on the link's edge, in world metres @normal the edge's normal"},
    {0xab56fda6u, K::Member, 0x82e0d49du, "DetectorFoundObject",
     "implemented by the script: called when the detector found a link of a mesh object @object the object's "
     "name @at a handle whose attachment sits at the link @height the link's height, in metres @length the "
     "link's length, in metres"},
    {0xab56fda6u, K::Member, 0xe2d97f92u, "OnLost",
     "implemented by the script: called with no arguments when the detector found no link after the previous "
     "run found one"},
    {0xd9db9f72u, K::Class, 0xd9db9f72u, "NavWeightedRef", "the nav weighted ref, as scripts reach it"},
    {0xd9db9f72u, K::Property, 0x14d14741u, "dir",
     "the direction to move in, a unit vector"},
    {0xd9db9f72u, K::Property, 0x306f57aeu, "NavWeightedRefGetWeight",
     "the speed factor, from -1 (back up) to 1 (full ahead)"},
    {0x3fce2284u, K::Class, 0x3fce2284u, "NavWorld", "the nav world, as scripts reach it"},
    {0x3fce2284u, K::Method, 0xd93ed4aeu, "AddUnique",
     "adds a mesh object to the navigation world's list, unless it is listed already @mesh the Mesh object to "
     "add"},
    {0x3fce2284u, K::Method, 0x85e76efdu, "Remove",
     "takes a mesh object out of the navigation world's list @mesh the Mesh object to remove"},
    {0x3fce2284u, K::Method, 0x14827d91u, "RequestRebuild",
     "asks for the navigation mesh to be rebuilt (the request is kept until the rebuild) @rebuild true to ask "
     "for a rebuild; false keeps an earlier request as it is"},
    {0x3fce2284u, K::Method, 0x7597e770u, "SetBuilding",
     "marks whether the navigation mesh is being built @building true while a build runs"},
    {0x3fce2284u, K::Method, 0x15b3d198u, "SetRebuildRequested",
     "sets or clears the rebuild request flag directly @requested true to request a rebuild, false to clear "
     "the request"},
    {0x3fce2284u, K::Method, 0xef7d8fd9u, "WorldSource",
     "the geometry source of the current navigation mesh @return the Navmesh source object, nil when there is "
     "none"},
    {0x3fce2284u, K::Member, 0x964cedaau, "BuildFinished",
     "implemented by the script: called after a navigation mesh was built for a geometry source @source the "
     "NavMeshSource that was built"},
    {0x3fce2284u, K::Member, 0xbfccbb5au, "BuildStarted",
     "implemented by the script: called when a navigation mesh build starts for a geometry source @source the "
     "NavMeshSource being built"},
    {0x3fce2284u, K::Member, 0xa1393a27u, "InstanceReady",
     "implemented by the script: called when a navigation mesh instance is ready for a geometry source @source"
     " the NavMeshSource of the instance"},
    {0x3fce2284u, K::Member, 0x7abe5237u, "InstanceRemoved",
     "implemented by the script: called when the world's geometry source is withdrawn @source the "
     "NavMeshSource that was withdrawn"},
    {0x9fa553d1u, K::Class, 0x9fa553d1u, "Navmesh", "the navmesh, as scripts reach it"},
    {0xe23b0ca5u, K::Class, 0xe23b0ca5u, "ObjectSlot", "the object slot, as scripts reach it"},
    {0xe23b0ca5u, K::Property, 0xea25f4bcu, "InitTimeline",
     "the object linked to the slot when its timeline starts (nil at first)"},
    {0xc9590793u, K::Class, 0xc9590793u, "PlainNodeA",
     "a path behaviour: the mover follows the path toward the gate three single links ahead and is launched"},
    {0x40cb3f5bu, K::Class, 0x40cb3f5bu, "PlainNodeB", "the plain node b, as scripts reach it"},
    {0x2d066361u, K::Class, 0x2d066361u, "PlainNodeC",
     "a path behaviour: the mover starts on the path, and its handle's second member object goes to the step "
     "script after a random wait"},
    {0xca7c37e1u, K::Class, 0xca7c37e1u, "Probe", "the probe, as scripts reach it"},
    {0xca7c37e1u, K::Method, 0x52a66c0cu, "Register",
     "schedules the probe's one search, run after the physics step; a second call before it ran does nothing"},
    {0xca7c37e1u, K::Property, 0x1b0cad92u, "halfAngle",
     "the half angle of the cone around the tracker's forward axis bodies must lie in, in degrees; 0 looks all round"},
    {0xca7c37e1u, K::Property, 0xf6301a2bu, "LineOfSight",
     "true also asks for a clear line of sight: a body something stands in front of is not found (false by default)"},
    {0xca7c37e1u, K::Property, 0x5a0c58fdu, "radius",
     "how far from the tracker a body's centre may lie to be found, in metres"},
    {0xca7c37e1u, K::Property, 0xa89e716eu, "tracker",
     "the Tracker whose entity the probe looks around: its position and forward axis"},
    {0xca7c37e1u, K::Member, 0x2f58a8d8u, "Found",
     "implemented by the script: posted once the probe has run, with the object of the first body found in its "
     "radius, cone and sight, or nil when none was"},
    {0xc19ee743u, K::Class, 0xc19ee743u, "RecordIndex", "the record index, as scripts reach it"},
    {0xc19ee743u, K::Method, 0xb7005045u, "FindOwner",
     "finds a record by its group and position and answers its script object @list the id of a set Rebuild stored, or "
     "1000 plus a position in ExtraPaths @element the record's position in that set's list (ignored for ExtraPaths) "
     "@return the record's RecordNode script object, nil when there is no record there or its object is gone"},
    {0xc19ee743u, K::Method, 0xae96008bu, "Rebuild",
     "builds the index again from a map of record pickers: each picker's commands list is stored under its id and "
     "every record learns its set and position; then ExtraPaths' records are numbered 1000 and up @source the script "
     "map whose values are RecordPicker objects (others are skipped)"},
    {0xc19ee743u, K::Property, 0x75f18133u, "ExtraPaths",
     "the script list of records reached as lists 1000 and up: FindOwner's list 1000 + i is the list's element i (nil "
     "by default); Rebuild numbers its records that way"},
    {0xc19ee743u, K::Property, 0x2817321eu, "FlaggedVariants",
     "how many variants a mover gets to choose among when its host flag is set: it draws a number below this one "
     "less; 0 by default"},
    {0xc19ee743u, K::Property, 0xb057923bu, "PlainVariants",
     "how many variants a mover gets to choose among when its host flag is clear: it draws a number below this one "
     "less; 0 by default"},
    {0x2fab5170u, K::Class, 0x2fab5170u, "RecordNode",
     "a path that timeline movers can follow, as scripts fill it: its points with their weights, its "
     "mark, its time per point and its exit speed, its branch and entry distances; a path set or the path "
     "library takes the path from these fields when it loads or chooses"},
    {0x2fab5170u, K::Property, 0x6f91ef4au, "duration",
     "the seconds a mover's start on the path takes: the linear move, the launch's flight or the timed move's "
     "least time; below a thousandth nothing starts (0)"},
    {0x2fab5170u, K::Property, 0x6af285d1u, "Link1",
     "an object kept with the path; a path behaviour here (or in Link2 or Link4, the first that holds one) says how "
     "a mover starts on the path at a branch point or a landing (nil: it does not start)"},
    {0x2fab5170u, K::Property, 0x4961cb41u, "Link2",
     "an object kept with the path; the path's behaviour when Link1 holds none (nil)"},
    {0x2fab5170u, K::Property, 0xa031b009u, "Link4",
     "an object kept with the path; the path's behaviour when Link1 and Link2 hold none (nil)"},
    {0x2fab5170u, K::Property, 0xeef78e17u, "Link6",
     "the lateral weight of each point: an array of numbers in the order of the points"},
    {0x2fab5170u, K::Property, 0x207e51f6u, "Link7",
     "the vertical weight of each point: an array of numbers in the order of the points"},
    {0x2fab5170u, K::Property, 0xe52c7dcdu, "Number",
     "the index of the point that marks the path (-1: none)"},
    {0x2fab5170u, K::Property, 0x2adf12d2u, "offset",
     "a vector, in the frame at the mover, by which a path not in the library or a timed path moves its mover; a "
     "vector of no number is none (nil)"},
    {0x2fab5170u, K::Property, 0x8bf77f6cu, "SecondFlag",
     "whether a mover's follower warns its entity ahead of the path's start (false)"},
    {0x2fab5170u, K::Property, 0xad856e40u, "Selectable",
     "whether the path may be chosen when a path set picks one (false)"},
    {0x2fab5170u, K::Property, 0x3b98ea6du, "startOffsetZ",
     "metres taken off the distance to the gate ahead that a mover following the path is given (0)"},
    {0x2fab5170u, K::Property, 0x2032e9bcu, "trajectory",
     "the path's points: an array of vectors or matrices in world metres; a matrix also turns the mover; "
     "dead elements are skipped"},
    {0x2fab5170u, K::Property, 0xa64a4ca7u, "Value1",
     "the least distance in metres from a mover to its cell at which a grid plays the path on entry, and the "
     "branch distance when Value5 gives no range; no finite number reads 0 (0)"},
    {0x2fab5170u, K::Property, 0x2c960950u, "Value2",
     "metres taken off the rise to the gate ahead that a mover following the path is given (0)"},
    {0x2fab5170u, K::Property, 0xfa7a0446u, "Value4",
     "the low end in metres of the range a mover's branch distance is drawn from when the path is chosen at a "
     "branch; no finite number reads 0 (0)"},
    {0x2fab5170u, K::Property, 0x11ecf97fu, "Value5",
     "the high end in metres of that range; 0 or below draws nothing and takes Value1; no finite number reads "
     "0 (0)"},
    {0x2fab5170u, K::Property, 0x02ce6edeu, "Value7",
     "the seconds a mover takes from one point to the next (0)"},
    {0x2fab5170u, K::Property, 0xda94265au, "Value8",
     "the speed at which a mover leaves the path, in metres per second; negative keeps its own (-1)"},
    {0x2fab5170u, K::Property, 0xb5d7afd6u, "Value9",
     "the exit rate that the path motion uses together with the exit speed; negative for none (-1)"},
    {0xcdb4fb3fu, K::Class, 0xcdb4fb3fu, "RecordNodeFloat",
     "a path as RecordNode gives it, with the chance that a grid plays it on entry"},
    {0xcdb4fb3fu, K::Property, 0x85fdfb61u, "InitTimeline",
     "the chance, 0 to 1, that a grid plays the path when it picks it for a mover's entry; a path of another "
     "kind is never played on entry; no finite number reads 0 (1)"},
    {0x58e9f1aau, K::Class, 0x58e9f1aau, "RecordNodePair",
     "a path as RecordNode gives it, with the range a timed start draws its extra time from"},
    {0x58e9f1aau, K::Property, 0x60dc314cu, "First",
     "the least extra seconds a timed start draws; no finite number reads 0 (0)"},
    {0x58e9f1aau, K::Property, 0xec01e478u, "Second",
     "the most extra seconds a timed start draws (not reached); no finite number reads 0 (0)"},
    {0x41fec11fu, K::Class, 0x41fec11fu, "RecordNodePoint",
     "a path as RecordNode gives it, with the launch velocity and variant of a launching start"},
    {0x41fec11fu, K::Method, 0x16219e8eu, "SetPoint",
     "copies x, y and z of a vector into the path's launch velocity, in metres per second in the frame at the mover "
     "@point the velocity"},
    {0x41fec11fu, K::Property, 0x585a887du, "ExtraNumber",
     "the variant a launched mover takes, whose extra path its landing plays; -1 or a number beyond 16 bits for "
     "none (-1)"},
    {0xfb089387u, K::Class, 0xfb089387u, "RecordPicker", "the record picker, as scripts reach it"},
    {0xfb089387u, K::Method, 0x493dd123u, "PickIndex",
     "picks one record of the commands list: PreferredIndex when it lies in the list; else, unless filtered is true "
     "and plain false, the seed modulo the list's length; else the seed modulo the number of records whose Selectable "
     "flag is set, counted among those @seed any whole number the pick is spread by (a negative one wraps round to a "
     "valid index) @filtered true to pick among the Selectable records only @plain true to pick over the whole list "
     "even when filtered is true @return the picked index into the list, -1 when the list is empty or, filtered, no "
     "record is Selectable"},
    {0xfb089387u, K::Property, 0xcbe97e34u, "commands",
     "the script list of records the picker picks from (nil by default, when PickIndex answers -1)"},
    {0xfb089387u, K::Property, 0x4c420ce5u, "Number",
     "the set's id: Rebuild of a RecordIndex stores the set's list as group number id, so FindOwner finds its records "
     "under it; 0 to 4095 (another id is refused with a log line), -1 by default"},
    {0xfb089387u, K::Property, 0x161e3e0cu, "PreferredIndex",
     "the index PickIndex answers whenever it lies inside the commands list, -1 (none) by default"},
    {0x2b4793ecu, K::Class, 0x2b4793ecu, "SampledSensor", "the sampled sensor, as scripts reach it"},
    {0x2b4793ecu, K::Property, 0xbcc9bcfau, "NearCount",
     "how many of the nearest samples the sensor keeps (3 at first)"},
    {0x2b4793ecu, K::Property, 0x8f148d5eu, "SampleCount",
     "how many samples the sensor takes each run (15 at first)"},
    {0x2b4793ecu, K::Method, 0x6fdf366bu, "Scan",
     "finds the members of the sensor's group inside its view cone and keeps the nearest and a spread of the "
     "rest @return a new array of their script objects"},
    {0x2b4793ecu, K::Property, 0xe7793a91u, "angle", "half the cone's opening angle, in degrees (0 at first)"},
    {0x2b4793ecu, K::Property, 0x7fd87290u, "center", "the object whose position is the cone's tip"},
    {0x2b4793ecu, K::Property, 0x14d14741u, "dir", "the direction the cone opens along, a vector"},
    {0x2b4793ecu, K::Property, 0x5a0c58fdu, "radius", "how far the cone reaches, in metres"},
    {0x2b4793ecu, K::Property, 0x3c3d4557u, "tag", "the name of the object group whose members the sensor finds"},
    {0xd344ed15u, K::Class, 0xd344ed15u, "ScriptFlagFloatRecord",
     "a record of three flags, eight numbers and an object; the snapshot timeline reads one as its mover "
     "settings (ObjectC), taking the values again when it refreshes"},
    {0xd344ed15u, K::Property, 0xdaa875abu, "Flag1",
     "as the snapshot timeline's mover settings (its ObjectC): whether movers sway"},
    {0xd344ed15u, K::Property, 0x988d8ba6u, "Flag2",
     "as the snapshot timeline's mover settings (its ObjectC): whether a mover's heading follows its "
     "motion"},
    {0xd344ed15u, K::Property, 0x55b40fdcu, "Flag3",
     "as the snapshot timeline's mover settings (its ObjectC): whether movers oscillate"},
    {0xd344ed15u, K::Property, 0x12f7c84fu, "RefGet",
     "as the snapshot timeline's mover settings (its ObjectC): the curve object that shapes the banking"},
    {0xd344ed15u, K::Property, 0x821677cfu, "Value1",
     "as the snapshot timeline's mover settings (its ObjectC): the sway's frequency"},
    {0xd344ed15u, K::Property, 0x6a3b87ceu, "Value2",
     "as the snapshot timeline's mover settings (its ObjectC): the sway's amplitude"},
    {0xd344ed15u, K::Property, 0xe79ff702u, "Value3",
     "as the snapshot timeline's mover settings (its ObjectC): the distance over which the sway fades"},
    {0xd344ed15u, K::Property, 0x564acdc1u, "Value4",
     "as the snapshot timeline's mover settings (its ObjectC): the fade of the sway towards the edges"},
    {0xd344ed15u, K::Property, 0x1bc6a618u, "Value5",
     "as the snapshot timeline's mover settings (its ObjectC): the oscillation's frequency"},
    {0xd344ed15u, K::Property, 0x3a8e9cbbu, "Value6",
     "as the snapshot timeline's mover settings (its ObjectC): the oscillation's scale"},
    {0xd344ed15u, K::Property, 0x06fa6589u, "Value7",
     "as the snapshot timeline's mover settings (its ObjectC): the oscillation's limit"},
    {0xd344ed15u, K::Property, 0xdee5912fu, "Value8",
     "as the snapshot timeline's mover settings (its ObjectC): the rate at which movers bank"},
    {0x23b00fb1u, K::Class, 0x23b00fb1u, "ScriptIntFloat2Record", "the script int float 2 record, as scripts reach it"},
    {0x23b00fb1u, K::Property, 0x37ecc72au, "edgeType",
     "the record's whole number, an edge type, -1 (none) by default"},
    {0x23b00fb1u, K::Property, 0x525b0798u, "Second", "the first of the record's two floats, 0 by default"},
    {0x23b00fb1u, K::Property, 0x2044fa84u, "Third", "the second of the record's two floats, 0 by default"},
    {0x61372543u, K::Class, 0x61372543u, "ScriptIntFloatRecord", "the script int float record, as scripts reach it"},
    {0x61372543u, K::Property, 0x8547a005u, "First",
     "the record's integer (-1 at first)"},
    {0x61372543u, K::Property, 0x4c124fc8u, "value",
     "the record's number (0 at first)"},
    {0x4ded3d5fu, K::Class, 0x4ded3d5fu, "ScriptIntRecord", "the script int record, as scripts reach it"},
    {0x4ded3d5fu, K::Property, 0x13a9b1afu, "First",
     "the record's integer (-1 at first)"},
    {0x9844544fu, K::Class, 0x9844544fu, "ScriptObjectFloatRecord",
     "a record of a flag, five objects and six numbers; the snapshot timeline reads one as its "
     "disturbance settings (ObjectB), taking the values again when it refreshes"},
    {0x9844544fu, K::Property, 0xfa48cf82u, "Flag",
     "as the snapshot timeline's disturbance settings (its ObjectB): whether disturbances act on movers"},
    {0x9844544fu, K::Property, 0xc9c84178u, "lifetime",
     "as the snapshot timeline's disturbance settings (its ObjectB): the time a disturbance takes to grow"},
    {0x9844544fu, K::Property, 0xa7f5a822u, "Object2",
     "as the snapshot timeline's disturbance settings (its ObjectB): the curve object of a disturbance's "
     "strength"},
    {0x9844544fu, K::Property, 0xa05bb1c0u, "Object3",
     "as the snapshot timeline's disturbance settings (its ObjectB): the curve object of the falloff "
     "along z"},
    {0x9844544fu, K::Property, 0x9185804au, "Object4",
     "as the snapshot timeline's disturbance settings (its ObjectB): the curve object of the falloff "
     "along x"},
    {0x9844544fu, K::Property, 0xee7492a0u, "radiusScale",
     "as the snapshot timeline's disturbance settings (its ObjectB): the curve object of a disturbance's "
     "radius"},
    {0x9844544fu, K::Property, 0x253d845fu, "Value1",
     "as the snapshot timeline's disturbance settings (its ObjectB): the smoothing of the disturbance's "
     "effect"},
    {0x9844544fu, K::Property, 0xa5f97e72u, "Value3",
     "as the snapshot timeline's disturbance settings (its ObjectB): the inner radius of a disturbance, "
     "inside which it acts fully"},
    {0x9844544fu, K::Property, 0xdc16dd30u, "Value4",
     "as the snapshot timeline's disturbance settings (its ObjectB): the time a disturbance takes to fade"},
    {0x9844544fu, K::Property, 0x56c85c32u, "Value5",
     "as the snapshot timeline's disturbance settings (its ObjectB): the base spacing of movers pushed by "
     "a disturbance"},
    {0x9844544fu, K::Property, 0xd8f7e249u, "Value6",
     "as the snapshot timeline's disturbance settings (its ObjectB): the least distance from a gate at "
     "which a disturbance acts"},
    {0x9844544fu, K::Property, 0x73538335u, "velocityScale",
     "as the snapshot timeline's disturbance settings (its ObjectB): the curve object of the movers' "
     "speed in a disturbance"},
    {0x01f578deu, K::Class, 0x01f578deu, "SnapshotTimeline",
     "a shared timeline of fixed-length steps kept alike on every machine of a session: it holds the "
     "steps' snapshots of gates, links, grids and movers, sends and receives calls and step markers over "
     "a named channel, and draws random numbers all machines draw alike"},
    {0x01f578deu, K::Method, 0xcfe71bffu, "AddAgentEdge",
     "adds a mover on a gate of the current step, driven by a mover handle @gate the gate's index "
     "@parameter where on the gate it starts, from 0 to 1 @handle the mover handle object that the mover "
     "row keeps"},
    {0x01f578deu, K::Method, 0x237d144du, "AddDisturbance",
     "adds a disturbance at a point that pushes movers away; a hit vector shorter than the smallest "
     "length adds nothing @point the world position in metres @hit the direction and strength of the hit "
     "as a vector"},
    {0x01f578deu, K::Method, 0x715bfc27u, "AddEdge",
     "adds a gate to the current step, owned by the current step number @return a new gate handle of the "
     "added gate"},
    {0x01f578deu, K::Method, 0x5f969467u, "AddGrid",
     "adds a cell grid built between three gates to the current step @name the grid's name @gateA the "
     "first gate's index @gateB the second gate's index @gateC the third gate's index @params the grid "
     "build parameters object (nil: the defaults) @flag an integer flag handed to the grid"},
    {0x01f578deu, K::Method, 0x3b7341bbu, "AddLink",
     "links one gate to another in the current step; nothing happens when either index is outside the "
     "gates @from the index of the gate the link starts at @to the index of the gate the link leads to "
     "@enabled whether movers may use the link"},
    {0x01f578deu, K::Method, 0x78ac745bu, "AddMoverAtPoint",
     "adds a mover at a point of the current step, driven by a mover handle @point the world position in "
     "metres @parameter the gate parameter handed to the mover's placement @handle the mover handle "
     "object that the mover row keeps"},
    {0x01f578deu, K::Method, 0xe642c00cu, "CountHostedMovers",
     "counts the movers of the latest step that a grid hosts @grid the grid's index @return the hosted "
     "movers' count, 0 without a step"},
    {0x01f578deu, K::Method, 0xede9304cu, "CountMarker",
     "counts one more received step marker"},
    {0x01f578deu, K::Method, 0x4532523fu, "FindGateByName",
     "finds the first gate of the current step of a name @name the gate's name @return a gate handle of "
     "the lowest-numbered such gate, or nil when there is none"},
    {0x01f578deu, K::Method, 0xc40a4a9eu, "FindGridByGate",
     "finds the first grid of the current step built with a gate as one of its three @gate the gate's "
     "index @return a grid handle, or nil when there is none"},
    {0x01f578deu, K::Method, 0x99fa3b87u, "FindGridByName",
     "finds the first grid of the current step of a name @name the grid's name @return a grid handle, or "
     "nil when there is none"},
    {0x01f578deu, K::Method, 0x4f01307au, "FindMoverComponentsA",
     "lists the followers of the current step's movers of a user tag, in mover order @key the user tag to "
     "match; -1 matches nothing @return a new array of follower objects"},
    {0x01f578deu, K::Method, 0xfded96c3u, "FindMoverComponentsB",
     "lists the followers of the current step's live movers placed on a gate, in mover order @key the "
     "gate's index @return a new array of follower objects"},
    {0x01f578deu, K::Method, 0x2b89bdabu, "FireDueEvents",
     "fires the calls and objects that are due, as Update does between reading and advancing, when "
     "started with a live configuration"},
    {0x01f578deu, K::Method, 0xfe79276eu, "GetConfig",
     "reads the configuration object given to Init @return the configuration object, or nil before Init"},
    {0x01f578deu, K::Method, 0xaf948558u, "GetEdge",
     "makes a handle for a gate of the latest step @gate the gate's index @owner the gate owner's step "
     "number; -1 takes the gate's own @return a new gate handle, nil without a step (the handle itself "
     "tells whether the gate exists)"},
    {0x01f578deu, K::Method, 0x0c93ac74u, "GetGateCount",
     "counts the gates of the latest step @return the gates' count, 0 without a step"},
    {0x01f578deu, K::Method, 0x5a08b380u, "GetGridCount",
     "counts the grids of the latest step @return the grids' count, 0 without a step"},
    {0x01f578deu, K::Method, 0xa4dcc645u, "GetGridCurrent",
     "makes a handle for a grid of the current step @grid the grid's index @return a grid handle, or nil "
     "when the index is outside the current step's grids"},
    {0x01f578deu, K::Method, 0x061d8b29u, "GetGridLatest",
     "makes a handle for a grid of the latest step @grid the grid's index @return a grid handle, or nil "
     "when the index is outside the latest step's grids or there is no step"},
    {0x01f578deu, K::Method, 0xa13db14du, "GetLiveMoverCount",
     "counts the live movers of the latest step @return the live movers' count, 0 without a step"},
    {0x01f578deu, K::Method, 0x49b1f568u, "GetMoverObject",
     "finds the handle of a mover row, checking that the row still holds the same mover @row the mover "
     "row's index @generation the row's generation when the mover was added @return the mover handle "
     "object, or nil when the row is out of range, its follower is gone or a newer mover reused it"},
    {0x01f578deu, K::Method, 0xba1f80e2u, "GetSnapshot",
     "saves the whole timeline, its steps, movers and clocks, into one object @return a new saved-state "
     "object that SetSnapshot restores and bit streams can carry"},
    {0x01f578deu, K::Method, 0x20bfd8dfu, "GetStepInterval",
     "reads the step length given to Init @return the step length in seconds"},
    {0x01f578deu, K::Method, 0x411e5432u, "GetStepNumber",
     "reads the number of the step running now @return the step number, -1 outside a step"},
    {0x01f578deu, K::Method, 0xff0a1d5au, "GetStepScript",
     "reads the step script object given to Init @return the step script object, or nil when none was "
     "given"},
    {0x01f578deu, K::Method, 0x4a0f12beu, "GetTime",
     "reads the timeline's shown time in seconds @return the display time in seconds"},
    {0x01f578deu, K::Method, 0xc6db3acau, "Init",
     "starts the timeline on a named channel with a configuration and a step script; the step length is "
     "raised to one engine tick when shorter @name the channel's name @config the configuration object; "
     "when it is nil or destroyed the configuration and step script stay as they were @stepScript the "
     "script object whose calls run in the steps @stepLength the length of one step in seconds"},
    {0x01f578deu, K::Method, 0x47becf8bu, "IsManaged",
     "tells whether a step is running now @return true while inside a step"},
    {0x01f578deu, K::Method, 0xf1561088u, "IsServer",
     "tells whether this machine leads the timeline (the side that writes the steps) @return true on the "
     "leading side, false on a side that follows"},
    {0x01f578deu, K::Method, 0x614645abu, "Marker",
     "writes a step marker into the outgoing records"},
    {0x01f578deu, K::Method, 0x5031dad6u, "Markers",
     "reads how many step markers were received or counted @return the step markers' count"},
    {0x01f578deu, K::Method, 0x21a4c3b0u, "MarkerWithTime",
     "writes a step marker into the outgoing records @time a number that is accepted and not used"},
    {0x01f578deu, K::Method, 0xd03d7219u, "NewWanderAreaHandle",
     "makes a wander area handle bound to this timeline @return a new wander area handle object"},
    {0x01f578deu, K::Method, 0xca5d6423u, "ParseReceived",
     "reads the records the channel received since the last call; nothing happens when nothing arrived"},
    {0x01f578deu, K::Method, 0x6be1bf93u, "RandomFloat",
     "draws a random number from the current step's generator, the same on every machine; a top that is "
     "not finite is refused with a script error @x the top of the range @return a number from 0 to x"},
    {0x01f578deu, K::Method, 0x0043bf76u, "RandomInt",
     "draws a random whole number from the current step's generator, the same on every machine @n the "
     "largest number drawn @return a number from 0 to n inclusive"},
    {0x01f578deu, K::Method, 0x9d155015u, "RemoveEdge",
     "removes the gate a handle names when the handle still finds it @gate the gate handle of the gate to "
     "remove"},
    {0x01f578deu, K::Method, 0xcb25f378u, "ScheduleCall",
     "queues a call for a later step on this machine only, without sending it @call the script call to "
     "queue @delay the delay in seconds; at least one step ahead"},
    {0x01f578deu, K::Method, 0x718c0535u, "SetLinkEnabled",
     "switches a gate's link to another gate on or off @gate the index of the gate the link starts at "
     "@target the index of the gate the link leads to @enabled whether movers may use the link"},
    {0x01f578deu, K::Method, 0xd875054fu, "SetServerTime",
     "sets the time in seconds the following side steers towards; nothing happens on the leading side "
     "@time the target time in seconds"},
    {0x01f578deu, K::Method, 0x9df79675u, "SetSnapshot",
     "restores the whole timeline from a saved state, calling RowFilled for the movers it brings back "
     "@state the saved-state object made by GetSnapshot"},
    {0x01f578deu, K::Method, 0x920932edu, "Simulate",
     "advances the timeline by the frame time and runs the steps that became due, as Update does at its "
     "end"},
    {0x01f578deu, K::Method, 0x7cae2cadu, "StepChecksum",
     "computes a checksum of a step's saved snapshot, for comparing machines @step the step's number "
     "@return the 32-bit checksum"},
    {0x01f578deu, K::Method, 0x5d768619u, "Term",
     "stops the timeline: leaves the channel, calls RowCleared for every live mover and empties the mover "
     "table; nothing happens when it was not started"},
    {0x01f578deu, K::Method, 0xc35bb0e4u, "Update",
     "runs one frame of the timeline: reads what the channel received, fires the calls that are due while "
     "started with a live configuration, then advances the steps by the frame time"},
    {0x01f578deu, K::Method, 0xf2839cd0u, "WriteCallRecord",
     "writes a call into the outgoing records so that every machine runs it in the step the delay "
     "reaches; the call's target decides whether it runs on the timeline, the step script or a mover "
     "handle @call the script call to send @delay the delay in seconds from the received markers; "
     "negative: no step"},
    {0x01f578deu, K::Method, 0x8fd5c30bu, "WriteInitialCall",
     "writes a call into the initial state that a joining machine receives; only inside OnNewClient @call "
     "the script call to write"},
    {0x01f578deu, K::Property, 0xe6e22556u, "Flag",
     "whether the grids report their cell changes through CellReport (false)"},
    {0x01f578deu, K::Property, 0xb196fa97u, "MixA",
     "the depth offset in metres the grid build adds (0.5)"},
    {0x01f578deu, K::Property, 0x46b98077u, "MixB",
     "the height offset in metres the grid build adds (0.5)"},
    {0x01f578deu, K::Property, 0x5caaef44u, "ObjectA",
     "the path library object the movers find their paths in (nil)"},
    {0x01f578deu, K::Property, 0xa4abb531u, "ObjectB",
     "the disturbance settings object (nil)"},
    {0x01f578deu, K::Property, 0x774976dfu, "ObjectC",
     "the mover settings object (nil)"},
    {0x01f578deu, K::Property, 0xfb55fd1bu, "ReceiveDelay",
     "how many seconds the following side stays behind the received markers (0.15)"},
    {0x01f578deu, K::Property, 0xe99997ffu, "Tag",
     "the gate tag that movers leave out (-1: none)"},
    {0x01f578deu, K::Member, 0xfeffeb8bu, "CellReport",
     "implemented by the script: called when a grid's cell fills or empties while Flag is set @point the "
     "cell's world position @grid the grid's name @cell the cell's index @filled whether the cell is now "
     "filled"},
    {0x01f578deu, K::Member, 0x2bd6c07du, "OnNewClient",
     "implemented by the script: called on the leading side when a machine joins the channel and needs "
     "the initial state; write it with WriteInitialCall"},
    {0x01f578deu, K::Member, 0xa9a53e0au, "OnStepCompleted",
     "implemented by the script: called when a step is confirmed @step the number of the completed step"},
    {0x01f578deu, K::Member, 0x4a29a815u, "RowCleared",
     "implemented by the script: called when a mover row ends @follower the mover's follower object "
     "@handle the mover's handle object"},
    {0x01f578deu, K::Member, 0xcad2e23eu, "RowFilled",
     "implemented by the script: called when a mover is added to a row @follower the mover's follower "
     "object @handle the mover's handle object"},
    {0x01f578deu, K::Member, 0x45928fcau, "WriteRecords",
     "implemented by the script: called on the leading side before each step but the first of a pass, for "
     "writing its records"},
    {0xa594b008u, K::Class, 0xa594b008u, "StepScript", "the step script, as scripts reach it"},
    {0xa594b008u, K::Method, 0x68c73e8au, "ListMovers",
     "lists every mover the timeline holds @return a new array of their TimelineAgent objects"},
    {0xa594b008u, K::Method, 0xdf1212c8u, "SendCommand",
     "schedules a command event on the timeline (a nil event is ignored) @event the command event object"},
    {0xa594b008u, K::Method, 0x639b7627u, "StepController",
     "the timeline object that runs this script's commands @return its SnapshotTimeline object, nil when it is"
     " gone"},
    {0xa594b008u, K::Member, 0x52c636fcu, "OnCommand",
     "implemented by the script: called with a command event when its time comes @event the command event"},
    {0xa594b008u, K::Member, 0x1b1776b6u, "OnInit",
     "implemented by the script: called with no arguments when the timeline reaches its first snapshot"},
    {0xa594b008u, K::Member, 0x5a2f9472u, "OnTick",
     "implemented by the script: called for each new snapshot the timeline reaches @snapshot the snapshot's "
     "number"},
    {0x2364f3acu, K::Class, 0x2364f3acu, "StreamChannel", "the stream channel, as scripts reach it"},
    {0x2364f3acu, K::Method, 0x2670932fu, "Start",
     "joins a stream channel by name, so that data can be written and received @channel the channel's name"},
    {0x2364f3acu, K::Method, 0xee01a807u, "Stop",
     "leaves the stream channel joined with Start; no more data arrives"},
    {0x2364f3acu, K::Method, 0xa861c6beu, "Write",
     "writes a number into the stream's buffer, sent to the channel's other end @value the 32-bit number to "
     "write"},
    {0x2364f3acu, K::Member, 0xc649fda9u, "OnConnected",
     "implemented by the script: called with no arguments when the channel is connected"},
    {0x2364f3acu, K::Member, 0x07332946u, "OnData",
     "implemented by the script: called when data arrives on the channel @values the numbers received, in "
     "order"},
    {0x537e321fu, K::Class, 0x537e321fu, "TimelineActorComponent",
     "the follower of one mover of a snapshot timeline: an entity component that shows the mover, "
     "interpolating its position and heading between the timeline's steps, and hears what the mover's "
     "host sends"},
    {0x537e321fu, K::Method, 0x2ed77582u, "ApplyNow",
     "places the entity at the mover's interpolated position and heading at once, without smoothing; "
     "nothing happens before any sample"},
    {0x537e321fu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity of a name and makes it the follower's entity @name the new entity's name"},
    {0x537e321fu, K::Method, 0x639b7627u, "GetControllerObject",
     "reads the timeline the follower belongs to @return the snapshot timeline object, or nil without one"},
    {0x537e321fu, K::Method, 0x88d07280u, "GetDirection",
     "reads the interpolated heading the follower shows @return a new vector of the heading, or nil when "
     "there is nothing to interpolate"},
    {0x537e321fu, K::Method, 0x6c77fe3cu, "GetHandleObject",
     "reads the handle of the follower's mover @return the mover handle object, or nil without a timeline"},
    {0x537e321fu, K::Method, 0x02628345u, "GetId",
     "reads the index of the follower's mover @return the mover index"},
    {0x537e321fu, K::Method, 0xec3ddcfbu, "GetPieceValue",
     "reads the value of the mover's piece in the cell grid that holds it @return the piece's value, 0 "
     "when no grid holds the mover"},
    {0x537e321fu, K::Method, 0x36e27d6cu, "GetPosition",
     "reads the interpolated position the follower shows @return a new vector of the position in metres, "
     "or nil when there is nothing to interpolate"},
    {0x537e321fu, K::Method, 0x006e25cfu, "GetRowGeneration",
     "reads the generation of the mover row the follower belongs to @return the row's generation, which "
     "changes when the row is reused"},
    {0x537e321fu, K::Method, 0x89daf88du, "GetState",
     "reads the current mover's motion state @return the state: 0 unplaced, 1 idle, 2 on the gate graph, "
     "3 moving in a line, 4 on a script path, 5 in flight, 6 hosted; 0 without a mover"},
    {0x537e321fu, K::Method, 0x357311b8u, "IsInWanderArea",
     "tells whether a wander area hosts the mover @return true while the mover is in a wander area"},
    {0x537e321fu, K::Method, 0xcebadca7u, "IsRunning",
     "tells whether the mover moves on the gate graph @return true while the mover's state is 2, on the "
     "graph"},
    {0x537e321fu, K::Method, 0x52ddb65fu, "IsValid",
     "tells whether the follower still belongs to a timeline @return true while the follower has a "
     "timeline"},
    {0x537e321fu, K::Method, 0x7adf84b6u, "TargetVector",
     "sets the amplitude of the follower's slot motion @amplitude the amplitude per axis in metres"},
    {0x537e321fu, K::Property, 0x36fdf639u, "Active",
     "whether the follower moves its entity; setting it also notes the game time of the change"},
    {0x537e321fu, K::Property, 0x9a5e2683u, "Entity",
     "the entity the follower moves, as an entity reference; nil without one"},
    {0x537e321fu, K::Property, 0x590a54f0u, "FlagB",
     "whether the follower smooths the entity's motion"},
    {0x537e321fu, K::Property, 0x909517b2u, "FlagC",
     "whether the follower probes the ground under the entity"},
    {0x537e321fu, K::Property, 0xaafabafdu, "FlagD",
     "whether the ground probe also hits flagged shapes (false)"},
    {0x537e321fu, K::Property, 0x97c13f94u, "ObjectA",
     "the ride motion settings object for the slot motions (nil)"},
    {0x537e321fu, K::Property, 0x35eb3e8du, "ObjectB",
     "the last ground probe's hit record, readable by scripts"},
    {0x537e321fu, K::Property, 0xd6989697u, "ValueA",
     "the speed factor of the offset decay (1)"},
    {0x537e321fu, K::Property, 0xc300d188u, "ValueB",
     "the offset length in metres at which the offset decay reaches full speed (0.2)"},
    {0x537e321fu, K::Member, 0x6702f9a3u, "ApplyFlag",
     "implemented by the script: called with a flag the mover's host sends @flag the host's flag"},
    {0x537e321fu, K::Member, 0xe0aef7f1u, "ApplyValueA",
     "implemented by the script: called with the first number the mover's host sends @value the host's "
     "number"},
    {0x537e321fu, K::Member, 0x44b38c39u, "ApplyValueB",
     "implemented by the script: called with the second number the mover's host sends @value the host's "
     "number"},
    {0x537e321fu, K::Member, 0x52c636fcu, "OnCommand",
     "implemented by the script: called with an object the mover's host sends @object the host's object"},
    {0x537e321fu, K::Member, 0x944654f5u, "OnFirstUpdate",
     "implemented by the script: called after the follower's first update"},
    {0x537e321fu, K::Member, 0xb679737du, "OnRemoved",
     "implemented by the script: called with an object the timeline sends when the mover ends @object the "
     "timeline's object"},
    {0x7cba4f9bu, K::Class, 0x7cba4f9bu, "TimelineAgent",
     "the handle of one mover of a snapshot timeline: scripts steer the mover through it inside the "
     "timeline's steps and hear its events; it stays valid while the timeline keeps the mover"},
    {0x7cba4f9bu, K::Method, 0x222a5fa1u, "FlagA",
     "sets whether the mover calls MoverLanded when it lands @notify true to hear the landing"},
    {0x7cba4f9bu, K::Method, 0xadd38accu, "FlagB",
     "sets the landing flag that MoverLanded passes, and that also makes it call MoverLanded @flag the "
     "landing flag"},
    {0x7cba4f9bu, K::Method, 0x639b7627u, "GetControllerObject",
     "reads the timeline the mover belongs to @return the snapshot timeline object, or nil without one"},
    {0x7cba4f9bu, K::Method, 0x88d07280u, "GetDirection",
     "reads the mover's heading in the current step @return a new vector of the heading"},
    {0x7cba4f9bu, K::Method, 0x02628345u, "GetId",
     "reads the mover's index in the timeline's snapshots @return the mover index, -1 when the handle has "
     "none"},
    {0x7cba4f9bu, K::Method, 0x7585c62fu, "GetSpeed",
     "reads the mover's speed in the current step @return the speed in metres per second"},
    {0x7cba4f9bu, K::Method, 0x5086ff7du, "GoalValue",
     "launches the mover into flight @velocity the start velocity in metres per second @acceleration the "
     "acceleration in metres per second squared @delay the seconds before the flight starts @drag the "
     "drag per axis as a vector"},
    {0x7cba4f9bu, K::Method, 0xe1524a0eu, "HandleGrid",
     "reads the cell grid that hosts the mover in the current step @return the grid index, -1 when no "
     "grid hosts it"},
    {0x7cba4f9bu, K::Method, 0x86c2e1e7u, "HandleHostCounter",
     "reads the host's counter of the mover in the current step @return the counter its host keeps"},
    {0x7cba4f9bu, K::Method, 0xe0bbaea5u, "HandleHostFlag",
     "reads the host's flag of the mover in the current step @return the flag its host keeps"},
    {0x7cba4f9bu, K::Method, 0x0c90f954u, "HandleMoveBy",
     "moves the mover in a straight line by an offset over a time @offset the offset in metres (a dead "
     "vector is no offset) @duration the seconds the move takes @setHeading whether the mover turns to "
     "face the move"},
    {0x7cba4f9bu, K::Method, 0xedbd472au, "HandleNewestGrid",
     "reads the cell grid that hosts the mover in the latest step @return the grid index, -1 when no grid "
     "hosts it or the mover is not found"},
    {0x7cba4f9bu, K::Method, 0xcbc1e41du, "HandleNewestHostCounter",
     "reads the host's counter of the mover in the latest step @return the counter its host keeps, 0 when "
     "the mover is not found"},
    {0x7cba4f9bu, K::Method, 0x3c858f62u, "HandleNewestHostFlag",
     "reads the host's flag of the mover in the latest step @return the flag its host keeps, false when "
     "the mover is not found"},
    {0x7cba4f9bu, K::Method, 0x89daf88du, "HandleState",
     "reads the mover's motion state in the current step @return the state: 0 unplaced, 1 idle, 2 on the "
     "gate graph, 3 moving in a line, 4 on a script path, 5 in flight, 6 hosted"},
    {0x7cba4f9bu, K::Method, 0x52ddb65fu, "IsValid",
     "tells whether the handle still belongs to a timeline @return true while the handle has a timeline"},
    {0x7cba4f9bu, K::Method, 0xfe903472u, "LookAhead",
     "tells whether the way ahead of the mover in the latest step runs straight for a distance: along "
     "single enabled links that turn by no more than an angle @distance the distance in metres to look "
     "ahead @angle the largest turn in degrees, 0 to 180 @return true when the way ahead is clear for the "
     "distance"},
    {0x7cba4f9bu, K::Method, 0xe84664c8u, "Remove",
     "removes the mover from the timeline at once: its host lets it go, its row is cleared and RowCleared "
     "is called for it"},
    {0x7cba4f9bu, K::Method, 0xbc85153eu, "RollBranchChances",
     "draws, from a seed, the two chances of a branch of the configuration's branch list, alike on every "
     "machine @branch the branch's index in the configuration's list @seed the seed of the draw @return "
     "bit 0 set when the first chance came up, bit 1 when the second did; 0 for an unknown branch"},
    {0x7cba4f9bu, K::Method, 0xdf1212c8u, "SendCommand",
     "queues a script action for the mover at the timeline time its motion has reached in this step "
     "@action the script action object"},
    {0x7cba4f9bu, K::Method, 0xde1aa6ecu, "SetDirection",
     "sets the heading the mover faces and moves along @heading the new heading vector, used as given"},
    {0x7cba4f9bu, K::Method, 0x896043eau, "SetSpeed",
     "sets the mover's speed and its base speed @speed the new speed in metres per second"},
    {0x7cba4f9bu, K::Method, 0x89662019u, "SetTag",
     "sets the mover's user tag, by which the timeline finds its followers @tag the user tag; -1 for none"},
    {0x7cba4f9bu, K::Method, 0x142d2573u, "ShortValue",
     "sets the mover's variant number @variant the variant number"},
    {0x7cba4f9bu, K::Method, 0x8f20e8e2u, "ValueA",
     "reads the mover's speed in the latest step @return the speed in metres per second, 0 when the mover "
     "is not found"},
    {0x7cba4f9bu, K::Method, 0xe1e0c4e9u, "ValueB",
     "reads the mover's base speed in the latest step @return the base speed in metres per second, 0 when "
     "the mover is not found"},
    {0x7cba4f9bu, K::Property, 0x411d3f61u, "Value",
     "a number kept on the handle for scripts; the engine does not use it (-1)"},
    {0x7cba4f9bu, K::Member, 0x88babb25u, "MoverLanded",
     "implemented by the script: called when the mover lands while FlagA or FlagB is set @position the "
     "landing position as a vector @flag the landing flag set by FlagB"},
    {0x7cba4f9bu, K::Member, 0xe0aef7f1u, "NotifyValueA",
     "implemented by the script: called with a number the mover's host reports @value the host's number"},
    {0x7cba4f9bu, K::Member, 0x1b1776b6u, "OnInit",
     "implemented by the script: called when the mover is placed in the timeline"},
    {0x7cba4f9bu, K::Member, 0x69395480u, "RaiseEvent0",
     "implemented by the script: called when the mover reaches a dead end of the gate graph"},
    {0x7cba4f9bu, K::Member, 0x6e42b7eau, "RaiseEvent1",
     "implemented by the script: called when the mover stops @position the stop position as a vector"},
    {0x7cba4f9bu, K::Member, 0x4d7a8e44u, "RaiseEvent2",
     "implemented by the script: called when a cell grid lets the mover go towards a gate @a the first "
     "object the grid passes @b the second object the grid passes @value the number the grid passes "
     "@index the index the grid passes"},
    {0x7cba4f9bu, K::Member, 0x829824e7u, "RaiseEvent3",
     "implemented by the script: called when a cell grid catches the mover in a sweep @object the object "
     "the grid passes"},
    {0x7cba4f9bu, K::Member, 0xb408ca9au, "RaiseEvent4",
     "implemented by the script: called when the mover starts a timed path @duration the path's time in "
     "seconds"},
    {0x7cba4f9bu, K::Member, 0x926780b8u, "RaiseEvent5",
     "implemented by the script: called when the mover's piece in a cell grid changes state @flag the "
     "piece's flag @state the piece's new state"},
    {0x7cba4f9bu, K::Member, 0x4c42e7a9u, "RaiseEvent6",
     "implemented by the script: called when the mover turns in a wander area @angle the signed turn "
     "angle @summoned whether the mover was summoned"},
    {0xe214952cu, K::Class, 0xe214952cu, "TimelineEvent", "the timeline event, as scripts reach it"},
    {0x92f1187fu, K::Class, 0x92f1187fu, "TimelineLinkComponent", "the timeline link component, as scripts reach it"},
    {0x92f1187fu, K::Property, 0x635f9995u, "areas",
     "the object the link is linked to (its areas)"},
    {0x92f1187fu, K::Property, 0x9a5e2683u, "Entity",
     "the entity the link component belongs to (an EntityRef); setting it moves the component"},
    {0x92f1187fu, K::Property, 0x5a870f48u, "scale",
     "the link's weight (1 at first)"},
    {0x0a1a6ad8u, K::Class, 0x0a1a6ad8u, "TimelineRecord",
     "a path behaviour, which a path's record holds: the mover moves by the path's offset, or follows the path when "
     "the library holds it; the behaviour kinds extend it"},
    {0x0a1a6ad8u, K::Property, 0x0c5f2917u, "constraint",
     "a matrix object that receives the frame at the mover of each start, nil by default"},
    {0x0a1a6ad8u, K::Property, 0x262d585du, "Flag",
     "the last start's action flag: only the branch's first chance came up, false by default"},
    {0x0a1a6ad8u, K::Property, 0x9259a511u, "ObjectB",
     "the path the behaviour last started, held weakly: nil once it has gone; nil by default"},
    {0x0a1a6ad8u, K::Property, 0x40db7db0u, "userData",
     "the value the last start gave, 0 by default; a TimelineRecordA's start gives the next gate's value when it "
     "stopped the mover, -1 when it did not"},
    {0x5a233eb8u, K::Class, 0x5a233eb8u, "TimelineRecordA",
     "a path behaviour: by the branch gate's percentage the mover stops, else it starts on the path"},
    {0x5a233eb8u, K::Method, 0xb02e6cf6u, "Stopped",
     "tells whether the behaviour's last start stopped the mover @return true when its value is 0 or more"},
    {0xbc6da654u, K::Class, 0xbc6da654u, "TimelineRecordB",
     "a path behaviour: the mover follows the path toward the gate one single link ahead and is launched"},
    {0x76b242a7u, K::Class, 0x76b242a7u, "TimelineRecordC",
     "a path behaviour: the mover is launched and takes the grid the branch gate feeds"},
    {0xa6e90ecfu, K::Class, 0xa6e90ecfu, "TimelineStateBlob", "the timeline state blob, as scripts reach it"},
    {0xf9b85f0eu, K::Class, 0xf9b85f0eu, "TimelineToken", "the timeline token, as scripts reach it"},
    {0xb369ae45u, K::Class, 0xb369ae45u, "TimelineTransformComponent", "the timeline transform component, as scripts reach it"},
    {0xb369ae45u, K::Property, 0x53909fe5u, "Enabled",
     "true tilts the snapped entity to the slope of the ground ahead of it (false by default)"},
    {0xb369ae45u, K::Property, 0x9a5e2683u, "Entity", "the entity the component keeps on the ground, an EntityRef"},
    {0xb369ae45u, K::Property, 0x27e473f4u, "snapSpeed",
     "how fast the entity may move down to the ground, in metres a second (20 by default); nearer than a step's worth "
     "it snaps onto it"},
    {0xb369ae45u, K::Property, 0xa8b87b25u, "ValueA",
     "how far ahead, in metres, the ground is probed for the slope when the entity is tilted to it (1 by default)"},
    {0xb369ae45u, K::Property, 0xcb86dcacu, "ValueB",
     "how far down, in metres, the ground is looked for below the entity (1000 by default)"},
    {0xeb74ddefu, K::Class, 0xeb74ddefu, "WanderAreaRef", "the wander area ref, as scripts reach it"},
    {0xeb74ddefu, K::Method, 0x29b16825u, "ApplyList",
     "applies a list of values to the selected snapshot's frame record @values the list of values"},
    {0xeb74ddefu, K::Method, 0xa13db14du, "NewestSnapshotValue",
     "how many units the newest snapshot has placed @return the count, 0 without snapshots"},
    {0xeb74ddefu, K::Method, 0x8c8da36fu, "SetArea",
     "sets the area of the selected snapshot's frame record from two lists of gates, each an int naming a gate "
     "or a vector standing for the gate nearest to it @first the start gates of the area "
     "@second the end gates of the area"},
    {0xeb74ddefu, K::Method, 0xc3928846u, "SetSnapshotVector",
     "sets the selected snapshot's applied vector and its weight @vector the vector, in world metres @weight "
     "the weight it is applied with"},
    {0xeb74ddefu, K::Method, 0x391e83cau, "SetUnitPair",
     "sets a unit's pair of values in the selected snapshot @unit the TimelineAgent of the unit @first the "
     "pair's first value @second the pair's second value"},
    {0xeb74ddefu, K::Property, 0x3995a42fu, "WaitMax",
     "the longest wait between two walks (frame value 5 of the selected snapshot)"},
    {0xeb74ddefu, K::Property, 0xa5a5c52du, "WaitMin",
     "the shortest wait between two walks (frame value 4 of the selected snapshot)"},
    {0xeb74ddefu, K::Property, 0x5be69ad6u, "WalkMax",
     "the longest walk (frame value 3 of the selected snapshot)"},
    {0xeb74ddefu, K::Property, 0x39db1190u, "WalkMin",
     "the shortest walk (frame value 2 of the selected snapshot)"},
    {0xeb74ddefu, K::Property, 0x0b5c1c16u, "WanderShare",
     "the share of the units that wander in the area (frame value 1 of the selected snapshot)"},
};

// Nothing calls into this table from here: the rows are handed over by this object's constructor,
// which runs during static initialisation. The rows are constexpr and so are constant-initialised,
// which means they are complete before the constructor reads them, whatever order the translation
// units start in. That order is unspecified between files, so another file's static initialiser
// cannot count on these names being registered yet. Both the rows and this object sit in an
// unnamed namespace, so other files cannot refer to either by name.
const engine::ScriptNameTableRegistrar kNames("world", kRows);

}  // namespace
