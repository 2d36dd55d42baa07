// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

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
    {0x19930056u, K::Member, 0x8eaa65eau, "Activated", "told activated; scripts implement it"},
    {0x19930056u, K::Member, 0xd0b3cc76u, "Released", "told released; scripts implement it"},
    {0x1a99fdfeu, K::Class, 0x1a99fdfeu, "ModelVariation", "the script face of a model's variation part: which variation shows"},
    {0x1a99fdfeu, K::Method, 0xe2d9e583u, "HideAllMeshNodes", "hide all mesh nodes () -> void"},
    {0x1a99fdfeu, K::Method, 0xf31a07ebu, "HideNode", "hide node (string) -> void"},
    {0x1a99fdfeu, K::Method, 0x043cfa97u, "PreviewVariation", "preview variation (string) -> void"},
    {0x1a99fdfeu, K::Method, 0x38482647u, "RestoreNodeStates", "restore node states () -> void"},
    {0x1a99fdfeu, K::Method, 0xae9b7f1au, "SetInstanceInt", "set instance int (int) -> void"},
    {0x1a99fdfeu, K::Method, 0x2359d17fu, "SetVariation", "set variation (string) -> void"},
    {0x1a99fdfeu, K::Method, 0x056c6e72u, "ShowNode", "show node (string) -> void"},
    {0x20d0fe71u, K::Class, 0x20d0fe71u, "ResourceRequest", "the script class resource request"},
    {0x26dc885eu, K::Class, 0x26dc885eu, "ProxyClusterer", "the script class proxy clusterer"},
    {0x26dc885eu, K::Method, 0x97e85999u, "Add", "add (class 4da166ed) -> void"},
    {0x26dc885eu, K::Method, 0xd5be11b2u, "Clear", "clear () -> void"},
    {0x26dc885eu, K::Method, 0xe84664c8u, "Remove", "remove (class 4da166ed) -> void"},
    {0x26dc885eu, K::Property, 0x772e7e6eu, "ClusterRadius", "the cluster radius"},
    {0x26dc885eu, K::Property, 0x1a11aabcu, "MaxClusters", "the max clusters"},
    {0x26dc885eu, K::Property, 0x2cd22b56u, "MaxMembers", "the max members"},
    {0x26dc885eu, K::Property, 0x4833f62cu, "NearDistance", "the near distance"},
    {0x26dc885eu, K::Property, 0xe35a71eeu, "NearSpeed", "the near speed"},
    {0x26dc885eu, K::Property, 0xe280517eu, "Spawner", "the spawner"},
    {0x26dc885eu, K::Property, 0x0c3b6ad6u, "SpeedCurve", "the speed curve"},
    {0x2a6e0abau, K::Property, 0x9a5e2683u, "Entity", "the entity"},
    {0x3751a393u, K::Class, 0x3751a393u, "ModelObject", "the script class model object"},
    {0x3751a393u, K::Method, 0x3b027e07u, "ClearNodeMask", "clear node mask (string) -> void"},
    {0x3751a393u, K::Method, 0x158a44aeu, "ClearRenderSwitch", "clear render switch (int) -> void"},
    {0x3751a393u, K::Method, 0x3ed3ec32u, "ContainsObject", "contains object (string) -> bool"},
    {0x3751a393u, K::Method, 0x66536dfcu, "DisableChannel", "disable channel (int) -> void"},
    {0x3751a393u, K::Method, 0x6889fadfu, "DrawNode", "draw node (string) -> void"},
    {0x3751a393u, K::Method, 0xa3a57da4u, "DrawNodeBounds", "draw node bounds (string, int, float, string) -> void"},
    {0x3751a393u, K::Method, 0xae00388eu, "DrawNodeTree", "draw node tree (string, int, float, bool, string) -> void"},
    {0x3751a393u, K::Method, 0xb526d40cu, "EnableChannel", "enable channel (int) -> void"},
    {0x3751a393u, K::Method, 0xbdc762f8u, "FlagAllMeshNodes", "flag all mesh nodes () -> void"},
    {0x3751a393u, K::Method, 0xd22e2be6u, "GetControllerEntryIndex", "get controller entry index (string) -> int"},
    {0x3751a393u, K::Method, 0x08f263e3u, "GetControllerEntryName", "get controller entry name (int) -> string"},
    {0x3751a393u, K::Method, 0x0eee0355u, "GetControllerObject", "get controller object () -> NamedLocator"},
    {0x3751a393u, K::Method, 0x59bf78a9u, "GetMaterialNames", "get material names () -> class 40acadd9"},
    {0x3751a393u, K::Method, 0x94f40e32u, "GetModelFaceOffset", "get model face offset (int) -> vector"},
    {0x3751a393u, K::Method, 0xac70822bu, "GetModelName", "get model name () -> string"},
    {0x3751a393u, K::Method, 0xe069fc81u, "GetModelTransformMatrix", "get model transform matrix () -> class 435986e5"},
    {0x3751a393u, K::Method, 0x60b5f00au, "GetNodeFaceOffset", "get node face offset (string, int) -> vector"},
    {0x3751a393u, K::Method, 0x0c1fd0ebu, "GetNodeIndex", "get node index (string) -> int"},
    {0x3751a393u, K::Method, 0x83ffae41u, "GetNodeLocalMatrix", "get node local matrix (string) -> class ca91fe1d"},
    {0x3751a393u, K::Method, 0x2775b4f0u, "GetNodeName", "get node name (int) -> string"},
    {0x3751a393u, K::Method, 0xb5fb4d38u, "GetNodeNames", "get node names () -> class 40acadd9"},
    {0x3751a393u, K::Method, 0xb95a39b4u, "GetNodeRestMatrix", "get node rest matrix (string) -> class ca91fe1d"},
    {0x3751a393u, K::Method, 0xf71d980eu, "GetNodeWorldMatrix", "get node world matrix (string) -> class ca91fe1d"},
    {0x3751a393u, K::Method, 0xe862bee6u, "GetNodeWorldMatrixAt", "get node world matrix at (int) -> class ca91fe1d"},
    {0x3751a393u, K::Method, 0x36b9f5e4u, "GetRenderModeName", "get render mode name () -> string"},
    {0x3751a393u, K::Method, 0xbd02e525u, "GetRenderSwitch", "get render switch (int) -> bool"},
    {0x3751a393u, K::Method, 0x338374d7u, "GetScale", "get scale () -> float"},
    {0x3751a393u, K::Method, 0xa122bbeeu, "GetScaleVector", "get scale vector () -> vector"},
    {0x3751a393u, K::Method, 0x777a0fd8u, "HasProperty", "whether the model has the named property (string) -> bool"},
    {0x3751a393u, K::Method, 0x77810363u, "HideAllNodes", "hide all nodes () -> void"},
    {0x3751a393u, K::Method, 0x0e924fb7u, "HideModel", "hides the model"},
    {0x3751a393u, K::Method, 0x055a2bd5u, "HideNodes", "hide nodes (string, bool) -> void"},
    {0x3751a393u, K::Method, 0x367f9f2du, "IgnoreFlag", "takes a bool and does nothing"},
    {0x3751a393u, K::Method, 0x592c6702u, "InvokeHookB", "invoke hook b () -> void"},
    {0x3751a393u, K::Method, 0xd99a9d6bu, "InvokeResourceHook", "invoke resource hook () -> void"},
    {0x3751a393u, K::Method, 0x988b9f9au, "IsHidden", "is hidden () -> bool"},
    {0x3751a393u, K::Method, 0x0aa304dbu, "IsNodeHidden", "is node hidden (string) -> bool"},
    {0x3751a393u, K::Method, 0x43ea2966u, "IsNodeSeen", "is node seen (string, float) -> bool"},
    {0x3751a393u, K::Method, 0x47b98751u, "LookAt2", "look at2 (vector, vector) -> void"},
    {0x3751a393u, K::Method, 0xcce80b7fu, "LookAt3", "look at3 (vector, vector, vector) -> void"},
    {0x3751a393u, K::Method, 0x114be6d8u, "MarkMeshNodes", "mark mesh nodes () -> void"},
    {0x3751a393u, K::Method, 0xaddc8d9du, "MarkModel", "mark model () -> void"},
    {0x3751a393u, K::Method, 0x2fd1a58du, "ModelNodeGroup", "model node group (int, string) -> class 00235632"},
    {0x3751a393u, K::Method, 0x161e11ebu, "MoveToObjectNode", "move to object node (object, string, bool) -> void"},
    {0x3751a393u, K::Method, 0x7bec89afu, "NodeGroup", "node group (string, bool, int, string) -> class 00235632"},
    {0x3751a393u, K::Method, 0xa298a908u, "NodesGroup", "nodes group (class 40acadd9, bool, int, string) -> class 00235632"},
    {0x3751a393u, K::Method, 0xceb51a35u, "ReplaceNodeMaterial", "replace node material (string, string, string, bool) -> void"},
    {0x3751a393u, K::Method, 0x2356b6b6u, "ResetMotion", "reset motion () -> void"},
    {0x3751a393u, K::Method, 0xedbe56c4u, "RestoreItemStates", "restore item states () -> void"},
    {0x3751a393u, K::Method, 0x876d943cu, "SaveItemStates", "save item states () -> void"},
    {0x3751a393u, K::Method, 0xf676aa5cu, "SetCollisionLayer", "set collision layer (string) -> void"},
    {0x3751a393u, K::Method, 0xdaebb3beu, "SetColor", "set color (float, float, float, float) -> void"},
    {0x3751a393u, K::Method, 0x4d5fe30fu, "SetDirection", "set direction (float, float, float) -> void"},
    {0x3751a393u, K::Method, 0x63e31cf3u, "SetInstanceFactor", "set instance factor (float) -> void"},
    {0x3751a393u, K::Method, 0x6f377c3au, "SetMaterial", "set material (string, string, bool, bool) -> void"},
    {0x3751a393u, K::Method, 0xe6d7a1cbu, "SetMaterialLevel", "set material level (string, string, int) -> void"},
    {0x3751a393u, K::Method, 0xe73f7f29u, "SetMaterialParameter", "set material parameter (string, float) -> void"},
    {0x3751a393u, K::Method, 0x82bc7a14u, "SetMaterialScalar", "set material scalar (string, string, int, float) -> void"},
    {0x3751a393u, K::Method, 0x1a7bfb20u, "SetMaterialVector", "set material vector (string, string, int, float, float, float, float) -> void"},
    {0x3751a393u, K::Method, 0x6f22a086u, "SetNodeFlagAttribute", "set node flag attribute (string, bool) -> void"},
    {0x3751a393u, K::Method, 0xb81d0ffcu, "SetNodeLocalMatrix", "sets a node's local matrix (node name, matrix, down the tree)"},
    {0x3751a393u, K::Method, 0x8896ff87u, "SetNodeMask", "set node mask (string, int) -> void"},
    {0x3751a393u, K::Method, 0xd0d2c01bu, "SetNodeMaskAll", "set node mask all (string) -> void"},
    {0x3751a393u, K::Method, 0xd1da3b8fu, "SetNodeMaskBits", "set node mask bits (string, class 40acadd9) -> void"},
    {0x3751a393u, K::Method, 0xb21041d8u, "SetNodeMaskExcept", "set node mask except (string, class 40acadd9) -> void"},
    {0x3751a393u, K::Method, 0x4b946cf1u, "SetNodeMaterialOption", "set node material option (string, string, bool, bool) -> void"},
    {0x3751a393u, K::Method, 0xc600bc7du, "SetNodeScale", "set node scale (string, vector) -> void"},
    {0x3751a393u, K::Method, 0x5b83e753u, "SetNodeUniformScale", "set node uniform scale (string, float) -> void"},
    {0x3751a393u, K::Method, 0x24264b73u, "SetNodeWorldMatrix", "sets a node's world matrix (node name, matrix, down the tree)"},
    {0x3751a393u, K::Method, 0x6029433au, "SetParameterVector", "set parameter vector (string, class 9be26fb8) -> void"},
    {0x3751a393u, K::Method, 0x54db725bu, "SetRenderControllerValue", "set render controller value (int) -> void"},
    {0x3751a393u, K::Method, 0x5bcf890au, "SetRenderSwitch", "set render switch (int) -> void"},
    {0x3751a393u, K::Method, 0x76a74275u, "SetRootNodeMode", "set root node mode (int) -> void"},
    {0x3751a393u, K::Method, 0x45ae5023u, "SetRootNodeOption", "set root node option (bool) -> void"},
    {0x3751a393u, K::Method, 0xfdc29c9au, "SetScale", "set scale (float) -> void"},
    {0x3751a393u, K::Method, 0x3f392de8u, "SetScaleVector", "set scale vector (vector) -> void"},
    {0x3751a393u, K::Method, 0x484e638cu, "ShowModel", "shows the model"},
    {0x3751a393u, K::Method, 0xca9a83e7u, "ShowNodes", "show nodes (string, bool) -> void"},
    {0x3751a393u, K::Method, 0xad08b649u, "ShowOnlyNodes", "show only nodes (class 40acadd9) -> void"},
    {0x3751a393u, K::Property, 0x09c4316fu, "Block", "the block"},
    {0x3751a393u, K::Property, 0x7a75ba18u, "Controller", "the controller"},
    {0x3751a393u, K::Member, 0x448f021cu, "OnHidden", "told when the model was hidden; scripts implement it"},
    {0x3751a393u, K::Member, 0x7461e6c1u, "OnRenderSwitchCleared", "told when a render switch was cleared; scripts implement it"},
    {0x3751a393u, K::Member, 0x79226fa7u, "OnRenderSwitchSet", "told when a render switch was set; scripts implement it"},
    {0x3751a393u, K::Member, 0x10938263u, "OnShown", "told when the model was shown; scripts implement it"},
    {0x3a96b693u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the controller, which then walks it @name the new"
     " entity's name"},
    {0x3a96b693u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the controller walks, an EntityRef; setting it moves the controller onto another entity"},
    {0x3a96b693u, K::Property, 0x9258db52u, "isEnabled",
     "true (the default) lets the controller move its entity each frame; false holds it still and clears the "
     "turn input"},
    {0x5313aa21u, K::Method, 0x97e85999u, "Add", "add (Duration) -> void"},
    {0x601040aeu, K::Method, 0xa880d0d3u, "CreateEntity", "create entity (string) -> void"},
    {0x601040aeu, K::Property, 0x9a5e2683u, "Entity", "the entity"},
    {0x601040aeu, K::Member, 0x2ded007au, "PathFinished", "told path finished; scripts implement it"},
    {0x67290d44u, K::Class, 0x67290d44u, "VelocityTracker", "the script class velocity tracker"},
    {0x67290d44u, K::Property, 0x9a5e2683u, "Entity", "the entity"},
    {0x67290d44u, K::Property, 0x7a132011u, "angularVelocity", "the angular velocity"},
    {0x67290d44u, K::Property, 0x5c41294eu, "linearVelocity", "the linear velocity"},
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
    {0x83e49035u, K::Method, 0x52ddb65fu, "IsValid", "is valid () -> bool"},
    {0x8d413722u, K::Method, 0x97e85999u, "Add", "add (Duration) -> void"},
    {0xb2eba124u, K::Property, 0x09c4316fu, "Block",
     "a LayerSet object naming the collision layers the query is blocked by; setting it recomputes the "
     "filter's layer mask"},
    {0xb7767a4fu, K::Class, 0xb7767a4fu, "TransformHolderRef", "the script class transform holder ref"},
    {0xb7767a4fu, K::Method, 0x93f362c3u, "AttachToNodePath", "attach to node path (string, bool) -> void"},
    {0xb7767a4fu, K::Method, 0x3d9a1b8eu, "AttachToNodePathKeepWorld", "attach to node path keep world (string, bool) -> void"},
    {0xb7767a4fu, K::Method, 0x5b788be4u, "Detach", "detach () -> void"},
    {0xb7767a4fu, K::Method, 0xa2d2e8cfu, "DirectionTo", "direction to (TransformHolderRef) -> float"},
    {0xb7767a4fu, K::Method, 0x7122afe7u, "DirectionToPoint", "direction to point (vector) -> float"},
    {0xb7767a4fu, K::Method, 0x430c0e21u, "DistanceSquaredTo", "distance squared to (TransformHolderRef) -> float"},
    {0xb7767a4fu, K::Method, 0xcd10ec8cu, "DistanceSquaredToPoint", "distance squared to point (vector) -> float"},
    {0xb7767a4fu, K::Method, 0x4643765cu, "DistanceTo", "distance to (TransformHolderRef) -> float"},
    {0xb7767a4fu, K::Method, 0xe31b37ecu, "DistanceToPoint", "distance to point (vector) -> float"},
    {0xb7767a4fu, K::Method, 0x7c3a3211u, "Entity", "entity () -> EntityRef"},
    {0xb7767a4fu, K::Method, 0x7585c62fu, "GetSpeed", "get speed () -> vector"},
    {0xb7767a4fu, K::Method, 0x0e5c2da4u, "GetTransform", "get transform () -> class ca91fe1d"},
    {0xb7767a4fu, K::Method, 0xee46d986u, "Heading", "heading () -> float"},
    {0xb7767a4fu, K::Method, 0xf3b441d5u, "Id", "id (int) -> void"},
    {0xb7767a4fu, K::Method, 0x85b5783cu, "NodeObject", "node object (class 8c68a61d) -> void"},
    {0xb7767a4fu, K::Method, 0x182191ecu, "ObjectNode", "object node (object, string, bool) -> void"},
    {0xb7767a4fu, K::Method, 0x1ec4bd21u, "SetHeading", "set heading (float) -> void"},
    {0xb7767a4fu, K::Method, 0x244798adu, "Speed", "speed () -> float"},
    {0xb7767a4fu, K::Method, 0x279f511du, "Tracked", "tracked (bool) -> void"},
    {0xb7767a4fu, K::Method, 0x6933ed17u, "Transport", "transport (string, bool) -> void"},
    {0xca1b42b0u, K::Method, 0xa880d0d3u, "CreateEntity", "create entity (string) -> void"},
    {0xca1b42b0u, K::Property, 0x9a5e2683u, "Entity", "the entity"},
    {0xca1b42b0u, K::Member, 0x2ded007au, "PathFinished", "told path finished; scripts implement it"},
    {0xcbe7b392u, K::Method, 0x52ddb65fu, "IsValid",
     "whether the query that filled the record hit anything @return true for a hit, false after a miss"},
    {0xd799f8d5u, K::Class, 0xd799f8d5u, "ResourceLoader", "the script class resource loader"},
    {0xd8e2030cu, K::Class, 0xd8e2030cu, "PathFollower", "the script class path follower"},
    {0xd8e2030cu, K::Method, 0xa880d0d3u, "CreateEntity", "create entity (string) -> void"},
    {0xd8e2030cu, K::Method, 0x1720e4e2u, "StartMove", "start move () -> void"},
    {0xd8e2030cu, K::Method, 0x97e255deu, "Stop", "stop () -> void"},
    {0xd8e2030cu, K::Property, 0x9f4bb334u, "ContinueAtEnd", "the continue at end"},
    {0xd8e2030cu, K::Property, 0xed9761f5u, "EndTime", "the end time"},
    {0xd8e2030cu, K::Property, 0x9a5e2683u, "Entity", "the entity"},
    {0xd8e2030cu, K::Property, 0x91478819u, "Frame", "the frame"},
    {0xd8e2030cu, K::Property, 0x3f110e83u, "LocalVelocity", "the local velocity"},
    {0xd8e2030cu, K::Property, 0xcd03b073u, "OffsetScale", "the offset scale"},
    {0xd8e2030cu, K::Property, 0x7a649949u, "PathOffsets", "the path offsets"},
    {0xd8e2030cu, K::Property, 0x1f50bc4du, "RelativeMotion", "the relative motion"},
    {0xd8e2030cu, K::Property, 0x459b491du, "SegmentTime", "the segment time"},
    {0xd8e2030cu, K::Property, 0x550eabceu, "Turn", "the turn"},
    {0xd8e2030cu, K::Property, 0xb54d15fbu, "TurnRate", "the turn rate"},
    {0xd8e2030cu, K::Property, 0x2032e9bcu, "trajectory", "the trajectory"},
    {0xd8e2030cu, K::Member, 0x2ded007au, "PathFinished", "told path finished; scripts implement it"},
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
    {0xe5fd0167u, K::Method, 0xa880d0d3u, "CreateEntity", "create entity (string) -> void"},
    {0xe5fd0167u, K::Property, 0x9a5e2683u, "Entity", "the entity"},
};

const engine::ScriptNameTableRegistrar kNames("core", kRows);

}  // namespace
