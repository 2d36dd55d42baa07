---@meta
-- The script API for the Lua language server, written by `script_api` from what the modules register; do not edit it by hand.

---@class vector
---@field x number
---@field y number
---@field z number

-- Module 11: Scripts
--- the script face of an entity's animated model component
---@class AnimatedModel
---@field Enabled any the enabled
---@field OnAnimationEvent fun(self: AnimatedModel, ...): any told of an animation event (name, type); scripts implement it
---@field OnClipFinished fun(self: AnimatedModel, ...): any told when a clip finished; scripts implement it
---@field OnClipReplaced fun(self: AnimatedModel, ...): any told when a clip was replaced; scripts implement it
---@field OnEvent27 fun(self: AnimatedModel, ...): any told of animation event 27; scripts implement it
---@field OnEvent30 fun(self: AnimatedModel, ...): any told of animation event 30; scripts implement it
---@field OnEvent31 fun(self: AnimatedModel, ...): any told of animation event 31; scripts implement it
---@field OnPaused fun(self: AnimatedModel, ...): any told when the animation paused; scripts implement it
---@field OnResumed fun(self: AnimatedModel, ...): any told when the animation resumed; scripts implement it
---@field OnStopped fun(self: AnimatedModel, ...): any told when the animation stopped; scripts implement it
AnimatedModel = {}

---@return AnimatedModel
function AnimatedModel.new() end

--- clip length (string) -> float
---@param a1 string
---@return number
function AnimatedModel:ClipLength(a1) end

--- current clip () -> string
---@return string
function AnimatedModel:CurrentClip() end

--- get progress () -> float
---@return number
function AnimatedModel:GetProgress() end

--- get time () -> float
---@return number
function AnimatedModel:GetTime() end

--- has clip (string) -> bool
---@param a1 string
---@return boolean
function AnimatedModel:HasClip(a1) end

--- is playing (string) -> bool
---@param a1 string
---@return boolean
function AnimatedModel:IsPlaying(a1) end

--- pause (string) -> void
---@param a1 string
function AnimatedModel:Pause(a1) end

--- play (string, float, string) -> void
---@param a1 string
---@param a2 number
---@param a3 string
function AnimatedModel:Play(a1, a2, a3) end

--- play now (string, float, string, bool) -> void
---@param a1 string
---@param a2 number
---@param a3 string
---@param a4 boolean
function AnimatedModel:PlayNow(a1, a2, a3, a4) end

--- resume (string, string) -> void
---@param a1 string
---@param a2 string
function AnimatedModel:Resume(a1, a2) end

--- set fraction (float) -> void
---@param a1 number
function AnimatedModel:SetFraction(a1) end

--- set speed (float) -> void
---@param a1 number
function AnimatedModel:SetSpeed(a1) end

--- speed () -> float
---@return number
function AnimatedModel:Speed() end

--- stop (string) -> void
---@param a1 string
function AnimatedModel:Stop(a1) end

-- Module 11: Scripts
--- the script class context capture step
---@class ContextCaptureStep
---@field Pattern any the text the step captures by
ContextCaptureStep = {}

---@return ContextCaptureStep
function ContextCaptureStep.new() end

-- Module 11: Scripts
--- the script class context pair step
---@class ContextPairStep
---@field Match any the match
---@field eventName any the event name
---@field filter any the filter
ContextPairStep = {}

---@return ContextPairStep
function ContextPairStep.new() end

-- Module 11: Scripts
--- the script class duration
---@class Duration
Duration = {}

---@return Duration
function Duration.new() end

--- add (Duration) -> void
---@param a1 Duration
function Duration:Add(a1) end

--- compare to (Duration) -> int
---@param a1 Duration
---@return integer
function Duration:CompareTo(a1) end

--- equals (Duration) -> bool
---@param a1 Duration
---@return boolean
function Duration:Equals(a1) end

--- sub (Duration) -> void
---@param a1 Duration
function Duration:Sub(a1) end

--- the duration in days, a float
---@return number
function Duration:TotalDays() end

--- the duration in hours, a float
---@return number
function Duration:TotalHours() end

--- total milliseconds () -> int
---@return integer
function Duration:TotalMilliseconds() end

--- the duration in minutes, a float
---@return number
function Duration:TotalMinutes() end

--- the duration in seconds, a float
---@return number
function Duration:TotalSeconds() end

-- Module 11: Scripts
--- the script class engine object handle
---@class EngineObjectHandle
EngineObjectHandle = {}

---@return EngineObjectHandle
function EngineObjectHandle.new() end

--- handle switch00 (enum ac5a9cc2) -> void
---@param a1 integer
function EngineObjectHandle:HandleSwitch00(a1) end

--- handle switch01 (enum ac5a9cc2) -> void
---@param a1 integer
function EngineObjectHandle:HandleSwitch01(a1) end

--- handle switch10 (enum ac5a9cc2) -> void
---@param a1 integer
function EngineObjectHandle:HandleSwitch10(a1) end

--- handle switch11 (enum ac5a9cc2) -> void
---@param a1 integer
function EngineObjectHandle:HandleSwitch11(a1) end

-- Module 11: Scripts
--- the script class entity ref
---@class EntityRef
---@field isEnabled any the is enabled
EntityRef = {}

---@return EntityRef
function EntityRef.new() end

--- attach to node (class 8c68a61d) -> void
---@param a1 userdata
function EntityRef:AttachToNode(a1) end

--- detach () -> void
function EntityRef:Detach() end

--- frequency (int) -> void
---@param a1 integer
function EntityRef:Frequency(a1) end

--- get axis x () -> vector
---@return vector
function EntityRef:GetAxisX() end

--- get axis y () -> vector
---@return vector
function EntityRef:GetAxisY() end

--- get axis z () -> vector
---@return vector
function EntityRef:GetAxisZ() end

--- get euler angles () -> vector
---@return vector
function EntityRef:GetEulerAngles() end

--- get local matrix () -> class ca91fe1d
---@return userdata
function EntityRef:GetLocalMatrix() end

--- get orientation () -> class 691d7d36
---@return userdata
function EntityRef:GetOrientation() end

--- get position () -> vector
---@return vector
function EntityRef:GetPosition() end

--- the entity's scale, a new vector
---@return vector
function EntityRef:GetScale() end

--- get transform () -> class ca91fe1d
---@return userdata
function EntityRef:GetTransform() end

--- inheritance (bool, bool, bool) -> void
---@param a1 boolean
---@param a2 boolean
---@param a3 boolean
function EntityRef:Inheritance(a1, a2, a3) end

--- parent (EntityRef, class ca91fe1d) -> void
---@param a1 EntityRef
---@param a2 userdata
function EntityRef:Parent(a1, a2) end

--- set axis x (vector) -> void
---@param a1 vector
function EntityRef:SetAxisX(a1) end

--- set axis y (vector) -> void
---@param a1 vector
function EntityRef:SetAxisY(a1) end

--- set axis z (vector) -> void
---@param a1 vector
function EntityRef:SetAxisZ(a1) end

--- set local (class ca91fe1d, bool) -> void
---@param a1 userdata
---@param a2 boolean
function EntityRef:SetLocal(a1, a2) end

--- set orientation (class 691d7d36) -> void
---@param a1 userdata
function EntityRef:SetOrientation(a1) end

--- set orientation vector (vector) -> void
---@param a1 vector
function EntityRef:SetOrientationVector(a1) end

--- set position (vector) -> void
---@param a1 vector
function EntityRef:SetPosition(a1) end

--- set scale (vector) -> void
---@param a1 vector
function EntityRef:SetScale(a1) end

--- set transform (class ca91fe1d) -> void
---@param a1 userdata
function EntityRef:SetTransform(a1) end

--- suspended (bool) -> void
---@param a1 boolean
function EntityRef:Suspended(a1) end

