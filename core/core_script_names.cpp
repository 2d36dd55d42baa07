// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// A row holds the owning class's hash, the kind, the entry's own hash, its readable name and its
// help text. Functions have no owner and put 0 first; a class row repeats its own hash, so
// 0x6cbc83ca stands twice for EntityRef and then leads each of its members. Take an entry's hash
// from its binding, not from another row with the same name: "CreateEntity" is 0x8402a873 as a
// function but 0xa880d0d3 as a method. In the text, @word introduces a parameter and @return the
// result. Adjacent literals join without a gap, so a split text must carry its own space at the
// break.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0xb28a19edu, "Activate",
     "activates every world object whose model resource has a name, once its model is ready @model the model "
     "resource's name"},
    {0x00000000u, K::Function, 0x0b17c164u, "AttachEntityScript",
     "(scaffolding) takes an entity and a script name and does nothing"},
    {0x00000000u, K::Function, 0xbabf5720u, "AttachmentNodeName",
     "(scaffolding) takes a Tracker and answers the empty string"},
    {0x00000000u, K::Function, 0x8402a873u, "CreateEntity",
     "spawns an object of a named type attached at a node of another object @type the object type's name @path"
     " the attachment path, \"object/node\" @instance the instance name the new object is given @name the new "
     "object's name @visible read but not used at present @return the new object's script object, nil when it "
     "could not be made"},
    {0x00000000u, K::Function, 0x253efc74u, "DetachEntityScript",
     "(scaffolding) takes an entity and a script name and does nothing"},
    {0x00000000u, K::Function, 0xf74d8fcfu, "GetResourceLoader",
     "the resource loader scripts ask for files and models through (the arguments are not checked) @return the"
     " resource loader object"},
    {0x00000000u, K::Function, 0xd3d318d3u, "GlobalObject",
     "the script object of a global object, one the world or a module keeps under a name @name the global "
     "object's name @return its script object, nil when none has that name"},
    {0x00000000u, K::Function, 0x8e1ac030u, "NoteDocumentA",
     "(scaffolding) takes two strings and does nothing"},
    {0x00000000u, K::Function, 0x0f71bf39u, "NoteDocumentB",
     "(scaffolding) takes two strings and does nothing"},
    {0x00000000u, K::Function, 0xee30bc2bu, "ObjectExists",
     "whether an object of a name exists in the world now @name the object's name @return true when a live "
     "object has that name"},
    {0x00000000u, K::Function, 0xcbdd9d40u, "Refresh",
     "has the frame graph rebuild its jobs from the current configuration in the next frame"},
    {0x00000000u, K::Function, 0x2288ce4du, "Reload",
     "makes again the models of every object that uses a named model, after its files changed @model the "
     "model's name @return how many objects got their model made again"},
    {0x00000000u, K::Function, 0x301ec340u, "SetModuleOption",
     "sets the option value of the world's volume module (the trigger and area volumes read it) @value the "
     "option value"},
    {0x00000000u, K::Function, 0x5d80cde4u, "SetSceneOption",
     "(scaffolding) takes a scene option's name, text and value and only counts the call"},
    {0x00000000u, K::Function, 0xc48a13bcu, "SpawnTemplate",
     "spawns an object from one of the scene's templates; an unknown template is logged and raises a script "
     "error @template the template's name @values a DocumentTable of values handed to the new object @module "
     "the script module text handed to the new object, \"\" for none @unusedText read but not used at present "
     "@unusedNumber read but not used at present @return the new object, nil when the scene has no such "
     "template"},
    {0x19930056u, K::Class, 0x19930056u, "ProxyBehaviour", "the script class proxy behaviour"},
    {0x19930056u, K::Member, 0x8eaa65eau, "Activated",
     "called on a proxy's script object, with no arguments, when the proxy clustering job gives the proxy to a "
     "cluster of followed objects; a script class derived from ProxyBehaviour writes it"},
    {0x19930056u, K::Member, 0xd0b3cc76u, "Released",
     "called on a proxy's script object, with no arguments, when the proxy clustering job takes the proxy from its "
     "cluster (the cluster emptied or its members gone); a script class derived from ProxyBehaviour writes it"},
    {0x1a99fdfeu, K::Class, 0x1a99fdfeu, "ModelVariation", "the script face of a model's variation part: which variation shows"},
    {0x1a99fdfeu, K::Method, 0xe2d9e583u, "HideAllMeshNodes", "hides every mesh node of the object's model"},
    {0x1a99fdfeu, K::Method, 0xf31a07ebu, "HideNode",
     "hides a node of the object's model and the nodes below it @name the node's name (nothing for a name the model "
     "lacks)"},
    {0x1a99fdfeu, K::Method, 0x043cfa97u, "PreviewVariation",
     "shows a variation for a look at it: the nodes' shown states are saved first (once, until RestoreNodeStates), "
     "then every mesh node is hidden and the variation applied @name the variation group's name in the variation "
     "document"},
    {0x1a99fdfeu, K::Method, 0x38482647u, "RestoreNodeStates",
     "brings back the nodes' shown states PreviewVariation saved (nothing when none were saved)"},
    {0x1a99fdfeu, K::Method, 0xae9b7f1au, "SetInstanceInt",
     "stores a whole number on the object's model instance (0 at first); the engine reads it nowhere at present "
     "@value the number to store"},
    {0x1a99fdfeu, K::Method, 0x2359d17fu, "SetVariation",
     "applies a variation to the object's model: the group's weighted choice of nodes is shown, seeded by the model's "
     "position so one place always gets the same look @name the variation group's name in the variation document"},
    {0x1a99fdfeu, K::Method, 0x056c6e72u, "ShowNode",
     "shows a node of the object's model and the nodes below it @name the node's name (nothing for a name the model "
     "lacks)"},
    {0x20d0fe71u, K::Class, 0x20d0fe71u, "ResourceRequest", "the script class resource request"},
    {0x22ffc342u, K::Class, 0x22ffc342u, "ConsoleService",
     "the engine's settings and commands for scripts: typed reads and writes of settings, command texts and whole "
     "settings subtrees"},
    {0x22ffc342u, K::Method, 0x69ce91bdu, "GetValue",
     "reads a setting as a value of the requested type (an int, bool, float or string type, or an array of one) "
     "@type the type to read it as @group the setting's group @key the setting's key within the group @return the "
     "value, the type's starting value when the setting is missing"},
    {0x22ffc342u, K::Method, 0xf822f34fu, "SetValue",
     "writes a setting from a script value (an int, bool, float, string or array of them) @group the setting's "
     "group @key the setting's key within the group @value the value"},
    {0x22ffc342u, K::Method, 0x7c862166u, "Execute", "runs a command text @text the commands"},
    {0x22ffc342u, K::Method, 0x411d88c6u, "ExecuteEchoed",
     "runs a command text, echoing every assignment it makes @text the commands"},
    {0x22ffc342u, K::Method, 0x757b89f3u, "GetSubtree",
     "a whole settings subtree as a document object @name the subtree's name @return the ScriptDocumentObject over "
     "it, over a null value when nothing is stored under the name"},
    {0x26dc885eu, K::Class, 0x26dc885eu, "ProxyClusterer", "the script class proxy clusterer"},
    {0x26dc885eu, K::Method, 0x97e85999u, "Add",
     "adds an object to be clustered; it joins a cluster at the next run (an object whose removal is pending is kept "
     "instead, and one added twice counts twice) @object the GameObject to follow"},
    {0x26dc885eu, K::Method, 0xd5be11b2u, "Clear",
     "drops every cluster and every pending member, and hands every proxy object back for activation; no release is "
     "posted to the proxies"},
    {0x26dc885eu, K::Method, 0xe84664c8u, "Remove",
     "takes an object out of the clusters at the next run (nothing for a dead object) @object the GameObject to stop "
     "following"},
    {0x26dc885eu, K::Property, 0x772e7e6eu, "ClusterRadius",
     "the radius, in metres, within which members share a cluster; the first value the job runs with is kept, later "
     "changes do not reach it"},
    {0x26dc885eu, K::Property, 0x1a11aabcu, "MaxClusters",
     "how many clusters get a proxy, the nearest to the audio listener first; 0 makes no proxy and releases every one"},
    {0x26dc885eu, K::Property, 0x2cd22b56u, "MaxMembers",
     "the member count below which a near cluster still takes in the members of farther clusters around its centre"},
    {0x26dc885eu, K::Property, 0x4833f62cu, "NearDistance",
     "the distance, in metres, within which a proxy moves to its cluster's centre at NearSpeed; the first value the "
     "job runs with is kept"},
    {0x26dc885eu, K::Property, 0xe35a71eeu, "NearSpeed",
     "the speed, in metres a second, a proxy moves at when within NearDistance of its target (0: the speed curve or "
     "the default applies)"},
    {0x26dc885eu, K::Property, 0xe280517eu, "Spawner",
     "the object that makes the proxy objects, one for each cluster that gets a proxy"},
    {0x26dc885eu, K::Property, 0x0c3b6ad6u, "SpeedCurve",
     "a curve of a proxy's speed, in metres a second, by its distance from its target in metres (nil: 5 metres a "
     "second)"},
    {0x2a6e0abau, K::Property, 0x9a5e2683u, "Entity",
     "the entity whose transform places the mesh in the world, an EntityRef; setting it moves the mesh onto "
     "another entity"},
    {0x3751a393u, K::Class, 0x3751a393u, "ModelObject", "the script class model object"},
    {0x3751a393u, K::Method, 0x3b027e07u, "ClearNodeMask",
     "clears every bit of a node's mask, so that the passes that test node masks skip it @node the node's name"
     " in the model"},
    {0x3751a393u, K::Method, 0x158a44aeu, "ClearRenderSwitch",
     "turns off one of the model's two render switches and tells the script (OnRenderSwitchCleared) @switch "
     "the switch, 0 or 1"},
    {0x3751a393u, K::Method, 0x3ed3ec32u, "ContainsObject",
     "whether the model has a node of a name @node the node's name @return true when the model has it"},
    {0x3751a393u, K::Method, 0x66536dfcu, "DisableChannel",
     "turns off one of the model's render channels @channel the channel, 0 to 14, or -1 for the first four at "
     "once"},
    {0x3751a393u, K::Method, 0x6889fadfu, "DrawNode",
     "draws a node's position in the debug display for this frame @node the node's name"},
    {0x3751a393u, K::Method, 0xa3a57da4u, "DrawNodeBounds",
     "draws a node's bounds in the debug display for this frame @node the node's name @color the colour as "
     "0xAARRGGBB @size the size of the marker, in metres @label a text drawn beside it"},
    {0x3751a393u, K::Method, 0xae00388eu, "DrawNodeTree",
     "draws a node and its children in the debug display for this frame @node the node's name @color the "
     "colour as 0xAARRGGBB @size the size of the markers, in metres @recursive true to draw the whole tree "
     "below it @label a text drawn beside it"},
    {0x3751a393u, K::Method, 0xb526d40cu, "EnableChannel",
     "turns on one of the model's render channels @channel the channel, 0 to 14, or -1 for the first four at "
     "once"},
    {0x3751a393u, K::Method, 0xbdc762f8u, "FlagAllMeshNodes",
     "flags every mesh node of the model for the next refresh of its draw lists"},
    {0x3751a393u, K::Method, 0xd22e2be6u, "GetControllerEntryIndex",
     "finds an entry of the model's controller by its name @name the entry's name @return the entry's index, "
     "-1 when none has the name"},
    {0x3751a393u, K::Method, 0x08f263e3u, "GetControllerEntryName",
     "looks up what an entry of the model's controller is called, by its position in the controller's list "
     "@index the entry's index, from 0 @return the entry's name, empty for an index out of range"},
    {0x3751a393u, K::Method, 0x0eee0355u, "GetControllerObject",
     "the model's controller object, through which its named locators are reached @return the NamedLocator "
     "object, nil when the model has none"},
    {0x3751a393u, K::Method, 0x59bf78a9u, "GetMaterialNames",
     "the names of the materials the model's meshes use @return an array of the material names"},
    {0x3751a393u, K::Method, 0x94f40e32u, "GetModelFaceOffset",
     "how far one face of the model lies from the model's origin @face the face's index @return a new vector "
     "in the model's metres"},
    {0x3751a393u, K::Method, 0xac70822bu, "GetModelName",
     "the name of the model resource the object shows @return the model's name, empty without a model"},
    {0x3751a393u, K::Method, 0xe069fc81u, "GetModelTransformMatrix",
     "the model's transform as its render instance holds it @return a new transform matrix object"},
    {0x3751a393u, K::Method, 0x60b5f00au, "GetNodeFaceOffset",
     "the offset of a face of one node from the node's origin @node the node's name @face the face's index "
     "@return a new vector in metres"},
    {0x3751a393u, K::Method, 0x0c1fd0ebu, "GetNodeIndex",
     "the index of a node in the model's node list @node the node's name @return the index, -1 without a model"
     " or such a node"},
    {0x3751a393u, K::Method, 0x83ffae41u, "GetNodeLocalMatrix",
     "a node's transform relative to its parent node @node the node's name @return a new matrix object"},
    {0x3751a393u, K::Method, 0x2775b4f0u, "GetNodeName",
     "looks up what a node of the model is called, by its position in the model's node list @index the node's "
     "index, from 0 @return the node's name, empty for an index out of range"},
    {0x3751a393u, K::Method, 0xb5fb4d38u, "GetNodeNames",
     "the names of every node of the model, in the model's order @return an array of the node names"},
    {0x3751a393u, K::Method, 0xb95a39b4u, "GetNodeRestMatrix",
     "a node's rest transform, the one the model file gives it before any animation @node the node's name "
     "@return a new matrix object"},
    {0x3751a393u, K::Method, 0xf71d980eu, "GetNodeWorldMatrix",
     "where a node of the model is in the world and how it is turned @node the node's name @return a new "
     "matrix object of its world transform"},
    {0x3751a393u, K::Method, 0xe862bee6u, "GetNodeWorldMatrixAt",
     "the world transform of a node given by its index @index the node's index, from 0 @return a new matrix "
     "object"},
    {0x3751a393u, K::Method, 0x36b9f5e4u, "GetRenderModeName",
     "the name of the model's render mode (how it is drawn: normal, transparent, hidden and so on) @return the"
     " render mode's name"},
    {0x3751a393u, K::Method, 0xbd02e525u, "GetRenderSwitch",
     "whether one of the model's two render switches is on @switch the switch, 0 or 1 @return true when it is "
     "on, false for any other switch"},
    {0x3751a393u, K::Method, 0x338374d7u, "GetScale",
     "the model's scale as one number, the average of its x, y and z scale @return the average scale factor"},
    {0x3751a393u, K::Method, 0xa122bbeeu, "GetScaleVector",
     "the model's scale along its three axes @return a new vector of the x, y and z scale factors"},
    {0x3751a393u, K::Method, 0x777a0fd8u, "HasProperty",
     "whether the model resource carries a named property (a tag its file sets) @name the property's name "
     "@return true when the model has it"},
    {0x3751a393u, K::Method, 0x77810363u, "HideAllNodes",
     "hides every node of the model that is not locked, and refreshes the model's draw lists"},
    {0x3751a393u, K::Method, 0x0e924fb7u, "HideModel",
     "hides the whole model; tells the script (OnHidden) when it was visible"},
    {0x3751a393u, K::Method, 0x055a2bd5u, "HideNodes",
     "hides a node of the model, or every node whose name matches a pattern, and refreshes the draw lists "
     "@name the node's name or the pattern @pattern true to treat name as a pattern with wildcards"},
    {0x3751a393u, K::Method, 0x367f9f2du, "IgnoreFlag",
     "(scaffolding) takes a bool and does nothing"},
    {0x3751a393u, K::Method, 0x592c6702u, "InvokeHookB",
     "runs the model's second resource hook now (the one its resource set-up installs)"},
    {0x3751a393u, K::Method, 0xd99a9d6bu, "InvokeResourceHook",
     "runs the model's resource hook now (the one its resource set-up installs)"},
    {0x3751a393u, K::Method, 0x988b9f9au, "IsHidden",
     "tells whether the model is shown (despite the name, the answer is the visible flag) @return true while "
     "the model is visible"},
    {0x3751a393u, K::Method, 0x0aa304dbu, "IsNodeHidden",
     "tells whether one node of the model is currently not drawn @node the node's name @return true when the "
     "node is hidden"},
    {0x3751a393u, K::Method, 0x43ea2966u, "IsNodeSeen",
     "whether a node is in view of the main camera within a range @node the node's name @range the largest "
     "distance from the camera, in metres @return true when the node is seen"},
    {0x3751a393u, K::Method, 0x47b98751u, "LookAt2",
     "places the model at a point and turns it to face another point @position where the model stands, in "
     "world metres @target the point it faces"},
    {0x3751a393u, K::Method, 0xcce80b7fu, "LookAt3",
     "places the model at a point and turns it to face another, with a chosen up direction @position where the"
     " model stands, in world metres @target the point it faces @up the direction its top points to"},
    {0x3751a393u, K::Method, 0x114be6d8u, "MarkMeshNodes",
     "marks the model's mesh nodes so that the renderer rebuilds their draw data"},
    {0x3751a393u, K::Method, 0xaddc8d9du, "MarkModel",
     "marks the whole model so that the renderer rebuilds its draw data at the next frame"},
    {0x3751a393u, K::Method, 0x2fd1a58du, "ModelNodeGroup",
     "a texture request group of every node of the model, for streaming its textures in @kind the kind of "
     "group @unused not read @return a new TextureRequest"},
    {0x3751a393u, K::Method, 0x161e11ebu, "MoveToObjectNode",
     "moves the model to a node of another object @object the object whose node is used @node the node's name "
     "@unused not read"},
    {0x3751a393u, K::Method, 0x7bec89afu, "NodeGroup",
     "a texture request group of one node, for streaming its textures in @node the node's name @recursive true"
     " to include the nodes below it @kind the kind of group @unused not read @return a new TextureRequest"},
    {0x3751a393u, K::Method, 0xa298a908u, "NodesGroup",
     "a texture request group of several nodes, for streaming their textures in @nodes an array of node names "
     "@recursive true to include the nodes below them @kind the kind of group @unused not read @return a new "
     "TextureRequest"},
    {0x3751a393u, K::Method, 0xceb51a35u, "ReplaceNodeMaterial",
     "replaces one material by another on a node's meshes @from the material to replace @to the material to "
     "put in its place @node the node's name @recursive true to replace below the node too"},
    {0x3751a393u, K::Method, 0x2356b6b6u, "ResetMotion",
     "forgets the model's motion history, so that the next frame shows no motion blur or interpolation from "
     "where it was"},
    {0x3751a393u, K::Method, 0xedbe56c4u, "RestoreItemStates",
     "puts back the node and material states SaveItemStates saved"},
    {0x3751a393u, K::Method, 0x876d943cu, "SaveItemStates",
     "saves the model's node and material states, so that RestoreItemStates can put them back"},
    {0x3751a393u, K::Method, 0xf676aa5cu, "SetCollisionLayer",
     "sets the model's render mode by its name (as GetRenderModeName gives it) @mode the render mode's name"},
    {0x3751a393u, K::Method, 0xdaebb3beu, "SetColor",
     "tints the model's meshes with a colour @red the red factor, 0 to 1 @green the green factor, 0 to 1 @blue"
     " the blue factor, 0 to 1 @alpha the opacity, 0 to 1"},
    {0x3751a393u, K::Method, 0x4d5fe30fu, "SetDirection",
     "turns the model to face a direction @x the direction's x @y the direction's y @z the direction's z"},
    {0x3751a393u, K::Method, 0x63e31cf3u, "SetInstanceFactor",
     "sets the model's instance factor, a number its materials read per instance @factor the factor"},
    {0x3751a393u, K::Method, 0x6f377c3au, "SetMaterial",
     "puts a material on a node's meshes @material the material's name @node the node's name @recursive true "
     "for the nodes below too @includeHidden true to change hidden nodes as well"},
    {0x3751a393u, K::Method, 0xe6d7a1cbu, "SetMaterialLevel",
     "sets the level (an integer setting) of a material's parameter @material the material's name @parameter "
     "the parameter's name @level the level"},
    {0x3751a393u, K::Method, 0xe73f7f29u, "SetMaterialParameter",
     "sets a number parameter of every material of the model @parameter the parameter's name @value the value"},
    {0x3751a393u, K::Method, 0x82bc7a14u, "SetMaterialScalar",
     "sets one number of a material's parameter @material the material's name @parameter the parameter's name "
     "@index which number of the parameter, from 0 @value the value"},
    {0x3751a393u, K::Method, 0x1a7bfb20u, "SetMaterialVector",
     "sets a vector of four numbers of a material's parameter @material the material's name @parameter the "
     "parameter's name @index which vector of the parameter, from 0 @x the first number @y the second number "
     "@z the third number @w the fourth number"},
    {0x3751a393u, K::Method, 0x6f22a086u, "SetNodeFlagAttribute",
     "sets or clears the flag attribute of a node (a flag its materials read) @node the node's name @on true "
     "to set it"},
    {0x3751a393u, K::Method, 0xb81d0ffcu, "SetNodeLocalMatrix",
     "sets a node's transform relative to its parent @node the node's name @matrix the local matrix @recursive"
     " true to move the nodes below with it"},
    {0x3751a393u, K::Method, 0x8896ff87u, "SetNodeMask",
     "sets a node's mask, the bits that say which passes draw it @node the node's name @mask the mask bits"},
    {0x3751a393u, K::Method, 0xd0d2c01bu, "SetNodeMaskAll",
     "sets every bit of a node's mask, so that every pass draws it @node the node's name"},
    {0x3751a393u, K::Method, 0xd1da3b8fu, "SetNodeMaskBits",
     "replaces a node's mask by exactly the listed bits, so that only those passes draw it @node the node's "
     "name @bits an array of bit numbers, 0 to 31"},
    {0x3751a393u, K::Method, 0xb21041d8u, "SetNodeMaskExcept",
     "sets every bit of a node's mask except the given ones @node the node's name @bits an array of bit "
     "numbers, 0 to 31, to leave clear"},
    {0x3751a393u, K::Method, 0x4b946cf1u, "SetNodeMaterialOption",
     "switches a material option on a node's meshes @node the node's name @option the option's name @on true "
     "to switch it on @recursive true for the nodes below too"},
    {0x3751a393u, K::Method, 0xc600bc7du, "SetNodeScale",
     "scales one node of the model along its three axes @node the node's name @scale a vector of the x, y and "
     "z factors"},
    {0x3751a393u, K::Method, 0x5b83e753u, "SetNodeUniformScale",
     "scales one node of the model evenly @node the node's name @scale the factor, 1 for the node's own size"},
    {0x3751a393u, K::Method, 0x24264b73u, "SetNodeWorldMatrix",
     "places a node of the model at a world transform @node the node's name @matrix the world matrix "
     "@recursive true to move the nodes below with it"},
    {0x3751a393u, K::Method, 0x6029433au, "SetParameterVector",
     "sets a four-number parameter of every material of the model from a colour @parameter the parameter's "
     "name @color a colour object of four numbers"},
    {0x3751a393u, K::Method, 0x54db725bu, "SetRenderControllerValue",
     "sets the value word of the model's render controller (read by its materials) @value the value"},
    {0x3751a393u, K::Method, 0x5bcf890au, "SetRenderSwitch",
     "turns on one of the model's two render switches and tells the script (OnRenderSwitchSet) @switch the "
     "switch, 0 or 1"},
    {0x3751a393u, K::Method, 0x76a74275u, "SetRootNodeMode",
     "sets the drawing mode of the model's root node (unless the model is not drawn at all) @mode the mode, 0 "
     "to 255"},
    {0x3751a393u, K::Method, 0x45ae5023u, "SetRootNodeOption",
     "switches the root node's option flag (a flag the renderer reads for the whole model) @on true to set it"},
    {0x3751a393u, K::Method, 0xfdc29c9au, "SetScale",
     "scales the model evenly along its three axes @scale the factor, 1 for the model's own size"},
    {0x3751a393u, K::Method, 0x3f392de8u, "SetScaleVector",
     "scales the model along its three axes (nothing for a nil vector) @scale a vector of the x, y and z "
     "factors"},
    {0x3751a393u, K::Method, 0x484e638cu, "ShowModel",
     "shows the whole model; tells the script (OnShown) when it was hidden"},
    {0x3751a393u, K::Method, 0xca9a83e7u, "ShowNodes",
     "shows a node of the model, or every node whose name matches a pattern, and refreshes the draw lists "
     "@name the node's name or the pattern @pattern true to treat name as a pattern with wildcards"},
    {0x3751a393u, K::Method, 0xad08b649u, "ShowOnlyNodes",
     "shows the named nodes and hides every other node of the model @nodes an array of the node names to show"},
    {0x3751a393u, K::Property, 0x09c4316fu, "Block",
     "an object the script gives the model and reads back (null until set); the model keeps it and nothing "
     "else of the model changes"},
    {0x3751a393u, K::Property, 0x7a75ba18u, "Controller",
     "the model's controller object (its named locators), read-only"},
    {0x3751a393u, K::Member, 0x448f021cu, "OnHidden",
     "implemented by the script: called with no arguments when the model was hidden by HideModel while it was "
     "visible"},
    {0x3751a393u, K::Member, 0x7461e6c1u, "OnRenderSwitchCleared",
     "implemented by the script: called after ClearRenderSwitch @switch the switch that was turned off, 0 or 1"},
    {0x3751a393u, K::Member, 0x79226fa7u, "OnRenderSwitchSet",
     "implemented by the script: called after SetRenderSwitch @switch the switch that was turned on, 0 or 1"},
    {0x3751a393u, K::Member, 0x10938263u, "OnShown",
     "implemented by the script: called with no arguments when the model was shown by ShowModel while it was "
     "hidden"},
    {0x3a96b693u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the controller, which then walks it @name the new"
     " entity's name"},
    {0x3a96b693u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the controller walks, an EntityRef; setting it moves the controller onto another entity"},
    {0x3a96b693u, K::Property, 0x9258db52u, "isEnabled",
     "true (the default) lets the controller move its entity each frame; false holds it still and clears the "
     "turn input"},
    {0x5313aa21u, K::Method, 0x97e85999u, "Add",
     "moves this instant later by a span of time, in place @duration the Duration to add"},
    {0x601040aeu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the component, which then moves it toward its "
     "target @name the new entity's name"},
    {0x601040aeu, K::Property, 0x9a5e2683u, "Entity",
     "the entity the component moves, an EntityRef; setting it moves the component onto another entity"},
    {0x601040aeu, K::Member, 0x2ded007au, "PathFinished",
     "implemented by the script: posted with no arguments when the entity arrived at its target (both steps "
     "done) and KeepFollowing is off"},
    {0x67290d44u, K::Class, 0x67290d44u, "VelocityTracker", "the script class velocity tracker"},
    {0x67290d44u, K::Property, 0x9a5e2683u, "Entity",
     "the entity whose motion the tracker measures, an EntityRef"},
    {0x67290d44u, K::Property, 0x7a132011u, "angularVelocity",
     "a vector the tracker writes the entity's measured spin into each update, in radians per second"},
    {0x67290d44u, K::Property, 0x5c41294eu, "linearVelocity",
     "a vector the tracker writes the entity's measured velocity into each update, in metres per second"},
    {0x6cbc83cau, K::Class, 0x6cbc83cau, "EntityRef", "the script class entity ref"},
    {0x6cbc83cau, K::Method, 0x3c48c0abu, "AttachToNode",
     "makes the entity follow the node the attachment holds (a bone or locator of a model), or detaches it "
     "when the attachment holds none @attachment a Tracker (node attachment) whose node the entity follows"},
    {0x6cbc83cau, K::Method, 0x3fee356au, "Detach",
     "detaches the entity from its parent; it keeps its world position and moves on its own from then on"},
    {0x6cbc83cau, K::Method, 0x7ae3ad19u, "Frequency",
     "sets how often the entity's components update, instead of every frame, and adds the entity to the update"
     " scheduler or takes it out @frequency the update frequency the entity's timer is given (0 or less: every"
     " frame)"},
    {0x6cbc83cau, K::Method, 0x08fdef25u, "GetAxisX",
     "the entity's world x axis (its right direction, scaled as the entity is) @return a new vector of the "
     "world matrix's x row"},
    {0x6cbc83cau, K::Method, 0x92aec12fu, "GetAxisY",
     "the entity's world y axis (its up direction, scaled as the entity is) @return a new vector of the world "
     "matrix's y row"},
    {0x6cbc83cau, K::Method, 0xc1f917cdu, "GetAxisZ",
     "the entity's world z axis (its forward direction, scaled as the entity is) @return a new vector of the "
     "world matrix's z row"},
    {0x6cbc83cau, K::Method, 0xa0d7c17cu, "GetEulerAngles",
     "the entity's world orientation as three angles @return a new vector of the rotation angles about x, y "
     "and z, in radians"},
    {0x6cbc83cau, K::Method, 0x925ecdbeu, "GetLocalMatrix",
     "the entity's transform relative to its parent (the world when it has none) @return a new matrix object, "
     "a copy the entity does not follow"},
    {0x6cbc83cau, K::Method, 0x7f394f15u, "GetOrientation",
     "the entity's world orientation as a quaternion @return a new orientation object, a copy the entity does "
     "not follow"},
    {0x6cbc83cau, K::Method, 0x36e27d6cu, "GetPosition",
     "where the entity is in the world, in metres @return a new vector of the world position"},
    {0x6cbc83cau, K::Method, 0x338374d7u, "GetScale",
     "the entity's world scale, the lengths of its world x, y and z axes @return a new vector of the three "
     "scale factors"},
    {0x6cbc83cau, K::Method, 0x0e5c2da4u, "GetTransform",
     "the entity's whole world transform: position, rotation and scale @return a new matrix object, a copy of "
     "the world matrix the entity does not follow"},
    {0x6cbc83cau, K::Method, 0x1fc9efbau, "Inheritance",
     "chooses what the entity takes over from its parent's transform; its world transform is worked out again "
     "in the next update @rotation true to follow the parent's rotation @position true to follow the parent's "
     "position @driven true when the script drives the entity's transform itself (the parent link no longer "
     "places it)"},
    {0x6cbc83cau, K::Method, 0x3ac6f1bcu, "Parent",
     "attaches the entity to another entity, or detaches it when the parent is nil or ended, then optionally "
     "sets its transform relative to the parent @parent the EntityRef to attach to, nil to detach @offset the "
     "local matrix relative to the parent, nil to keep the current one"},
    {0x6cbc83cau, K::Method, 0x9274229au, "SetAxisX",
     "copies the entity's world x axis into a vector the script owns (the entity does not change) @out the "
     "vector that receives the axis"},
    {0x6cbc83cau, K::Method, 0xda44faadu, "SetAxisY",
     "copies the entity's world y axis into a vector the script owns (the entity does not change) @out the "
     "vector that receives the axis"},
    {0x6cbc83cau, K::Method, 0x71ecdaf1u, "SetAxisZ",
     "copies the entity's world z axis into a vector the script owns (the entity does not change) @out the "
     "vector that receives the axis"},
    {0x6cbc83cau, K::Method, 0xe51e45dbu, "SetLocal",
     "sets the entity's transform relative to its parent and whether the script drives it from now on @matrix "
     "the local matrix, nil for the identity @driven true: the script places the entity each frame and the "
     "parent's movement does not"},
    {0x6cbc83cau, K::Method, 0x9615ee0du, "SetOrientation",
     "copies the entity's world orientation into an orientation object the script owns (the entity does not "
     "turn) @out the orientation object that receives it"},
    {0x6cbc83cau, K::Method, 0xe979ad63u, "SetOrientationVector",
     "copies the entity's world orientation, as three angles in radians, into a vector the script owns (the "
     "entity does not turn) @out the vector that receives the angles"},
    {0x6cbc83cau, K::Method, 0x27673199u, "WritePosition",
     "copies the entity's world position, in metres, into a vector the script owns (the entity does not move) "
     "@out the vector that receives the position"},
    {0x6cbc83cau, K::Method, 0x848d817du, "SetScale",
     "copies the entity's world scale factors into a vector the script owns (the entity is not scaled) @out "
     "the vector that receives the three factors"},
    {0x6cbc83cau, K::Method, 0x10768e8cu, "SetTransform",
     "moves the entity to a world transform; the previous transform is kept so that motion is interpolated and"
     " listeners are told of the move @matrix the world matrix to place the entity at"},
    {0x6cbc83cau, K::Method, 0x0fbcd3f0u, "Suspended",
     "suspends or resumes the entity: a suspended entity's components do not update @suspended true to "
     "suspend, false to resume"},
    {0x6cbc83cau, K::Method, 0x6f420e04u, "WorldByName",
     "moves the entity, at the end of the frame, into the entity world registered under a name; an unknown "
     "name leaves it where it is @world the name of the entity world to join"},
    {0x6cbc83cau, K::Property, 0x9258db52u, "isEnabled",
     "true while the entity is active; setting it activates or deactivates the entity and tells each of its "
     "components when the value changes"},
    {0x6eedf11eu, K::Class, 0x6eedf11eu, "VolumeComponent",
     "the script face of an object's trigger volume: what is inside it, whether it is on, and the events it raises "
     "as sources enter and leave"},
    {0x6eedf11eu, K::Method, 0x942019ddu, "ContainsObject",
     "whether an object's position lies inside the volume now @object the object to test @return true when its "
     "root node's position is inside"},
    {0x6eedf11eu, K::Method, 0x8b09130bu, "ContainsVector",
     "whether a point lies inside the volume @point a vector holding the point @return true when it is inside "
     "(false for a missing vector)"},
    {0x6eedf11eu, K::Method, 0x70ba811bu, "CountSourcesInside",
     "how many tracked sources the volume holds now @return the count (0 while the volume is not registered)"},
    {0x6eedf11eu, K::Method, 0xc9380cd6u, "Disable",
     "raises the volume's disable count up to its descriptor's limit; the first step off takes it out of the "
     "tracking and raises Disabled"},
    {0x6eedf11eu, K::Method, 0x1600edb1u, "Enable",
     "lowers the volume's disable count down to its descriptor's floor; reaching 0 tracks it again and raises "
     "Enabled"},
    {0x6eedf11eu, K::Method, 0x699d63e1u, "GetFlag", "the volume's script flag @return true after SetFlag(true)"},
    {0x6eedf11eu, K::Method, 0x027273b0u, "GetSourcesInside",
     "the objects inside the volume now that have a script object @return a new array of them"},
    {0x6eedf11eu, K::Method, 0x72e6f221u, "GetVolumeValue",
     "the volume's height, which every containment test reads @return the height (0 without a volume)"},
    {0x6eedf11eu, K::Method, 0x67ab608au, "IsObjectInside",
     "whether the tracking has an object inside the volume @object the object to ask about @return true when "
     "one of its sources is inside"},
    {0x6eedf11eu, K::Method, 0xc0521eb9u, "SetFlag", "sets or clears the volume's script flag @on the new value"},
    {0x6eedf11eu, K::Member, 0x176b5a06u, "Disabled",
     "called on the volume's script object, with no arguments, when Disable takes it out of the tracking"},
    {0x6eedf11eu, K::Member, 0x4a5f7b67u, "Enabled",
     "called on the volume's script object, with no arguments, when Enable tracks it again"},
    {0x6eedf11eu, K::Member, 0x557d15e9u, "FirstSourceEntered",
     "called on the volume's script object, with no arguments, when the first source enters the empty volume"},
    {0x6eedf11eu, K::Member, 0x5ef060ccu, "LastSourceLeft",
     "called on the volume's script object, with no arguments, when the last source inside leaves"},
    {0x6eedf11eu, K::Member, 0xebc40752u, "SourceEntered",
     "called on the volume's script object when a source enters, with the source's name and its object's script "
     "object"},
    {0x6eedf11eu, K::Member, 0x52662711u, "SourceLeft",
     "called on the volume's script object when a source leaves, with the source's name and its object's script "
     "object"},
    {0x6eedf11eu, K::Property, 0x4e3bdcd2u, "VolumeValue",
     "the volume's height, read and written (a number that is not finite is refused)"},
    {0x83e49035u, K::Method, 0x52ddb65fu, "IsValid",
     "whether the pick hit an edge @return true when mesh and edge are set"},
    {0x8d413722u, K::Method, 0x97e85999u, "Add",
     "lengthens this span of time by another, in place @other the Duration to add"},
    {0xb2eba124u, K::Property, 0x09c4316fu, "Block",
     "a LayerSet object naming the collision layers the query is blocked by; setting it recomputes the "
     "filter's layer mask"},
    {0xb7767a4fu, K::Class, 0xb7767a4fu, "TransformHolderRef", "the script class transform holder ref"},
    {0xb7767a4fu, K::Method, 0x93f362c3u, "AttachToNodePath",
     "makes the holder follow a node named by a path (\"object/node\") @path the node's path @reset true to "
     "follow the node's position without its rotation"},
    {0xb7767a4fu, K::Method, 0x3d9a1b8eu, "AttachToNodePathKeepWorld",
     "makes the holder follow a node named by a path while staying where it is now (the offset to the node is "
     "kept) @path the node's path @unused accepted but not used"},
    {0xb7767a4fu, K::Method, 0x5b788be4u, "Detach",
     "stops following anything; the holder stays where it is"},
    {0xb7767a4fu, K::Method, 0xa2d2e8cfu, "DirectionTo",
     "the heading angle from the holder's forward axis to another holder @other the TransformHolderRef to look"
     " toward @return the signed angle in radians, 0 when the two are at one place"},
    {0xb7767a4fu, K::Method, 0x7122afe7u, "DirectionToPoint",
     "the heading angle from the holder's forward axis to a point @point the world point, in metres @return "
     "the signed angle in radians, 0 when the point is where the holder is"},
    {0xb7767a4fu, K::Method, 0x430c0e21u, "DistanceSquaredTo",
     "the squared distance to another holder (cheaper than DistanceTo for comparisons) @other the "
     "TransformHolderRef to measure to @return the distance squared, in square metres; 0 for itself"},
    {0xb7767a4fu, K::Method, 0xcd10ec8cu, "DistanceSquaredToPoint",
     "the squared distance to a point (cheaper than DistanceToPoint for comparisons) @point the world point, "
     "in metres @return the distance squared, in square metres"},
    {0xb7767a4fu, K::Method, 0x4643765cu, "DistanceTo",
     "the straight-line distance to another holder @other the TransformHolderRef to measure to @return the "
     "distance in metres; 0 for itself"},
    {0xb7767a4fu, K::Method, 0xe31b37ecu, "DistanceToPoint",
     "the straight-line distance to a point @point the world point, in metres @return the distance in metres"},
    {0xb7767a4fu, K::Method, 0x7c3a3211u, "Entity",
     "the entity the holder places @return its EntityRef, nil without an entity"},
    {0xb7767a4fu, K::Method, 0x7585c62fu, "GetSpeed",
     "how fast and in which direction the holder moves @return a new vector of its velocity in metres per "
     "second"},
    {0xb7767a4fu, K::Method, 0x0e5c2da4u, "GetTransform",
     "where the holder is and how it is turned @return a new matrix object of its world transform, nil when it"
     " has none"},
    {0xb7767a4fu, K::Method, 0xee46d986u, "Heading",
     "which way the holder faces, as an angle about the up axis @return the heading in radians, 0 when it has "
     "no transform"},
    {0xb7767a4fu, K::Method, 0xf3b441d5u, "Id",
     "makes the holder follow the camera of a view slot, as a Tracker's AttachToView does @id the view slot, 0"
     " for the main view"},
    {0xb7767a4fu, K::Method, 0x85b5783cu, "NodeObject",
     "makes the holder follow what a Tracker follows; an error for a Tracker that follows nothing valid "
     "@tracker the Tracker whose attachment is used"},
    {0xb7767a4fu, K::Method, 0x182191ecu, "ObjectNode",
     "makes the holder follow a node of a world object (nothing when the object has no valid transform) "
     "@object the object to follow @node the node's name, empty for the object itself @reset true to follow "
     "the node's position without its rotation"},
    {0xb7767a4fu, K::Method, 0x1ec4bd21u, "SetHeading",
     "turns the holder to face a heading about the up axis, keeping its position @heading the heading in "
     "radians"},
    {0xb7767a4fu, K::Method, 0x244798adu, "Speed",
     "how fast the holder moves @return its speed in metres per second"},
    {0xb7767a4fu, K::Method, 0x279f511du, "Tracked",
     "adds the holder to the object model's tracked objects (so it can be found by its id) or takes it out "
     "@tracked true to track it, false to stop"},
    {0xb7767a4fu, K::Method, 0x6933ed17u, "Transport",
     "drives the holder from a node once: to the node's transform, or keeping its own rotation with the node's"
     " position @path the node's path (\"object/node\") @absolute true to take the node's whole transform, "
     "false its position only"},
    {0xca1b42b0u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the component, which then keeps it on the rail @name the "
     "new entity's name"},
    {0xca1b42b0u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the component keeps on the rail, an EntityRef; setting it moves the component onto another entity"},
    {0xca1b42b0u, K::Member, 0x2ded007au, "PathFinished",
     "implemented by the script: posted with no arguments when the entity reaches end B (within a millimetre), once "
     "each time it arrives there"},
    {0xcbe7b392u, K::Method, 0x52ddb65fu, "IsValid",
     "whether the query that filled the record hit anything @return true for a hit, false after a miss"},
    {0xd799f8d5u, K::Class, 0xd799f8d5u, "ResourceLoader", "the script class resource loader"},
    {0xd8e2030cu, K::Class, 0xd8e2030cu, "PathFollower", "the script class path follower"},
    {0xd8e2030cu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the follower, which then moves it @name the new "
     "entity's name"},
    {0xd8e2030cu, K::Method, 0x1720e4e2u, "StartMove",
     "starts moving the entity along trajectory from its beginning; the heading is taken from Frame's forward "
     "axis when Frame is valid, else from the entity's"},
    {0xd8e2030cu, K::Method, 0x97e255deu, "Stop",
     "stops moving the entity; it stays where it is"},
    {0xd8e2030cu, K::Property, 0x9f4bb334u, "ContinueAtEnd",
     "true (the default) keeps the entity moving with the last segment's velocity for the rest of the update "
     "after the path's end"},
    {0xd8e2030cu, K::Property, 0xed9761f5u, "EndTime",
     "the seconds the last segment of the path takes (-1 at first: set it before StartMove)"},
    {0xd8e2030cu, K::Property, 0x9a5e2683u, "Entity",
     "the entity the follower moves, an EntityRef; setting it moves the follower onto another entity"},
    {0xd8e2030cu, K::Property, 0x91478819u, "Frame",
     "a Tracker whose transform is the reference frame of the path (nil: where the entity stood at StartMove)"},
    {0xd8e2030cu, K::Property, 0x3f110e83u, "LocalVelocity",
     "true takes the path's directions in the entity's own current axes instead of the reference frame (false "
     "at first)"},
    {0xd8e2030cu, K::Property, 0xcd03b073u, "OffsetScale",
     "the factor the height offsets of PathOffsets are scaled by, in metres (0 at first: no offsets)"},
    {0xd8e2030cu, K::Property, 0x7a649949u, "PathOffsets",
     "an array of numbers, one a path point: height offsets added to the points' heights, scaled by "
     "OffsetScale"},
    {0xd8e2030cu, K::Property, 0x1f50bc4du, "RelativeMotion",
     "true (the default) applies each update's position and heading change to where the entity is; false "
     "rebuilds its transform from the path"},
    {0xd8e2030cu, K::Property, 0x459b491du, "SegmentTime",
     "the seconds each regular segment of the path takes, between two points (-1 at first: set it before "
     "StartMove)"},
    {0xd8e2030cu, K::Property, 0x550eabceu, "Turn",
     "an extra turn, in radians, spread over the whole path"},
    {0xd8e2030cu, K::Property, 0xb54d15fbu, "TurnRate",
     "the fastest the entity turns, in radians per second (0: no limit)"},
    {0xd8e2030cu, K::Property, 0x2032e9bcu, "trajectory",
     "the path, an array of matrix objects, one a point, in the reference frame's coordinates"},
    {0xd8e2030cu, K::Member, 0x2ded007au, "PathFinished",
     "implemented by the script: called with no arguments when the entity reached the end of the path"},
    {0xe37cdeabu, K::Class, 0xe37cdeabu, "Motion", "the script class motion"},
    {0xe37cdeabu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to this component, which then moves it @name the new"
     " entity's name, as logs and look-ups show it"},
    {0xe37cdeabu, K::Property, 0x2984850au, "Acceleration",
     "the linear acceleration, a vector in units per second squared added to linearVelocity every update "
     "before the step (nil: none)"},
    {0xe37cdeabu, K::Property, 0x2ccb72aau, "AlertAngle",
     "the angle in radians beyond which, while turning toward a target, the component calls the script's "
     "MotionAlert; 0, the default, never calls it"},
    {0xe37cdeabu, K::Property, 0xfd5088beu, "AngularDamping",
     "per-axis damping of angularVelocity, a vector of rates per second: each update takes dt times the "
     "velocity times this from it (nil: no damping)"},
    {0xe37cdeabu, K::Property, 0x8c6944e6u, "Damping",
     "per-axis damping of linearVelocity, a vector of rates per second: each update takes dt times the "
     "velocity times this from it after the step (nil: no damping)"},
    {0xe37cdeabu, K::Property, 0x9a5e2683u, "Entity",
     "the entity this component moves, an EntityRef; setting it moves the component onto another entity"},
    {0xe37cdeabu, K::Property, 0xe9365c41u, "MaxTurnRate",
     "the largest turn toward the target in radians per second (0, the default, does not turn)"},
    {0xe37cdeabu, K::Property, 0xa76cf9f6u, "TargetNode",
     "an object with a position (a node attachment such as a Tracker) the entity turns toward about its up "
     "axis; takes precedence over orientation"},
    {0xe37cdeabu, K::Property, 0xe79df704u, "TurnOutput",
     "a vector the component replaces after every update with the rotation rate it applied, in radians per "
     "second about x, y and z (read it; set a vector to turn the output on)"},
    {0xe37cdeabu, K::Property, 0xc32a2e99u, "TurnThreshold",
     "the heading angle in radians within which the entity counts as facing its target and does not turn (0 by"
     " default)"},
    {0xe37cdeabu, K::Property, 0x78d235c1u, "WorldSpaceVelocity",
     "true: linearVelocity moves the entity along the world's axes; false, the default: along the entity's own"
     " axes"},
    {0xe37cdeabu, K::Property, 0xda4d63d6u, "angularAcceleration",
     "a vector in radians per second squared added to angularVelocity every update (nil: none)"},
    {0xe37cdeabu, K::Property, 0x7a132011u, "angularVelocity",
     "the spin, a vector in radians per second about the entity's own x, y and z axes, used while there is no "
     "target to turn toward; changed in place by angularAcceleration and angularDamping"},
    {0xe37cdeabu, K::Property, 0x5c41294eu, "linearVelocity",
     "the linear velocity, a vector in metres per second the entity is moved by every update (in world or own "
     "axes, as WorldSpaceVelocity says); changed in place by acceleration and damping"},
    {0xe37cdeabu, K::Property, 0xe02f7010u, "orientation",
     "a direction vector the entity turns toward about its up axis, at most MaxTurnRate radians a second (used"
     " when TargetNode is not set)"},
    {0xe37cdeabu, K::Member, 0x0536e8f1u, "MotionAlert",
     "implemented by the script: called after an update in which the angle to the target exceeded AlertAngle "
     "@direction the unit vector from the entity toward its target @angle the signed heading angle to the "
     "target, in radians"},
    {0xe5fd0167u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the component, which then moves it with its controllers "
     "@name the new entity's name"},
    {0xe5fd0167u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the component moves, an EntityRef; setting it moves the component onto another entity"},
};

// Registration happens through this object's constructor, during static initialization, so no call
// from elsewhere is needed. The order against such objects in other source files is not fixed by
// the language, so no other static initializer may count on these names being present. The rows
// are constexpr with static storage: they are ready before any constructor runs and stay valid
// until the program ends, even if only their address is kept. Nothing refers to this object by
// name, so if this source is linked from a static library, the linker takes it in only when
// something else needs it or it is told to keep it whole.
const engine::ScriptNameTableRegistrar kNames("core", kRows);

}  // namespace