--- world by name (string) -> void
---@param a1 string
function EntityRef:WorldByName(a1) end

-- Module 11: Scripts
--- the script class hit record
---@class HitRecord
---@field direction any the direction
---@field normal any the normal
---@field origin any the origin
HitRecord = {}

---@return HitRecord
function HitRecord.new() end

--- get collider name () -> string
---@return string
function HitRecord:GetColliderName() end

--- get collider node name () -> string
---@return string
function HitRecord:GetColliderNodeName() end

--- get collider text () -> string
---@return string
function HitRecord:GetColliderText() end

--- get direction () -> vector
---@return vector
function HitRecord:GetDirection() end

--- get hit object () -> object
---@return userdata
function HitRecord:GetHitObject() end

--- get node flag11 () -> bool
---@return boolean
function HitRecord:GetNodeFlag11() end

--- get node flag5 () -> bool
---@return boolean
function HitRecord:GetNodeFlag5() end

--- get node name () -> string
---@return string
function HitRecord:GetNodeName() end

--- get normal () -> vector
---@return vector
function HitRecord:GetNormal() end

--- get origin () -> vector
---@return vector
function HitRecord:GetOrigin() end

--- get surface name () -> string
---@return string
function HitRecord:GetSurfaceName() end

--- get tree node name () -> string
---@return string
function HitRecord:GetTreeNodeName() end

--- hit get layers () -> class 40acadd9
---@return userdata
function HitRecord:HitGetLayers() end

--- hit index () -> int
---@return integer
function HitRecord:HitIndex() end

--- hit set position (vector) -> void
---@param a1 vector
function HitRecord:HitSetPosition(a1) end

--- is valid () -> bool
---@return boolean
function HitRecord:IsValid() end

--- test node flags () -> bool
---@return boolean
function HitRecord:TestNodeFlags() end

-- Module 11: Scripts
--- the script class layer set
---@class LayerSet
---@field layers any the layers
LayerSet = {}

---@return LayerSet
function LayerSet.new() end

--- clone () -> LayerSet
---@return LayerSet
function LayerSet:Clone() end

--- get layers () -> class 40acadd9
---@return userdata
function LayerSet:GetLayers() end

--- layers add (int) -> void
---@param a1 integer
function LayerSet:LayersAdd(a1) end

-- Module 11: Scripts
--- the script class mesh
---@class Mesh
---@field Bounds any the bounds
---@field Edge any the edge
---@field Entity any the entity
---@field Filtered any the filtered
---@field FloatValue any the float value
---@field IntValue any the int value
---@field Padding any the padding
---@field Pass any the pass
---@field Width any the width
---@field color any the color
---@field name any the name
Mesh = {}

---@return Mesh
function Mesh.new() end

--- clear edge selection () -> void
function Mesh:ClearEdgeSelection() end

--- clear triangle selection () -> void
function Mesh:ClearTriangleSelection() end

--- clear vertex selection () -> void
function Mesh:ClearVertexSelection() end

--- clone () -> EditableMesh
---@return Mesh
function Mesh:Clone() end

--- deselect edge (int) -> void
---@param a1 integer
function Mesh:DeselectEdge(a1) end

--- deselect triangle (int) -> void
---@param a1 integer
function Mesh:DeselectTriangle(a1) end

--- deselect vertex (int) -> void
---@param a1 integer
function Mesh:DeselectVertex(a1) end

--- find edge (int, int) -> int
---@param a1 integer
---@param a2 integer
---@return integer
function Mesh:FindEdge(a1, a2) end

--- get edge vertices (int) -> class 40acadd9
---@param a1 integer
---@return userdata
function Mesh:GetEdgeVertices(a1) end

--- get edge vertices2 (int) -> class 40acadd9
---@param a1 integer
---@return userdata
function Mesh:GetEdgeVertices2(a1) end

--- get face normal (int) -> vector
---@param a1 integer
---@return vector
function Mesh:GetFaceNormal(a1) end

--- get triangle edges (int) -> class 40acadd9
---@param a1 integer
---@return userdata
function Mesh:GetTriangleEdges(a1) end

--- get triangle vertices (int) -> class 40acadd9
---@param a1 integer
---@return userdata
function Mesh:GetTriangleVertices(a1) end

--- get vertex (int) -> vector
---@param a1 integer
---@return vector
function Mesh:GetVertex(a1) end

--- get vertex edges (int) -> class 40acadd9
---@param a1 integer
---@return userdata
function Mesh:GetVertexEdges(a1) end

--- pick edge (vector, vector, float, float) -> MeshEdgeHit
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 number
---@return MeshEdgeHit
function Mesh:PickEdge(a1, a2, a3, a4) end

--- pick triangle (vector, vector, float, bool, float) -> int
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 boolean
---@param a5 number
---@return integer
function Mesh:PickTriangle(a1, a2, a3, a4, a5) end

--- pick vertex (vector, vector, float, float) -> int
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 number
---@return integer
function Mesh:PickVertex(a1, a2, a3, a4) end

--- remove triangle (int) -> void
---@param a1 integer
function Mesh:RemoveTriangle(a1) end

--- select edge (int) -> void
---@param a1 integer
function Mesh:SelectEdge(a1) end

--- select triangle (int) -> void
---@param a1 integer
function Mesh:SelectTriangle(a1) end

--- select vertex (int) -> void
---@param a1 integer
function Mesh:SelectVertex(a1) end

--- set highlight (bool, class 9be26fb8) -> void
---@param a1 boolean
---@param a2 userdata
function Mesh:SetHighlight(a1, a2) end

--- set vertex (int, vector) -> void
---@param a1 integer
---@param a2 vector
function Mesh:SetVertex(a1, a2) end

--- split edge (MeshEdgeHit) -> int
---@param a1 MeshEdgeHit
---@return integer
function Mesh:SplitEdge(a1) end

--- to document () -> class ed82b86c
---@return userdata
function Mesh:ToDocument() end

--- vertex count () -> int
---@return integer
function Mesh:VertexCount() end

-- Module 11: Scripts
--- the script class mesh edge hit
---@class MeshEdgeHit
---@field index any the index
---@field mesh any the mesh
---@field pos any where along the edge the hit lies, 0 to 1
MeshEdgeHit = {}

---@return MeshEdgeHit
function MeshEdgeHit.new() end

--- edge hit position () -> vector
---@return vector
function MeshEdgeHit:EdgeHitPosition() end

--- is valid () -> bool
---@return boolean
function MeshEdgeHit:IsValid() end

-- Module 11: Scripts
--- the script class model object
---@class ModelObject
---@field Block any the block
---@field Controller any the controller
---@field OnHidden fun(self: ModelObject, ...): any told when the model was hidden; scripts implement it
---@field OnRenderSwitchCleared fun(self: ModelObject, ...): any told when a render switch was cleared; scripts implement it
---@field OnRenderSwitchSet fun(self: ModelObject, ...): any told when a render switch was set; scripts implement it
---@field OnShown fun(self: ModelObject, ...): any told when the model was shown; scripts implement it
ModelObject = {}

---@return ModelObject
function ModelObject.new() end

--- clear node mask (string) -> void
---@param a1 string
function ModelObject:ClearNodeMask(a1) end

--- clear render switch (int) -> void
---@param a1 integer
function ModelObject:ClearRenderSwitch(a1) end

--- contains object (string) -> bool
---@param a1 string
---@return boolean
function ModelObject:ContainsObject(a1) end

--- disable channel (int) -> void
---@param a1 integer
function ModelObject:DisableChannel(a1) end

--- draw node (string) -> void
---@param a1 string
function ModelObject:DrawNode(a1) end

--- draw node bounds (string, int, float, string) -> void
---@param a1 string
---@param a2 integer
---@param a3 number
---@param a4 string
function ModelObject:DrawNodeBounds(a1, a2, a3, a4) end

--- draw node tree (string, int, float, bool, string) -> void
---@param a1 string
---@param a2 integer
---@param a3 number
---@param a4 boolean
---@param a5 string
function ModelObject:DrawNodeTree(a1, a2, a3, a4, a5) end

--- enable channel (int) -> void
---@param a1 integer
function ModelObject:EnableChannel(a1) end

--- flag all mesh nodes () -> void
function ModelObject:FlagAllMeshNodes() end

--- get controller entry index (string) -> int
---@param a1 string
---@return integer
function ModelObject:GetControllerEntryIndex(a1) end

--- get controller entry name (int) -> string
---@param a1 integer
---@return string
function ModelObject:GetControllerEntryName(a1) end

--- get controller object () -> NamedLocator
---@return NamedLocator
function ModelObject:GetControllerObject() end

--- get material names () -> class 40acadd9
---@return userdata
function ModelObject:GetMaterialNames() end

--- get model face offset (int) -> vector
---@param a1 integer
---@return vector
function ModelObject:GetModelFaceOffset(a1) end

--- get model name () -> string
---@return string
function ModelObject:GetModelName() end

--- get model transform matrix () -> class 435986e5
---@return userdata
function ModelObject:GetModelTransformMatrix() end

--- get node face offset (string, int) -> vector
---@param a1 string
---@param a2 integer
---@return vector
function ModelObject:GetNodeFaceOffset(a1, a2) end

--- get node index (string) -> int
---@param a1 string
---@return integer
function ModelObject:GetNodeIndex(a1) end

--- get node local matrix (string) -> class ca91fe1d
---@param a1 string
---@return userdata
function ModelObject:GetNodeLocalMatrix(a1) end

--- get node name (int) -> string
---@param a1 integer
---@return string
function ModelObject:GetNodeName(a1) end

--- get node names () -> class 40acadd9
---@return userdata
function ModelObject:GetNodeNames() end

--- get node rest matrix (string) -> class ca91fe1d
---@param a1 string
---@return userdata
function ModelObject:GetNodeRestMatrix(a1) end

--- get node world matrix (string) -> class ca91fe1d
---@param a1 string
---@return userdata
function ModelObject:GetNodeWorldMatrix(a1) end

--- get node world matrix at (int) -> class ca91fe1d
---@param a1 integer
---@return userdata
function ModelObject:GetNodeWorldMatrixAt(a1) end

--- get render mode name () -> string
---@return string
function ModelObject:GetRenderModeName() end

--- get render switch (int) -> bool
---@param a1 integer
---@return boolean
function ModelObject:GetRenderSwitch(a1) end

--- get scale () -> float
---@return number
function ModelObject:GetScale() end

--- get scale vector () -> vector
---@return vector
function ModelObject:GetScaleVector() end

--- whether the model has the named property (string) -> bool
---@param a1 string
---@return boolean
function ModelObject:HasProperty(a1) end

--- hide all nodes () -> void
function ModelObject:HideAllNodes() end

--- hides the model
function ModelObject:HideModel() end

--- hide nodes (string, bool) -> void
---@param a1 string
---@param a2 boolean
function ModelObject:HideNodes(a1, a2) end

--- takes a bool and does nothing
---@param a1 boolean
function ModelObject:IgnoreFlag(a1) end

--- invoke hook b () -> void
function ModelObject:InvokeHookB() end

--- invoke resource hook () -> void
function ModelObject:InvokeResourceHook() end

--- is hidden () -> bool
---@return boolean
function ModelObject:IsHidden() end

--- is node hidden (string) -> bool
---@param a1 string
---@return boolean
function ModelObject:IsNodeHidden(a1) end

--- is node seen (string, float) -> bool
---@param a1 string
---@param a2 number
---@return boolean
function ModelObject:IsNodeSeen(a1, a2) end

--- look at2 (vector, vector) -> void
---@param a1 vector
---@param a2 vector
function ModelObject:LookAt2(a1, a2) end

--- look at3 (vector, vector, vector) -> void
---@param a1 vector
---@param a2 vector
---@param a3 vector
function ModelObject:LookAt3(a1, a2, a3) end

--- mark mesh nodes () -> void
function ModelObject:MarkMeshNodes() end

--- mark model () -> void
function ModelObject:MarkModel() end

--- model node group (int, string) -> class 00235632
---@param a1 integer
---@param a2 string
---@return userdata
function ModelObject:ModelNodeGroup(a1, a2) end

--- move to object node (object, string, bool) -> void
---@param a1 userdata
---@param a2 string
---@param a3 boolean
function ModelObject:MoveToObjectNode(a1, a2, a3) end

--- node group (string, bool, int, string) -> class 00235632
---@param a1 string
---@param a2 boolean
---@param a3 integer
---@param a4 string
---@return userdata
function ModelObject:NodeGroup(a1, a2, a3, a4) end

--- nodes group (class 40acadd9, bool, int, string) -> class 00235632
---@param a1 userdata
---@param a2 boolean
---@param a3 integer
---@param a4 string
---@return userdata
function ModelObject:NodesGroup(a1, a2, a3, a4) end

--- replace node material (string, string, string, bool) -> void
---@param a1 string
---@param a2 string
---@param a3 string
---@param a4 boolean
function ModelObject:ReplaceNodeMaterial(a1, a2, a3, a4) end

--- reset motion () -> void
function ModelObject:ResetMotion() end

--- restore item states () -> void
function ModelObject:RestoreItemStates() end

--- save item states () -> void
function ModelObject:SaveItemStates() end

--- set collision layer (string) -> void
---@param a1 string
function ModelObject:SetCollisionLayer(a1) end

--- set color (float, float, float, float) -> void
---@param a1 number
---@param a2 number
---@param a3 number
---@param a4 number
function ModelObject:SetColor(a1, a2, a3, a4) end

--- set direction (float, float, float) -> void
---@param a1 number
---@param a2 number
---@param a3 number
function ModelObject:SetDirection(a1, a2, a3) end

--- set instance factor (float) -> void
---@param a1 number
function ModelObject:SetInstanceFactor(a1) end

--- set material (string, string, bool, bool) -> void
---@param a1 string
---@param a2 string
---@param a3 boolean
---@param a4 boolean
function ModelObject:SetMaterial(a1, a2, a3, a4) end

--- set material level (string, string, int) -> void
---@param a1 string
---@param a2 string
---@param a3 integer
function ModelObject:SetMaterialLevel(a1, a2, a3) end

--- set material parameter (string, float) -> void
---@param a1 string
---@param a2 number
function ModelObject:SetMaterialParameter(a1, a2) end

--- set material scalar (string, string, int, float) -> void
---@param a1 string
---@param a2 string
---@param a3 integer
---@param a4 number
function ModelObject:SetMaterialScalar(a1, a2, a3, a4) end

--- set material vector (string, string, int, float, float, float, float) -> void
---@param a1 string
---@param a2 string
---@param a3 integer
---@param a4 number
---@param a5 number
---@param a6 number
---@param a7 number
function ModelObject:SetMaterialVector(a1, a2, a3, a4, a5, a6, a7) end

--- set node flag attribute (string, bool) -> void
---@param a1 string
---@param a2 boolean
function ModelObject:SetNodeFlagAttribute(a1, a2) end

--- sets a node's local matrix (node name, matrix, down the tree)
---@param a1 string
---@param a2 userdata
---@param a3 boolean
function ModelObject:SetNodeLocalMatrix(a1, a2, a3) end

--- set node mask (string, int) -> void
---@param a1 string
---@param a2 integer
function ModelObject:SetNodeMask(a1, a2) end

--- set node mask all (string) -> void
---@param a1 string
function ModelObject:SetNodeMaskAll(a1) end

--- set node mask bits (string, class 40acadd9) -> void
---@param a1 string
---@param a2 userdata
function ModelObject:SetNodeMaskBits(a1, a2) end

--- set node mask except (string, class 40acadd9) -> void
---@param a1 string
---@param a2 userdata
function ModelObject:SetNodeMaskExcept(a1, a2) end

--- set node material option (string, string, bool, bool) -> void
---@param a1 string
---@param a2 string
---@param a3 boolean
---@param a4 boolean
function ModelObject:SetNodeMaterialOption(a1, a2, a3, a4) end

--- set node scale (string, vector) -> void
---@param a1 string
---@param a2 vector
function ModelObject:SetNodeScale(a1, a2) end

--- set node uniform scale (string, float) -> void
---@param a1 string
---@param a2 number
function ModelObject:SetNodeUniformScale(a1, a2) end

--- sets a node's world matrix (node name, matrix, down the tree)
---@param a1 string
---@param a2 userdata
---@param a3 boolean
function ModelObject:SetNodeWorldMatrix(a1, a2, a3) end

--- set parameter vector (string, class 9be26fb8) -> void
---@param a1 string
---@param a2 userdata
function ModelObject:SetParameterVector(a1, a2) end

--- set render controller value (int) -> void
---@param a1 integer
function ModelObject:SetRenderControllerValue(a1) end

--- set render switch (int) -> void
---@param a1 integer
function ModelObject:SetRenderSwitch(a1) end

--- set root node mode (int) -> void
---@param a1 integer
function ModelObject:SetRootNodeMode(a1) end

--- set root node option (bool) -> void
---@param a1 boolean
function ModelObject:SetRootNodeOption(a1) end

--- set scale (float) -> void
---@param a1 number
function ModelObject:SetScale(a1) end

--- set scale vector (vector) -> void
---@param a1 vector
function ModelObject:SetScaleVector(a1) end

--- shows the model
function ModelObject:ShowModel() end

--- show nodes (string, bool) -> void
---@param a1 string
---@param a2 boolean
function ModelObject:ShowNodes(a1, a2) end

--- show only nodes (class 40acadd9) -> void
---@param a1 userdata
function ModelObject:ShowOnlyNodes(a1) end

-- Module 11: Scripts
--- the script face of a model's variation part: which variation shows
---@class ModelVariation
ModelVariation = {}

---@return ModelVariation
function ModelVariation.new() end

--- hide all mesh nodes () -> void
function ModelVariation:HideAllMeshNodes() end

--- hide node (string) -> void
---@param a1 string
function ModelVariation:HideNode(a1) end

--- preview variation (string) -> void
---@param a1 string
function ModelVariation:PreviewVariation(a1) end

--- restore node states () -> void
function ModelVariation:RestoreNodeStates() end

--- set instance int (int) -> void
---@param a1 integer
function ModelVariation:SetInstanceInt(a1) end

--- set variation (string) -> void
---@param a1 string
function ModelVariation:SetVariation(a1) end

--- show node (string) -> void
---@param a1 string
function ModelVariation:ShowNode(a1) end

-- Module 11: Scripts
--- the script class motion
---@class Motion
---@field Acceleration any the acceleration
---@field AlertAngle any the alert angle
---@field AngularDamping any the angular damping
---@field Damping any the damping
---@field Entity any the entity
---@field MaxTurnRate any the max turn rate
---@field MotionAlert fun(self: Motion, ...): any told motion alert; scripts implement it
---@field TargetNode any the target node
---@field TurnOutput any the turn output
---@field TurnThreshold any the turn threshold
---@field WorldSpaceVelocity any the world space velocity
---@field angularAcceleration any the angular acceleration
---@field angularVelocity any the angular velocity
---@field linearVelocity any the linear velocity
---@field orientation any the orientation
Motion = {}

---@return Motion
function Motion.new() end

--- create entity (string) -> void
---@param a1 string
function Motion:CreateEntity(a1) end

-- Module 11: Scripts
--- the script class named integer
---@class NamedInteger
---@field Text any the text
---@field port any the port
NamedInteger = {}

---@return NamedInteger
function NamedInteger.new() end

-- Module 11: Scripts
--- the script class named locator
---@class NamedLocator
NamedLocator = {}

---@return NamedLocator
function NamedLocator.new() end

--- get locator layers at (int) -> class 40acadd9
---@param a1 integer
---@return userdata
function NamedLocator:GetLocatorLayersAt(a1) end

--- get locator matrix at (int) -> class ca91fe1d
---@param a1 integer
---@return userdata
function NamedLocator:GetLocatorMatrixAt(a1) end

--- get locator matrix by name (string) -> class ca91fe1d
---@param a1 string
---@return userdata
function NamedLocator:GetLocatorMatrixByName(a1) end

--- get locator value at (int) -> vector
---@param a1 integer
---@return vector
function NamedLocator:GetLocatorValueAt(a1) end

--- get locator value by name (string) -> vector
---@param a1 string
---@return vector
function NamedLocator:GetLocatorValueByName(a1) end

--- locator forward (float) -> void
---@param a1 number
function NamedLocator:LocatorForward(a1) end

--- locator names () -> class 40acadd9
---@return userdata
function NamedLocator:LocatorNames() end

--- nearest (vector) -> int
---@param a1 vector
---@return integer
function NamedLocator:Nearest(a1) end

-- Module 11: Scripts
--- the script class named stopwatch
---@class NamedStopwatch
---@field name any the name
NamedStopwatch = {}

---@return NamedStopwatch
function NamedStopwatch.new() end

--- get time () -> float
---@return number
function NamedStopwatch:GetTime() end

--- start () -> void
function NamedStopwatch:Start() end

--- stop () -> float
---@return number
function NamedStopwatch:Stop() end

-- Module 11: Scripts
--- the script class path follower
---@class PathFollower
---@field ContinueAtEnd any the continue at end
---@field EndTime any the end time
---@field Entity any the entity
---@field Frame any the frame
---@field LocalVelocity any the local velocity
---@field OffsetScale any the offset scale
---@field PathFinished fun(self: PathFollower, ...): any told path finished; scripts implement it
---@field PathOffsets any the path offsets
---@field RelativeMotion any the relative motion
---@field SegmentTime any the segment time
---@field Turn any the turn
---@field TurnRate any the turn rate
---@field trajectory any the trajectory
PathFollower = {}

---@return PathFollower
function PathFollower.new() end

--- create entity (string) -> void
---@param a1 string
function PathFollower:CreateEntity(a1) end

--- start move () -> void
function PathFollower:StartMove() end

--- stop () -> void
function PathFollower:Stop() end

-- Module 11: Scripts
--- the script class plain frame step
---@class PlainFrameStep
PlainFrameStep = {}

---@return PlainFrameStep
function PlainFrameStep.new() end

-- Module 11: Scripts
--- the script class plain step
---@class PlainStep
PlainStep = {}

---@return PlainStep
function PlainStep.new() end

-- Module 11: Scripts
--- the script class presence watcher
---@class PresenceWatcher
---@field OnChanged fun(self: PresenceWatcher, ...): any told on changed; scripts implement it
PresenceWatcher = {}

---@return PresenceWatcher
function PresenceWatcher.new() end

--- is present () -> bool
---@return boolean
function PresenceWatcher:IsPresent() end

--- listen (ModelObject) -> void
---@param a1 ModelObject
function PresenceWatcher:Listen(a1) end

-- Module 11: Scripts
--- the script class query filter
---@class QueryFilter
---@field Array any the array
---@field Block any the block
---@field CollidesWithLayer0 any whether the query hits collision layer 0, a bool
---@field CollidesWithLayer1 any whether the query hits collision layer 1, a bool
---@field CollidesWithLayer2 any whether the query hits collision layer 2, a bool
---@field CollidesWithLayer3 any whether the query hits collision layer 3, a bool
---@field CollidesWithLayer4 any whether the query hits collision layer 4, a bool
---@field CollidesWithLayer5 any whether the query hits collision layer 5, a bool
---@field CollidesWithLayer6 any whether the query hits collision layer 6, a bool
---@field CollidesWithLayer7 any whether the query hits collision layer 7, a bool
---@field CollidesWithLayer8 any whether the query hits collision layer 8, a bool
---@field CollidesWithLayer9 any whether the query hits collision layer 9, a bool
---@field FlagA any the flag a
---@field FlagB any the flag b
---@field GroupBit0 any bit 0 of the query group word, a bool
---@field GroupBit1 any bit 1 of the query group word, a bool
---@field GroupBit12 any bit 12 of the query group word, a bool
---@field GroupBit16 any bit 16 of the query group word, a bool
---@field GroupBit4 any bit 4 of the query group word, a bool
---@field GroupBit7 any bit 7 of the query group word, a bool
---@field GroupBit8 any bit 8 of the query group word, a bool
---@field OptionBit0 any bit 0 of the query option word, a bool
---@field OptionBit1 any bit 1 of the query option word, a bool
---@field OptionBit10 any bit 10 of the query option word, a bool
---@field OptionBit11 any bit 11 of the query option word, a bool
---@field OptionBit12 any bit 12 of the query option word, a bool
---@field OptionBit2 any bit 2 of the query option word, a bool
---@field OptionBit3 any bit 3 of the query option word, a bool
---@field OptionBit4 any bit 4 of the query option word, a bool
---@field OptionBit5 any bit 5 of the query option word, a bool
---@field OptionBit6 any bit 6 of the query option word, a bool
---@field OptionBit7 any bit 7 of the query option word, a bool
---@field OptionBit9 any bit 9 of the query option word, a bool
QueryFilter = {}

---@return QueryFilter
function QueryFilter.new() end

--- add ignored (object) -> void
---@param a1 userdata
function QueryFilter:AddIgnored(a1) end

--- clear () -> void
function QueryFilter:Clear() end

--- clone () -> object
---@return userdata
function QueryFilter:Clone() end

--- filter clear ignored () -> void
function QueryFilter:FilterClearIgnored() end

--- remove ignored (object) -> void
---@param a1 userdata
function QueryFilter:RemoveIgnored(a1) end

--- reset collision mask () -> void
function QueryFilter:ResetCollisionMask() end

--- update layer mask () -> void
function QueryFilter:UpdateLayerMask() end

-- Module 11: Scripts
--- the script class resource loader
---@class ResourceLoader
ResourceLoader = {}

---@return ResourceLoader
function ResourceLoader.new() end

-- Module 11: Scripts
--- the script class resource request
---@class ResourceRequest
ResourceRequest = {}

---@return ResourceRequest
function ResourceRequest.new() end

-- Module 11: Scripts
--- the script class sequence step
---@class SequenceStep
---@field Signal any the signal
SequenceStep = {}

---@return SequenceStep
function SequenceStep.new() end

--- get owner () -> object
---@return userdata
function SequenceStep:GetOwner() end

-- Module 11: Scripts
--- the script face of an entity's effect list component
---@class Sfx
Sfx = {}

---@return Sfx
function Sfx.new() end

--- instance (effect name, ?) -> object
---@param a1 effect name
---@param ... any
---@return userdata
function Sfx:Instance(a1, ...) end

--- names () -> class 40acadd9
---@return userdata
function Sfx:Names() end

--- pause (effect name, ?, ?) -> void
---@param a1 effect name
---@param a2 any
---@param ... any
function Sfx:Pause(a1, a2, ...) end

--- play (effect name, ?) -> void
---@param a1 effect name
---@param ... any
function Sfx:Play(a1, ...) end

--- play all () -> void
function Sfx:PlayAll() end

--- restart (effect name, ?) -> void
---@param a1 effect name
---@param ... any
function Sfx:Restart(a1, ...) end

--- restart all () -> void
function Sfx:RestartAll() end

--- set parameter (effect name, ?, ?) -> void
---@param a1 effect name
---@param a2 any
---@param ... any
function Sfx:SetParameter(a1, a2, ...) end

--- stop (effect name, ?) -> void
---@param a1 effect name
---@param ... any
function Sfx:Stop(a1, ...) end

--- stop all () -> void
function Sfx:StopAll() end

--- trigger (effect name, ?) -> void
---@param a1 effect name
---@param ... any
function Sfx:Trigger(a1, ...) end

--- trigger all () -> void
function Sfx:TriggerAll() end

--- unpause (effect name, ?, ?) -> void
---@param a1 effect name
---@param a2 any
---@param ... any
function Sfx:Unpause(a1, a2, ...) end

-- Module 11: Scripts
--- the script class step sequence
---@class StepSequence
---@field Context any the context
---@field FromStart any the from start
---@field OnFinished fun(self: StepSequence, ...): any told when the sequence finished; scripts implement it
---@field Report any the report
---@field Steps any the steps
---@field Text1 any the text1
---@field Text2 any the text2
---@field Timeout any the timeout
---@field name any the name
StepSequence = {}

---@return StepSequence
function StepSequence.new() end

--- cancel () -> void
function StepSequence:Cancel() end

--- finished () -> void
function StepSequence:Finished() end

--- is active () -> bool
---@return boolean
function StepSequence:IsActive() end

--- start () -> void
function StepSequence:Start() end

-- Module 11: Scripts
--- the script class text contains step
---@class TextContainsStep
---@field Pattern any the text the step looks for
TextContainsStep = {}

---@return TextContainsStep
function TextContainsStep.new() end

-- Module 11: Scripts
--- the script class text equals step
---@class TextEqualsStep
---@field Pattern any the text the step compares with
TextEqualsStep = {}

---@return TextEqualsStep
function TextEqualsStep.new() end

-- Module 11: Scripts
--- the script class time point
---@class TimePoint
TimePoint = {}

---@return TimePoint
function TimePoint.new() end

--- add (Duration) -> void
---@param a1 Duration
function TimePoint:Add(a1) end

--- compare to (TimePoint) -> int
---@param a1 TimePoint
---@return integer
function TimePoint:CompareTo(a1) end

--- equals (TimePoint) -> bool
---@param a1 TimePoint
---@return boolean
function TimePoint:Equals(a1) end

--- sub (Duration) -> void
---@param a1 Duration
function TimePoint:Sub(a1) end

--- time point hour () -> int
---@return integer
function TimePoint:TimePointHour() end

--- time point millisecond () -> int
---@return integer
function TimePoint:TimePointMillisecond() end

--- time point minute () -> int
---@return integer
function TimePoint:TimePointMinute() end

--- time point second () -> int
---@return integer
function TimePoint:TimePointSecond() end

-- Module 11: Scripts
--- the script class transform holder ref
---@class TransformHolderRef
TransformHolderRef = {}

---@return TransformHolderRef
function TransformHolderRef.new() end

--- attach to node path (string, bool) -> void
---@param a1 string
---@param a2 boolean
function TransformHolderRef:AttachToNodePath(a1, a2) end

--- attach to node path keep world (string, bool) -> void
---@param a1 string
---@param a2 boolean
function TransformHolderRef:AttachToNodePathKeepWorld(a1, a2) end

--- detach () -> void
function TransformHolderRef:Detach() end

--- direction to (TransformHolderRef) -> float
---@param a1 TransformHolderRef
---@return number
function TransformHolderRef:DirectionTo(a1) end

--- direction to point (vector) -> float
---@param a1 vector
---@return number
function TransformHolderRef:DirectionToPoint(a1) end

--- distance squared to (TransformHolderRef) -> float
---@param a1 TransformHolderRef
---@return number
function TransformHolderRef:DistanceSquaredTo(a1) end

--- distance squared to point (vector) -> float
---@param a1 vector
---@return number
function TransformHolderRef:DistanceSquaredToPoint(a1) end

--- distance to (TransformHolderRef) -> float
---@param a1 TransformHolderRef
---@return number
function TransformHolderRef:DistanceTo(a1) end

--- distance to point (vector) -> float
---@param a1 vector
---@return number
function TransformHolderRef:DistanceToPoint(a1) end

--- entity () -> EntityRef
---@return EntityRef
function TransformHolderRef:Entity() end

--- get speed () -> vector
---@return vector
function TransformHolderRef:GetSpeed() end

--- get transform () -> class ca91fe1d
---@return userdata
function TransformHolderRef:GetTransform() end

--- heading () -> float
---@return number
function TransformHolderRef:Heading() end

--- id (int) -> void
---@param a1 integer
function TransformHolderRef:Id(a1) end

--- node object (class 8c68a61d) -> void
---@param a1 userdata
function TransformHolderRef:NodeObject(a1) end

--- object node (object, string, bool) -> void
---@param a1 userdata
---@param a2 string
---@param a3 boolean
function TransformHolderRef:ObjectNode(a1, a2, a3) end

--- set heading (float) -> void
---@param a1 number
function TransformHolderRef:SetHeading(a1) end

--- speed () -> float
---@return number
function TransformHolderRef:Speed() end

--- tracked (bool) -> void
---@param a1 boolean
function TransformHolderRef:Tracked(a1) end

--- transport (string, bool) -> void
---@param a1 string
---@param a2 boolean
function TransformHolderRef:Transport(a1, a2) end

-- Module 11: Scripts
--- the script class velocity tracker
---@class VelocityTracker
---@field Entity any the entity
---@field angularVelocity any the angular velocity
---@field linearVelocity any the linear velocity
VelocityTracker = {}

---@return VelocityTracker
function VelocityTracker.new() end

-- Module 11: Scripts
--- the script class view change step
---@class ViewChangeStep
---@field Angle any the angle
---@field Distance any the distance
---@field Flag any the flag
---@field camera any the camera
ViewChangeStep = {}

---@return ViewChangeStep
function ViewChangeStep.new() end

-- Module 16: Tool windows
--- the script class character controller
---@class CharacterController
---@field AuxFloat any the aux float
---@field CarryFrom any the carry from
---@field CarryTo any the carry to
---@field Collision fun(self: CharacterController, ...): any told collision; scripts implement it
---@field Entity any the entity
---@field Gravity any the gravity
---@field Landed fun(self: CharacterController, ...): any told landed; scripts implement it
---@field ProbeLength any the probe length
---@field acceleration any the acceleration
---@field isEnabled any the is enabled
---@field maxSpeed any the max speed
---@field name any the name
---@field radius any the radius
---@field refine any the refine
---@field velocity any the velocity
CharacterController = {}

---@return CharacterController
function CharacterController.new() end

--- attach (object) -> void
---@param a1 userdata
function CharacterController:Attach(a1) end

--- create entity (string) -> void
---@param a1 string
function CharacterController:CreateEntity(a1) end

--- get ground material () -> string
---@return string
function CharacterController:GetGroundMaterial() end

--- is grounded () -> bool
---@return boolean
function CharacterController:IsGrounded() end

--- resync () -> void
function CharacterController:Resync() end

--- rotate (vector) -> void
---@param a1 vector
function CharacterController:Rotate(a1) end

--- swap flag a (bool) -> bool
---@param a1 boolean
---@return boolean
function CharacterController:SwapFlagA(a1) end

--- swap slide (bool) -> bool
---@param a1 boolean
---@return boolean
function CharacterController:SwapSlide(a1) end

-- Module 16: Tool windows
--- the script class curve approach
---@class CurveApproach
---@field currentValue any the current value
---@field spline any the spline
---@field targetValue any the target value
---@field tolerance any the tolerance
CurveApproach = {}

---@return CurveApproach
function CurveApproach.new() end

--- is done () -> bool
---@return boolean
function CurveApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function CurveApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class curve position approach
---@class CurvePositionApproach
---@field currentValue any the current value
---@field spline any the spline
---@field targetValue any the target value
---@field tolerance any the tolerance
CurvePositionApproach = {}

---@return CurvePositionApproach
function CurvePositionApproach.new() end

--- is done () -> bool
---@return boolean
function CurvePositionApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function CurvePositionApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class follow target
---@class FollowTarget
---@field Entity any the entity
---@field KeepFollowing any the keep following
---@field PathFinished fun(self: FollowTarget, ...): any told path finished; scripts implement it
---@field PositionController any the position controller
---@field RotationController any the rotation controller
---@field UseGivenTransform any the use given transform
---@field goal any the goal
FollowTarget = {}

---@return FollowTarget
function FollowTarget.new() end

--- clear target () -> void
function FollowTarget:ClearTarget() end

--- create entity (string) -> void
---@param a1 string
function FollowTarget:CreateEntity(a1) end

--- get target () -> class 8c68a61d
---@return userdata
function FollowTarget:GetTarget() end

--- set target (class 8c68a61d, bool) -> void
---@param a1 userdata
---@param a2 boolean
function FollowTarget:SetTarget(a1, a2) end

-- Module 16: Tool windows
--- the script class linear approach
---@class LinearApproach
---@field currentValue any the current value
---@field speed any the speed
---@field targetValue any the target value
---@field tolerance any the tolerance
LinearApproach = {}

---@return LinearApproach
function LinearApproach.new() end

--- is done () -> bool
---@return boolean
function LinearApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function LinearApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class position approach
---@class PositionApproach
---@field currentValue any the current value
---@field speed any the speed
---@field targetValue any the target value
---@field tolerance any the tolerance
PositionApproach = {}

---@return PositionApproach
function PositionApproach.new() end

--- is done () -> bool
---@return boolean
function PositionApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function PositionApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class position approach base
---@class PositionApproachBase
---@field currentValue any the current value
---@field targetValue any the target value
---@field tolerance any the tolerance
PositionApproachBase = {}

---@return PositionApproachBase
function PositionApproachBase.new() end

--- is done () -> bool
---@return boolean
function PositionApproachBase:IsDone() end

--- update (float) -> void
---@param a1 number
function PositionApproachBase:Update(a1) end

-- Module 16: Tool windows
--- the script class proportional approach
---@class ProportionalApproach
---@field MaxSpeed any the max speed
---@field MinSpeed any the min speed
---@field currentValue any the current value
---@field speed any the speed
---@field targetValue any the target value
---@field tolerance any the tolerance
ProportionalApproach = {}

---@return ProportionalApproach
function ProportionalApproach.new() end

--- is done () -> bool
---@return boolean
function ProportionalApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function ProportionalApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class proportional position approach
---@class ProportionalPositionApproach
---@field MaxSpeed any the max speed
---@field MinSpeed any the min speed
---@field currentValue any the current value
---@field speed any the speed
---@field targetValue any the target value
---@field tolerance any the tolerance
ProportionalPositionApproach = {}

---@return ProportionalPositionApproach
function ProportionalPositionApproach.new() end

--- is done () -> bool
---@return boolean
function ProportionalPositionApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function ProportionalPositionApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class rail constraint
---@class RailConstraint
---@field Carrier any the carrier
---@field EndA fun(self: RailConstraint, ...): any told end a; scripts implement it
---@field EndA2 any the end a2
---@field EndB any the end b
---@field Entity any the entity
---@field PathFinished fun(self: RailConstraint, ...): any told path finished; scripts implement it
---@field PositionController any the position controller
---@field RotationController any the rotation controller
RailConstraint = {}

---@return RailConstraint
function RailConstraint.new() end

--- create entity (string) -> void
---@param a1 string
function RailConstraint:CreateEntity(a1) end

-- Module 16: Tool windows
--- the script class rotation approach
---@class RotationApproach
---@field MaxRate any the max rate
---@field MinRate any the min rate
---@field Rate any the rate
---@field currentValue any the current value
---@field normal any the normal
---@field targetValue any the target value
---@field tolerance any the tolerance
RotationApproach = {}

---@return RotationApproach
function RotationApproach.new() end

--- is done () -> bool
---@return boolean
function RotationApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function RotationApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class scalar approach
---@class ScalarApproach
---@field currentValue any the current value
---@field targetValue any the target value
---@field tolerance any the tolerance
ScalarApproach = {}

---@return ScalarApproach
function ScalarApproach.new() end

--- is done () -> bool
---@return boolean
function ScalarApproach:IsDone() end

--- update (float) -> void
---@param a1 number
function ScalarApproach:Update(a1) end

-- Module 16: Tool windows
--- the script class transform motion
---@class TransformMotion
---@field Entity any the entity
---@field PositionController any the position controller
---@field RotationController any the rotation controller
TransformMotion = {}

---@return TransformMotion
function TransformMotion.new() end

--- create entity (string) -> void
---@param a1 string
function TransformMotion:CreateEntity(a1) end

-- Module 17: Crash reports
--- the script class shared byte buffer
---@class SharedByteBuffer
SharedByteBuffer = {}

---@return SharedByteBuffer
function SharedByteBuffer.new() end

--- open reader () -> ByteReader
---@return StreamReader
function SharedByteBuffer:OpenReader() end

-- Module 17: Crash reports
--- the script class stream reader
---@class StreamReader
StreamReader = {}

---@return StreamReader
function StreamReader.new() end

-- Module 19: Service client
--- the script class future
---@class Future
Future = {}

---@return Future
function Future.new() end

-- Module 27: Service documents
--- the script class byte buffer value
---@class ByteBufferValue
ByteBufferValue = {}

---@return ByteBufferValue
function ByteBufferValue.new() end

-- Module 34: Replication
--- the script class byte array
---@class ByteArray
ByteArray = {}

---@return ByteArray
function ByteArray.new() end

-- Module 48: Bootstrap
--- the script class proxy behaviour
---@class ProxyBehaviour
---@field Activated fun(self: ProxyBehaviour, ...): any told activated; scripts implement it
---@field Released fun(self: ProxyBehaviour, ...): any told released; scripts implement it
ProxyBehaviour = {}

---@return ProxyBehaviour
function ProxyBehaviour.new() end

-- Module 48: Bootstrap
--- the script class proxy clusterer
---@class ProxyClusterer
---@field ClusterRadius any the cluster radius
---@field MaxClusters any the max clusters
---@field MaxMembers any the max members
---@field NearDistance any the near distance
---@field NearSpeed any the near speed
---@field Spawner any the spawner
---@field SpeedCurve any the speed curve
ProxyClusterer = {}

---@return ProxyClusterer
function ProxyClusterer.new() end

--- add (class 4da166ed) -> void
---@param a1 userdata
function ProxyClusterer:Add(a1) end

--- clear () -> void
function ProxyClusterer:Clear() end

--- remove (class 4da166ed) -> void
---@param a1 userdata
function ProxyClusterer:Remove(a1) end

--- activate (string) -> void
---@param a1 string
function Activate(a1) end

--- add durations (Duration, Duration) -> Duration
---@param a1 Duration
---@param a2 Duration
---@return Duration
function AddDurations(a1, a2) end

--- add to time point (TimePoint, Duration) -> TimePoint
---@param a1 TimePoint
---@param a2 Duration
---@return TimePoint
function AddToTimePoint(a1, a2) end

--- always false (string) -> bool
---@param a1 string
---@return boolean
function AlwaysFalse(a1) end

--- attach a script to an entity (object, string name) -> void; the stand-in does nothing
---@param a1 userdata
---@param a2 string
function AttachEntityScript(a1, a2) end

--- the node name of a node attachment -> string; the stand-in answers ""
---@param a1 userdata
---@return string
function AttachmentNodeName(a1) end

--- check event value (string, string, any) -> void
---@param a1 string
---@param a2 string
---@param a3 any
function CheckEventValue(a1, a2, a3) end

--- check event values (string, class 15a4b10f) -> void
---@param a1 string
---@param a2 userdata
function CheckEventValues(a1, a2) end

--- compare durations (Duration, Duration) -> int
---@param a1 Duration
---@param a2 Duration
---@return integer
function CompareDurations(a1, a2) end

--- compare time points (TimePoint, TimePoint) -> int
---@param a1 TimePoint
---@param a2 TimePoint
---@return integer
function CompareTimePoints(a1, a2) end

--- create box mesh (string, vector, float) -> EditableMesh
---@param a1 string
---@param a2 vector
---@param a3 number
---@return Mesh
function CreateBoxMesh(a1, a2, a3) end

--- create entity (string, string, string, string, bool) -> object
---@param a1 string
---@param a2 string
---@param a3 string
---@param a4 string
---@param a5 boolean
---@return userdata
function CreateEntity(a1, a2, a3, a4, a5) end

--- create quad mesh (string, vector, float) -> EditableMesh
---@param a1 string
---@param a2 vector
---@param a3 number
---@return Mesh
function CreateQuadMesh(a1, a2, a3) end

--- create template object (string) -> object
---@param a1 string
---@return userdata
function CreateTemplateObject(a1) end

--- QueryRay answered later, through a promise
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 QueryFilter
---@return Future
function DeferRay(a1, a2, a3, a4) end

--- QueryRayAll answered later, through a promise
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 QueryFilter
---@param a5 integer
---@return Future
function DeferRayAll(a1, a2, a3, a4, a5) end

--- QuerySphere answered later, through a promise
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 number
---@param a5 QueryFilter
---@return Future
function DeferSphere(a1, a2, a3, a4, a5) end

--- QueryTrajectory answered later, through a promise
---@param a1 vector
---@param a2 vector
---@param a3 vector
---@param a4 number
---@param a5 number
---@param a6 QueryFilter
---@return Future
function DeferTrajectory(a1, a2, a3, a4, a5, a6) end

--- detach a script from an entity (object, string name) -> void; the stand-in does nothing
---@param a1 userdata
---@param a2 string
function DetachEntityScript(a1, a2) end

--- a duration of the given days (float)
---@param a1 number
---@return Duration
function DurationFromDays(a1) end

--- a duration of the given hours (float)
---@param a1 number
---@return Duration
function DurationFromHours(a1) end

--- duration from milliseconds (int) -> Duration
---@param a1 integer
---@return Duration
function DurationFromMilliseconds(a1) end

--- a duration of the given minutes (float)
---@param a1 number
---@return Duration
function DurationFromMinutes(a1) end

--- a duration of the given seconds (float)
---@param a1 number
---@return Duration
function DurationFromSeconds(a1) end

--- durations equal (Duration, Duration) -> bool
---@param a1 Duration
---@param a2 Duration
---@return boolean
function DurationsEqual(a1, a2) end

--- forward int pair (int, int) -> void
---@param a1 integer
---@param a2 integer
function ForwardIntPair(a1, a2) end

--- get calendar time text () -> string
---@return string
function GetCalendarTimeText() end

--- get current date time () -> string
---@return string
function GetCurrentDateTime() end

--- get current directory () -> string
---@return string
function GetCurrentDirectory() end

--- get elapsed time () -> float
---@return number
function GetElapsedTime() end

--- get empty text (object) -> string
---@param a1 userdata
---@return string
function GetEmptyText(a1) end

--- get fixed text () -> string
---@return string
function GetFixedText() end

--- get frame count () -> int
---@return integer
function GetFrameCount() end

--- get frames per second () -> int
---@return integer
function GetFramesPerSecond() end

--- get host text () -> string
---@return string
function GetHostText() end

--- get linked type name (string) -> string
---@param a1 string
---@return string
function GetLinkedTypeName(a1) end

--- get localized text (string) -> string
---@param a1 string
---@return string
function GetLocalizedText(a1) end

--- get pointer position () -> vector
---@return vector
function GetPointerPosition() end

--- get real frame time () -> float
---@return number
function GetRealFrameTime() end

--- get resource loader (unchecked) -> ?
---@param ... any
---@return any
function GetResourceLoader(...) end

--- get total time () -> float
---@return number
function GetTotalTime() end

--- get utc offset seconds () -> int
---@return integer
function GetUtcOffsetSeconds() end

--- get window bottom right () -> class da47f25e
---@return userdata
function GetWindowBottomRight() end

--- get window top left () -> class da47f25e
---@return userdata
function GetWindowTopLeft() end

--- global object (string) -> object
---@param a1 string
---@return userdata
function GlobalObject(a1) end

--- ignore bool a (bool) -> void
---@param a1 boolean
function IgnoreBoolA(a1) end

--- ignore bool b (bool) -> void
---@param a1 boolean
function IgnoreBoolB(a1) end

--- ignore bool c (bool) -> void
---@param a1 boolean
function IgnoreBoolC(a1) end

--- ignore object2 (object) -> void
---@param a1 userdata
function IgnoreObject2(a1) end

--- ignore text a (string) -> void
---@param a1 string
function IgnoreTextA(a1) end

--- ignore text b (string) -> void
---@param a1 string
function IgnoreTextB(a1) end

--- ignore text c (string) -> void
---@param a1 string
function IgnoreTextC(a1) end

--- ignore text d (string) -> void
---@param a1 string
function IgnoreTextD(a1) end

--- ignore text e (string) -> void
---@param a1 string
function IgnoreTextE(a1) end

--- is pointer over sphere (vector, float) -> bool
---@param a1 vector
---@param a2 number
---@return boolean
function IsPointerOverSphere(a1, a2) end

--- log timing mark (string) -> void
---@param a1 string
function LogTimingMark(a1) end

--- takes two strings (a document function) and does nothing yet
---@param a1 string
---@param a2 string
function NoteDocumentA(a1, a2) end

--- takes two strings (a document function) and does nothing yet
---@param a1 string
---@param a2 string
function NoteDocumentB(a1, a2) end

--- now () -> TimePoint
---@return TimePoint
function Now() end

--- object exists (string) -> bool
---@param a1 string
---@return boolean
function ObjectExists(a1) end

--- the objects overlapping an object (object, filter, max count)
---@param a1 userdata
---@param a2 QueryFilter
---@param a3 integer
---@return userdata
function Overlap(a1, a2, a3) end

--- pick object at screen point (vector) -> object
---@param a1 vector
---@return userdata
function PickObjectAtScreenPoint(a1) end

--- takes a string and answers true (a stand-in)
---@param a1 string
---@return boolean
function PlaceholderCheckText(a1) end

--- takes a string and answers 0 (a stand-in)
---@param a1 string
---@return integer
function PlaceholderCountOf(a1) end

--- answers true (a stand-in)
---@return boolean
function PlaceholderIsReady() end

--- takes a string and does nothing (a stand-in)
---@param a1 string
function PlaceholderNoteName(a1) end

--- takes an int and does nothing (a stand-in)
---@param a1 integer
function PlaceholderNoteNumber(a1) end

--- takes a string and does nothing (a stand-in until the service exists)
---@param a1 string
function PlaceholderNoteText(a1) end

--- takes three strings and does nothing (a stand-in)
---@param a1 string
---@param a2 string
---@param a3 string
function PlaceholderNoteTriple(a1, a2, a3) end

--- takes a string and a float and does nothing (a stand-in)
---@param a1 string
---@param a2 number
function PlaceholderNoteValue(a1, a2) end

--- casts a pose along a path -> the distance travelled
---@param a1 vector
---@param a2 number
---@param a3 vector
---@param a4 number
---@param a5 userdata
---@param a6 vector
---@return number
function PoseCast(a1, a2, a3, a4, a5, a6) end

--- project to screen (vector) -> vector
---@param a1 vector
---@return vector
function ProjectToScreen(a1) end

--- casts a ray (start, direction, length, filter) -> the first hit
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 QueryFilter
---@return HitRecord
function QueryRay(a1, a2, a3, a4) end

--- casts a ray (start, direction, length, filter, max hits) -> every hit
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 QueryFilter
---@param a5 integer
---@return userdata
function QueryRayAll(a1, a2, a3, a4, a5) end

--- sweeps a sphere (start, direction, length, radius, filter) -> the first hit
---@param a1 vector
---@param a2 vector
---@param a3 number
---@param a4 number
---@param a5 QueryFilter
---@return HitRecord
function QuerySphere(a1, a2, a3, a4, a5) end

--- casts along a thrown arc (start, velocity, gravity, time, radius, filter) -> the first hit
---@param a1 vector
---@param a2 vector
---@param a3 vector
---@param a4 number
---@param a5 number
---@param a6 QueryFilter
---@return HitRecord
function QueryTrajectory(a1, a2, a3, a4, a5, a6) end

--- refresh () -> void
function Refresh() end

--- reload (string) -> int
---@param a1 string
---@return integer
function Reload(a1) end

--- request frame action () -> void
function RequestFrameAction() end

--- save object template (object) -> void
---@param a1 userdata
function SaveObjectTemplate(a1) end

--- set current directory (string) -> void
---@param a1 string
function SetCurrentDirectory(a1) end

--- set frame flag4 () -> void
function SetFrameFlag4() end

--- set mesh draw mode (int) -> void
---@param a1 integer
function SetMeshDrawMode(a1) end

--- set module option (int) -> void
---@param a1 integer
function SetModuleOption(a1) end

--- set report value (string, any) -> void
---@param a1 string
---@param a2 any
function SetReportValue(a1, a2) end

--- set report values (class 15a4b10f) -> void
---@param a1 userdata
function SetReportValues(a1) end

--- takes a scene option's name, text and value; counted, nothing else yet
---@param a1 string
---@param a2 string
---@param a3 number
function SetSceneOption(a1, a2, a3) end

--- set time scale (float) -> void
---@param a1 number
function SetTimeScale(a1) end

--- signal text sink () -> void
function SignalTextSink() end

--- spawn template (string, class ed82b86c, string, string, float) -> object
---@param a1 string
---@param a2 userdata
---@param a3 string
---@param a4 string
---@param a5 number
---@return userdata
function SpawnTemplate(a1, a2, a3, a4, a5) end

--- submit world frame text () -> void
function SubmitWorldFrameText() end

--- subtract durations (Duration, Duration) -> Duration
---@param a1 Duration
---@param a2 Duration
---@return Duration
function SubtractDurations(a1, a2) end

--- subtract from time point (TimePoint, Duration) -> TimePoint
---@param a1 TimePoint
---@param a2 Duration
---@return TimePoint
function SubtractFromTimePoint(a1, a2) end

--- sweeps an object's shape (object, filter, direction, length) -> the first hit
---@param a1 userdata
---@param a2 QueryFilter
---@param a3 vector
---@param a4 number
---@return HitRecord
function Sweep(a1, a2, a3, a4) end

--- test text key (string) -> bool
---@param a1 string
---@return boolean
function TestTextKey(a1) end

--- time between (TimePoint, TimePoint) -> Duration
---@param a1 TimePoint
---@param a2 TimePoint
---@return Duration
function TimeBetween(a1, a2) end

--- time points equal (TimePoint, TimePoint) -> bool
---@param a1 TimePoint
---@param a2 TimePoint
---@return boolean
function TimePointsEqual(a1, a2) end

--- the bounds of the physics world
---@return userdata
function WorldBounds() end

--- write text sink (string) -> void
---@param a1 string
function WriteTextSink(a1) end

