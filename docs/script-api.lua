---@meta
-- The script API for the Lua language server, written by `script_api` from what the modules register; do not edit it by hand.

---@class vector
---@field x number
---@field y number
---@field z number

---@class Array

-- Module 11: Scripts
--- the script face of an entity's animated model component
---@class AnimatedModel
---@field Enabled any true while the model animates; false suspends its animation update (it keeps its pose)
---@field OnAnimationEvent fun(self: AnimatedModel, ...): any implemented by the script: called for an animation event of a clip whose type has no member of its own
---@field OnClipFinished fun(self: AnimatedModel, ...): any implemented by the script: called when a clip finished during an update
---@field OnClipReplaced fun(self: AnimatedModel, ...): any implemented by the script: called when a playing clip was replaced on its layer by another
---@field OnEvent27 fun(self: AnimatedModel, ...): any implemented by the script: called for an animation event of type 27 in a clip
---@field OnEvent30 fun(self: AnimatedModel, ...): any implemented by the script: called for an animation event of type 30 in a clip
---@field OnEvent31 fun(self: AnimatedModel, ...): any implemented by the script: called for an animation event of type 31 in a clip
---@field OnPaused fun(self: AnimatedModel, ...): any implemented by the script: called after Pause paused a clip
---@field OnResumed fun(self: AnimatedModel, ...): any implemented by the script: called after Resume let a clip play on
---@field OnStopped fun(self: AnimatedModel, ...): any implemented by the script: called after Stop ended one clip or all of them
AnimatedModel = {}

---@return AnimatedModel
function AnimatedModel.new() end

--- how long a clip of the model's animations plays
---@param clip string the clip's name
---@return number # the clip's length in seconds, 0 when the model has no such clip
function AnimatedModel:ClipLength(clip) end

--- the clip the model plays now on its first layer
---@return string # the clip's name, empty when none plays
function AnimatedModel:CurrentClip() end

--- how far the current clip of the first layer has played
---@return number # a fraction from 0 (its start) to 1 (its end), 0 without a clip
function AnimatedModel:GetProgress() end

--- the playback time of the current clip of the first layer
---@return number # the time in seconds into the clip, 0 without a clip
function AnimatedModel:GetTime() end

--- whether the model's animations have a clip of a name
---@param clip string the clip's name
---@return boolean # true when the player finds it
function AnimatedModel:HasClip(clip) end

--- whether a clip is playing now
---@param clip string the clip's name
---@return boolean # true while it plays
function AnimatedModel:IsPlaying(clip) end

--- pauses a playing clip; calls OnPaused
---@param clip string the clip's name, "" for the current clip
function AnimatedModel:Pause(clip) end

--- plays a clip from a time; an unknown clip is logged and ignored
---@param clip string the clip's name
---@param startTime number the seconds into the clip to start at
---@param mode string how it starts: "blend" from the playing clip, "restart" from the beginning, "queue" after the playing clip, anything else at once
function AnimatedModel:Play(clip, startTime, mode) end

--- plays a clip from a time and can advance the model at once, even while it is disabled
---@param clip string the clip's name
---@param startTime number the seconds into the clip to start at
---@param mode string "blend", "restart", "queue" or anything else for at once
---@param updateNow boolean true to advance the model by one update now
function AnimatedModel:PlayNow(clip, startTime, mode, updateNow) end

--- lets a paused clip play on, or plays it when it is not playing; calls OnResumed
---@param clip string the clip's name, "" for the current clip
---@param mode string "blend", "restart", "queue" or anything else for at once, used when it has to start
function AnimatedModel:Resume(clip, mode) end

--- moves the current clip to a point between its start and end
---@param fraction number 0 for its start, 1 for its end
function AnimatedModel:SetFraction(fraction) end

--- sets how fast the model's clips play, clamped to the allowed range
---@param speed number the factor, 1 for normal speed
function AnimatedModel:SetSpeed(speed) end

--- how fast the model's clips play
---@return number # the speed factor, 1 for normal speed
function AnimatedModel:Speed() end

--- stops a clip, or every clip; calls OnStopped
---@param clip string the clip's name, "" for all
function AnimatedModel:Stop(clip) end

-- Module 11: Scripts
--- the calendar date and time, as scripts reach it
---@class CalendarDateTime
---@field CalendarField6 any the seconds of the time, 0 to 59 after GetCurrentDateTime; any whole number may be set (the fields are not checked as a date)
---@field day any the day of the month, 1 to 31 after GetCurrentDateTime; any whole number may be set
---@field hour any the hour of the day, 0 to 23 after GetCurrentDateTime; any whole number may be set
---@field minute any the minutes of the hour, 0 to 59 after GetCurrentDateTime; any whole number may be set
---@field month any the month, 1 to 12 after GetCurrentDateTime; any whole number may be set
---@field year any the year, in full (such as 2026) after GetCurrentDateTime; any whole number may be set
CalendarDateTime = {}

---@return CalendarDateTime
function CalendarDateTime.new() end

--- fills all six fields with the machine's local date and time now
function CalendarDateTime:GetCurrentDateTime() end

-- Module 11: Scripts
--- the camera, as scripts reach it
---@class Camera
---@field ComponentSecondaryAngle any the camera's second angle, which the frame renderer turns into its projection angle each frame, in degrees
---@field DriverParameter any the value handed to FovDriver when it works out its change to the field of view
---@field Entity any the entity the camera views from, an EntityRef; setting it moves the camera onto another entity
---@field FovDriver any an object that changes the field of view each frame (a zoom effect); nil for none
---@field Owner any the script object the camera belongs to (its owner), kept for the script
---@field RequestedViewIndex any the view slot the camera shows in, moved at the next frame; -1, the default, shows it in none
---@field VerticalShift any a vertical offset of the view, kept with the camera's settings (0 by default)
---@field fov any the field of view in degrees, horizontal unless isFovVertical (FovDriver's change is added, then clamped to at least 1)
---@field isFovVertical any true: fov is the vertical field of view; false, the default: the horizontal one, converted with the view's aspect ratio
Camera = {}

---@return Camera
function Camera.new() end

--- makes a new entity with the given name and gives it to the camera, which then views from it
---@param name string the new entity's name
function Camera:CreateEntity(name) end

--- the size of the camera's viewport
---@return userdata # a new 2D vector of the width and height in pixels (the default size without a camera)
function Camera:GetScreenSize() end

--- the direction from the camera through a point of the screen
---@param point userdata a 2D vector in screen pixels from the top-left corner
---@return vector # a new unit vector in world axes
function Camera:ScreenToDirection(point) end

--- the world point under a point of the screen, on the camera's near plane
---@param point userdata a 2D vector in screen pixels from the top-left corner
---@return vector # a new vector in world metres
function Camera:ScreenToWorld(point) end

--- the world point under a point of the screen at the depth of a given world point; an error without a camera or a point
---@param x number screen pixels from the left edge
---@param y number screen pixels from the top edge
---@param depthPoint vector a world point whose distance from the camera sets the depth
---@return vector # a new vector in world metres, nil on an error
function Camera:ScreenToWorldAt(x, y, depthPoint) end

--- where a world point appears on the screen
---@param point vector the world point, in metres
---@return userdata # a new 2D vector in screen pixels from the top-left corner
function Camera:WorldToScreen(point) end

-- Module 11: Scripts
--- the camera holder, as scripts reach it
---@class CameraHolder
---@field RequestedViewIndex any the view slot the held camera shows in, moved at the next frame; -1 shows it in none
---@field fov any the held camera's field of view in degrees, horizontal unless isFovVertical
---@field isFovVertical any true: fov is the vertical field of view; false, the default: the horizontal one
---@field transform any where the held camera is and where it looks, a matrix object; setting it moves the camera
CameraHolder = {}

---@return CameraHolder
function CameraHolder.new() end

--- the size of the held camera's viewport
---@return userdata # a new 2D vector of the width and height in pixels (the default size without a camera)
function CameraHolder:GetScreenSize() end

--- the direction from the held camera through a point of the screen
---@param point userdata a 2D vector in screen pixels from the top-left corner
---@return vector # a new unit vector in world axes
function CameraHolder:ScreenToDirection(point) end

--- the world point under a point of the screen, as the held camera sees it
---@param point userdata a 2D vector in screen pixels from the top-left corner
---@return vector # a new vector in world metres
function CameraHolder:ScreenToWorld(point) end

--- sets the held camera's viewport, from the top-left corner of the window
---@param width integer the viewport's width in pixels
---@param height integer the viewport's height in pixels
function CameraHolder:SetScreenSize(width, height) end

--- where a world point appears on the screen, as the held camera sees it
---@param point vector the world point, in metres
---@return userdata # a new 2D vector in screen pixels from the top-left corner
function CameraHolder:WorldToScreen(point) end

-- Module 11: Scripts
--- the script class character controller
---@class CharacterController
---@field AuxFloat any a number kept for the script's own use; the controller does not read it
---@field CarryFrom any an object with a transform the character is carried with (a moving platform): each update moves the character by CarryFrom's world position minus CarryTo's
---@field CarryTo any the reference object of the carry: each update moves the character by CarryFrom's world position minus this one's
---@field Collision fun(self: CharacterController, ...): any implemented by the script: called on the entity's script object when the character's sweep hit something
---@field Entity any the entity the controller walks, an EntityRef; setting it moves the controller onto another entity
---@field Gravity any the downward acceleration while airborne, in metres per second squared (9.8 by default)
---@field Landed fun(self: CharacterController, ...): any implemented by the script: called with no arguments on the entity's script object in the update the character lands on ground
---@field ProbeLength any how far below the character the ground probe looks, in metres (0 by default: no ground is found)
---@field acceleration any a vector added once to the velocity in the next update and then set to zero (a jump or a push), in metres per second
---@field isEnabled any true (the default) lets the controller move its entity each frame; false holds it still and clears the turn input
---@field maxSpeed any the fastest the character moves, in metres per second: a longer velocity is scaled down to it (10 by default)
---@field name any the controller's name, kept for logs and look-ups
---@field radius any the radius of the character's shape in the sweeps, in metres (0 by default)
---@field refine any the name of the physics query the sweeps use; setting it picks the query from the ones the physics module registers (an unknown name uses the default query, or none)
---@field velocity any the character's velocity, a vector in metres per second the controller moves the entity by each frame; gravity and the ground change its y in place
CharacterController = {}

---@return CharacterController
function CharacterController.new() end

--- names the physics body that is the character's own, so that the controller's sweeps and ground probe do not collide with it
---@param body userdata an object holding the physics body (a body component's script object)
function CharacterController:Attach(body) end

--- makes a new entity with the given name and gives it to the controller, which then walks it
---@param name string the new entity's name
function CharacterController:CreateEntity(name) end

--- the material of the ground the last probe hit
---@return string # the material's name, empty before any ground was found
function CharacterController:GetGroundMaterial() end

--- whether the last update's ground probe found ground under the character
---@return boolean # true while standing on ground
function CharacterController:IsGrounded() end

--- makes the next update start its sweep from where the entity is now instead of where the controller last put it (after the entity was placed by other means)
function CharacterController:Resync() end

--- turns the character in the next update; the input is used once and then cleared
---@param turn vector a vector whose y is the turn about the up axis in radians (x and z are kept but not used)
function CharacterController:Rotate(turn) end

--- sets the controller's spare switch and answers what it was; the controller does not read it itself (true by default)
---@param value boolean the switch's new value
---@return boolean # the switch's previous value
function CharacterController:SwapFlagA(value) end

--- switches sliding along what the sweep hits: with it on, the movement a wall takes away is swept once more along it (on by default)
---@param slide boolean true to slide, false to stop at the hit
---@return boolean # the previous setting
function CharacterController:SwapSlide(slide) end

-- Module 11: Scripts
--- the cloth, as scripts reach it
---@class Cloth
---@field AnchorColumn any the column from which the horizontal tethers spread, 0 to the last column; -1 (the default) the middle column
---@field BendDamping any the damping of the bend springs (-0.25 at first)
---@field BendStiffness any the stiffness of the bend springs, which keep the cloth from folding (0.95 at first)
---@field BottomRowBlend any how much of the model's rotation the last row of particles ignores, 0 to 1 (0 at first)
---@field ClosedLoop any true joins the last column to the first, making the cloth a tube (a skirt); false at first
---@field HorizontalStretchLimit any the longest a horizontal tether may stretch, as a multiple of its rest length (at least 1; 1 at first)
---@field InertiaRotation any the share of the model's rotation the free particles give back, 0 to 1 (0.2 at first)
---@field InertiaTranslation any the share of the model's movement the free particles give back, 0 to 1 (0.15 at first)
---@field ShearDamping any the damping of the shear springs (-0.25 at first)
---@field ShearStiffness any the stiffness of the shear springs, which keep the cloth's squares from skewing (0.75 at first)
---@field StructuralDamping any the damping of the structural springs (-0.25 at first)
---@field StructuralStiffness any the stiffness of the structural springs between neighbouring particles (0.75 at first)
---@field SwayController any a SwayController that adds sway to the cloth's bones (nil: none)
---@field TimeStep any the simulated time of one step, in seconds, above 0 (0.02 at first)
---@field TopRowBlend any how much of the model's rotation the first row of particles ignores, 0 to 1 (1 at first)
---@field UseHorizontalTethers any true (the default) applies the horizontal tethers in each step
---@field VerticalStretchLimit any the longest a vertical tether may stretch, as a multiple of its rest length (at least 1; 1 at first)
---@field computeForces any true (the default) adds the springs' forces in each step
---@field damping any the share of the motion the particles lose each step, 0 to 1 (0.01 at first)
---@field gravity any the acceleration on the free particles, a vector in metres per second squared (gravity and wind)
---@field mass any the mass of every particle, above 0 (1 at first)
---@field updateTimeStep any the real time one step stands for, in seconds, above 0 (0.0017 at first); fewer steps run when it is larger
Cloth = {}

---@return Cloth
function Cloth.new() end

--- adds a capsule around a bone that the cloth collides with
---@param bone string the bone's name
---@param index integer the capsule's index on the bone
---@param radius number the capsule's radius, in metres
function Cloth:AddCollider(bone, index, radius) end

--- attaches the cloth to a model, whose bone grid it moves
---@param model userdata the model object to drive
function Cloth:Init(model) end

--- names the model bones that form the cloth's grid of particles
---@param prefix string the common start of the bones' names
---@param rows integer how many rows the grid has
---@param columns integer how many columns the grid has
function Cloth:SetBoneGrid(prefix, rows, columns) end

-- Module 11: Scripts
--- the component, as scripts reach it
---@class Component
---@field Deactivated fun(self: Component, ...): any implemented by the script: called with no arguments when the component's object is deactivated
---@field OnInit fun(self: Component, ...): any implemented by the script: called with no arguments when the component's object is activated
---@field OnReset fun(self: Component, ...): any implemented by the script: called with no arguments when the component's object is reset
---@field OnTerm fun(self: Component, ...): any implemented by the script: called with no arguments just before the component is destroyed
---@field owner any the game object the component belongs to, read-only
Component = {}

---@return Component
function Component.new() end

--- tells whether the component's owner object is inactive (not yet activated or already deactivated)
---@return boolean # true while the owner is inactive
function Component:IsValid() end

-- Module 11: Scripts
--- the engine's settings and commands for scripts: typed reads and writes of settings, command texts and whole settings subtrees
---@class ConsoleService
ConsoleService = {}

---@return ConsoleService
function ConsoleService.new() end

--- runs a command text
---@param text string the commands
function ConsoleService:Execute(text) end

--- runs a command text, echoing every assignment it makes
---@param text string the commands
function ConsoleService:ExecuteEchoed(text) end

--- a whole settings subtree as a document object
---@param name string the subtree's name
---@return Document # the ScriptDocumentObject over it, over a null value when nothing is stored under the name
function ConsoleService:GetSubtree(name) end

--- reads a setting as a value of the requested type (an int, bool, float or string type, or an array of one)
---@param ... any
---@return any # the value, the type's starting value when the setting is missing
function ConsoleService:GetValue(...) end

--- writes a setting from a script value (an int, bool, float, string or array of them)
---@param group string the setting's group
---@param key string the setting's key within the group
---@param value any the value
function ConsoleService:SetValue(group, key, value) end

-- Module 11: Scripts
--- the script class context capture step
---@class ContextCaptureStep
---@field Pattern any the pattern the step matches its event against; the matched part is captured into the sequence's context text
ContextCaptureStep = {}

---@return ContextCaptureStep
function ContextCaptureStep.new() end

-- Module 11: Scripts
--- the script class context pair step
---@class ContextPairStep
---@field Match any true makes the step match its event against the sequence's context text
---@field eventName any the event-name pattern the step waits for
---@field filter any the step's second pattern, which the event's second text must match
ContextPairStep = {}

---@return ContextPairStep
function ContextPairStep.new() end

-- Module 11: Scripts
--- the curve motion component, as scripts reach it
---@class CurveMotionComponent
---@field CurveA any the curve object the offset's first part (x) is read from
---@field CurveB any the curve object the offset's second part (y) is read from
---@field IdleDelay any the longest gap, in seconds, one Advance counts (0.3 at first); after it the curves rewind toward their start
---@field RateA any how fast curve A's position rewinds toward its start while no trigger comes, in curve units per second (30 at first)
---@field RateB any how fast curve B's position rewinds toward its start while no trigger comes, in curve units per second (30 at first)
---@field TimeScale any the factor on the time each Advance moves the curves by (1 at first)
---@field precision any the step size the per-frame rewinding of the curves works in, in curve units
CurveMotionComponent = {}

---@return CurveMotionComponent
function CurveMotionComponent.new() end

--- a trigger (a step, a swing): both curve positions move forward by the game time since the last trigger, at most IdleDelay, scaled by TimeScale
function CurveMotionComponent:Advance() end

--- the offset the two curves give now
---@return vector # a new vector of curve A's value (x) and curve B's value (y), 0 for a missing curve
function CurveMotionComponent:CurrentOffset() end

--- follows an input with the curves' offset, taking only the part of the offset that agrees with the input's direction
---@param input vector the input vector
---@return vector # a new vector of the followed value, nil for a nil input
function CurveMotionComponent:Follow(input) end

-- Module 11: Scripts
--- a point in time, in milliseconds
---@class DateTime
DateTime = {}

---@return DateTime
function DateTime.new() end

--- moves this instant later by a span of time, in place
---@param duration Duration the Duration to add
function DateTime:Add(duration) end

--- tells whether this instant comes before or after another
---@param other DateTime the DateTime to compare with
---@return integer # -1 when this is earlier, 0 when equal, 1 when later
function DateTime:CompareTo(other) end

--- tells whether two instants are the same to the millisecond
---@param other DateTime the DateTime to compare with
---@return boolean # true when equal
function DateTime:Equals(other) end

--- moves this instant earlier by a span of time, in place
---@param duration Duration the Duration to take away
function DateTime:Sub(duration) end

--- the hour of the day of this instant, in universal time
---@return integer # the hour, 0 to 23
function DateTime:TimePointHour() end

--- the millisecond within the second of this instant
---@return integer # the millisecond, 0 to 999
function DateTime:TimePointMillisecond() end

--- the minute within the hour of this instant
---@return integer # the minute, 0 to 59
function DateTime:TimePointMinute() end

--- the second within the minute of this instant
---@return integer # the second, 0 to 59
function DateTime:TimePointSecond() end

-- Module 11: Scripts
--- the delegate table, as scripts reach it
---@class DelegateTable
DelegateTable = {}

---@return DelegateTable
function DelegateTable.new() end

--- adds an object to the list under a name, making the list when the name is new (an object may be listed twice)
---@param object userdata the object to list
---@param name string the list's name
function DelegateTable:Add(object, name) end

--- empties the table: every name and its list go
function DelegateTable:Clear() end

--- tells whether an object is in the list under a name
---@param object userdata the object to look for
---@param name string the list's name
---@return boolean # true when the name's list holds the object
function DelegateTable:Contains(object, name) end

--- the list of objects under a name; dead objects and scene objects gone from the world drop out of it once a frame
---@param name string the list's name
---@return userdata # the script array of objects, nil when the name has no list
function DelegateTable:Find(name) end

--- takes an object out of the list under a name (its first place only); a name left with an empty list goes at the next frame's purge
---@param object userdata the object to take out
---@param name string the list's name
function DelegateTable:Remove(object, name) end

-- Module 11: Scripts
--- the document table, as scripts reach it
---@class DocumentTable
DocumentTable = {}

---@return DocumentTable
function DocumentTable.new() end

-- Module 11: Scripts
--- the script class duration
---@class Duration
Duration = {}

---@return Duration
function Duration.new() end

--- lengthens this span of time by another, in place
---@param other Duration the Duration to add
function Duration:Add(other) end

--- tells whether this span of time is shorter or longer than another
---@param other Duration the Duration to compare with
---@return integer # -1 when this is shorter, 0 when equal, 1 when longer
function Duration:CompareTo(other) end

--- tells whether two spans of time are exactly as long
---@param other Duration the Duration to compare with
---@return boolean # true when both hold the same milliseconds
function Duration:Equals(other) end

--- shortens this span of time by another, in place
---@param other Duration the Duration to take away
function Duration:Sub(other) end

--- how long the span is, counted in days
---@return number # the days, with fractions
function Duration:TotalDays() end

--- how long the span is, counted in hours
---@return number # the hours, with fractions
function Duration:TotalHours() end

--- how long the span is, counted in whole milliseconds
---@return integer # the milliseconds (the low 32 bits of the count)
function Duration:TotalMilliseconds() end

--- how long the span is, counted in minutes
---@return number # the minutes, with fractions
function Duration:TotalMinutes() end

--- how long the span is, counted in seconds
---@return number # the seconds, with fractions
function Duration:TotalSeconds() end

-- Module 11: Scripts
--- the script class engine object handle
---@class EngineObjectHandle
EngineObjectHandle = {}

---@return EngineObjectHandle
function EngineObjectHandle.new() end

--- clears the first switch of every element of the handled object that lies on a layer
---@param layer integer the layer index, 0 to 63 (another index is a script error)
function EngineObjectHandle:HandleSwitch00(layer) end

--- sets the first switch of every element of the handled object that lies on a layer
---@param layer integer the layer index, 0 to 63 (another index is a script error)
function EngineObjectHandle:HandleSwitch01(layer) end

--- clears the second switch of every element of the handled object that lies on a layer
---@param layer integer the layer index, 0 to 63 (another index is a script error)
function EngineObjectHandle:HandleSwitch10(layer) end

--- sets the second switch of every element of the handled object that lies on a layer
---@param layer integer the layer index, 0 to 63 (another index is a script error)
function EngineObjectHandle:HandleSwitch11(layer) end

-- Module 11: Scripts
--- the script class entity ref
---@class EntityRef
---@field isEnabled any true while the entity is active; setting it activates or deactivates the entity and tells each of its components when the value changes
EntityRef = {}

---@return EntityRef
function EntityRef.new() end

--- makes the entity follow the node the attachment holds (a bone or locator of a model), or detaches it when the attachment holds none
---@param attachment Tracker a Tracker (node attachment) whose node the entity follows
function EntityRef:AttachToNode(attachment) end

--- detaches the entity from its parent; it keeps its world position and moves on its own from then on
function EntityRef:Detach() end

--- sets how often the entity's components update, instead of every frame, and adds the entity to the update scheduler or takes it out
---@param frequency integer the update frequency the entity's timer is given (0 or less: every frame)
function EntityRef:Frequency(frequency) end

--- the entity's world x axis (its right direction, scaled as the entity is)
---@return vector # a new vector of the world matrix's x row
function EntityRef:GetAxisX() end

--- the entity's world y axis (its up direction, scaled as the entity is)
---@return vector # a new vector of the world matrix's y row
function EntityRef:GetAxisY() end

--- the entity's world z axis (its forward direction, scaled as the entity is)
---@return vector # a new vector of the world matrix's z row
function EntityRef:GetAxisZ() end

--- the entity's world orientation as three angles
---@return vector # a new vector of the rotation angles about x, y and z, in radians
function EntityRef:GetEulerAngles() end

--- the entity's transform relative to its parent (the world when it has none)
---@return userdata # a new matrix object, a copy the entity does not follow
function EntityRef:GetLocalMatrix() end

--- the entity's world orientation as a quaternion
---@return userdata # a new orientation object, a copy the entity does not follow
function EntityRef:GetOrientation() end

--- where the entity is in the world, in metres
---@return vector # a new vector of the world position
function EntityRef:GetPosition() end

--- the entity's world scale, the lengths of its world x, y and z axes
---@return vector # a new vector of the three scale factors
function EntityRef:GetScale() end

--- the entity's whole world transform: position, rotation and scale
---@return userdata # a new matrix object, a copy of the world matrix the entity does not follow
function EntityRef:GetTransform() end

--- chooses what the entity takes over from its parent's transform; its world transform is worked out again in the next update
---@param rotation boolean true to follow the parent's rotation
---@param position boolean true to follow the parent's position
---@param driven boolean true when the script drives the entity's transform itself (the parent link no longer places it)
function EntityRef:Inheritance(rotation, position, driven) end

--- attaches the entity to another entity, or detaches it when the parent is nil or ended, then optionally sets its transform relative to the parent
---@param parent EntityRef the EntityRef to attach to, nil to detach
---@param offset userdata the local matrix relative to the parent, nil to keep the current one
function EntityRef:Parent(parent, offset) end

--- copies the entity's world x axis into a vector the script owns (the entity does not change)
---@param out vector the vector that receives the axis
function EntityRef:SetAxisX(out) end

--- copies the entity's world y axis into a vector the script owns (the entity does not change)
---@param out vector the vector that receives the axis
function EntityRef:SetAxisY(out) end

--- copies the entity's world z axis into a vector the script owns (the entity does not change)
---@param out vector the vector that receives the axis
function EntityRef:SetAxisZ(out) end

--- sets the entity's transform relative to its parent and whether the script drives it from now on
---@param matrix userdata the local matrix, nil for the identity
---@param driven boolean true: the script places the entity each frame and the parent's movement does not
function EntityRef:SetLocal(matrix, driven) end

--- copies the entity's world orientation into an orientation object the script owns (the entity does not turn)
---@param out userdata the orientation object that receives it
function EntityRef:SetOrientation(out) end

--- copies the entity's world orientation, as three angles in radians, into a vector the script owns (the entity does not turn)
---@param out vector the vector that receives the angles
function EntityRef:SetOrientationVector(out) end

--- copies the entity's world scale factors into a vector the script owns (the entity is not scaled)
---@param out vector the vector that receives the three factors
function EntityRef:SetScale(out) end

--- moves the entity to a world transform; the previous transform is kept so that motion is interpolated and listeners are told of the move
---@param matrix userdata the world matrix to place the entity at
function EntityRef:SetTransform(matrix) end

--- suspends or resumes the entity: a suspended entity's components do not update
---@param suspended boolean true to suspend, false to resume
function EntityRef:Suspended(suspended) end

--- moves the entity, at the end of the frame, into the entity world registered under a name; an unknown name leaves it where it is
---@param world string the name of the entity world to join
function EntityRef:WorldByName(world) end

--- copies the entity's world position, in metres, into a vector the script owns (the entity does not move)
---@param out vector the vector that receives the position
function EntityRef:WritePosition(out) end

-- Module 11: Scripts
--- the entry list handler, as scripts reach it
---@class EntryListHandler
EntryListHandler = {}

---@return EntryListHandler
function EntryListHandler.new() end

-- Module 11: Scripts
--- the promise of work that finishes in a later frame (a deferred query, a load, a request): a script asks it each frame whether it is done, then reads what it settled with
---@class Future
Future = {}

---@return Future
function Future.new() end

--- gives up the work while it is pending: the Future is rejected with code 0
---@return boolean # true when it was pending and its work could be given up
function Future:Cancel() end

--- the code a rejected Future failed with (-1 for a deferred query that did not run, 0 for one cancelled)
---@return integer # the code, 0 while it is pending or resolved
function Future:GetCode() end

--- why a rejected Future failed
---@return string # the message, empty while it is pending or resolved
function Future:GetMessage() end

--- what a resolved Future completed with (the HitRecord of a deferred ray or sphere, the array of a deferred all-hits ray)
---@return any # the value, nil while it is pending or when it was rejected
function Future:GetValue() end

--- whether the Future has settled, resolved or rejected; a deferred query's settles after the frame it ran in
---@return boolean # true once it settled
function Future:IsDone() end

--- whether the Future failed, cancelled or with its work's error (see GetCode and GetMessage)
---@return boolean # true once it failed
function Future:IsRejected() end

--- whether the Future completed with a value
---@return boolean # true once it did
function Future:IsResolved() end

-- Module 11: Scripts
--- the game object, as scripts reach it
---@class GameObject
---@field Initialized fun(self: GameObject, ...): any implemented by the script: called with no arguments once the object's components are initialised, before it starts
---@field OnInit fun(self: GameObject, ...): any implemented by the script: called with no arguments when the object is activated in the world
---@field OnTerm fun(self: GameObject, ...): any implemented by the script: called with no arguments just before the object's script is detached and the object destroyed
---@field Started fun(self: GameObject, ...): any implemented by the script: called with no arguments when the object starts running, after its activation
---@field TypeChanged fun(self: GameObject, ...): any implemented by the script: called with no arguments after the object changed its type and its components were rebound to the new type (not while SetSuppressScriptEvents holds the events back)
GameObject = {}

---@return GameObject
function GameObject.new() end

--- the name of the object's type, as the world file and SpawnObjectFromScript name it (for example "Crate")
---@return string # a copy of the type's name
function GameObject:GameObjectTypeName() end

--- calls the object's raw script call: the answer and the arguments are what the object's type defines, and nothing is checked
---@return any # whatever the type's call answers
function GameObject:Get() end

--- the script objects of the object's components, in the order the components were added (the world's own types list none: a world object's model and bodies are the world's, reached with a Tracker and a query's HitRecord)
---@return array # a new Array of the component script objects, empty for an object without components
function GameObject:GetComponentScripts() end

--- the object's own name, as the world file or the spawn gave it and FindScriptObjectByName finds it
---@return string # a copy of the name
function GameObject:Name() end

--- destroys the object: its components end and its handle stops working (later calls fail naming the missing native object)
function GameObject:Terminate() end

-- Module 11: Scripts
--- the high resolution timer, as scripts reach it
---@class HighResolutionTimer
HighResolutionTimer = {}

---@return HighResolutionTimer
function HighResolutionTimer.new() end

--- measures the stopwatch without stopping it
---@return number # the seconds since it was started while it runs; stopped, the seconds it measured when it was stopped
function HighResolutionTimer:GetElapsedTime() end

--- tells whether the stopwatch is counting (a new one is)
---@return boolean # true from its start until it is stopped
function HighResolutionTimer:IsRunning() end

--- starts a stopped stopwatch counting from now; a running one keeps its first start
function HighResolutionTimer:Start() end

--- stops a running stopwatch and keeps what it measured
---@return number # the seconds from its start to now; already stopped, the seconds it kept
function HighResolutionTimer:Stop() end

-- Module 11: Scripts
--- the script class hit record
---@class HitRecord
---@field direction any the direction of the ray that made the hit, a unit vector; setting it changes the record only
---@field normal any the surface normal at the hit, a unit vector in world axes; setting it changes the record only
---@field origin any the point of the hit in world metres; setting it changes the record only
HitRecord = {}

---@return HitRecord
function HitRecord.new() end

--- the name of the collider (physics shape) that was hit
---@return string # the collider's name, empty after a miss
function HitRecord:GetColliderName() end

--- the name of the model node the hit collider belongs to
---@return string # the node's name, empty when the collider has none
function HitRecord:GetColliderNodeName() end

--- the text the hit collider carries (its user text in the physics asset)
---@return string # the text, empty when it has none
function HitRecord:GetColliderText() end

--- the direction of the ray or sweep that made the hit
---@return vector # a new unit vector in world axes
function HitRecord:GetDirection() end

--- the world object that was hit
---@return userdata # its script object, nil after a miss or for static geometry
function HitRecord:GetHitObject() end

--- tests bit 11 of the hit scene node's flags (a flag the scene's asset sets)
---@return boolean # true when the bit is set, false without a node
function HitRecord:GetNodeFlag11() end

--- tests bit 5 of the hit scene node's flags (a flag the scene's asset sets)
---@return boolean # true when the bit is set, false without a node
function HitRecord:GetNodeFlag5() end

--- the name of the scene node that was hit
---@return string # the node's name, empty without a node
function HitRecord:GetNodeName() end

--- the surface normal where the hit was
---@return vector # a new unit vector in world axes
function HitRecord:GetNormal() end

--- the point where the hit was
---@return vector # a new vector in world metres
function HitRecord:GetOrigin() end

--- the name of the surface material that was hit (as footsteps and impacts use)
---@return string # the material's name, empty when the collider has none
function HitRecord:GetSurfaceName() end

--- the name of the node in the hit object's node tree
---@return string # the node's name, empty when none
function HitRecord:GetTreeNodeName() end

--- the collision layers of the hit collider
---@return Array # an array of the layer numbers
function HitRecord:HitGetLayers() end

--- the index of this hit among the hits of its query (all-hits queries number them from 0)
---@return integer # the index, -1 for a miss
function HitRecord:HitIndex() end

--- moves the record's hit point (to hand an adjusted hit to a Tracker or an effect)
---@param point vector the new point, in world metres
function HitRecord:HitSetPosition(point) end

--- whether the query that filled the record hit anything
---@return boolean # true for a hit, false after a miss
function HitRecord:IsValid() end

--- tests the hit scene node's flags for the bits a query filter's FlagB group names (bits 15 and 16)
---@return boolean # true when either bit is set, false without a node
function HitRecord:TestNodeFlags() end

-- Module 11: Scripts
--- the jiggle component, as scripts reach it
---@class JiggleComponent
---@field Property any the object the jiggle bones' parameters are read from
JiggleComponent = {}

---@return JiggleComponent
function JiggleComponent.new() end

--- attaches the jiggle bones to a model
---@param model GameObject the GameObject whose bones jiggle
function JiggleComponent:Init(model) end

--- builds the jiggle bones again from the model's bones and the parameters
function JiggleComponent:Method() end

-- Module 11: Scripts
--- the jiggle params, as scripts reach it
---@class JiggleParams
---@field KeepClamped any true keeps the bone inside its limits after each step
---@field MaxLimits any the largest angles the bone may swing to, a vector of limits about x, y and z
---@field MaxStretch any the longest the bone may stretch, as a factor of its length
---@field MinLimits any the smallest angles the bone may swing to, a vector of limits about x, y and z
---@field MinStretch any the shortest the bone may squash, as a factor of its length
---@field StretchFactor any how much the bone stretches with its motion
---@field TipLength any the length of the bone's tip, in metres
---@field damping any the share of the jiggle's motion lost per step, 0 to 1
---@field gravity any the downward pull on the jiggling bone's tip
---@field mass any the mass of the jiggling tip
---@field name any the name of the bone that jiggles
---@field offsetDirection any the bone's tip axis, a vector along which the tip lies
---@field stiffness any how strongly the bone springs back to its rest pose
JiggleParams = {}

---@return JiggleParams
function JiggleParams.new() end

-- Module 11: Scripts
--- the script class layer set
---@class LayerSet
---@field layers any an array of the layer numbers in the set; setting it replaces the set
LayerSet = {}

---@return LayerSet
function LayerSet.new() end

--- makes an independent copy of the layer set
---@return LayerSet # a new LayerSet with the same layers
function LayerSet:Clone() end

--- lists which collision layers the set holds
---@return Array # an array of the layer numbers
function LayerSet:GetLayers() end

--- puts one more collision layer into the set (its bit in the shared mask)
---@param layer integer the layer's number, 0 to 31 (another number names its layer modulo 32)
function LayerSet:LayersAdd(layer) end

-- Module 11: Scripts
--- the script class mesh
---@class Mesh
---@field Bounds any a switch kept with the mesh for drawing its bounds (false at first); the mesh drawing does not read it at present
---@field Edge any the colour object the mesh's selected vertices, edges and triangles are drawn with (the highlight colour replaces it while set)
---@field Entity any the entity whose transform places the mesh in the world, an EntityRef; setting it moves the mesh onto another entity
---@field Filtered any true lets the mesh be drawn while SetMeshDrawMode draws only the meshes marked to draw when filtered (false at first)
---@field FloatValue any a number kept with the mesh for the script's use (0.1 at first); the mesh drawing does not read it
---@field IntValue any an integer kept with the mesh for the script's use (-1 at first); the mesh drawing does not read it
---@field Padding any an object kept with the mesh as its bounds padding for the script's use; the mesh drawing does not read it
---@field Pass any the drawing option the mesh's pipeline is set up with: true (the default) selects the scene's option 1, false option 0
---@field Width any the width of the mesh's selected edges, in pixels (3 at first)
---@field color any the colour object the mesh's triangles and edges are drawn with (nil: no tint)
---@field name any the mesh's name, as CreateBoxMesh or CreateQuadMesh gave it
Mesh = {}

---@return Mesh
function Mesh.new() end

--- deselects every edge of the mesh
function Mesh:ClearEdgeSelection() end

--- deselects every triangle of the mesh
function Mesh:ClearTriangleSelection() end

--- deselects every vertex of the mesh
function Mesh:ClearVertexSelection() end

--- makes an independent copy of the mesh
---@return Mesh # a new Mesh with the same vertices, edges and triangles
function Mesh:Clone() end

--- takes one edge out of the selection
---@param edge integer the edge's index, from 0
function Mesh:DeselectEdge(edge) end

--- takes one triangle out of the selection
---@param triangle integer the triangle's index, from 0
function Mesh:DeselectTriangle(triangle) end

--- takes one vertex out of the selection
---@param vertex integer the vertex's index, from 0
function Mesh:DeselectVertex(vertex) end

--- finds the edge that joins two vertices, in either order
---@param a integer the first vertex's index
---@param b integer the second vertex's index
---@return integer # the edge's index, -1 when none joins them or an index is out of range
function Mesh:FindEdge(a, b) end

--- the two vertices an edge joins
---@param edge integer the edge's index, from 0
---@return Array # a new array of the two vertex indices
function Mesh:GetEdgeVertices(edge) end

--- the two vertices an edge joins, as GetEdgeVertices, empty for an edge out of range
---@param edge integer the edge's index, from 0
---@return userdata # a new array of the two vertex indices, empty for an index out of range
function Mesh:GetEdgeVertices2(edge) end

--- the direction a triangle faces
---@param triangle integer the triangle's index, from 0
---@return vector # a new unit vector in world axes, straight up for a degenerate triangle
function Mesh:GetFaceNormal(triangle) end

--- lists the three sides of a triangle by their edge numbers
---@param triangle integer the triangle's index, from 0
---@return Array # a new array of the three edge indices
function Mesh:GetTriangleEdges(triangle) end

--- lists the corners of a triangle by their vertex numbers
---@param triangle integer the triangle's index, from 0
---@return Array # a new array of its vertex indices, ascending, without repeats
function Mesh:GetTriangleVertices(triangle) end

--- where a vertex is in the world
---@param vertex integer the vertex's index, from 0
---@return vector # a new vector in world metres
function Mesh:GetVertex(vertex) end

--- lists every edge that starts or ends at a vertex
---@param vertex integer the vertex's index, from 0
---@return userdata # a new array of edge indices, empty for an index out of range
function Mesh:GetVertexEdges(vertex) end

--- finds the edge nearest along a ray (a pointer pick)
---@param origin vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far the ray reaches, in metres
---@param radius number how near the ray an edge must pass, in metres
---@return MeshEdgeHit # a new MeshEdgeHit of the edge and where along it the ray passed; not valid when none was near
function Mesh:PickEdge(origin, direction, length, radius) end

--- finds the triangle a ray hits first
---@param origin vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far the ray reaches, in metres
---@param frontOnly boolean true to skip triangles facing away from the ray
---@param tolerance number how far outside a triangle's edges a hit still counts, in metres
---@return integer # the triangle's index, -1 when the ray hits none
function Mesh:PickTriangle(origin, direction, length, frontOnly, tolerance) end

--- finds the vertex nearest to a ray among those within reach of it
---@param origin vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far the ray reaches, in metres
---@param radius number how near the ray a vertex must be, in metres
---@return integer # the vertex's index, -1 when none is near
function Mesh:PickVertex(origin, direction, length, radius) end

--- removes a triangle from the mesh (its edges and vertices stay)
---@param triangle integer the triangle's index, from 0
function Mesh:RemoveTriangle(triangle) end

--- adds an edge to the selection, which is drawn highlighted
---@param edge integer the edge's index, from 0
function Mesh:SelectEdge(edge) end

--- adds a triangle to the selection, which is drawn highlighted
---@param triangle integer the triangle's index, from 0
function Mesh:SelectTriangle(triangle) end

--- adds a vertex to the selection, which is drawn highlighted
---@param vertex integer the vertex's index, from 0
function Mesh:SelectVertex(vertex) end

--- switches the highlight of the mesh's selection and the colour it is drawn with
---@param enabled boolean true to draw the selection highlighted
---@param color userdata the colour object of the highlight
function Mesh:SetHighlight(enabled, color) end

--- moves one corner point of the mesh to a new place
---@param vertex integer the vertex's index, from 0
---@param position vector the new position, in world metres
function Mesh:SetVertex(vertex, position) end

--- splits the edge a pick hit into two at the hit point
---@param hit MeshEdgeHit the MeshEdgeHit from PickEdge
---@return integer # the new vertex's index, -1 when the hit is not valid or belongs to another mesh
function Mesh:SplitEdge(hit) end

--- describes the mesh as a document: its vertex, edge, triangle and extra arrays under their names
---@return DocumentTable # a new DocumentTable of the mesh
function Mesh:ToDocument() end

--- how many vertices the mesh has
---@return integer # the number of vertices
function Mesh:VertexCount() end

-- Module 11: Scripts
--- the script class mesh edge hit
---@class MeshEdgeHit
---@field index any the index of the edge that was hit
---@field mesh any the Mesh whose edge was hit
---@field pos any where along the edge the hit lies, 0 at its first vertex to 1 at its second
MeshEdgeHit = {}

---@return MeshEdgeHit
function MeshEdgeHit.new() end

--- where on the edge the pick hit
---@return vector # a new vector in world metres
function MeshEdgeHit:EdgeHitPosition() end

--- whether the pick hit an edge
---@return boolean # true when mesh and edge are set
function MeshEdgeHit:IsValid() end

-- Module 11: Scripts
--- the script class model object
---@class ModelObject
---@field Block any an object the script gives the model and reads back (null until set); the model keeps it and nothing else of the model changes
---@field Controller any the model's controller object (its named locators), read-only
---@field OnHidden fun(self: ModelObject, ...): any implemented by the script: called with no arguments when the model was hidden by HideModel while it was visible
---@field OnRenderSwitchCleared fun(self: ModelObject, ...): any implemented by the script: called after ClearRenderSwitch
---@field OnRenderSwitchSet fun(self: ModelObject, ...): any implemented by the script: called after SetRenderSwitch
---@field OnShown fun(self: ModelObject, ...): any implemented by the script: called with no arguments when the model was shown by ShowModel while it was hidden
ModelObject = {}

---@return ModelObject
function ModelObject.new() end

--- clears every bit of a node's mask, so that the passes that test node masks skip it
---@param node string the node's name in the model
function ModelObject:ClearNodeMask(node) end

--- turns off one of the model's two render switches and tells the script (OnRenderSwitchCleared)
---@param switch integer the switch, 0 or 1
function ModelObject:ClearRenderSwitch(switch) end

--- whether the model has a node of a name
---@param node string the node's name
---@return boolean # true when the model has it
function ModelObject:ContainsObject(node) end

--- turns off one of the model's render channels
---@param channel integer the channel, 0 to 14, or -1 for the first four at once
function ModelObject:DisableChannel(channel) end

--- draws a node's position in the debug display for this frame
---@param node string the node's name
function ModelObject:DrawNode(node) end

--- draws a node's bounds in the debug display for this frame
---@param node string the node's name
---@param color integer the colour as 0xAARRGGBB
---@param size number the size of the marker, in metres
---@param label string a text drawn beside it
function ModelObject:DrawNodeBounds(node, color, size, label) end

--- draws a node and its children in the debug display for this frame
---@param node string the node's name
---@param color integer the colour as 0xAARRGGBB
---@param size number the size of the markers, in metres
---@param recursive boolean true to draw the whole tree below it
---@param label string a text drawn beside it
function ModelObject:DrawNodeTree(node, color, size, recursive, label) end

--- turns on one of the model's render channels
---@param channel integer the channel, 0 to 14, or -1 for the first four at once
function ModelObject:EnableChannel(channel) end

--- flags every mesh node of the model for the next refresh of its draw lists
function ModelObject:FlagAllMeshNodes() end

--- finds an entry of the model's controller by its name
---@param name string the entry's name
---@return integer # the entry's index, -1 when none has the name
function ModelObject:GetControllerEntryIndex(name) end

--- looks up what an entry of the model's controller is called, by its position in the controller's list
---@param index integer the entry's index, from 0
---@return string # the entry's name, empty for an index out of range
function ModelObject:GetControllerEntryName(index) end

--- the model's controller object, through which its named locators are reached
---@return NamedLocator # the NamedLocator object, nil when the model has none
function ModelObject:GetControllerObject() end

--- the names of the materials the model's meshes use
---@return Array # an array of the material names
function ModelObject:GetMaterialNames() end

--- how far one face of the model lies from the model's origin
---@param face integer the face's index
---@return vector # a new vector in the model's metres
function ModelObject:GetModelFaceOffset(face) end

--- the name of the model resource the object shows
---@return string # the model's name, empty without a model
function ModelObject:GetModelName() end

--- the model's transform as its render instance holds it
---@return userdata # a new transform matrix object
function ModelObject:GetModelTransformMatrix() end

--- the offset of a face of one node from the node's origin
---@param node string the node's name
---@param face integer the face's index
---@return vector # a new vector in metres
function ModelObject:GetNodeFaceOffset(node, face) end

--- the index of a node in the model's node list
---@param node string the node's name
---@return integer # the index, -1 without a model or such a node
function ModelObject:GetNodeIndex(node) end

--- a node's transform relative to its parent node
---@param node string the node's name
---@return userdata # a new matrix object
function ModelObject:GetNodeLocalMatrix(node) end

--- looks up what a node of the model is called, by its position in the model's node list
---@param index integer the node's index, from 0
---@return string # the node's name, empty for an index out of range
function ModelObject:GetNodeName(index) end

--- the names of every node of the model, in the model's order
---@return Array # an array of the node names
function ModelObject:GetNodeNames() end

--- a node's rest transform, the one the model file gives it before any animation
---@param node string the node's name
---@return userdata # a new matrix object
function ModelObject:GetNodeRestMatrix(node) end

--- where a node of the model is in the world and how it is turned
---@param node string the node's name
---@return userdata # a new matrix object of its world transform
function ModelObject:GetNodeWorldMatrix(node) end

--- the world transform of a node given by its index
---@param index integer the node's index, from 0
---@return userdata # a new matrix object
function ModelObject:GetNodeWorldMatrixAt(index) end

--- the name of the model's render mode (how it is drawn: normal, transparent, hidden and so on)
---@return string # the render mode's name
function ModelObject:GetRenderModeName() end

--- whether one of the model's two render switches is on
---@param switch integer the switch, 0 or 1
---@return boolean # true when it is on, false for any other switch
function ModelObject:GetRenderSwitch(switch) end

--- the model's scale as one number, the average of its x, y and z scale
---@return number # the average scale factor
function ModelObject:GetScale() end

--- the model's scale along its three axes
---@return vector # a new vector of the x, y and z scale factors
function ModelObject:GetScaleVector() end

--- whether the model resource carries a named property (a tag its file sets)
---@param name string the property's name
---@return boolean # true when the model has it
function ModelObject:HasProperty(name) end

--- hides every node of the model that is not locked, and refreshes the model's draw lists
function ModelObject:HideAllNodes() end

--- hides the whole model; tells the script (OnHidden) when it was visible
function ModelObject:HideModel() end

--- hides a node of the model, or every node whose name matches a pattern, and refreshes the draw lists
---@param name string the node's name or the pattern
---@param pattern boolean true to treat name as a pattern with wildcards
function ModelObject:HideNodes(name, pattern) end

--- runs the model's second resource hook now (the one its resource set-up installs)
function ModelObject:InvokeHookB() end

--- runs the model's resource hook now (the one its resource set-up installs)
function ModelObject:InvokeResourceHook() end

--- tells whether the model is shown (despite the name, the answer is the visible flag)
---@return boolean # true while the model is visible
function ModelObject:IsHidden() end

--- tells whether one node of the model is currently not drawn
---@param node string the node's name
---@return boolean # true when the node is hidden
function ModelObject:IsNodeHidden(node) end

--- whether a node is in view of the main camera within a range
---@param node string the node's name
---@param range number the largest distance from the camera, in metres
---@return boolean # true when the node is seen
function ModelObject:IsNodeSeen(node, range) end

--- places the model at a point and turns it to face another point
---@param position vector where the model stands, in world metres
---@param target vector the point it faces
function ModelObject:LookAt2(position, target) end

--- places the model at a point and turns it to face another, with a chosen up direction
---@param position vector where the model stands, in world metres
---@param target vector the point it faces
---@param up vector the direction its top points to
function ModelObject:LookAt3(position, target, up) end

--- marks the model's mesh nodes so that the renderer rebuilds their draw data
function ModelObject:MarkMeshNodes() end

--- marks the whole model so that the renderer rebuilds its draw data at the next frame
function ModelObject:MarkModel() end

--- a texture request group of every node of the model, for streaming its textures in
---@param kind integer the kind of group
---@param unused string not read
---@return TextureRequest # a new TextureRequest
function ModelObject:ModelNodeGroup(kind, unused) end

--- moves the model to a node of another object
---@param object userdata the object whose node is used
---@param node string the node's name
---@param unused boolean not read
function ModelObject:MoveToObjectNode(object, node, unused) end

--- a texture request group of one node, for streaming its textures in
---@param node string the node's name
---@param recursive boolean true to include the nodes below it
---@param kind integer the kind of group
---@param unused string not read
---@return TextureRequest # a new TextureRequest
function ModelObject:NodeGroup(node, recursive, kind, unused) end

--- a texture request group of several nodes, for streaming their textures in
---@param nodes Array an array of node names
---@param recursive boolean true to include the nodes below them
---@param kind integer the kind of group
---@param unused string not read
---@return TextureRequest # a new TextureRequest
function ModelObject:NodesGroup(nodes, recursive, kind, unused) end

--- replaces one material by another on a node's meshes
---@param from string the material to replace
---@param to string the material to put in its place
---@param node string the node's name
---@param recursive boolean true to replace below the node too
function ModelObject:ReplaceNodeMaterial(from, to, node, recursive) end

--- forgets the model's motion history, so that the next frame shows no motion blur or interpolation from where it was
function ModelObject:ResetMotion() end

--- puts back the node and material states SaveItemStates saved
function ModelObject:RestoreItemStates() end

--- saves the model's node and material states, so that RestoreItemStates can put them back
function ModelObject:SaveItemStates() end

--- sets the model's render mode by its name (as GetRenderModeName gives it)
---@param mode string the render mode's name
function ModelObject:SetCollisionLayer(mode) end

--- tints the model's meshes with a colour
---@param red number the red factor, 0 to 1
---@param green number the green factor, 0 to 1
---@param blue number the blue factor, 0 to 1
---@param alpha number the opacity, 0 to 1
function ModelObject:SetColor(red, green, blue, alpha) end

--- turns the model to face a direction
---@param x number the direction's x
---@param y number the direction's y
---@param z number the direction's z
function ModelObject:SetDirection(x, y, z) end

--- sets the model's instance factor, a number its materials read per instance
---@param factor number the factor
function ModelObject:SetInstanceFactor(factor) end

--- puts a material on a node's meshes
---@param material string the material's name
---@param node string the node's name
---@param recursive boolean true for the nodes below too
---@param includeHidden boolean true to change hidden nodes as well
function ModelObject:SetMaterial(material, node, recursive, includeHidden) end

--- sets the level (an integer setting) of a material's parameter
---@param material string the material's name
---@param parameter string the parameter's name
---@param level integer the level
function ModelObject:SetMaterialLevel(material, parameter, level) end

--- sets a number parameter of every material of the model
---@param parameter string the parameter's name
---@param value number the value
function ModelObject:SetMaterialParameter(parameter, value) end

--- sets one number of a material's parameter
---@param material string the material's name
---@param parameter string the parameter's name
---@param index integer which number of the parameter, from 0
---@param value number the value
function ModelObject:SetMaterialScalar(material, parameter, index, value) end

--- sets a vector of four numbers of a material's parameter
---@param material string the material's name
---@param parameter string the parameter's name
---@param index integer which vector of the parameter, from 0
---@param x number the first number
---@param y number the second number
---@param z number the third number
---@param w number the fourth number
function ModelObject:SetMaterialVector(material, parameter, index, x, y, z, w) end

--- sets or clears the flag attribute of a node (a flag its materials read)
---@param node string the node's name
---@param on boolean true to set it
function ModelObject:SetNodeFlagAttribute(node, on) end

--- sets a node's transform relative to its parent
---@param node string the node's name
---@param matrix userdata the local matrix
---@param recursive boolean true to move the nodes below with it
function ModelObject:SetNodeLocalMatrix(node, matrix, recursive) end

--- sets a node's mask, the bits that say which passes draw it
---@param node string the node's name
---@param mask integer the mask bits
function ModelObject:SetNodeMask(node, mask) end

--- sets every bit of a node's mask, so that every pass draws it
---@param node string the node's name
function ModelObject:SetNodeMaskAll(node) end

--- replaces a node's mask by exactly the listed bits, so that only those passes draw it
---@param node string the node's name
---@param bits Array an array of bit numbers, 0 to 31
function ModelObject:SetNodeMaskBits(node, bits) end

--- sets every bit of a node's mask except the given ones
---@param node string the node's name
---@param bits Array an array of bit numbers, 0 to 31, to leave clear
function ModelObject:SetNodeMaskExcept(node, bits) end

--- switches a material option on a node's meshes
---@param node string the node's name
---@param option string the option's name
---@param on boolean true to switch it on
---@param recursive boolean true for the nodes below too
function ModelObject:SetNodeMaterialOption(node, option, on, recursive) end

--- scales one node of the model along its three axes
---@param node string the node's name
---@param scale vector a vector of the x, y and z factors
function ModelObject:SetNodeScale(node, scale) end

--- scales one node of the model evenly
---@param node string the node's name
---@param scale number the factor, 1 for the node's own size
function ModelObject:SetNodeUniformScale(node, scale) end

--- places a node of the model at a world transform
---@param node string the node's name
---@param matrix userdata the world matrix
---@param recursive boolean true to move the nodes below with it
function ModelObject:SetNodeWorldMatrix(node, matrix, recursive) end

--- sets a four-number parameter of every material of the model from a colour
---@param parameter string the parameter's name
---@param color userdata a colour object of four numbers
function ModelObject:SetParameterVector(parameter, color) end

--- sets the value word of the model's render controller (read by its materials)
---@param value integer the value
function ModelObject:SetRenderControllerValue(value) end

--- turns on one of the model's two render switches and tells the script (OnRenderSwitchSet)
---@param switch integer the switch, 0 or 1
function ModelObject:SetRenderSwitch(switch) end

--- sets the drawing mode of the model's root node (unless the model is not drawn at all)
---@param mode integer the mode, 0 to 255
function ModelObject:SetRootNodeMode(mode) end

--- switches the root node's option flag (a flag the renderer reads for the whole model)
---@param on boolean true to set it
function ModelObject:SetRootNodeOption(on) end

--- scales the model evenly along its three axes
---@param scale number the factor, 1 for the model's own size
function ModelObject:SetScale(scale) end

--- scales the model along its three axes (nothing for a nil vector)
---@param scale vector a vector of the x, y and z factors
function ModelObject:SetScaleVector(scale) end

--- shows the whole model; tells the script (OnShown) when it was hidden
function ModelObject:ShowModel() end

--- shows a node of the model, or every node whose name matches a pattern, and refreshes the draw lists
---@param name string the node's name or the pattern
---@param pattern boolean true to treat name as a pattern with wildcards
function ModelObject:ShowNodes(name, pattern) end

--- shows the named nodes and hides every other node of the model
---@param nodes Array an array of the node names to show
function ModelObject:ShowOnlyNodes(nodes) end

-- Module 11: Scripts
--- the script face of a model's variation part: which variation shows
---@class ModelVariation
ModelVariation = {}

---@return ModelVariation
function ModelVariation.new() end

--- hides every mesh node of the object's model
function ModelVariation:HideAllMeshNodes() end

--- hides a node of the object's model and the nodes below it
---@param name string the node's name (nothing for a name the model lacks)
function ModelVariation:HideNode(name) end

--- shows a variation for a look at it: the nodes' shown states are saved first (once, until RestoreNodeStates), then every mesh node is hidden and the variation applied
---@param name string the variation group's name in the variation document
function ModelVariation:PreviewVariation(name) end

--- brings back the nodes' shown states PreviewVariation saved (nothing when none were saved)
function ModelVariation:RestoreNodeStates() end

--- stores a whole number on the object's model instance (0 at first); the engine reads it nowhere at present
---@param value integer the number to store
function ModelVariation:SetInstanceInt(value) end

--- applies a variation to the object's model: the group's weighted choice of nodes is shown, seeded by the model's position so one place always gets the same look
---@param name string the variation group's name in the variation document
function ModelVariation:SetVariation(name) end

--- shows a node of the object's model and the nodes below it
---@param name string the node's name (nothing for a name the model lacks)
function ModelVariation:ShowNode(name) end

-- Module 11: Scripts
--- the script class motion
---@class Motion
---@field Acceleration any the linear acceleration, a vector in units per second squared added to linearVelocity every update before the step (nil: none)
---@field AlertAngle any the angle in radians beyond which, while turning toward a target, the component calls the script's MotionAlert; 0, the default, never calls it
---@field AngularDamping any per-axis damping of angularVelocity, a vector of rates per second: each update takes dt times the velocity times this from it (nil: no damping)
---@field Damping any per-axis damping of linearVelocity, a vector of rates per second: each update takes dt times the velocity times this from it after the step (nil: no damping)
---@field Entity any the entity this component moves, an EntityRef; setting it moves the component onto another entity
---@field MaxTurnRate any the largest turn toward the target in radians per second (0, the default, does not turn)
---@field MotionAlert fun(self: Motion, ...): any implemented by the script: called after an update in which the angle to the target exceeded AlertAngle
---@field TargetNode any an object with a position (a node attachment such as a Tracker) the entity turns toward about its up axis; takes precedence over orientation
---@field TurnOutput any a vector the component replaces after every update with the rotation rate it applied, in radians per second about x, y and z (read it; set a vector to turn the output on)
---@field TurnThreshold any the heading angle in radians within which the entity counts as facing its target and does not turn (0 by default)
---@field WorldSpaceVelocity any true: linearVelocity moves the entity along the world's axes; false, the default: along the entity's own axes
---@field angularAcceleration any a vector in radians per second squared added to angularVelocity every update (nil: none)
---@field angularVelocity any the spin, a vector in radians per second about the entity's own x, y and z axes, used while there is no target to turn toward; changed in place by angularAcceleration and angularDamping
---@field linearVelocity any the linear velocity, a vector in metres per second the entity is moved by every update (in world or own axes, as WorldSpaceVelocity says); changed in place by acceleration and damping
---@field orientation any a direction vector the entity turns toward about its up axis, at most MaxTurnRate radians a second (used when TargetNode is not set)
Motion = {}

---@return Motion
function Motion.new() end

--- makes a new entity with the given name and gives it to this component, which then moves it
---@param name string the new entity's name, as logs and look-ups show it
function Motion:CreateEntity(name) end

-- Module 11: Scripts
--- the script class named integer
---@class NamedInteger
---@field Text any the text the value holds (a host name, when it is an endpoint)
---@field port any the integer the value holds (a port number, when it is an endpoint)
NamedInteger = {}

---@return NamedInteger
function NamedInteger.new() end

-- Module 11: Scripts
--- the script class named locator
---@class NamedLocator
NamedLocator = {}

---@return NamedLocator
function NamedLocator.new() end

--- the layers one locator belongs to
---@param index integer the locator's index, from 0
---@return Array # a new array of the locator's layers
function NamedLocator:GetLocatorLayersAt(index) end

--- the transform of a locator given by its index
---@param index integer the locator's index, from 0
---@return userdata # a new matrix object in world space
function NamedLocator:GetLocatorMatrixAt(index) end

--- the transform of a locator given by its name
---@param name string the locator's name
---@return userdata # a new matrix object in world space
function NamedLocator:GetLocatorMatrixByName(name) end

--- the position of a locator given by its index
---@param index integer the locator's index, from 0
---@return vector # a new vector in world metres
function NamedLocator:GetLocatorValueAt(index) end

--- the position of a locator given by its name
---@param name string the locator's name
---@return vector # a new vector in world metres
function NamedLocator:GetLocatorValueByName(name) end

--- hands a number to the model's locator list, which passes it to its own operation
---@param value number the number
function NamedLocator:LocatorForward(value) end

--- the names of the model's locators, in index order
---@return Array # an array of the names
function NamedLocator:LocatorNames() end

--- finds the locator nearest to a point
---@param point vector the point, in world metres
---@return integer # the nearest locator's index
function NamedLocator:Nearest(point) end

-- Module 11: Scripts
--- the script class named stopwatch
---@class NamedStopwatch
---@field name any the name the stopwatch is found by across scripts; setting it moves the stopwatch to the new name, and an empty name (the default) takes it out of the list of named stopwatches
NamedStopwatch = {}

---@return NamedStopwatch
function NamedStopwatch.new() end

--- the stopwatch's last reading, as Stop last measured it (0 before the first)
---@return number # the last reading in milliseconds
function NamedStopwatch:GetTime() end

--- starts the stopwatch counting again from now (it also starts when made)
function NamedStopwatch:Start() end

--- measures the time since the last start, keeps it as the last reading and lets the stopwatch run on
---@return number # the time since the last start in milliseconds
function NamedStopwatch:Stop() end

-- Module 11: Scripts
--- the node timing component, as scripts reach it
---@class NodeTimingComponent
NodeTimingComponent = {}

---@return NodeTimingComponent
function NodeTimingComponent.new() end

--- starts timing the node's work, from this frame
function NodeTimingComponent:TimingStart() end

--- stops timing the node's work
function NodeTimingComponent:TimingStop() end

-- Module 11: Scripts
--- the object spawner, as scripts reach it
---@class ObjectSpawner
ObjectSpawner = {}

---@return ObjectSpawner
function ObjectSpawner.new() end

--- spawns a game object of the spawner's type at a transform
---@param transform matrix a matrix object of where and how the object stands
---@param ... any
---@return userdata # the new object, nil when it could not be made
function ObjectSpawner:Create(transform, ...) end

-- Module 11: Scripts
--- the orbit camera, as scripts reach it
---@class OrbitCamera
---@field AngleOffset any a 2D vector added to the pitch (x) and yaw (y) without being stored, in radians (a look-around offset); nil for none
---@field DistanceAtMax any the camera's distance from the pivot at the highest pitch, in metres
---@field DistanceAtMin any the camera's distance from the pivot at the lowest pitch, in metres
---@field Entity any the entity the camera rig places (the camera's own entity), an EntityRef
---@field FollowRotation any true turns the orbit with the target's sideways motion, so that the camera swings behind it (false at first)
---@field HeightLagCurve any a curve of how fast the pivot's height follows the target, by the height difference (nil: at once)
---@field HeightLagLimit any the height difference, in metres, from which the pivot takes the target's own vertical speed
---@field HighControlPoint any the offset of the camera from the pivot at the highest pitch, a vector in metres (the end point of the offset curve)
---@field LookAtPoint any the world point the camera aims at while LookAtSolve is on, a vector in metres
---@field LookAtSolve any true aims the camera at LookAtPoint each frame (three solve passes); false at first
---@field LookCurveDown any a curve of the look point for negative pitch (looking down), by the pitch
---@field LookCurveUp any a curve of the look point for positive pitch (looking up), by the pitch
---@field LowControlPoint any the offset of the camera from the pivot at the lowest pitch, a vector in metres (the other end point of the offset curve)
---@field PitchFollowCurve any a curve of how the pitch follows the target's motion (used with FollowRotation)
---@field PitchFollowStrength any how strongly the pitch follows the target's motion, 1 by default
---@field ProbeExtents any the half extents of the box swept to keep the camera out of walls, a vector in metres (used while SweepMode is on)
---@field SideScale any a factor on the sideways part of the offset points (1 by default; -1 mirrors the camera to the other shoulder)
---@field SpringCurve any a curve of how fast the camera springs back out after a wall pushed it in, by how far it was pushed
---@field SpringDelay any the seconds the camera waits after a wall pushed it in before it may spring back out
---@field SweepMode any true (the default) keeps the camera out of walls with a box sweep of ProbeExtents; false with a sphere cast of collisionRadius
---@field YawFollowCurve any a curve of how the yaw follows the target's motion (used with FollowRotation)
---@field YawFollowStrength any how strongly the yaw follows the target's motion, 1 by default
---@field base any the entity the camera orbits; its position is the pivot
---@field baseCollisionOffset any an object reference kept with the camera's settings; the camera does not read it
---@field collisionRadius any the radius of the sphere cast that keeps the camera out of walls, in metres (used when SweepMode is off)
---@field distance any the camera's distance from the pivot at level pitch, in metres
---@field interest any the offset of the camera from the pivot at level pitch, a vector in metres (the middle point of the offset curve)
---@field isEnabled any true (the default) lets the camera rig update every frame; false holds it where it is
---@field name any a second name of the camera rig, kept for scripts
---@field refine any the name of the collision filter the camera's probe uses; setting it makes the filter from the physics module's named filters
OrbitCamera = {}

---@return OrbitCamera
function OrbitCamera.new() end

--- the camera angles that aim the orbit at a world point (worked out in three passes from the current angles); an error for a nil point
---@param point vector the world point to aim at, in metres
---@return userdata # a new 2D vector of the pitch and yaw in radians
function OrbitCamera:AimAnglesTo(point) end

--- makes a new entity with the given name and gives it to the camera rig, which then places it each frame
---@param name string the new entity's name
function OrbitCamera:CreateEntity(name) end

--- the pitch the camera uses now: the stored pitch plus AngleOffset's first value, wrapped to a full turn
---@return number # the pitch in radians
function OrbitCamera:EffectivePitch() end

--- sets the orbit's pitch and yaw back to 0 (behind the target, level)
function OrbitCamera:ResetRotation() end

--- turns the orbit by an input; the pitch is clamped to its limits and the yaw wraps around
---@param input vector a vector whose x is the pitch change and y the yaw change, in radians (z is ignored)
function OrbitCamera:Rotate(input) end

-- Module 11: Scripts
--- the script class path follower
---@class PathFollower
---@field ContinueAtEnd any true (the default) keeps the entity moving with the last segment's velocity for the rest of the update after the path's end
---@field EndTime any the seconds the last segment of the path takes (-1 at first: set it before StartMove)
---@field Entity any the entity the follower moves, an EntityRef; setting it moves the follower onto another entity
---@field Frame any a Tracker whose transform is the reference frame of the path (nil: where the entity stood at StartMove)
---@field LocalVelocity any true takes the path's directions in the entity's own current axes instead of the reference frame (false at first)
---@field OffsetScale any the factor the height offsets of PathOffsets are scaled by, in metres (0 at first: no offsets)
---@field PathFinished fun(self: PathFollower, ...): any implemented by the script: called with no arguments when the entity reached the end of the path
---@field PathOffsets any an array of numbers, one a path point: height offsets added to the points' heights, scaled by OffsetScale
---@field RelativeMotion any true (the default) applies each update's position and heading change to where the entity is; false rebuilds its transform from the path
---@field SegmentTime any the seconds each regular segment of the path takes, between two points (-1 at first: set it before StartMove)
---@field Turn any an extra turn, in radians, spread over the whole path
---@field TurnRate any the fastest the entity turns, in radians per second (0: no limit)
---@field trajectory any the path, an array of matrix objects, one a point, in the reference frame's coordinates
PathFollower = {}

---@return PathFollower
function PathFollower.new() end

--- makes a new entity with the given name and gives it to the follower, which then moves it
---@param name string the new entity's name
function PathFollower:CreateEntity(name) end

--- starts moving the entity along trajectory from its beginning; the heading is taken from Frame's forward axis when Frame is valid, else from the entity's
function PathFollower:StartMove() end

--- stops moving the entity; it stays where it is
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
---@field OnChanged fun(self: PresenceWatcher, ...): any implemented by the script: called when the watched object's presence changed
PresenceWatcher = {}

---@return PresenceWatcher
function PresenceWatcher.new() end

--- whether the watched object was present at the last check
---@return boolean # true while it is present
function PresenceWatcher:IsPresent() end

--- starts watching an object's presence; OnChanged is called when it changes
---@param object ModelObject the ModelObject to watch
function PresenceWatcher:Listen(object) end

-- Module 11: Scripts
--- the proximity sensor, as scripts reach it
---@class ProximitySensor
---@field SensorResults fun(self: ProximitySensor, ...): any implemented by the script: called on the script thread with each job run's results
---@field center any the object whose position is the sensor's centre
---@field radius any how far from its owner the sensor finds group members, in metres
---@field tag any the name of the object group whose members the sensor finds
ProximitySensor = {}

---@return ProximitySensor
function ProximitySensor.new() end

--- starts the sensor as a job: each run's results are handed to SensorResults
function ProximitySensor:Activate() end

--- finds the members of the sensor's group within radius of its owner, now
---@return Array # a new array of their script objects
function ProximitySensor:Scan() end

-- Module 11: Scripts
--- the script class query filter
---@class QueryFilter
---@field Array any an array of collision layer numbers the query hits; set it and call UpdateLayerMask
---@field Block any a LayerSet object naming the collision layers the query is blocked by; setting it recomputes the filter's layer mask
---@field CollidesWithLayer0 any true while the query hits collision layer 0 (bit 0 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer1 any true while the query hits collision layer 1 (bit 1 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer2 any true while the query hits collision layer 2 (bit 2 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer3 any true while the query hits collision layer 3 (bit 3 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer4 any true while the query hits collision layer 4 (bit 4 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer5 any true while the query hits collision layer 5 (bit 5 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer6 any true while the query hits collision layer 6 (bit 6 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer7 any true while the query hits collision layer 7 (bit 7 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer8 any true while the query hits collision layer 8 (bit 8 of the collision mask; all are on after ResetCollisionMask)
---@field CollidesWithLayer9 any true while the query hits collision layer 9 (bit 9 of the collision mask; all are on after ResetCollisionMask)
---@field FlagA any true while the option word's first flag group (bits 13 and 14, on in a new filter) is set; setting it sets or clears both bits
---@field FlagB any true while the option word's second flag group (bits 15 and 16, on in a new filter) is set; setting it sets or clears both; TestNodeFlags of a hit looks for the same bits in the hit node
---@field GroupBit0 any true sets bit 0 of the group word the physics world compares with each body's group to decide whether the query sees it
---@field GroupBit1 any true sets bit 1 of the group word the physics world compares with each body's group to decide whether the query sees it
---@field GroupBit12 any true sets bit 12 of the group word the physics world compares with each body's group to decide whether the query sees it
---@field GroupBit16 any true sets bit 16 of the group word the physics world compares with each body's group to decide whether the query sees it
---@field GroupBit4 any true sets bit 4 of the group word the physics world compares with each body's group to decide whether the query sees it
---@field GroupBit7 any true sets bit 7 of the group word the physics world compares with each body's group to decide whether the query sees it
---@field GroupBit8 any true sets bit 8 of the group word the physics world compares with each body's group to decide whether the query sees it
---@field OptionBit0 any true sets bit 0 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit1 any true sets bit 1 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit10 any true sets bit 10 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit11 any true sets bit 11 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit12 any true sets bit 12 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit2 any true sets bit 2 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit3 any true sets bit 3 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit4 any true sets bit 4 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit5 any true sets bit 5 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit6 any true sets bit 6 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit7 any true sets bit 7 of the option word the physics query reads for which kinds of shapes and hits it reports
---@field OptionBit9 any true sets bit 9 of the option word the physics query reads for which kinds of shapes and hits it reports
QueryFilter = {}

---@return QueryFilter
function QueryFilter.new() end

--- makes the queries using this filter pass through an object
---@param object userdata the object (or its body) to ignore
function QueryFilter:AddIgnored(object) end

--- puts the filter back to its defaults: every layer, no ignored objects
function QueryFilter:Clear() end

--- makes an independent copy of the filter
---@return userdata # a new QueryFilter with the same settings
function QueryFilter:Clone() end

--- forgets every object AddIgnored named, so that queries hit them again
function QueryFilter:FilterClearIgnored() end

--- makes the queries using this filter hit an object again
---@param object userdata the object AddIgnored named
function QueryFilter:RemoveIgnored(object) end

--- sets every bit of the collision mask again, so that queries hit all collision layers
function QueryFilter:ResetCollisionMask() end

--- recomputes the filter's layer mask from Block and Array after they were changed in place
function QueryFilter:UpdateLayerMask() end

-- Module 11: Scripts
--- the script class resource loader
---@class ResourceLoader
ResourceLoader = {}

---@return ResourceLoader
function ResourceLoader.new() end

--- lets go of a loaded resource
---@param name string the resource's name, as it was requested
function ResourceLoader:Release(name) end

--- starts loading a resource by name
---@param name string the resource's name
---@return ResourceRequest # a new ResourceRequest that completes when it has loaded
function ResourceLoader:Request(name) end

-- Module 11: Scripts
--- the script class resource request
---@class ResourceRequest
ResourceRequest = {}

---@return ResourceRequest
function ResourceRequest.new() end

--- the promise of the request, completed once the resource has loaded
---@return Promise # the Promise of the request
function ResourceRequest:GetPromise() end

--- cancels the request; its promise is not completed
function ResourceRequest:Release() end

-- Module 11: Scripts
--- the scene query, as scripts reach it
---@class SceneQuery
---@field Offset any a vector offset of the query's shape from its centre, in metres
---@field Rotation any an orientation object that turns the query's shape
---@field ShapeFilter any a shape filter object that selects which shapes the query may find
---@field UseBounds any true tests the objects' bounds instead of their shapes
---@field center any the object whose position is the query's centre
---@field maxCount any the most objects one query collects
---@field shape any the shape object the query casts, one of the physics module's query shapes
---@field tags any an array of group names; only objects of these groups are found
SceneQuery = {}

---@return SceneQuery
function SceneQuery.new() end

--- runs the query in a later frame, without holding this one up
---@return Future # a Future that completes with the array of results
function SceneQuery:Await() end

--- sets the query's option flag, which the query itself does not read
---@param flag boolean the flag's new value
function SceneQuery:OptionFlag(flag) end

--- completes every pending Await of the query with a result and takes the query off the dispatcher
---@param results Array the array handed to the awaiting Futures
function SceneQuery:ResolveAwaiters(results) end

--- runs the query now and collects what it finds; an error when the shape filter is set but cannot be used
---@return Array # a new array of the found objects' script objects
function SceneQuery:Scan() end

-- Module 11: Scripts
--- the script filter, as scripts reach it
---@class ScriptFilter
---@field Second any the shape object of the sight test: its class selects a sphere cast or a box sweep
---@field Third any a vector of rotation angles, in radians, applied to a box sweep
---@field refine any the object the line-of-sight test of a scene query reads first (its filter)
ScriptFilter = {}

---@return ScriptFilter
function ScriptFilter.new() end

--- asked for each target a scene query tests with this filter; a script class derived from ScriptFilter writes it, and the engine's own keeps every target and reports that the class did not write it
---@param target GameObject the GameObject being tested
---@return boolean # false to drop the target from the query's results, true to keep it
function ScriptFilter:Test(target) end

-- Module 11: Scripts
--- the script class sequence step
---@class SequenceStep
---@field Signal any true once the step has completed (its signal arrived)
SequenceStep = {}

---@return SequenceStep
function SequenceStep.new() end

--- the sequence the step belongs to
---@return userdata # the StepSequence object, nil when none
function SequenceStep:GetOwner() end

-- Module 11: Scripts
--- the script face of an entity's effect list component
---@class Sfx
Sfx = {}

---@return Sfx
function Sfx.new() end

--- one of the object's named effect instances
---@param name effect name the effect instance's name
---@param ... any
---@return userdata # its script object, nil when none has that name
function Sfx:Instance(name, ...) end

--- the names of the object's effect instances, in list order
---@return Array # a new array of the names
function Sfx:Names() end

--- pauses a named effect instance for a reason; it plays on once every reason is lifted
---@param name effect name the effect instance's name
---@param reason any the pause reason's number
---@param ... any
function Sfx:Pause(name, reason, ...) end

--- plays a named effect instance
---@param name effect name the effect instance's name
---@param ... any
function Sfx:Play(name, ...) end

--- plays every effect instance of the object
function Sfx:PlayAll() end

--- starts a named effect instance again from its beginning
---@param name effect name the effect instance's name
---@param ... any
function Sfx:Restart(name, ...) end

--- starts every effect instance of the object again from its beginning
function Sfx:RestartAll() end

--- hands a parameter object to a named effect instance
---@param name effect name the effect instance's name
---@param value any the parameter's value object
---@param ... any
function Sfx:SetParameter(name, value, ...) end

--- stops a named effect instance
---@param name effect name the effect instance's name
---@param ... any
function Sfx:Stop(name, ...) end

--- stops every effect instance of the object
function Sfx:StopAll() end

--- fires a named effect instance's trigger, while the instance runs
---@param name effect name the effect instance's name
---@param ... any
function Sfx:Trigger(name, ...) end

--- fires the trigger of every running effect instance of the object
function Sfx:TriggerAll() end

--- lifts one pause reason from a named effect instance
---@param name effect name the effect instance's name
---@param reason any the pause reason's number, as given to Pause
---@param ... any
function Sfx:Unpause(name, reason, ...) end

-- Module 11: Scripts
--- the shape filter, as scripts reach it
---@class ShapeFilter
---@field Second any the shape object of the test: its class selects a sphere cast or a box sweep
---@field Third any a vector of rotation angles, in radians, applied to a box sweep
---@field refine any the object the line-of-sight test of a scene query reads first (its filter)
ShapeFilter = {}

---@return ShapeFilter
function ShapeFilter.new() end

-- Module 11: Scripts
--- the sight box, as scripts reach it
---@class SightBox
---@field extents any the half extents of the sight box, a vector in metres
---@field rotation any the turn of the sight box about its up axis
SightBox = {}

---@return SightBox
function SightBox.new() end

-- Module 11: Scripts
--- the sight sphere, as scripts reach it
---@class SightSphere
---@field radius any how far the sight sphere reaches, in metres
SightSphere = {}

---@return SightSphere
function SightSphere.new() end

-- Module 11: Scripts
--- the spring set, as scripts reach it
---@class SpringSet
---@field SpringModelGet any the model whose spring bones the set moves; setting it binds the set to that model
---@field SwayGet any a SwayController that adds sway to the set's bones (nil: none)
---@field timeScale any the factor on the time the springs step by (1 at first)
SpringSet = {}

---@return SpringSet
function SpringSet.new() end

-- Module 11: Scripts
--- the script class step sequence
---@class StepSequence
---@field Context any a text that the context-matching steps copy and compare with their events
---@field FromStart any true: the time-out and the report count from Start; false: from when the first step completes
---@field OnFinished fun(self: StepSequence, ...): any implemented by the script: called with no arguments when the sequence finished: after its last step completed, or by Finished
---@field Report any the last report text, with each step's completion time, frame and wall-clock time; emptied at Start
---@field Steps any the sequence's steps, an array of step objects in the order they complete
---@field Text1 any the first of the sequence's two texts (a default text of the program at first), kept for the report
---@field Text2 any the second of the sequence's two texts (a default text of the program at first), kept for the report
---@field Timeout any the overall time-out in milliseconds of wall-clock time; 0 or less waits for ever
---@field name any the sequence's name; when not empty it is added to every log line of the sequence
StepSequence = {}

---@return StepSequence
function StepSequence.new() end

--- stops the sequence: a running one logs its report so far and empties it; the sequence is idle afterwards
function StepSequence:Cancel() end

--- makes the sequence idle and calls OnFinished at once (the sequence calls it itself, later, when its last step completes)
function StepSequence:Finished() end

--- whether the sequence is running or has finished and not been stopped
---@return boolean # true unless the sequence is idle
function StepSequence:IsActive() end

--- starts the sequence: the report is emptied, the clock starts and each step waits for its named event
function StepSequence:Start() end

-- Module 11: Scripts
--- the sway controller, as scripts reach it
---@class SwayController
---@field MotionStrength any how strongly the chains swing against the root's motion (the size of the swing vector)
---@field MovingAmplitude any how far the chains sway at full speed (the wave's amplitude)
---@field MovingFrequency any how often the chains sway at full speed, in cycles per second
---@field MovingPhaseLag any how far the wave lags from one bone of a chain to the next at full speed (its phase lag)
---@field MovingWavelength any the length of the sway wave along a chain at full speed, in metres along the chain
---@field RestAmplitude any how far the chains sway at rest (the wave's amplitude)
---@field RestFrequency any how often the chains sway at rest, in cycles per second
---@field RestPhaseLag any how far the wave lags from one bone of a chain to the next at rest (its phase lag)
---@field RestWavelength any the length of the sway wave along a chain at rest, in metres along the chain
---@field SecondFrequencyRatio any the second wave's frequency as a multiple of the first's
---@field SecondWave any true adds a second wave to the sway, for a less regular motion
---@field SecondWaveWeight any how much the second wave adds to the sideways push
---@field SecondWavelengthRatio any the second wave's wavelength as a multiple of the first's
---@field SyncChains any true makes every chain copy the root chain's motion and phases, so that they sway as one
---@field WindStrength any how strong the wind is, the length of the wind vector that slowly turns over time
---@field baseSpeed any the root speed that counts as full speed, in metres per second: between rest and it the Moving values blend in
---@field isEnabled any true lets the controller sway its chains at all
SwayController = {}

---@return SwayController
function SwayController.new() end

-- Module 11: Scripts
--- the target tracker, as scripts reach it
---@class TargetTracker
---@field LockTime any the seconds the tracker keeps its choice while another target scores better (0 never holds)
---@field PriorityAngleBonus any an angle taken off a candidate's view angle when its first-zone score exceeds PriorityThreshold; kept with each candidate, the choice does not use it at present
---@field PriorityThreshold any the first-zone score above which PriorityAngleBonus applies to a candidate (1 at first); the choice does not use it at present
---@field ViewSource any the entity whose position and forward axis are the view the tracker looks from; only a live entity with a valid transform is taken
---@field Zone0Angle any the full angle of the view cone of the first zone, in degrees: targets within half of it score fully, fading to none at its edge
---@field Zone0FadeDistance any the distance from which a target's score in the first zone starts fading out, in metres
---@field Zone0MaxDistance any the furthest a target scores in the first zone, in metres
---@field Zone0NearDistance any the distance up to which a target's score in the first zone grows to full, in metres
---@field Zone1Angle any the full angle of the view cone of the second zone, in degrees
---@field Zone1FadeDistance any the distance from which a target's score in the second zone starts fading out, in metres
---@field Zone1MaxDistance any the furthest a target scores in the second zone, in metres
---@field Zone1NearDistance any the distance up to which a target's score in the second zone grows to full, in metres
---@field Zone2Angle any the full angle of the view cone of the third zone, in degrees
---@field Zone2FadeDistance any the distance from which a target's score in the third zone starts fading out, in metres
---@field Zone2MaxDistance any the furthest a target scores in the third zone, in metres
---@field Zone2NearDistance any the distance up to which a target's score in the third zone grows to full, in metres
---@field owner any the object the tracker belongs to; its own object is ignored by the visibility test
TargetTracker = {}

---@return TargetTracker
function TargetTracker.new() end

--- adds a candidate to the targets the tracker chooses among; an error for a nil target or one already listed
---@param target TrackerTarget the TrackerTarget to add
function TargetTracker:AddTarget(target) end

--- the target the tracker chose in its last update (the best scored visible one)
---@return TrackerSelection # a new TrackerSelection of the choice
function TargetTracker:GetResult() end

--- takes a candidate out of the tracker's targets (order kept); one not listed changes nothing
---@param target TrackerTarget the TrackerTarget to remove
function TargetTracker:RemoveTarget(target) end

-- Module 11: Scripts
--- the script class text contains step
---@class TextContainsStep
---@field Pattern any the text the event's text must contain for the step to complete
TextContainsStep = {}

---@return TextContainsStep
function TextContainsStep.new() end

-- Module 11: Scripts
--- the script class text equals step
---@class TextEqualsStep
---@field Pattern any the text the event's text must equal for the step to complete
TextEqualsStep = {}

---@return TextEqualsStep
function TextEqualsStep.new() end

-- Module 11: Scripts
--- a request for textures to load; its promise resolves when they are in
---@class TextureRequest
TextureRequest = {}

---@return TextureRequest
function TextureRequest.new() end

--- lets go of the request: its textures may be streamed out again
function TextureRequest:Cancel() end

--- the promise of the request, completed once its textures are in memory
---@return Future # the Future of the request
function TextureRequest:GetPromiseObject() end

-- Module 11: Scripts
--- an interval timer: fires its owner's OnTick every Interval ms of the timer clock (wall-clock milliseconds since the previous frame, at most 500 a frame), optionally until Limit ms of running time
---@class Timer
---@field Interval any the ms of the timer clock between two ticks (int, above 0; 1000 at first): wall-clock time, not frames, so a fast headless run of 1/30 s frames ticks later in frames
---@field Limit any the running time in ms after which the timer finishes (int; negative, the default: never)
---@field OnFinish fun(self: Timer, ...): any implemented by the script: called once the running time reaches Limit, with () -> void
---@field OnPause fun(self: Timer, ...): any implemented by the script: called with no arguments when Pause holds the running timer
---@field OnResume fun(self: Timer, ...): any implemented by the script: called with no arguments when Resume lets the paused timer run on
---@field OnStart fun(self: Timer, ...): any implemented by the script: called with no arguments when Start sets the timer going from 0 ms
---@field OnStop fun(self: Timer, ...): any implemented by the script: called with no arguments when Stop ends the timer
---@field OnTick fun(self: Timer, ...): any implemented by the script: called every Interval ms while the timer runs, with () -> void
Timer = {}

---@return Timer
function Timer.new() end

--- the timer's running time: the timer clock since Start less the time spent paused, at most Limit; once stopped, the fire count times Interval
---@return integer # the running time in milliseconds
function Timer:GetElapsedTime() end

--- how many times the timer has fired since Start
---@return integer # the count of ticks, 0 before the first
function Timer:GetFireCount() end

--- whether the timer is held by Pause
---@return boolean # true from Pause until Resume
function Timer:IsPaused() end

--- whether the timer counts time and fires its ticks
---@return boolean # true from Start until Stop or until the running time reaches Limit
function Timer:IsRunning() end

--- holds the timer: no ticks, the paused time not counted, until Resume; calls OnPause
function Timer:Pause() end

--- lets a paused timer run on; calls OnResume
function Timer:Resume() end

--- starts the timer from 0 ms (the fire count too); calls OnStart
function Timer:Start() end

--- stops the timer; calls OnStop
function Timer:Stop() end

-- Module 11: Scripts
--- the track player, as scripts reach it
---@class TrackPlayer
---@field Loop any true starts the track again from its start when it reaches its end (false at first)
---@field Track any the track object the player plays (a curve of values over time)
TrackPlayer = {}

---@return TrackPlayer
function TrackPlayer.new() end

--- the track's value at the player's time (held at the track's end once past it)
---@return number # the value
function TrackPlayer:GetValue() end

--- tells whether the player's time is running
---@return boolean # true from Start until Stop or the end of a track that does not loop
function TrackPlayer:IsPlaying() end

--- makes a looping player stop when it next reaches the end of its track
function TrackPlayer:Method() end

--- starts playing from the track's start time; nothing while already playing
function TrackPlayer:Start() end

--- stops playing; the time stays where it is
function TrackPlayer:Stop() end

--- moves the player's time forward, looping or stopping at the track's end (nothing while not playing)
---@param step number the seconds to move forward
function TrackPlayer:Update(step) end

-- Module 11: Scripts
--- the tracker, as scripts reach it
---@class Tracker
---@field Offset any a vector offset, in the target's own axes and metres, added to where the tracker is; setting it rebuilds both offsets
---@field locator any the name of the model node of owner the tracker follows (empty: the object itself); setting it follows that node
---@field owner any the object the tracker follows (with locator naming a node of it); setting it follows the new object
Tracker = {}

---@return Tracker
function Tracker.new() end

--- multiplies an extra transform into the tracker's offset; an error when the tracker follows nothing valid
---@param matrix userdata the matrix to multiply in
---@param pre boolean true for the offset applied before the followed transform, false for the one after
function Tracker:AddOffset(matrix, pre) end

--- follows another tracker's position and rotation with chosen rotation axes held at zero (a follower that stays upright)
---@param source Tracker the Tracker to follow
---@param zeroX boolean true to drop the rotation about x
---@param zeroY boolean true to drop the rotation about y
---@param zeroZ boolean true to drop the rotation about z
function Tracker:AttachRotationFilter(source, zeroX, zeroY, zeroZ) end

--- follows the position of one tracker and the rotation of another
---@param positionSource Tracker the Tracker whose position is taken
---@param rotationSource Tracker the Tracker whose rotation is taken
function Tracker:AttachSplitPose(positionSource, rotationSource) end

--- follows an entity's transform; an error when the entity is nil or ended
---@param entity EntityRef the EntityRef to follow
function Tracker:AttachToEntity(entity) end

--- holds still at a fixed transform made of three vectors
---@param position vector the transform's position, in world metres
---@param forward vector the transform's forward axis
---@param up vector the transform's up axis
function Tracker:AttachToFixedFromVectors(position, forward, up) end

--- follows a node (a bone or locator) of a world object, keeping the tracker's offsets
---@param object GameObject the GameObject to follow, nil to follow nothing
---@param node string the node's name, empty for the object itself
function Tracker:AttachToNodeOfScriptObject(object, node) end

--- sticks to the point and surface a ray hit, following the object that was hit; a hit that is not valid leaves the tracker unchanged
---@param hit HitRecord the HitRecord of the hit
function Tracker:AttachToRayHit(hit) end

--- follows the camera of a view slot
---@param view integer the view slot, 0 for the main view to 15 (another is an error)
function Tracker:AttachToView(view) end

--- clears one of the tracker's offsets back to none; an error when the tracker follows nothing valid
---@param pre boolean true for the offset applied before the followed transform, false for the one after
function Tracker:ClearOffset(pre) end

--- stops forcing the tracker's position (see SetPositionOverride); an error when it follows nothing valid
function Tracker:ClearPositionOverride() end

--- stops forcing the tracker's rotation (see SetRotationOverride); an error when it follows nothing valid
function Tracker:ClearRotationOverride() end

--- the x axis (right direction) of where the tracker is now; an error when it follows nothing valid
---@return vector # a new vector in world axes, scaled as the transform is
function Tracker:GetAxisX() end

--- the y axis (up direction) of where the tracker is now; an error when it follows nothing valid
---@return vector # a new vector in world axes, scaled as the transform is
function Tracker:GetAxisY() end

--- the z axis (forward direction) of where the tracker is now; an error when it follows nothing valid
---@return vector # a new vector in world axes, scaled as the transform is
function Tracker:GetAxisZ() end

--- the z axis (forward direction) of where the tracker is now, as GetAxisZ; an error when it follows nothing valid
---@return vector # a new vector in world axes, scaled as the transform is
function Tracker:GetAxisZB() end

--- the rotation of where the tracker is now as three angles; an error when it follows nothing valid
---@return vector # a new vector of the angles about x, y and z, in radians
function Tracker:GetEulerAngles() end

--- the transform of the model node the tracker follows
---@return userdata # a new matrix object, nil when it follows no node or nothing valid
function Tracker:GetNodeMatrix() end

--- one of the tracker's offsets
---@param pre boolean true for the offset applied before the followed transform, false for the one after
---@return userdata # a new matrix object of the offset, nil when that offset is not set
function Tracker:GetOffset(pre) end

--- where the tracker is now, as GetPosition; an error when it follows nothing valid
---@return vector # a new vector in world metres
function Tracker:GetPointVector() end

--- where the tracker is now; an error when it follows nothing valid
---@return vector # a new vector in world metres
function Tracker:GetPosition() end

--- the rotation of where the tracker is now; an error when it follows nothing valid
---@return userdata # a new orientation (quaternion) object
function Tracker:GetRotationQuaternion() end

--- the scale of where the tracker is now, the lengths of its three axes; an error when it follows nothing valid
---@return vector # a new vector of the scale factors along x, y and z
function Tracker:GetScale() end

--- the name of the model node the tracker follows
---@return string # the node's name, empty when it follows no node
function Tracker:GetTargetNodeName() end

--- the world object the tracker follows
---@return userdata # the object's script object, nil when it follows none
function Tracker:GetTargetObject() end

--- the whole transform of where the tracker is now
---@return userdata # a new matrix object, nil when it follows nothing valid
function Tracker:GetTransform() end

--- whether the tracker follows something that still exists
---@return boolean # true while its target (object, node, entity or view) is valid
function Tracker:IsValid() end

--- copies the x axis of where the tracker is into a vector the script owns; an error when either is not valid
---@param out vector the vector that receives the axis
function Tracker:ReadAxisX(out) end

--- copies the y axis of where the tracker is into a vector the script owns; an error when either is not valid
---@param out vector the vector that receives the axis
function Tracker:ReadAxisY(out) end

--- copies the z axis of where the tracker is into a vector the script owns; an error when either is not valid
---@param out vector the vector that receives the axis
function Tracker:ReadAxisZ(out) end

--- copies the rotation of where the tracker is, as three angles in radians, into a vector the script owns
---@param out vector the vector that receives the angles
function Tracker:ReadEulerAngles(out) end

--- copies the rotation of where the tracker is into an orientation object the script owns
---@param out userdata the orientation (quaternion) object that receives it
function Tracker:ReadRotation(out) end

--- forces the tracker's rotation to none (the world axes) while keeping its position; nothing when it follows nothing
---@param unused boolean read but not used
function Tracker:SetIdentityOverrideRotation(unused) end

--- places the tracker at one tracker and turns it to face another (a look-at camera); neither may be this tracker
---@param eye Tracker the Tracker whose position is taken
---@param focus Tracker the Tracker looked at
function Tracker:SetLookAt(eye, focus) end

--- sets one of the tracker's offsets from a matrix; nil clears it; an error when the tracker follows nothing valid
---@param matrix userdata the offset matrix, nil to clear it
---@param pre boolean true for the offset applied before the followed transform, false for the one after
function Tracker:SetOffset(matrix, pre) end

--- sets one of the tracker's offsets from three vectors (nothing when it follows nothing)
---@param position vector the offset's position, in metres
---@param forward vector the offset's forward axis
---@param up vector the offset's up axis
---@param pre boolean true for the offset applied before the followed transform, false for the one after
function Tracker:SetOffsetFromVectors(position, forward, up, pre) end

--- forces the tracker's position while it keeps following the target's rotation; an error when it follows nothing valid
---@param position vector the world position to hold, in metres
function Tracker:SetPositionOverride(position) end

--- forces the tracker's rotation while it keeps following the target's position; an error when it follows nothing valid
---@param matrix userdata a matrix whose rotation is held
function Tracker:SetRotationOverride(matrix) end

--- holds the tracker still at a fixed transform
---@param matrix userdata the world matrix to stay at
function Tracker:SetTransform(matrix) end

--- copies where the tracker is, in world metres, into a vector the script owns; an error when either is not valid
---@param out vector the vector that receives the position
function Tracker:WritePositionTo(out) end

--- copies the scale of where the tracker is into a vector the script owns; an error when either is not valid
---@param out vector the vector that receives the three factors
function Tracker:WriteScaleTo(out) end

-- Module 11: Scripts
--- the tracker selection, as scripts reach it
---@class TrackerSelection
---@field ClosestPoint any the point of the chosen target closest to the view's centre line, a vector in world metres
---@field Score0 any the chosen target's score in the first zone, 0 to 1
---@field Score1 any the chosen target's score in the second zone, 0 to 1
---@field Score2 any the chosen target's score in the third zone, 0 to 1
---@field angularVelocity any how fast the chosen target moves across the view, a 2D vector of the yaw and pitch rates in radians per second (to lead the aim)
---@field closestPosition any the point to aim at on the chosen target, a vector in world metres
---@field target any the chosen target's script object, nil when nothing was chosen
TrackerSelection = {}

---@return TrackerSelection
function TrackerSelection.new() end

-- Module 11: Scripts
--- the tracker target, as scripts reach it
---@class TrackerTarget
---@field EndpointA any the object at one end of the target's segment (its first endpoint); the tracker aims along the segment between the two
---@field EndpointB any the object at the other end of the target's segment (its second endpoint)
---@field Flag1 any a switch kept with the target; the tracker's update does not read it
---@field owner any the object the target stands for; it is the key the tracker holds its choice by
---@field radius any the radius around the target's segment that counts as the target, in metres (1 at first)
TrackerTarget = {}

---@return TrackerTarget
function TrackerTarget.new() end

--- takes a text and does nothing at present
---@param text string read but not used
function TrackerTarget:IgnoreText(text) end

-- Module 11: Scripts
--- the script class transform holder ref
---@class TransformHolderRef
TransformHolderRef = {}

---@return TransformHolderRef
function TransformHolderRef.new() end

--- makes the holder follow a node named by a path ("object/node")
---@param path string the node's path
---@param reset boolean true to follow the node's position without its rotation
function TransformHolderRef:AttachToNodePath(path, reset) end

--- makes the holder follow a node named by a path while staying where it is now (the offset to the node is kept)
---@param path string the node's path
---@param unused boolean accepted but not used
function TransformHolderRef:AttachToNodePathKeepWorld(path, unused) end

--- stops following anything; the holder stays where it is
function TransformHolderRef:Detach() end

--- the heading angle from the holder's forward axis to another holder
---@param other TransformHolderRef the TransformHolderRef to look toward
---@return number # the signed angle in radians, 0 when the two are at one place
function TransformHolderRef:DirectionTo(other) end

--- the heading angle from the holder's forward axis to a point
---@param point vector the world point, in metres
---@return number # the signed angle in radians, 0 when the point is where the holder is
function TransformHolderRef:DirectionToPoint(point) end

--- the squared distance to another holder (cheaper than DistanceTo for comparisons)
---@param other TransformHolderRef the TransformHolderRef to measure to
---@return number # the distance squared, in square metres; 0 for itself
function TransformHolderRef:DistanceSquaredTo(other) end

--- the squared distance to a point (cheaper than DistanceToPoint for comparisons)
---@param point vector the world point, in metres
---@return number # the distance squared, in square metres
function TransformHolderRef:DistanceSquaredToPoint(point) end

--- the straight-line distance to another holder
---@param other TransformHolderRef the TransformHolderRef to measure to
---@return number # the distance in metres; 0 for itself
function TransformHolderRef:DistanceTo(other) end

--- the straight-line distance to a point
---@param point vector the world point, in metres
---@return number # the distance in metres
function TransformHolderRef:DistanceToPoint(point) end

--- the entity the holder places
---@return EntityRef # its EntityRef, nil without an entity
function TransformHolderRef:Entity() end

--- how fast and in which direction the holder moves
---@return vector # a new vector of its velocity in metres per second
function TransformHolderRef:GetSpeed() end

--- where the holder is and how it is turned
---@return userdata # a new matrix object of its world transform, nil when it has none
function TransformHolderRef:GetTransform() end

--- which way the holder faces, as an angle about the up axis
---@return number # the heading in radians, 0 when it has no transform
function TransformHolderRef:Heading() end

--- makes the holder follow the camera of a view slot, as a Tracker's AttachToView does
---@param id integer the view slot, 0 for the main view
function TransformHolderRef:Id(id) end

--- makes the holder follow what a Tracker follows; an error for a Tracker that follows nothing valid
---@param tracker Tracker the Tracker whose attachment is used
function TransformHolderRef:NodeObject(tracker) end

--- makes the holder follow a node of a world object (nothing when the object has no valid transform)
---@param object userdata the object to follow
---@param node string the node's name, empty for the object itself
---@param reset boolean true to follow the node's position without its rotation
function TransformHolderRef:ObjectNode(object, node, reset) end

--- turns the holder to face a heading about the up axis, keeping its position
---@param heading number the heading in radians
function TransformHolderRef:SetHeading(heading) end

--- how fast the holder moves
---@return number # its speed in metres per second
function TransformHolderRef:Speed() end

--- adds the holder to the object model's tracked objects (so it can be found by its id) or takes it out
---@param tracked boolean true to track it, false to stop
function TransformHolderRef:Tracked(tracked) end

--- drives the holder from a node once: to the node's transform, or keeping its own rotation with the node's position
---@param path string the node's path ("object/node")
---@param absolute boolean true to take the node's whole transform, false its position only
function TransformHolderRef:Transport(path, absolute) end

-- Module 11: Scripts
--- the transform watcher, as scripts reach it
---@class TransformWatcher
TransformWatcher = {}

---@return TransformWatcher
function TransformWatcher.new() end

--- how far the watched object is from its rest position
---@return vector # a new vector of the position change, in metres
function TransformWatcher:GetPositionDelta() end

--- starts watching an object's transform; the deltas are measured from a rest transform
---@param target Tracker the Tracker whose transform is watched
---@param reset boolean true to measure from the identity, false from where the object is now
function TransformWatcher:Init(target, reset) end

--- how far the watched object is turned from its rest orientation
---@return vector # a new vector of the rotation change about x, y and z, in radians
function TransformWatcher:Method() end

-- Module 11: Scripts
--- the script class velocity tracker
---@class VelocityTracker
---@field Entity any the entity whose motion the tracker measures, an EntityRef
---@field angularVelocity any a vector the tracker writes the entity's measured spin into each update, in radians per second
---@field linearVelocity any a vector the tracker writes the entity's measured velocity into each update, in metres per second
VelocityTracker = {}

---@return VelocityTracker
function VelocityTracker.new() end

-- Module 11: Scripts
--- the script class view change step
---@class ViewChangeStep
---@field Angle any the turn, in degrees, after which the step completes: the view's direction against the one it had when the step began (0 by default)
---@field Distance any the distance, in world units (metres), the view must move from where it was when the step began for the step to complete (0 by default)
---@field Flag any true (the default) makes adding the step to a sequence start the view's tracking afresh
---@field camera any the view object the step watches; unset, it watches the primary view, and a set one that is gone gives no view to watch
ViewChangeStep = {}

---@return ViewChangeStep
function ViewChangeStep.new() end

-- Module 11: Scripts
--- the view cone sensor, as scripts reach it
---@class ViewConeSensor
---@field angle any half the cone's opening angle, in degrees (0 at first)
---@field center any the object whose position is the cone's tip
---@field dir any the direction the cone opens along, a vector
---@field radius any how far the cone reaches, in metres
---@field tag any the name of the object group whose members the sensor finds
ViewConeSensor = {}

---@return ViewConeSensor
function ViewConeSensor.new() end

--- finds the members of the sensor's group inside its view cone, now
---@return Array # a new array of their script objects
function ViewConeSensor:Scan() end

-- Module 11: Scripts
--- the view settings, as scripts reach it
---@class ViewSettings
ViewSettings = {}

---@return ViewSettings
function ViewSettings.new() end

--- pushes a registered view-settings preset onto a view, blending into it
---@param preset string the preset's name
---@param blendTime number the seconds the blend takes
---@param view integer the view, 0 or 1
---@return boolean # false when no preset has that name
function ViewSettings:Activate(preset, blendTime, view) end

--- clears every preset forced with Debug
---@return boolean # always true
function ViewSettings:ClearDebug() end

--- takes a preset off a view again, blending out of it
---@param preset string the preset's name
---@param blendTime number the seconds the blend takes
---@param view integer the view, 0 or 1
---@return boolean # false when no preset has that name
function ViewSettings:Deactivate(preset, blendTime, view) end

--- forces a preset loaded from a file over the view settings (for tuning)
---@param preset string the preset's name
---@param path string the preset file, below the view settings folder
---@return boolean # false when the file gives no valid preset or the path leaves the folder
function ViewSettings:Debug(preset, path) end

--- hands four values to the renderer's view-settings operation
---@param operation integer which operation, a value of its enumeration
---@param a number the first number
---@param b number the second number
---@param value integer an integer the operation takes
function ViewSettings:EngineOperation(operation, a, b, value) end

--- the settings stack's label text (the argument is not read)
---@param unused string read but not used
---@return string # the label
function ViewSettings:GetLabel(unused) end

--- whether a view-settings preset of a name is registered
---@param preset string the preset's name
---@return boolean # true when it is registered
function ViewSettings:HasPreset(preset) end

--- posts a change notice, so that listeners of the view settings update
---@return boolean # always true
function ViewSettings:PostChangeNotice() end

--- pushes a preset as an alternate change onto a view, blending into it
---@param preset string the preset's name
---@param blendTime number the seconds the blend takes
---@param view integer the view, 0 or 1
---@return boolean # false when no preset has that name
function ViewSettings:PushAlternate(preset, blendTime, view) end

--- clears one forced setting kind
---@param kind string the setting kind's name
---@return boolean # false when no kind has that name
function ViewSettings:StopDebug(kind) end

--- loads a view-settings preset from a file and registers it
---@param preset string the name to register it under
---@param path string the preset file, below the view settings folder
---@return boolean # false when the file gives no valid preset or the path leaves the folder
function ViewSettings:Update(preset, path) end

-- Module 11: Scripts
--- the script face of an object's trigger volume: what is inside it, whether it is on, and the events it raises as sources enter and leave
---@class VolumeComponent
---@field Disabled fun(self: VolumeComponent, ...): any called on the volume's script object, with no arguments, when Disable takes it out of the tracking
---@field Enabled fun(self: VolumeComponent, ...): any called on the volume's script object, with no arguments, when Enable tracks it again
---@field FirstSourceEntered fun(self: VolumeComponent, ...): any called on the volume's script object, with no arguments, when the first source enters the empty volume
---@field LastSourceLeft fun(self: VolumeComponent, ...): any called on the volume's script object, with no arguments, when the last source inside leaves
---@field SourceEntered fun(self: VolumeComponent, ...): any called on the volume's script object when a source enters, with the source's name and its object's script object
---@field SourceLeft fun(self: VolumeComponent, ...): any called on the volume's script object when a source leaves, with the source's name and its object's script object
---@field VolumeValue any the volume's height, read and written (a number that is not finite is refused)
VolumeComponent = {}

---@return VolumeComponent
function VolumeComponent.new() end

--- whether an object's position lies inside the volume now
---@param object userdata the object to test
---@return boolean # true when its root node's position is inside
function VolumeComponent:ContainsObject(object) end

--- whether a point lies inside the volume
---@param point vector a vector holding the point
---@return boolean # true when it is inside (false for a missing vector)
function VolumeComponent:ContainsVector(point) end

--- how many tracked sources the volume holds now
---@return integer # the count (0 while the volume is not registered)
function VolumeComponent:CountSourcesInside() end

--- raises the volume's disable count up to its descriptor's limit; the first step off takes it out of the tracking and raises Disabled
function VolumeComponent:Disable() end

--- lowers the volume's disable count down to its descriptor's floor; reaching 0 tracks it again and raises Enabled
function VolumeComponent:Enable() end

--- the volume's script flag
---@return boolean # true after SetFlag(true)
function VolumeComponent:GetFlag() end

--- the objects inside the volume now that have a script object
---@return Array # a new array of them
function VolumeComponent:GetSourcesInside() end

--- the volume's height, which every containment test reads
---@return number # the height (0 without a volume)
function VolumeComponent:GetVolumeValue() end

--- whether the tracking has an object inside the volume
---@param object userdata the object to ask about
---@return boolean # true when one of its sources is inside
function VolumeComponent:IsObjectInside(object) end

--- sets or clears the volume's script flag
---@param on boolean the new value
function VolumeComponent:SetFlag(on) end

-- Module 16: Tool windows
--- the script class curve approach
---@class CurveApproach
---@field currentValue any the value that moves toward targetValue along the curve
---@field spline any the curve object that shapes the approach over time, its values 0 (start) to 1 (target)
---@field targetValue any the value currentValue moves toward
---@field tolerance any how near the target counts as done (0.000001 at first)
CurveApproach = {}

---@return CurveApproach
function CurveApproach.new() end

--- whether the value has reached its target or the curve's time has run out
---@return boolean # true when done
function CurveApproach:IsDone() end

--- advances the curve's time by one step and sets the value from the start toward the target by the curve's shape
---@param dt number the step's time, in seconds
function CurveApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class curve position approach
---@class CurvePositionApproach
---@field currentValue any the object the approach moves (a vector object or a Tracker whose position moves)
---@field spline any the curve object that shapes the approach over time, its values 0 (start) to 1 (target)
---@field targetValue any the object whose position the approach moves toward
---@field tolerance any how near the target counts as done, in metres (0.000001 at first)
CurvePositionApproach = {}

---@return CurvePositionApproach
function CurvePositionApproach.new() end

--- whether the object has reached its target's position or the curve's time has run out
---@return boolean # true when done
function CurvePositionApproach:IsDone() end

--- advances the curve's time by one step and places the object between its start and the target by the curve's shape
---@param dt number the step's time, in seconds
function CurvePositionApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class follow target
---@class FollowTarget
---@field Entity any the entity the component moves, an EntityRef; setting it moves the component onto another entity
---@field KeepFollowing any true keeps following after arriving (no arrival event); false stops at the target (true at first)
---@field PathFinished fun(self: FollowTarget, ...): any implemented by the script: posted with no arguments when the entity arrived at its target (both steps done) and KeepFollowing is off
---@field PositionController any the controller object that steps the position toward the target each update (nil: it jumps there)
---@field RotationController any the controller object that turns the rotation toward the target's each update (nil: it turns at once)
---@field UseGivenTransform any true starts from the transform the update is given instead of the entity's world transform
---@field goal any the target the component follows, read-only (SetTarget changes it)
FollowTarget = {}

---@return FollowTarget
function FollowTarget.new() end

--- lets go of the target and stops following
function FollowTarget:ClearTarget() end

--- makes a new entity with the given name and gives it to the component, which then moves it toward its target
---@param name string the new entity's name
function FollowTarget:CreateEntity(name) end

--- the Tracker the entity moves toward
---@return Tracker # the target, nil when none is set
function FollowTarget:GetTarget() end

--- sets the Tracker to move toward; following starts again from where the entity is (or from the given transform)
---@param target Tracker the Tracker to follow
---@param attach boolean true to attach the entity to the target at the start, keeping the relative transform
function FollowTarget:SetTarget(target, attach) end

-- Module 16: Tool windows
--- the script class linear approach
---@class LinearApproach
---@field currentValue any the value that moves toward targetValue
---@field speed any how fast the value moves, in units per second (0 at first)
---@field targetValue any the value currentValue moves toward
---@field tolerance any how near the target counts as done (0.000001 at first)
LinearApproach = {}

---@return LinearApproach
function LinearApproach.new() end

--- whether the value has reached its target, within tolerance
---@return boolean # true when done
function LinearApproach:IsDone() end

--- moves the value toward its target at speed for one step, never past it
---@param dt number the step's time, in seconds
function LinearApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class position approach
---@class PositionApproach
---@field currentValue any the object the approach moves (a vector object or a Tracker whose position moves)
---@field speed any how fast the object moves, in metres per second (0 at first)
---@field targetValue any the object whose position the approach moves toward
---@field tolerance any how near the target counts as done, in metres (0.000001 at first)
PositionApproach = {}

---@return PositionApproach
function PositionApproach.new() end

--- whether the object has reached its target's position, within tolerance
---@return boolean # true when done
function PositionApproach:IsDone() end

--- moves the object toward its target's position at speed for one step, never past it
---@param dt number the step's time, in seconds
function PositionApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class position approach base
---@class PositionApproachBase
---@field currentValue any the object the approach moves (a vector object or a Tracker whose position moves)
---@field targetValue any the object whose position the approach moves toward
---@field tolerance any how near the target counts as done, in metres (0.000001 at first)
PositionApproachBase = {}

---@return PositionApproachBase
function PositionApproachBase.new() end

--- whether the object has reached its target, within tolerance
---@return boolean # true when done
function PositionApproachBase:IsDone() end

--- moves the object toward its target by one step, as the approach's kind does
---@param dt number the step's time, in seconds
function PositionApproachBase:Update(dt) end

-- Module 16: Tool windows
--- the script class proportional approach
---@class ProportionalApproach
---@field MaxSpeed any the largest change per second; -1 (the default) sets no limit
---@field MinSpeed any the smallest change per second while not done; -1 (the default) sets no limit
---@field currentValue any the value that moves toward targetValue
---@field speed any the share of the remaining gap closed per second (the gain; 0 at first)
---@field targetValue any the value currentValue moves toward
---@field tolerance any how near the target counts as done (0.000001 at first)
ProportionalApproach = {}

---@return ProportionalApproach
function ProportionalApproach.new() end

--- whether the value has reached its target, within tolerance
---@return boolean # true when done
function ProportionalApproach:IsDone() end

--- moves the value toward its target by one step: the gap times speed times the step's time, within the speed limits
---@param dt number the step's time, in seconds
function ProportionalApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class proportional position approach
---@class ProportionalPositionApproach
---@field MaxSpeed any the largest move per second, in metres; 0 (the default) sets no limit
---@field MinSpeed any the smallest move per second while not done, in metres; 0 (the default) sets no limit
---@field currentValue any the object the approach moves (a vector object or a Tracker whose position moves)
---@field speed any the share of the remaining distance closed per second (the gain; 2 at first)
---@field targetValue any the object whose position the approach moves toward
---@field tolerance any how near the target counts as done, in metres (0.000001 at first)
ProportionalPositionApproach = {}

---@return ProportionalPositionApproach
function ProportionalPositionApproach.new() end

--- whether the object has reached its target's position, within tolerance
---@return boolean # true when done
function ProportionalPositionApproach:IsDone() end

--- moves the object toward its target's position by one step: the distance times speed times the step's time, within the speed limits, never past it
---@param dt number the step's time, in seconds
function ProportionalPositionApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class rail constraint
---@class RailConstraint
---@field Carrier any an object whose movement carries the rail: when it is a live transform, the entity is moved by as far as it moved since the last update (nil: nothing carries it)
---@field EndA fun(self: RailConstraint, ...): any implemented by the script: posted with no arguments when the entity reaches end A (within a millimetre), once each time it arrives there
---@field EndA2 any the object at end A of the rail: the entity is kept on the segment between the two ends' world positions (both must be set)
---@field EndB any the object at end B of the rail: the entity is kept on the segment between the two ends' world positions (both must be set)
---@field Entity any the entity the component keeps on the rail, an EntityRef; setting it moves the component onto another entity
---@field PathFinished fun(self: RailConstraint, ...): any implemented by the script: posted with no arguments when the entity reaches end B (within a millimetre), once each time it arrives there
---@field PositionController any the controller object that steps the entity along the rail each update (nil: it jumps to its place on the rail)
---@field RotationController any a rotation controller the component holds; the rail moves the entity's position only and does not read it
RailConstraint = {}

---@return RailConstraint
function RailConstraint.new() end

--- makes a new entity with the given name and gives it to the component, which then keeps it on the rail
---@param name string the new entity's name
function RailConstraint:CreateEntity(name) end

-- Module 16: Tool windows
--- the script class rotation approach
---@class RotationApproach
---@field MaxRate any the largest turn rate a step may use; -1 (the default) sets no limit
---@field MinRate any the smallest turn rate a step uses while not done; -1 (the default) sets no limit
---@field Rate any the share of the remaining angle turned per second (90 at first)
---@field currentValue any the object the approach turns (a Tracker or entity whose orientation moves)
---@field normal any the axis the object turns about, a vector made unit length (up at first)
---@field targetValue any the object whose orientation the approach turns toward
---@field tolerance any how near the target's orientation counts as done (0.000001 at first)
RotationApproach = {}

---@return RotationApproach
function RotationApproach.new() end

--- whether the object has turned to its target's orientation, within tolerance
---@return boolean # true when done
function RotationApproach:IsDone() end

--- turns the object toward its target's orientation about the axis by one step
---@param dt number the step's time, in seconds
function RotationApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class scalar approach
---@class ScalarApproach
---@field currentValue any the value that moves toward targetValue
---@field targetValue any the value currentValue moves toward
---@field tolerance any how near the target counts as done (0.000001 at first)
ScalarApproach = {}

---@return ScalarApproach
function ScalarApproach.new() end

--- whether the value has reached its target, within tolerance
---@return boolean # true when done
function ScalarApproach:IsDone() end

--- moves the value toward its target by one step, as the approach's kind does
---@param dt number the step's time, in seconds
function ScalarApproach:Update(dt) end

-- Module 16: Tool windows
--- the script class transform motion
---@class TransformMotion
---@field Entity any the entity the component moves, an EntityRef; setting it moves the component onto another entity
---@field PositionController any the controller object that steps the entity's position each update (nil: it jumps to where it goes)
---@field RotationController any the controller object that turns the entity's rotation each update (nil: it turns at once)
TransformMotion = {}

---@return TransformMotion
function TransformMotion.new() end

--- makes a new entity with the given name and gives it to the component, which then moves it with its controllers
---@param name string the new entity's name
function TransformMotion:CreateEntity(name) end

-- Module 17: Crash reports
--- the counter service, as scripts reach it
---@class CounterService
CounterService = {}

---@return CounterService
function CounterService.new() end

--- asks the online service for the player's counter table
---@return Future # a Future that resolves with the table as a TupleCounterTable
function CounterService:FetchTable() end

--- asks the online service for the counter tables of the given names
---@param names Array an array of table names
---@return Future # a Future that resolves with an array of TupleCounterTable objects
function CounterService:GetStats(names) end

--- names the columns of a counter's tuples, the names its packed table is sent with
---@param counter string the TupleCounter's name
---@param names Array an array of strings, one column name per tuple position
function CounterService:SetColumnNames(counter, names) end

--- sets a whole-number setting sent with every packed table
---@param name string the setting's name
---@param value integer the setting's value
function CounterService:SetIntSetting(name, value) end

--- sets a whole-number option (0 by default) that every later request of this service hands to the online service with it
---@param value integer the option's value
function CounterService:SetOption(value) end

--- sends counter tables to the online service, each packed with its counters' rows and the whole-number settings (destroyed or empty entries are left out)
---@param tables Array an array of TupleCounterTable objects
---@return Future # a Future that resolves when the service has taken them
function CounterService:SubmitTables(tables) end

-- Module 17: Crash reports
--- the entry detail, as scripts reach it
---@class EntryDetail
---@field current any the detail's current value, a whole number, 0 by default
---@field definition any the second text of the detail, the definition it refers to, empty by default
---@field id any the first text of the detail, its id, empty by default
---@field maximum any the detail's maximum value, a whole number, 0 by default
EntryDetail = {}

---@return EntryDetail
function EntryDetail.new() end

-- Module 17: Crash reports
--- the generated identifier, as scripts reach it
---@class GeneratedIdentifier
GeneratedIdentifier = {}

---@return GeneratedIdentifier
function GeneratedIdentifier.new() end

--- the made-up unique id this object was given, written out
---@return string # a copy of the id's text
function GeneratedIdentifier:IdentifierText() end

-- Module 17: Crash reports
--- the id values record, as scripts reach it
---@class IdValuesRecord
---@field id any the record's id text (empty at first)
---@field values any the object of the values the record holds under its id
IdValuesRecord = {}

---@return IdValuesRecord
function IdValuesRecord.new() end

-- Module 17: Crash reports
--- the keyed record, as scripts reach it
---@class KeyedRecord
---@field RecordField1 any a text that goes with the record's keys, empty by default; the service gives it no further meaning
---@field RecordField3 any the record's second ByteArray of key material, nil by default
---@field iv any the initialisation vector that goes with the key, a ByteArray, nil by default
---@field key any the key itself, a ByteArray, nil by default
---@field nonce any the nonce that goes with the key, a ByteArray, nil by default
KeyedRecord = {}

---@return KeyedRecord
function KeyedRecord.new() end

-- Module 17: Crash reports
--- the pair entry, as scripts reach it
---@class PairEntry
---@field RecordField1 any the entry's last whole number, 0 by default; the service gives it no further meaning
---@field RecordField2 any the script array of text pairs (localized value records) that come with the entry
---@field RecordField3 any the entry's fifth whole number, narrowed to 32 bits from the service's 64, 0 by default
---@field RecordField4 any the entry's fourth whole number, narrowed to 32 bits from the service's 64, 0 by default
---@field RecordField7 any the entry's second whole number, 0 by default; the service gives it no further meaning
---@field initialValue any the entry's initial value, narrowed to 32 bits from the service's 64, 0 by default
---@field ownType any the entry's first whole number, its own type as the service numbers it, 0 by default
---@field stateName any the name of the state the entry is in, as text, empty by default
PairEntry = {}

---@return PairEntry
function PairEntry.new() end

-- Module 17: Crash reports
--- the pair identity, as scripts reach it
---@class PairIdentity
---@field RecordField1 any the identity's second text, empty by default; the service gives it no further meaning
---@field RecordField2 any the script array of text pairs (localized value records) that come with the identity
---@field RecordField3 any the identity's first text, empty by default; the service gives it no further meaning
---@field RecordField4 any the script array of PairEntry records that come with the identity
---@field RecordField5 any the identity's second whole number, 0 by default; the service gives it no further meaning
---@field RecordField6 any the identity's first whole number, 0 by default; the service gives it no further meaning
PairIdentity = {}

---@return PairIdentity
function PairIdentity.new() end

-- Module 17: Crash reports
--- the request slot record, as scripts reach it
---@class RequestSlotRecord
---@field counters any the script array of EntryDetail records of the entry, its counters (empty when it has none)
---@field definition any the second text of the entry, the definition it comes from, empty by default
---@field id any the first text of the entry, its id, empty by default
---@field isActive any true while the entry's state is 0, the active one (false by default); exactly one of isActive, isComplete and isExpired is set from the service
---@field isComplete any true when the entry's state is 1, completed (false by default)
---@field isExpired any true when the entry's state is 2, expired (false by default)
---@field slotId any the entry's slot, a whole number, -1 by default
---@field tick any the entry's third whole number, a tick count, -1 by default; the service gives it no further meaning
---@field type any the entry's type, a whole number, -1 by default
RequestSlotRecord = {}

---@return RequestSlotRecord
function RequestSlotRecord.new() end

-- Module 17: Crash reports
--- the service listener, as scripts reach it
---@class ServiceListener
---@field Declared fun(self: ServiceListener, ...): any implemented by the script: a member the listener declares for the service's second notice
---@field OnUpdate fun(self: ServiceListener, ...): any implemented by the script: called when the outside service reports an update
ServiceListener = {}

---@return ServiceListener
function ServiceListener.new() end

--- the flag the outside service component reports
---@return boolean # the component's flag
function ServiceListener:QueryServiceFlag() end

-- Module 17: Crash reports
--- the session record, as scripts reach it
---@class SessionRecord
---@field RecordField1 any the second whole number of an item of a keyed group's entry as the service lists it, 0 by default
---@field RecordField2 any the first whole number of an item of a keyed group's entry as the service lists it, 0 by default
---@field RecordField3 any the third whole number of an item of a keyed group's entry as the service lists it, 1 by default
---@field sessionId any the text of an item of a keyed group's entry as the service lists it (a session id), empty by default
SessionRecord = {}

---@return SessionRecord
function SessionRecord.new() end

-- Module 17: Crash reports
--- the script class shared byte buffer
---@class SharedByteBuffer
SharedByteBuffer = {}

---@return SharedByteBuffer
function SharedByteBuffer.new() end

--- opens a reader over the buffer's bytes, from their start
---@return StreamReader # a new StreamReader of the buffer
function SharedByteBuffer:OpenReader() end

-- Module 17: Crash reports
--- the state record, as scripts reach it
---@class StateRecord
---@field RecordField any the record's number (-1 at first)
---@field stateId any the id of the state the record is about (empty at first)
---@field stateValue any the state's value (0 at first)
StateRecord = {}

---@return StateRecord
function StateRecord.new() end

-- Module 17: Crash reports
--- the script class stream reader
---@class StreamReader
StreamReader = {}

---@return StreamReader
function StreamReader.new() end

-- Module 17: Crash reports
--- the text pair, as scripts reach it
---@class TextPair
---@field key any the pair's first text (its key)
---@field value any the pair's second text (its value)
TextPair = {}

---@return TextPair
function TextPair.new() end

-- Module 17: Crash reports
--- the tuple counter, as scripts reach it
---@class TupleCounter
TupleCounter = {}

---@return TupleCounter
function TupleCounter.new() end

--- adds an amount to the count of a tuple of ids, entering the tuple when it is new (amounts below 1 change nothing)
---@param tuple Array an array of whole-number ids, 0 to 65535 each when the counter is packed
---@param amount integer how much to add to the tuple's count
function TupleCounter:Add(tuple, amount) end

--- replaces the counter's tuples and counts with a copy of another counter's (the name stays); nothing for itself or a dead object
---@param other TupleCounter the TupleCounter to copy from
function TupleCounter:CopyFrom(other) end

--- the count of a tuple of ids
---@param tuple Array an array of whole-number ids
---@return integer # the tuple's count, 0 when it was never added; a count beyond 32 bits is clamped with a script error
function TupleCounter:Get(tuple) end

--- the counter's name, as Init set it
---@return string # the name, empty at first
function TupleCounter:GetId() end

--- names the counter, the name its table of counts travels under; its counts stay
---@param name string the counter's new name
function TupleCounter:Init(name) end

-- Module 17: Crash reports
--- the tuple counter table, as scripts reach it
---@class TupleCounterTable
---@field chunks any the table's counters, an array of TupleCounter (empty at first)
---@field key any the table's name (empty at first)
TupleCounterTable = {}

---@return TupleCounterTable
function TupleCounterTable.new() end

-- Module 17: Crash reports
--- the typed document, as scripts reach it
---@class TypedDocument
---@field RecordField1 any the document's type number (0 at first)
---@field RecordField2 any the document's type name (empty at first)
---@field data any the document's data object (nil at first)
TypedDocument = {}

---@return TypedDocument
function TypedDocument.new() end

-- Module 19: Service client
--- the entry page, as scripts reach it
---@class EntryPage
---@field Number1 any the page's first number, as the service filled it in
---@field Number2 any the page's second number, as the service filled it in
---@field challenges any the page's challenges, as the service filled them in
EntryPage = {}

---@return EntryPage
function EntryPage.new() end

-- Module 19: Service client
--- the id value record, as scripts reach it
---@class IdValueRecord
---@field id any the record's id, as the service filled it in
---@field value any the record's value, as the service filled it in
IdValueRecord = {}

---@return IdValueRecord
function IdValueRecord.new() end

-- Module 19: Service client
--- the identity, as scripts reach it
---@class Identity
---@field Items1 any a script array of strings that comes with the identity (empty as the service fills it)
---@field Number1 any the identity's identifier; one outside the 32-bit range is logged and, inside a script call, a script error
---@field Text1 any the identity's second text, empty by default; the service gives it no further meaning
---@field Text2 any the identity's first text, empty by default; the service gives it no further meaning
---@field Text3 any the identity's third text, empty by default; the service gives it no further meaning
Identity = {}

---@return Identity
function Identity.new() end

-- Module 19: Service client
--- the key value record, as scripts reach it
---@class KeyValueRecord
---@field key any the record's key, as the service filled it in
---@field value any the record's value, as the service filled it in
KeyValueRecord = {}

---@return KeyValueRecord
function KeyValueRecord.new() end

-- Module 19: Service client
--- the localized value record, as scripts reach it
---@class LocalizedValueRecord
---@field locale any the locale the record's value is for (a language code), as the service filled it in
---@field value any the record's value in that locale, as the service filled it in
LocalizedValueRecord = {}

---@return LocalizedValueRecord
function LocalizedValueRecord.new() end

-- Module 19: Service client
--- the named list, as scripts reach it
---@class NamedList
---@field RecordField any the list's second whole number, -1 by default; the service gives it no further meaning
---@field id any the text that names the list, empty by default
---@field records any the script array of NamedValue records the list holds (nil until a reply fills it)
---@field totalCount any the list's first whole number, the total count the service states for it, 0 by default
NamedList = {}

---@return NamedList
function NamedList.new() end

-- Module 19: Service client
--- the named value, as scripts reach it
---@class NamedValue
---@field Number1 any the record's number, as the service filled it in
---@field userId any the id of the user the record is about, as the service filled it in
NamedValue = {}

---@return NamedValue
function NamedValue.new() end

-- Module 19: Service client
--- the pair lists, as scripts reach it
---@class PairLists
---@field Items1 any the first script array of value pairs the record carries (nil until a reply fills it)
---@field Items2 any the second script array of value pairs the record carries (nil until a reply fills it)
---@field Number1 any a whole number the record carries beside its two lists, 0 by default; the service gives it no further meaning
PairLists = {}

---@return PairLists
function PairLists.new() end

-- Module 19: Service client
--- the pair summary, as scripts reach it
---@class PairSummary
---@field Items1 any the script array of every value pair the summary was made from (nil until a reply fills it)
---@field Number1 any the average second value of the pairs whose first value is 0 (0 when there are none)
---@field Number2 any how many of the pairs have a first value other than 0
---@field Number3 any how many of the pairs have a first value of 0
PairSummary = {}

---@return PairSummary
function PairSummary.new() end

-- Module 19: Service client
--- the region record, as scripts reach it
---@class RegionRecord
---@field Flag1 any a true or false value the record carries about the region, false by default; the service gives it no further meaning
---@field Items1 any the script array of ServiceRecord16 records that come with the region (nil until a reply fills it)
---@field Items2 any the script array of localized value records that come with the region (nil until a reply fills it)
---@field name any the record's name, empty by default
---@field region any the region the record is about, as text, empty by default
RegionRecord = {}

---@return RegionRecord
function RegionRecord.new() end

-- Module 19: Service client
--- the script's connection to the online service: it starts and opens the service session, sends texts and messages, asks the service for values through pending requests, and hears the service's answers through its Callback members
---@class ServiceClient
---@field Callback1 fun(self: ServiceClient, ...): any implemented by the script: called with a list of service records and the object they belong to
---@field Callback10 fun(self: ServiceClient, ...): any implemented by the script: called with a list of service records the service sent
---@field Callback11 fun(self: ServiceClient, ...): any implemented by the script: called when the service reports the first of its two fifth-kind notices
---@field Callback12 fun(self: ServiceClient, ...): any implemented by the script: called with two numbers the service reports
---@field Callback13 fun(self: ServiceClient, ...): any implemented by the script: called with a list of service records the service sent
---@field Callback14 fun(self: ServiceClient, ...): any implemented by the script: called when a posted document is refused or its request failed
---@field Callback15 fun(self: ServiceClient, ...): any implemented by the script: called with the counter record the service sent
---@field Callback16 fun(self: ServiceClient, ...): any implemented by the script: called when a session opens
---@field Callback17 fun(self: ServiceClient, ...): any implemented by the script: called with the service's record when Client1 is refused, or when the service sends it
---@field Callback18 fun(self: ServiceClient, ...): any implemented by the script: called with a code when a session fails to open or the service reports one
---@field Callback19 fun(self: ServiceClient, ...): any implemented by the script: called with a service record the service sent
---@field Callback2 fun(self: ServiceClient, ...): any implemented by the script: called with a keyed record when KeyedRecord or the service finds it
---@field Callback20 fun(self: ServiceClient, ...): any implemented by the script: called with a service record the service sent
---@field Callback21 fun(self: ServiceClient, ...): any implemented by the script: called with a number the service reports in a fourth-kind notice
---@field Callback22 fun(self: ServiceClient, ...): any implemented by the script: called once per item of a list the service sent, with its place and its record
---@field Callback23 fun(self: ServiceClient, ...): any implemented by the script: called with a list of service records the service sent
---@field Callback24 fun(self: ServiceClient, ...): any implemented by the script: called when the service reports a notice of kind 0
---@field Callback25 fun(self: ServiceClient, ...): any implemented by the script: called with a keyed entry when KeyedEntry or the service finds it
---@field Callback26 fun(self: ServiceClient, ...): any implemented by the script: called with a number the service reports
---@field Callback27 fun(self: ServiceClient, ...): any implemented by the script: called with a list of texts the service sent
---@field Callback28 fun(self: ServiceClient, ...): any implemented by the script: called once per item of a list the service sent, before Callback7
---@field Callback29 fun(self: ServiceClient, ...): any implemented by the script: called with the service's entry list
---@field Callback3 fun(self: ServiceClient, ...): any implemented by the script: called with the service's list of records and a number
---@field Callback30 fun(self: ServiceClient, ...): any implemented by the script: called for a keyed group after Callback8, with its entries
---@field Callback31 fun(self: ServiceClient, ...): any implemented by the script: called with a keyed record when it belongs to the active key
---@field Callback4 fun(self: ServiceClient, ...): any implemented by the script: called with a flag the service reports
---@field Callback5 fun(self: ServiceClient, ...): any implemented by the script: called when the service reports the second of its two fifth-kind notices
---@field Callback6 fun(self: ServiceClient, ...): any implemented by the script: called when a posted document is accepted
---@field Callback7 fun(self: ServiceClient, ...): any implemented by the script: called with a whole list the service sent, after Callback28 for each item
---@field Callback8 fun(self: ServiceClient, ...): any implemented by the script: called for a keyed group when KeyedGroup or the service finds it
---@field Callback9 fun(self: ServiceClient, ...): any implemented by the script: called with a keyed text list when KeyedTextList or the service finds it
ServiceClient = {}

---@return ServiceClient
function ServiceClient.new() end

--- acknowledges the notice the service last sent, when one is waiting
---@return boolean # true when a notice was waiting and is now acknowledged, false when there was none
function ServiceClient:Acknowledge() end

--- runs the service's first immediate action; nothing is answered
function ServiceClient:Action1() end

--- runs the service's second immediate action; nothing is answered
function ServiceClient:Action2() end

--- starts a timed interval in the session report; nothing happens without a session reporter
function ServiceClient:BeginInterval() end

--- reads the text the crash context keeps cached for reports
---@return string # a copy of the cached text, empty when there is none
function ServiceClient:CachedText() end

--- asks the service to check or apply a text
---@param text string the text the request sends
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Client(text) end

--- asks the service at once whether it accepts a text; a refusal also calls Callback17 with the service's record
---@param text string the text the service checks
---@return boolean # true when the service accepts the text
function ServiceClient:Client1(text) end

--- accepted for scripts that call it; it does nothing with its argument
---@param value integer an integer that is not read
function ServiceClient:Client2(value) end

--- accepted for scripts that call it; it does nothing with its argument
---@param text string a text that is not read
function ServiceClient:Client3(text) end

--- accepted for scripts that call it; it does nothing with its argument
---@param value integer an integer that is not read
function ServiceClient:Client4(value) end

--- accepted for scripts that call it; it does nothing with its argument
---@param flag boolean a bool that is not read
function ServiceClient:Client5(flag) end

--- closes the service session that OpenSession1 or OpenSession2 opened; nothing happens before Start
function ServiceClient:CloseSession() end

--- reads the service's first count
---@return integer # the count as the service gives it
function ServiceClient:CountA() end

--- reads the service's second count
---@return integer # the count, at most 2147483647
function ServiceClient:CountB() end

--- reads the service's counter record
---@return ServiceRecord0AA0AC0D # a new record object of the counters, or nil when the service has none
function ServiceClient:CounterRecord() end

--- describes a script object as a member document, logs that description and answers the object's first text; it takes any arguments
---@return any # the described object's first text
function ServiceClient:DescribeObject() end

--- resets the service session whatever state it is in
---@return boolean # always true
function ServiceClient:Disconnect() end

--- ends the timed interval of the session report that BeginInterval started; nothing happens without a session reporter
function ServiceClient:EndInterval() end

--- ends the service session's fifth state when it is in it, and nothing otherwise
---@return pending request # a pending request already settled with nil
function ServiceClient:EndState5() end

--- reads the service's entry list, each entry a text with an integer
---@return array # an array of new record objects, one per entry in the service's order
function ServiceClient:Entries() end

--- reads the service's entry list, each entry a text with an integer
---@param flag boolean the flag the service's list reading takes
---@return array # an array of new record objects, one per entry in the service's order
function ServiceClient:EntriesFlag(flag) end

--- reads the service's current list page whole
---@return ServiceRecord8F7E3681 # a new record object of the page
function ServiceClient:EntryPage() end

--- reads the service's item list
---@return array # an array of new record objects, one per item in the service's order
function ServiceClient:EntryPageArray1() end

--- reads the items of the service's current list page
---@return array # an array of new record objects, one per item in the service's order
function ServiceClient:EntryPageArray2() end

--- reads a text the service fills in
---@return string # the service's text, empty when it writes none
function ServiceClient:FillText() end

--- reads the first flag of the service's entry list
---@return boolean # the flag as the service holds it
function ServiceClient:FirstFlag() end

--- hands the service a list of entries marked 1, one per text, in array order
---@param texts array an array of strings, one entry each
function ServiceClient:FlagEntries1(texts) end

--- hands the service a list of entries marked 0, one per text, in array order
---@param texts array an array of strings, one entry each
function ServiceClient:FlagEntries2(texts) end

--- reads the service's current list of records
---@return array # an array of new record objects in the service's order, empty when the service has none
function ServiceClient:GetList() end

--- reads the client's session state code: 1 after Start, else what SetState stored last
---@return integer # the session state code, 0 before any start
function ServiceClient:GetState() end

--- stores a preset text that the service's handlers hand over until the client stops
---@param text string the preset text
function ServiceClient:HasPresetText(text) end

--- looks up the service's entry of a key: when the service holds it, Callback25 is called with its record; else the service is asked for it and answers later
---@param key string the key of the entry
function ServiceClient:KeyedEntry(key) end

--- looks up the service's group of a key: when the service holds it, Callback8 and then Callback30 are called with it; else the service is asked for it and answers later
---@param key string the key of the group
function ServiceClient:KeyedGroup(key) end

--- looks up the service's record of a key: when the service holds it, Callback2 is called with it, and Callback31 too when the key is the active one; else the service is asked for it
---@param key string the key of the record
function ServiceClient:KeyedRecord(key) end

--- looks up the service's text list of a key: when the service holds it, Callback9 is called with the list and the key; else the service is asked for it
---@param key string the key of the text list
function ServiceClient:KeyedTextList(key) end

--- maps a text through the service at once
---@param text string the text to map
---@return string # the service's mapped text
function ServiceClient:MapText(text) end

--- sends a message on a channel at once: the object serialized as its payload, the integer, and the channel's next sequence number (1 for the first message after a session opens)
---@param channel string the channel's name
---@param value integer the integer the message carries
---@param object userdata the script object serialized into the payload
---@return boolean # the service's true or false for the sent message
function ServiceClient:Message(channel, value, object) end

--- kept for scripts that call it; no request is made
---@return pending request # always nil
function ServiceClient:NullObject1() end

--- kept for scripts that call it; no request is made and the argument is not read
---@param object userdata an object that is not read
---@return pending request # always nil
function ServiceClient:NullObject2(object) end

--- kept for scripts that call it; no request is made and the argument is not read
---@param text string a text that is not read
---@return pending request # always nil
function ServiceClient:NullObject3(text) end

--- opens a named service session (the joining form), keeping the session texts and number for the service's handlers and starting the channels' sequence numbers again; success calls Callback16, failure Callback18 with the code
---@param name string the session's name
---@param text1 string the first session text
---@param text2 string the second session text
---@param number integer the session's number
---@param text4 string the third session text
---@param text5 string the fourth session text
function ServiceClient:OpenSession1(name, text1, text2, number, text4, text5) end

--- opens a named service session (the plain form), keeping the session texts and number for the service's handlers and starting the channels' sequence numbers again; success calls Callback16, failure Callback18 with the code
---@param name string the session's name
---@param text1 string the first session text
---@param text2 string the second session text
---@param number integer the session's number
---@param text4 string the third session text
---@param text5 string the fourth session text
function ServiceClient:OpenSession2(name, text1, text2, number, text4, text5) end

--- stores the option text from which document requests build their header text
---@param text string the option text
function ServiceClient:OptionText(text) end

--- asks for a document and answers a promise the client holds until the answer arrives; one at a time: while one waits another is refused with code 155, and an empty service text with code 156
---@param a string the first text of the request
---@param b string the second text of the request
---@param c string the third text of the request
---@param d string the fourth text of the request
---@return pending request # a promise that settles with the document's answer or with the refusal
function ServiceClient:PendingPromise(a, b, c, d) end

--- posts a member document built from six texts and the option text through the request manager; Callback6 hears when it is accepted, Callback14 when it is refused
---@param a string the document's first text
---@param b string the document's second text
---@param c string the document's third text
---@param d string the document's fourth text
---@param e string the document's fifth text
---@param f string the document's sixth text
function ServiceClient:PostDocument(a, b, c, d, e, f) end

--- posts a text with an integer and a flag to the service; nothing happens before Start
---@param text string the text posted
---@param value integer the integer posted with it
---@param flag boolean the flag posted with it
function ServiceClient:PostTextValue(text, value, flag) end

--- asks the service for its first flag at once
---@return boolean # the flag as the service answers it
function ServiceClient:QueryFlag1() end

--- asks the service for its second flag at once
---@return boolean # the flag as the service answers it
function ServiceClient:QueryFlag2() end

--- reads the session report's first text
---@return string # a copy of the text, empty without a session reporter
function ServiceClient:ReportTextA() end

--- reads the session report's second text
---@return string # a copy of the text, empty without a session reporter
function ServiceClient:ReportTextB() end

--- sends a message on a channel as a request: the object serialized as its payload, the integer, and the channel's next sequence number (1 for the first after a session opens); it can be cancelled through the pending request
---@param channel string the channel's name
---@param value integer the integer the message carries
---@param object userdata the script object serialized into the payload
---@return pending request # a pending request that settles later with the service's true or false, or with its error
function ServiceClient:Request(channel, value, object) end

--- asks the service for a list of texts of a text and a number; it answers at once
---@param text string the request's text, at least 4 characters (shorter is refused with code 160)
---@param value integer the request's number
---@return pending request # a pending request that settles with an array of strings, or with the service's error
function ServiceClient:Request1(text, value) end

--- asks the service to apply two texts; it answers at once
---@param a string the request's first text
---@param b string the request's second text
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request10(a, b) end

--- asks the service for a record of two texts and three numbers; it answers at once
---@param a string the request's first text
---@param b string the request's second text
---@param c integer the request's first number
---@param d integer the request's second number
---@param e integer the request's third number
---@return pending request # a pending request that settles with a new record object, or with the service's error; it cannot be cancelled
function ServiceClient:Request11(a, b, c, d, e) end

--- asks the service to run an operation without arguments; it answers at once
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request12() end

--- asks the service for the text that belongs to a text; it answers at once
---@param text string the request's text
---@return pending request # a pending request that settles with the service's text, or with its error
function ServiceClient:Request13(text) end

--- asks the service to run an operation without arguments, logging that it asked; it answers at once
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request14() end

--- asks the service to check or apply a text; it answers at once
---@param text string the request's text
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request15(text) end

--- asks the service to apply two numbers; it answers at once
---@param a integer the request's first number
---@param b integer the request's second number
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request16(a, b) end

--- asks the service for a record of two texts and four numbers (the service takes them in the order a, b, c, f, d, e); it answers at once
---@param a string the request's first text
---@param b string the request's second text
---@param c integer the request's first number
---@param d integer the request's second number
---@param e integer the request's third number
---@param f integer the request's fourth number
---@return pending request # a pending request that settles with a new record object, or with the service's error; it cannot be cancelled
function ServiceClient:Request17(a, b, c, d, e, f) end

--- asks the service to check or apply a text; it answers at once
---@param text string the request's text
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request18(text) end

--- asks the service for records of a text and a list of texts; it answers at once
---@param text string the request's text
---@param texts array an array of strings sent with it
---@return pending request # a pending request that settles with an array of new record objects, or with the service's error
function ServiceClient:Request19(text, texts) end

--- asks the service to apply a text and two numbers; it answers at once
---@param unused string a text that is not read
---@param text string the request's text
---@param a integer the request's first number
---@param b integer the request's second number
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request2(unused, text, a, b) end

--- asks the service for its list of records; it answers at once
---@return pending request # a pending request that settles with an array of new record objects, or with the service's error
function ServiceClient:Request20() end

--- asks the service for a record of a text and two numbers; it answers at once
---@param text string the request's text
---@param a integer the request's first number
---@param b integer the request's second number
---@return pending request # a pending request that settles with a new record object, or with the service's error
function ServiceClient:Request21(text, a, b) end

--- asks the service to check or apply a text; it answers at once
---@param text string the request's text; an empty one is refused with code 160
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request22(text) end

--- asks the service to store the first two texts of each record of a list; it answers at once
---@param records array an array of service record objects
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request23(records) end

--- asks the service for a record of a text, two numbers and a list of texts; it answers at once
---@param text string the request's text
---@param a integer the request's first number
---@param b integer the request's second number
---@param texts array an array of strings sent with it
---@return pending request # a pending request that settles with a new record object, or with the service's error
function ServiceClient:Request24(text, a, b, texts) end

--- asks the service to apply a number written as text; it answers at once
---@param unused string a text that is not read
---@param number string the number as decimal text; none or 0 is refused with code 160
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request25(unused, number) end

--- asks the service to apply a number; it answers at once
---@param value integer the request's number
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request26(value) end

--- asks the service for the documents of a text, checked against the channel's sequence numbers; it answers at once
---@param text string the request's text
---@return pending request # a pending request that settles with an array of new document records, or with the service's error
function ServiceClient:Request27(text) end

--- asks the service to apply three texts (the service takes the third first); it answers at once
---@param a string the request's first text
---@param b string the request's second text
---@param c string the request's third text
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request28(a, b, c) end

--- asks the service to run an operation without arguments; it answers at once
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request29() end

--- asks the service nothing: this request is not offered; it answers at once
---@param text string a text that is not read
---@param list array an array that is not read
---@param a integer an integer that is not read
---@param b integer an integer that is not read
---@return pending request # a pending request that settles with the refusal code 161 at once
function ServiceClient:Request3(text, list, a, b) end

--- asks the service to check or apply a text; it answers at once
---@param text string the request's text; an empty one is refused with code 160
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request30(text) end

--- asks the service for the values of two texts and two numbers (as Request11 with 10 as its third number); it answers at once
---@param a string the request's first text
---@param b string the request's second text
---@param c integer the request's first number
---@param d integer the request's second number
---@return pending request # a pending request that settles with the mean of the values the service reports with status 0, or the error -1 when there is none; it cannot be cancelled
function ServiceClient:Request31(a, b, c, d) end

--- asks the service to store a list of entries, each made of a record's two texts with a fresh random identifier; it answers at once
---@param records array an array of service record objects
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request32(records) end

--- asks the service nothing: this request is not offered; it answers at once
---@param record ByteArray a service record that is not read
---@param a string a text that is not read
---@param b string a text that is not read
---@return pending request # a pending request that settles with the refusal code 2 at once
function ServiceClient:Request33(record, a, b) end

--- asks the service for the documents of a text and a list of texts; it answers at once
---@param text string the request's text
---@param texts array an array of strings sent with it
---@return pending request # a pending request that settles with an array of new document records, or with the service's error
function ServiceClient:Request34(text, texts) end

--- asks the service to check or apply a text; it answers at once
---@param text string the request's text
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request35(text) end

--- asks the service to check or apply a text; it answers at once
---@param text string the request's text
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request4(text) end

--- asks the service for the bytes of a named item, as Request7 with an empty second text; it answers at once
---@param name string the item's name
---@return pending request # a pending request that settles with a new byte buffer record, or with the service's error
function ServiceClient:Request5(name) end

--- asks the service to register a list of texts, each given a fresh random identifier and logged; it answers at once
---@param texts array an array of strings, one entry each
---@return pending request # a pending request that settles with an array of new record objects, or with the service's error
function ServiceClient:Request6(texts) end

--- asks the service for the bytes of a named item; it answers at once
---@param name string the item's name
---@param text string the second text of the request
---@return pending request # a pending request that settles with a new byte buffer record, or with the service's error
function ServiceClient:Request7(name, text) end

--- asks the service for a text; it answers at once
---@return pending request # a pending request that settles with the service's text, or with its error
function ServiceClient:Request8() end

--- asks the service to store one entry of two texts with a fresh random identifier, as Request32 does; it answers at once
---@param a string the entry's first text
---@param b string the entry's second text
---@return pending request # a pending request that settles with the service's true or false, or with its error
function ServiceClient:Request9(a, b) end

--- reads the second flag of the service's entry list
---@return boolean # the flag as the service holds it
function ServiceClient:SecondFlag() end

--- sends a key text to the service's first key receiver
---@param key string the key text sent
function ServiceClient:SendTexts1(key) end

--- sends a key text to the service's second key receiver
---@param key string the key text sent
function ServiceClient:SendTexts2(key) end

--- sends a key text to the service's third key receiver
---@param key string the key text sent
function ServiceClient:SendTexts3(key) end

--- sends a key text to the service's fourth key receiver
---@param key string the key text sent
function ServiceClient:SendTexts4(key) end

--- sends one text to the service at once
---@param text string the text sent
function ServiceClient:SendTexts5(text) end

--- sends a pair of texts to the service at once, in this order
---@param first string the first text of the pair
---@param second string the second text of the pair
function ServiceClient:SendTexts6(first, second) end

--- reads the service's third text
---@return string # a copy of the text
function ServiceClient:ServiceText() end

--- stores the client's session flag, which the service's handlers read; Start clears it
---@param flag boolean the new session flag
function ServiceClient:SessionFlag(flag) end

--- sets the service's flag at once
---@param flag boolean the new value of the flag
function ServiceClient:SetFlag(flag) end

--- sets the session report's third text; without a session reporter it is a script error
---@param text text the report text
---@param ... any
function ServiceClient:SetReportText(text, ...) end

--- stores the client's session state code, which the service's handlers read
---@param state integer the new session state code
function ServiceClient:SetState(state) end

--- signs two texts with a key, the way the service's requests are signed
---@param key string the signing key
---@param a string the first signed text
---@param b string the second signed text
---@return string # the signature text
function ServiceClient:Signature(key, a, b) end

--- starts the service client: session state 1, the service started with the environment and the mode, and the service pumped every frame; refused while started or while the service session is not idle
---@param a string the first start text
---@param b string the second start text
---@param c string the third start text
---@param mode session mode the start mode, a value of the service's mode type
---@param ... any
---@return boolean # true when the client started
function ServiceClient:Start(a, b, c, mode, ...) end

--- starts the service client as StartSix does with an empty sixth text
---@param a string the first start text
---@param b string the second start text
---@param c string the third start text
---@param d string the fourth start text, handed to the service
---@param e string the fifth start text, handed to the service
---@return boolean # true when the client started
function ServiceClient:StartFive(a, b, c, d, e) end

--- starts the service client with six texts, the last three handed to the service, and starts the channels' sequence numbers again; refused while started or while the service session is not idle
---@param a string the first start text
---@param b string the second start text
---@param c string the third start text
---@param d string the fourth start text, handed to the service
---@param e string the fifth start text, handed to the service
---@param f string the sixth start text, handed to the service
---@return boolean # true when the client started
function ServiceClient:StartSix(a, b, c, d, e, f) end

--- reads the service's second start text while the client is started
---@return string # a copy of the text, empty while not started
function ServiceClient:StartedText1() end

--- reads the service's first start text while the client is started
---@return string # a copy of the text, empty while not started
function ServiceClient:StartedText2() end

--- reads the service's third start text while the client is started
---@return string # a copy of the text, empty while not started
function ServiceClient:StartedText3() end

--- reads the service's first text
---@return string # a copy of the text
function ServiceClient:TextA() end

--- reads the service's second text
---@return string # a copy of the text
function ServiceClient:TextB() end

--- reads the service's text list
---@return array # an array of strings in the service's order
function ServiceClient:TextList() end

--- hands the service two lists of texts
---@param first array an array of strings, the first list
---@param second array an array of strings, the second list
function ServiceClient:TwoLists(first, second) end

-- Module 19: Service client
--- the service record 10, as scripts reach it
---@class ServiceRecord10
---@field RecordField any the record's second field, as the service filled it in
---@field id any the record's id, as the service filled it in
ServiceRecord10 = {}

---@return ServiceRecord10
function ServiceRecord10.new() end

-- Module 19: Service client
--- the service record 11, as scripts reach it
---@class ServiceRecord11
---@field Number1 any the fourth of the record's whole numbers, 2147483647 (the largest) by default; the service gives it no further meaning
---@field Number2 any the second of the record's whole numbers, 0 by default; the service gives it no further meaning
---@field Number3 any the third of the record's whole numbers, 0 by default; the service gives it no further meaning
---@field Number4 any the first of the record's whole numbers, 0 by default; the service gives it no further meaning
ServiceRecord11 = {}

---@return ServiceRecord11
function ServiceRecord11.new() end

-- Module 19: Service client
--- the service record 12, as scripts reach it
---@class ServiceRecord12
---@field Number1 any a whole number the record carries, -1 by default; the service gives it no further meaning
---@field Number2 any a time the record carries, in seconds, 0 by default
---@field challenges any the script array of status records the record carries (nil until a reply fills it)
ServiceRecord12 = {}

---@return ServiceRecord12
function ServiceRecord12.new() end

-- Module 19: Service client
--- the service record 16, as scripts reach it
---@class ServiceRecord16
---@field Flag1 any a true or false value the record carries, false by default; the service gives it no further meaning
---@field Items1 any the script array of localized value records the record carries (nil until a reply fills it)
---@field Number1 any a whole number the record carries, 0 by default; the service gives it no further meaning
---@field id any the text that identifies the record, empty by default
ServiceRecord16 = {}

---@return ServiceRecord16
function ServiceRecord16.new() end

-- Module 19: Service client
--- the service record 18, as scripts reach it
---@class ServiceRecord18
---@field id any the record's id, as the service filled it in
---@field playlists any the playlists the record lists, as the service filled them in
ServiceRecord18 = {}

---@return ServiceRecord18
function ServiceRecord18.new() end

-- Module 19: Service client
--- the service record 2, as scripts reach it
---@class ServiceRecord2
---@field Text1 any the record's text, as the service filled it in
---@field userId any the id of the user the record is about, as the service filled it in
ServiceRecord2 = {}

---@return ServiceRecord2
function ServiceRecord2.new() end

-- Module 19: Service client
--- the service record 24, as scripts reach it
---@class ServiceRecord24
---@field Items1 any the script array of state records the record carries for the user (nil until a reply fills it)
---@field Number1 any a span of time the record carries, in elapsed milliseconds, 0 by default
---@field userId any the id of the user the record is about, as text, empty by default
---@field username any the name of the user the record is about, empty by default
ServiceRecord24 = {}

---@return ServiceRecord24
function ServiceRecord24.new() end

-- Module 19: Service client
--- the session endpoint record, as scripts reach it
---@class SessionEndpointRecord
---@field Text1 any a text the record carries beside the session id, empty by default; the service gives it no further meaning
---@field endpoint any the session's endpoint, a NamedInteger object, or nil when the record names none
---@field errorCode any the error code of the request the record answers, 0 by default
---@field sessionId any the id of the session the record is about, as text, empty by default
SessionEndpointRecord = {}

---@return SessionEndpointRecord
function SessionEndpointRecord.new() end

-- Module 19: Service client
--- the sessions record, as scripts reach it
---@class SessionsRecord
---@field Number1 any the record's third whole number, 0 by default; the service gives it no further meaning
---@field Number2 any the record's second whole number, 0 by default; the service gives it no further meaning
---@field Number3 any the record's first whole number, 0 by default; the service gives it no further meaning
---@field playlist any the playlist the sessions belong to, as text, empty by default
---@field sessions any the number of sessions the record counts, 0 by default
SessionsRecord = {}

---@return SessionsRecord
function SessionsRecord.new() end

-- Module 19: Service client
--- the status record, as scripts reach it
---@class StatusRecord
---@field RecordField any the record's first field, as the service filled it in
---@field status any the status the record reports, as the service filled it in
StatusRecord = {}

---@return StatusRecord
function StatusRecord.new() end

-- Module 19: Service client
--- the subscriptions record, as scripts reach it
---@class SubscriptionsRecord
---@field subscriptions any the user's subscriptions, as the service filled them in
---@field userId any the id of the user the record is about, as the service filled it in
SubscriptionsRecord = {}

---@return SubscriptionsRecord
function SubscriptionsRecord.new() end

-- Module 19: Service client
--- the text triple, as scripts reach it
---@class TextTriple
---@field Text1 any the record's second text, as the service filled it in
---@field Text2 any the record's first text, as the service filled it in
---@field userId any the id of the user the record is about, as the service filled it in
TextTriple = {}

---@return TextTriple
function TextTriple.new() end

-- Module 19: Service client
--- the value history record, as scripts reach it
---@class ValueHistoryRecord
---@field Number1 any the second whole number of a keyed group's entry as the service lists it, 0 by default
---@field Number2 any the third whole number of a keyed group's entry as the service lists it, 0 by default
---@field history any the script array of SessionRecord items of the entry, in the service's order
---@field id any the text that names the entry, empty by default
---@field value any the first whole number of a keyed group's entry as the service lists it, 0 by default
ValueHistoryRecord = {}

---@return ValueHistoryRecord
function ValueHistoryRecord.new() end

-- Module 19: Service client
--- the value pair, as scripts reach it
---@class ValuePair
---@field Number2 any the record's second number, as the service filled it in
---@field errorCode any the record's first number (an error code when the record reports a failure)
ValuePair = {}

---@return ValuePair
function ValuePair.new() end

-- Module 21: Input 2
--- the action watch step, as scripts reach it
---@class ActionWatchStep
---@field ActionName any the name of the input action the step waits for
---@field inputAction any the input action object the step waits for
ActionWatchStep = {}

---@return ActionWatchStep
function ActionWatchStep.new() end

-- Module 21: Input 2
--- the analog hold action, as scripts reach it
---@class AnalogHoldAction
---@field Cancelled fun(self: AnalogHoldAction, ...): any implemented by the script: cancelled
---@field ImmediateEvents any the immediate events, bool
---@field OnPress fun(self: AnalogHoldAction, ...): any implemented by the script: called on press
---@field OnRelease fun(self: AnalogHoldAction, ...): any implemented by the script: called on release
---@field OnUse fun(self: AnalogHoldAction, ...): any implemented by the script: called on use
---@field isEnabled any whether enabled, bool
---@field threshold any the threshold, float
---@field time any the time, float
AnalogHoldAction = {}

---@return AnalogHoldAction
function AnalogHoldAction.new() end

--- clears
function AnalogHoldAction:Clear() end

--- whether on
---@return boolean
function AnalogHoldAction:IsOn() end

--- power
---@return number
function AnalogHoldAction:Power() end

--- was pressed
---@return boolean
function AnalogHoldAction:WasPressed() end

-- Module 21: Input 2
--- the axis 2 d action, as scripts reach it
---@class Axis2DAction
---@field ImmediateEvents any the immediate events, bool
---@field InvertFirst any the invert first, bool
---@field InvertSecond any the invert second, bool
---@field OnRelease fun(self: Axis2DAction, ...): any implemented by the script: called on release
---@field OnUpdate fun(self: Axis2DAction, ...): any implemented by the script: called on update
---@field isEnabled any whether enabled, bool
Axis2DAction = {}

---@return Axis2DAction
function Axis2DAction.new() end

--- gets
---@return userdata
function Axis2DAction:Get() end

--- whether current device stick
---@return boolean
function Axis2DAction:IsCurrentDeviceStick() end

-- Module 21: Input 2
--- the binding view, as scripts reach it
---@class BindingView
BindingView = {}

---@return BindingView
function BindingView.new() end

--- counts bindings
---@param a1 string
---@return integer
function BindingView:CountBindings(a1) end

--- returns the binding codes
---@param a1 string
---@param a2 integer
---@return Array
function BindingView:GetBindingCodes(a1, a2) end

--- returns the bindings
---@param a1 string
---@return Array
function BindingView:GetBindings(a1) end

--- returns the devices
---@return Array
function BindingView:GetDevices() end

--- removes device bindings
---@param a1 string
function BindingView:RemoveDeviceBindings(a1) end

--- sets device bindings
---@param a1 string
---@param a2 Array
function BindingView:SetDeviceBindings(a1, a2) end

--- sets float option
---@param a1 number
function BindingView:SetFloatOption(a1) end

-- Module 21: Input 2
--- the binding watch step, as scripts reach it
---@class BindingWatchStep
---@field ActionName any the name of the input action the step waits for
---@field inputAction any the input action object the step waits for
BindingWatchStep = {}

---@return BindingWatchStep
function BindingWatchStep.new() end

-- Module 21: Input 2
--- the device change watcher, as scripts reach it
---@class DeviceChangeWatcher
---@field DeviceChanged fun(self: DeviceChangeWatcher, ...): any implemented by the script: device changed, with (string)
DeviceChangeWatcher = {}

---@return DeviceChangeWatcher
function DeviceChangeWatcher.new() end

--- returns the current device
---@return string
function DeviceChangeWatcher:GetCurrentDevice() end

--- sets alias
---@param a1 string
---@param a2 string
function DeviceChangeWatcher:SetAlias(a1, a2) end

--- starts watching
function DeviceChangeWatcher:StartWatching() end

--- stops listening
function DeviceChangeWatcher:StopListening() end

-- Module 21: Input 2
--- the input action, as scripts reach it
---@class InputAction
---@field ImmediateEvents any the immediate events, bool
---@field OnUse fun(self: InputAction, ...): any implemented by the script: called on use
---@field isEnabled any whether enabled, bool
InputAction = {}

---@return InputAction
function InputAction.new() end

--- clears
function InputAction:Clear() end

--- whether on
---@return boolean
function InputAction:IsOn() end

--- power
---@return number
function InputAction:Power() end

--- was pressed
---@return boolean
function InputAction:WasPressed() end

-- Module 21: Input 2
--- the input action hold, as scripts reach it
---@class InputActionHold
---@field Cancelled fun(self: InputActionHold, ...): any implemented by the script: cancelled
---@field ImmediateEvents any the immediate events, bool
---@field OnPress fun(self: InputActionHold, ...): any implemented by the script: called on press
---@field OnRelease fun(self: InputActionHold, ...): any implemented by the script: called on release
---@field OnUse fun(self: InputActionHold, ...): any implemented by the script: called on use
---@field isEnabled any whether enabled, bool
---@field time any the time, float
InputActionHold = {}

---@return InputActionHold
function InputActionHold.new() end

--- clears
function InputActionHold:Clear() end

--- whether on
---@return boolean
function InputActionHold:IsOn() end

--- power
---@return number
function InputActionHold:Power() end

--- was pressed
---@return boolean
function InputActionHold:WasPressed() end

-- Module 21: Input 2
--- the input action tap, as scripts reach it
---@class InputActionTap
---@field ImmediateEvents any the immediate events, bool
---@field OnUse fun(self: InputActionTap, ...): any implemented by the script: called on use
---@field isEnabled any whether enabled, bool
---@field time any the time, float
InputActionTap = {}

---@return InputActionTap
function InputActionTap.new() end

--- clears
function InputActionTap:Clear() end

--- whether on
---@return boolean
function InputActionTap:IsOn() end

--- power
---@return number
function InputActionTap:Power() end

--- was pressed
---@return boolean
function InputActionTap:WasPressed() end

-- Module 21: Input 2
--- the input capture listener, as scripts reach it
---@class InputCaptureListener
---@field InputCaptured fun(self: InputCaptureListener, ...): any implemented by the script: input captured, with (string, string, string)
---@field InputCodeCaptured fun(self: InputCaptureListener, ...): any implemented by the script: input code captured
InputCaptureListener = {}

---@return InputCaptureListener
function InputCaptureListener.new() end

--- starts
function InputCaptureListener:Start() end

--- stops
function InputCaptureListener:Stop() end

-- Module 21: Input 2
--- the input device output, as scripts reach it
---@class InputDeviceOutput
InputDeviceOutput = {}

---@return InputDeviceOutput
function InputDeviceOutput.new() end

--- sets device output
---@param a1 integer
---@param a2 number
---@param a3 number
function InputDeviceOutput:SetDeviceOutput(a1, a2, a3) end

-- Module 21: Input 2
--- the look action, as scripts reach it
---@class LookAction
---@field ImmediateEvents any the immediate events, bool
---@field InvertFirst any the invert first, bool
---@field InvertSecond any the invert second, bool
---@field MouseScale any the mouse scale, float
---@field OnRelease fun(self: LookAction, ...): any implemented by the script: called on release
---@field OnUpdate fun(self: LookAction, ...): any implemented by the script: called on update
---@field UseChannels any whether uses channels, bool
---@field isAccelerationEnabled any whether acceleration enabled, bool
---@field isEnabled any whether enabled, bool
LookAction = {}

---@return LookAction
function LookAction.new() end

--- gets
---@return userdata
function LookAction:Get() end

--- whether current device stick
---@return boolean
function LookAction:IsCurrentDeviceStick() end

--- sets bool option
---@param a1 boolean
function LookAction:SetBoolOption(a1) end

-- Module 21: Input 2
--- the plain input action, as scripts reach it
---@class PlainInputAction
---@field ImmediateEvents any the immediate events, bool
---@field isEnabled any whether enabled, bool
PlainInputAction = {}

---@return PlainInputAction
function PlainInputAction.new() end

-- Module 21: Input 2
--- the release action, as scripts reach it
---@class ReleaseAction
---@field ImmediateEvents any the immediate events, bool
---@field OnUse fun(self: ReleaseAction, ...): any implemented by the script: called on use
---@field isEnabled any whether enabled, bool
ReleaseAction = {}

---@return ReleaseAction
function ReleaseAction.new() end

--- clears
function ReleaseAction:Clear() end

--- whether on
---@return boolean
function ReleaseAction:IsOn() end

--- power
---@return number
function ReleaseAction:Power() end

--- was pressed
---@return boolean
function ReleaseAction:WasPressed() end

-- Module 21: Input 2
--- the signal action, as scripts reach it
---@class SignalAction
---@field ImmediateEvents any the immediate events, bool
---@field OnUpdate fun(self: SignalAction, ...): any implemented by the script: called on update
---@field isEnabled any whether enabled, bool
SignalAction = {}

---@return SignalAction
function SignalAction.new() end

-- Module 21: Input 2
--- the text input listener, as scripts reach it
---@class TextInputListener
---@field OnChar fun(self: TextInputListener, ...): any implemented by the script: called for each character typed while listening
TextInputListener = {}

---@return TextInputListener
function TextInputListener.new() end

--- starts listening for typed characters; OnChar is called for each
function TextInputListener:Start() end

--- stops listening for typed characters
function TextInputListener:Stop() end

-- Module 21: Input 2
--- the timed binding watch step, as scripts reach it
---@class TimedBindingWatchStep
TimedBindingWatchStep = {}

---@return TimedBindingWatchStep
function TimedBindingWatchStep.new() end

-- Module 23: Input 3
--- the task watcher, as scripts reach it
---@class TaskWatcher
---@field OnComplete fun(self: TaskWatcher, ...): any implemented by the script: called with no arguments when the watched task completes
---@field OnProgress fun(self: TaskWatcher, ...): any implemented by the script: called as the watched task reports progress
TaskWatcher = {}

---@return TaskWatcher
function TaskWatcher.new() end

--- tells whether the watched task has completed
---@return boolean # true once the task is done
function TaskWatcher:IsDone() end

-- Module 26: Input 6
--- the plugin channel, as scripts reach it
---@class PluginChannel
---@field OnEvent fun(self: PluginChannel, ...): any implemented by the script: called when the plug-in sends a message
PluginChannel = {}

---@return PluginChannel
function PluginChannel.new() end

--- sends a named message to the loaded plug-in
---@param name string the message's name
---@param arguments Array an array of strings sent with it
function PluginChannel:SendEvent(name, arguments) end

-- Module 27: Service documents
--- the online service while the service manager is active: the signed-in user's identity and texts, promise-returning requests, command names run once the entry store has settled, and the service's events
---@class ActiveService
---@field PostEventD fun(self: ActiveService, ...): any implemented by the script: called, through the script event queue, on the fourth service event
---@field PostEventE fun(self: ActiveService, ...): any implemented by the script: called, through the script event queue, on the fifth service event
---@field PostPairEvent fun(self: ActiveService, ...): any implemented by the script: called, through the script event queue, with a text pair and a flag from the service
---@field RaiseEventA fun(self: ActiveService, ...): any implemented by the script: called at once, after a log line, on the first service event
---@field RaiseEventB fun(self: ActiveService, ...): any implemented by the script: called at once on the second service event
---@field RaiseEventC fun(self: ActiveService, ...): any implemented by the script: called at once on the third service event
ActiveService = {}

---@return ActiveService
function ActiveService.new() end

--- runs at once the command text stored under the name for the service's user (a per-user document holding a text); nothing runs when none is stored
---@param name string the command's name
function ActiveService:ApplyText(name) end

--- makes a promise that is already resolved
---@return PromiseClass # a promise resolved at once with nil
function ActiveService:EmptyPromise() end

--- runs a command text through the settings' command interpreter, without echo
---@param text string the command text, one or more commands
function ActiveService:ExecuteCommand(text) end

--- runs the service's per-frame work, which the module's frame hook also runs every frame
function ActiveService:FrameUpdate() end

--- reads the signed-in user's identity
---@return StringPairValue # a new text pair: the user's id and display form, both empty without a user
function ActiveService:GetId() end

--- reads the service's second text
---@return string # the text, empty when the service has none
function ActiveService:GetSecondText() end

--- reads the display form of the signed-in user, as the service gives it to scripts
---@return string # the display form, empty without a user
function ActiveService:GetServiceText() end

--- reads the service's third text
---@return string # the text, empty when the service has none
function ActiveService:GetThirdText() end

--- asks the platform for the identity of the signed-in user's id
---@return PromiseClass # a promise that settles with the identity's texts as an array, or is rejected at once with code 0 when the user has no access token
function ActiveService:IdentityRequestPromise() end

--- logs an item record; no service stands behind it; a nil or destroyed record is a script error
---@param record StringPairIntValue the item record: two texts and a number
---@param ... any
function ActiveService:LogRecord(record, ...) end

--- logs an item record and answers the default; a nil or destroyed record is a script error
---@param record StringPairIntValue the item record: two texts and a number
---@param ... any
---@return boolean # the default answer, false
function ActiveService:LogRecordBool(record, ...) end

--- logs a text; nothing else is done with it
---@param text string the text to log
function ActiveService:LogText(text) end

--- queues a command name with a promise and asks the entry store for the name's entry; the command text stored under the name for the service's user runs, and the promise resolves with nil, at the first update after the store has settled
---@param name string the command's name
---@return PromiseClass # the promise of the queued name; rejected with code 1 when the service ends first
function ActiveService:QueueCommand(name) end

--- kept for scripts that call it; no service stands behind it
function ActiveService:Refresh() end

--- makes a promise of the service's text
---@return PromiseClass # a promise resolved at once with the signed-in user's display form
function ActiveService:ResolvedTextPromise() end

--- logs an item record and answers the default; a nil or destroyed record is a script error
---@param record StringPairIntValue the item record: two texts and a number
---@param ... any
---@return integer # the default answer, 0
function ActiveService:ServiceRecordInt(record, ...) end

--- logs an item record with two numbers; a nil or destroyed record is a script error
---@param record StringPairIntValue the item record: two texts and a number
---@param a any the first number logged
---@param b any the second number logged
---@param ... any
function ActiveService:ServiceRecordValues(record, a, b, ...) end

--- kept for scripts that call it; the value is not used
---@param on boolean the switch's wanted state
function ActiveService:ServiceSwitch(on) end

--- logs a pair of texts; nothing else is done with them
---@param first string the first text logged
---@param second string the second text logged
function ActiveService:ServiceTextPair(first, second) end

--- starts a job on the background pool that, while the service lives, writes every stored entry of the service's store out (and removes the storage of entries without a value), then runs the platform's background work; the job holds the service weakly and never keeps it alive; without a pool it logs and does nothing
function ActiveService:StartBackgroundJob() end

--- tests a text pair; no service stands behind it
---@param pair StringPairValue the text pair to test
---@param ... any
---@return boolean # always true
function ActiveService:TestPair(pair, ...) end

--- kept for scripts that call it; the array is not used
---@param items Array an array object handed to the service
function ActiveService:UseObject(items) end

-- Module 27: Service documents
--- the script class byte buffer value
---@class ByteBufferValue
ByteBufferValue = {}

---@return ByteBufferValue
function ByteBufferValue.new() end

-- Module 27: Service documents
--- the integer value, as scripts reach it
---@class IntegerValue
---@field Value any the integer the value holds, read and set by the service that uses it
IntegerValue = {}

---@return IntegerValue
function IntegerValue.new() end

-- Module 27: Service documents
--- the named entry list object, as scripts reach it
---@class NamedEntryListObject
---@field EntryUpdateFirst fun(self: NamedEntryListObject, ...): any implemented by the script: called with an entry's name when its item moves from state 1 to state 2
---@field EntryUpdateSecond fun(self: NamedEntryListObject, ...): any implemented by the script: called with an entry's name when its item moves back from state 2 to state 1
NamedEntryListObject = {}

---@return NamedEntryListObject
function NamedEntryListObject.new() end

--- the state of a named entry, as its item last reached it
---@param name text the entry's name
---@param ... any
---@return integer # 1 or 2 for an entry, 0 for a name without one or on a list not opened
function NamedEntryListObject:GetEntryState(name, ...) end

--- opens the list on a service identity: a new item tracker named by the pair's first text; nothing on an open list or for a dead pair
---@param identity StringPairValue a StringPairValue naming the identity
---@param ... any
function NamedEntryListObject:Init(identity, ...) end

--- tells whether the list was opened with Init and not closed since
---@return boolean # true while the list has its tracker
function NamedEntryListObject:IsInitialized() end

--- writes a log line of a lookup of a name in the list's tracker, saying whether the tracker has the item
---@param name text the item's name
---@param ... any
function NamedEntryListObject:LogLookup(name, ...) end

--- closes the list: its tracker goes and its entries are dropped
function NamedEntryListObject:Terminate() end

-- Module 27: Service documents
--- the object holder value, as scripts reach it
---@class ObjectHolderValue
---@field values any the object the value holds (its values), handed to the service that reads it
ObjectHolderValue = {}

---@return ObjectHolderValue
function ObjectHolderValue.new() end

-- Module 27: Service documents
--- the object pair value, as scripts reach it
---@class ObjectPairValue
---@field statuses any the first object the pair holds (the statuses)
---@field tokens any the second object the pair holds (the tokens)
ObjectPairValue = {}

---@return ObjectPairValue
function ObjectPairValue.new() end

-- Module 27: Service documents
--- follows the platform's online service through idle, starting and active; when the service becomes active it makes the active service and the query handle for scripts, and it tells its script object of every change through its members
---@class ServiceManager
---@field ManagerActivated fun(self: ServiceManager, ...): any implemented by the script: called when the service becomes active
---@field ManagerIdentity fun(self: ServiceManager, ...): any implemented by the script: called with the signed-in user's identity
---@field OnEnded fun(self: ServiceManager, ...): any implemented by the script: called when the service ends
---@field OnEndedWithError fun(self: ServiceManager, ...): any implemented by the script: called when the service ends with an error
---@field OnResume fun(self: ServiceManager, ...): any implemented by the script: posted through the script event queue when the service resumes
---@field OnSuspend fun(self: ServiceManager, ...): any implemented by the script: posted through the script event queue when the service is suspended
---@field PostEventC fun(self: ServiceManager, ...): any implemented by the script: posted through the script event queue on the manager's third event
---@field PostEventD fun(self: ServiceManager, ...): any implemented by the script: posted through the script event queue on the manager's fourth event
---@field PostEventE fun(self: ServiceManager, ...): any implemented by the script: posted through the script event queue on the manager's fifth event
ServiceManager = {}

---@return ServiceManager
function ServiceManager.new() end

--- reaches the object through which scripts use the online service while it is active
---@return ActiveService # the active service object, or nil while the service is not active
function ServiceManager:GetActiveServiceObject() end

--- reaches the handle that answers user queries with promises
---@return TaskQueueHandle # the query handle object, or nil while the service is not active
function ServiceManager:GetServiceQueryObject() end

--- tells whether the online service is active
---@return boolean # true while active, false while idle or starting
function ServiceManager:IsActive() end

--- tells whether the service ended since it was last active
---@return boolean # true after the service ended, false while active or before it ever was
function ServiceManager:IsDeactivated() end

--- reads the platform's current locale
---@return string # the locale's text
function ServiceManager:ManagerLocale() end

--- kept for scripts that call it; the pair is not used
---@param pair StringPairValue a text pair object
---@param ... any
function ServiceManager:ManagerPair(pair, ...) end

--- kept for scripts that call it; nothing stands behind it
function ServiceManager:Refresh() end

--- asks for the online service: idle becomes starting; the local variant becomes active at once, the platform one when the platform accepts
function ServiceManager:Start() end

--- ends the online service while it is starting or active
function ServiceManager:Stop() end

-- Module 27: Service documents
--- the service owner value, as scripts reach it
---@class ServiceOwnerValue
---@field Object any the object the value holds, handed to the service manager as its owner
ServiceOwnerValue = {}

---@return ServiceOwnerValue
function ServiceOwnerValue.new() end

-- Module 27: Service documents
--- the string pair int value, as scripts reach it
---@class StringPairIntValue
---@field FirstText any the first of the two texts the value carries
---@field Number any the integer the value carries with its texts
---@field SecondText any the second of the two texts the value carries
StringPairIntValue = {}

---@return StringPairIntValue
function StringPairIntValue.new() end

-- Module 27: Service documents
--- the task queue handle, as scripts reach it
---@class TaskQueueHandle
TaskQueueHandle = {}

---@return TaskQueueHandle
function TaskQueueHandle.new() end

--- runs the service's first query for a key pair
---@param key StringPairValue the StringPairValue the query is about
---@param ... any
---@return PromiseClass # a Promise that completes with the answer
function TaskQueueHandle:GetName(key, ...) end

--- queues a service task for a key pair
---@param key StringPairValue the StringPairValue naming the task
---@param kind any the task's kind (a value of the service's task enumeration)
---@param ... any
---@return PromiseClass # a Promise that completes with the task's answer
function TaskQueueHandle:TaskQueueHandle(key, kind, ...) end

-- Module 28: Message session 1
--- the detail record, as scripts reach it
---@class DetailRecord
---@field DataA any the first document of data that came with the detail, a DocumentValue; read-only, empty by default
---@field FlagA any the detail's first true or false value, false by default; the service gives it no further meaning
---@field FlagB any the detail's second true or false value, false by default; the service gives it no further meaning
---@field NumberA any the detail's first whole number, -1 by default; the service gives it no further meaning
---@field Third any the detail's third text, empty by default; the service gives it no further meaning
DetailRecord = {}

---@return DetailRecord
function DetailRecord.new() end

--- the detail's second whole number, which scripts can read but not set
---@return integer # the number, 3 by default
function DetailRecord:DetailNumberB() end

--- the detail's first two texts as a pair
---@return StringPairValue # a new StringPairValue of the two texts
function DetailRecord:DetailPair() end

-- Module 28: Message session 1
--- the entry record, as scripts reach it
---@class EntryRecord
---@field Data any the document of data that came with the entry, a DocumentValue; read-only, nil when the entry has none
---@field FlagA any the entry's first true or false value, false by default; the service gives it no further meaning
---@field FlagB any the entry's second true or false value, false by default; the service gives it no further meaning
---@field Third any the entry's third text, empty by default; the service gives it no further meaning
---@field user any the user the entry is about: its first two texts as a new StringPairValue; read-only
EntryRecord = {}

---@return EntryRecord
function EntryRecord.new() end

-- Module 28: Message session 1
--- the flow idle state, as scripts reach it
---@class FlowIdleState
FlowIdleState = {}

---@return FlowIdleState
function FlowIdleState.new() end

--- starts the service's alternate request from idle; the flow moves to requesting
---@param request SessionRequest the SessionRequest record
---@param document any the DocumentValue of the request
---@param ... any
function FlowIdleState:StartAlternateRequest(request, document, ...) end

--- starts a service request from idle; the flow moves to requesting
---@param request SessionRequest the SessionRequest record
---@param document any the DocumentValue of the request
---@param ... any
function FlowIdleState:StartRequest(request, document, ...) end

-- Module 28: Message session 1
--- the session flow's state while this machine is in a service session: it reads and writes the session's shared values, runs the session's queries, leaves the session, and hears the session's documents and requests
---@class FlowJoinedState
---@field FlowJoinedLeft fun(self: FlowJoinedState, ...): any implemented by the script: called when the session is left
---@field OnDetailRecords fun(self: FlowJoinedState, ...): any implemented by the script: the service delivers the joined session's list of entries
---@field OnDocumentA fun(self: FlowJoinedState, ...): any implemented by the script: called with the session's first kind of document
---@field OnDocumentB fun(self: FlowJoinedState, ...): any implemented by the script: called with the session's second kind of document
---@field OnSessionRequest fun(self: FlowJoinedState, ...): any implemented by the script: the service hands over a new request object that came in for this session
---@field OnTextAndNumber fun(self: FlowJoinedState, ...): any implemented by the script: the service passes a pair of values, one string and one integer
FlowJoinedState = {}

---@return FlowJoinedState
function FlowJoinedState.new() end

--- reads the joined session's identifier from the service
---@return string # the session's identifier text
function FlowJoinedState:GetSessionId() end

--- reads the session's shared values
---@return Document # a new document value holding a copy of the values
function FlowJoinedState:GetValues() end

--- reads a flag of the session's shared values
---@param key string the value's name
---@param default boolean the answer when there is no such flag or the state is not active
---@return boolean # the flag, or the default
function FlowJoinedState:JGetBool(key, default) end

--- reads a number of the session's shared values
---@param key string the value's name
---@param default integer the answer when there is no such number or the state is not active
---@return integer # the number, or the default
function FlowJoinedState:JGetInt(key, default) end

--- reads a text of the session's shared values
---@param key string the value's name
---@param default string the answer when there is no such text or the state is not active
---@return string # the text, or the default
function FlowJoinedState:JGetString(key, default) end

--- leaves the session: the session flow turns to leaving and the service is told; FlowJoinedLeft follows
function FlowJoinedState:JLeave() end

--- runs the service's second session query
---@return integer # the number the service answers
function FlowJoinedState:JQuery2() end

--- writes a flag into the session's shared values
---@param key string the value's name
---@param value boolean the flag to store
function FlowJoinedState:JSetBool(key, value) end

--- writes a number into the session's shared values
---@param key string the value's name
---@param value integer the number to store
function FlowJoinedState:JSetInt(key, value) end

--- writes a text into the session's shared values
---@param key string the value's name
---@param value string the text to store
function FlowJoinedState:JSetString(key, value) end

--- reaches the state's second service object when the service offers it
---@return ServiceObjectA # the service object, or nil when the service has none
function FlowJoinedState:JSubObject() end

--- runs the service's third session query
---@return Document # a new document value the service fills
function FlowJoinedState:JoinedQuery3() end

--- runs the service's fourth session query
---@return SessionRequest # a new session request the service fills
function FlowJoinedState:JoinedQuery4() end

--- runs the service's first session query
---@return string # the text the service answers
function FlowJoinedState:Query1() end

-- Module 28: Message session 1
--- the flow requesting state, as scripts reach it
---@class FlowRequestingState
FlowRequestingState = {}

---@return FlowRequestingState
function FlowRequestingState.new() end

--- cancels the running service request; the flow moves to its cancelling state
function FlowRequestingState:RequestingCancel() end

-- Module 28: Message session 1
--- the flow suspended state, as scripts reach it
---@class FlowSuspendedState
FlowSuspendedState = {}

---@return FlowSuspendedState
function FlowSuspendedState.new() end

-- Module 28: Message session 1
--- a service object of the session service, with its own commands and shared values; what each command does is the service's
---@class ServiceObjectA
ServiceObjectA = {}

---@return ServiceObjectA
function ServiceObjectA.new() end

--- hands the service a document for this object
---@param document Document the document value to send
function ServiceObjectA:ADocument(document) end

--- hands the service a number for this object
---@param value integer the number to send
function ServiceObjectA:ANumber(value) end

--- writes a flag into this object's shared values
---@param key string the value's name
---@param value boolean the flag to store
function ServiceObjectA:ASetBool(key, value) end

--- writes a number into this object's shared values
---@param key string the value's name
---@param value integer the number to store
function ServiceObjectA:ASetInt(key, value) end

--- runs the service's first command on this object; nothing is answered
function ServiceObjectA:Command1() end

--- runs the service's second command on this object; nothing is answered
function ServiceObjectA:Command2() end

--- runs the service's third command on this object
---@return boolean # the service's true or false
function ServiceObjectA:ObjectACommand3() end

--- writes a text into this object's shared values
---@param key string the value's name
---@param value string the text to store
function ServiceObjectA:SetString(key, value) end

-- Module 28: Message session 1
--- the service object b, as scripts reach it
---@class ServiceObjectB
ServiceObjectB = {}

---@return ServiceObjectB
function ServiceObjectB.new() end

--- runs the service's command of this object in its switched-on form (no value); nothing without a service backend
function ServiceObjectB:BCommandOn() end

--- runs the service's command of this object with a value; nothing without a service backend
---@param value integer the whole number handed to the service
function ServiceObjectB:BCommandWith(value) end

--- sets a true or false value under a key in this object's shared values of the service (logged)
---@param key string the value's key
---@param value boolean the true or false value to set
function ServiceObjectB:BSetBool(key, value) end

--- sets a whole number under a key in this object's shared values of the service (logged)
---@param key string the value's key
---@param value integer the whole number to set
function ServiceObjectB:BSetInt(key, value) end

--- hands a text pair to the service's first record command (logged with the pair's display text); what the service records is its own
---@param pair StringPairValue a StringPairValue: the text and its display form
---@param ... any
function ServiceObjectB:RecordCommand1(pair, ...) end

--- hands a text pair to the service's second record command (logged with the pair's display text); what the service records is its own
---@param pair StringPairValue a StringPairValue: the text and its display form
---@param ... any
function ServiceObjectB:RecordCommand2(pair, ...) end

-- Module 28: Message session 1
--- a service object of the session service that works on text pairs and lists; what each operation does is the service's
---@class ServiceObjectC
---@field OnPairA fun(self: ServiceObjectC, ...): any implemented by the script: the service delivers its first kind of text pair to this object
---@field OnPairB fun(self: ServiceObjectC, ...): any implemented by the script: the service delivers its second kind of text pair to this object
---@field OnPairC fun(self: ServiceObjectC, ...): any implemented by the script: the service delivers its third kind of text pair to this object
---@field OnPairD fun(self: ServiceObjectC, ...): any implemented by the script: the service delivers its fourth kind of text pair to this object
ServiceObjectC = {}

---@return ServiceObjectC
function ServiceObjectC.new() end

--- runs the service's sixth operation with a text pair and drops the answer at once
---@param pair StringPairValue a text pair object
---@param ... any
function ServiceObjectC:CDropSix(pair, ...) end

--- runs the service's first operation with an array
---@param items Array the array handed to the service
---@return PromiseClass # a promise that settles with the service's answer
function ServiceObjectC:ObjectCOperation1(items) end

--- runs the service's second operation with a text pair
---@param pair StringPairValue a text pair object
---@param ... any
---@return boolean # the service's true or false
function ServiceObjectC:ObjectCOperation2(pair, ...) end

--- runs the service's third operation with a text pair
---@param pair StringPairValue a text pair object
---@param ... any
---@return boolean # the service's true or false
function ServiceObjectC:ObjectCOperation3(pair, ...) end

--- runs the service's fourth operation with a text pair; nothing is answered
---@param pair StringPairValue a text pair object
---@param ... any
function ServiceObjectC:ObjectCOperation4(pair, ...) end

--- runs the service's fifth operation with a text pair; nothing is answered
---@param pair StringPairValue a text pair object
---@param ... any
function ServiceObjectC:ObjectCOperation5(pair, ...) end

--- runs the service's sixth operation with a text pair
---@param pair StringPairValue a text pair object
---@param ... any
---@return PromiseClass # a promise that settles with the service's answer
function ServiceObjectC:ObjectCOperation61(pair, ...) end

--- runs the service's seventh operation with a text pair; nothing is answered
---@param pair StringPairValue a text pair object
---@param ... any
function ServiceObjectC:ObjectCOperation7(pair, ...) end

--- runs the service's eighth operation
---@return Array # an array the service fills
function ServiceObjectC:ObjectCOperation8() end

--- runs the service's ninth operation
---@return Array # an array the service fills
function ServiceObjectC:ObjectCOperation9() end

-- Module 28: Message session 1
--- a service object of the session service, with its own commands, shared values, sub-objects and events; what each command does is the service's
---@class ServiceObjectD
---@field OnDocument fun(self: ServiceObjectD, ...): any implemented by the script: the service delivers a document to this object
---@field OnEntryRecords fun(self: ServiceObjectD, ...): any implemented by the script: the service delivers a list of entries to this object
---@field OnFlag fun(self: ServiceObjectD, ...): any implemented by the script: the service reports a true or false value to this object
---@field OnObjectB fun(self: ServiceObjectD, ...): any implemented by the script: the service hands over this object's second service object
---@field OnText fun(self: ServiceObjectD, ...): any implemented by the script: the service sends a string to this object
ServiceObjectD = {}

---@return ServiceObjectD
function ServiceObjectD.new() end

--- runs the service's first command on this object; nothing is answered
function ServiceObjectD:Command1() end

--- runs the service's second command on this object; nothing is answered
function ServiceObjectD:Command2() end

--- writes a flag into the service's shared values
---@param key string the value's name
---@param value boolean the flag to store
function ServiceObjectD:DSetBool(key, value) end

--- writes a number into the service's shared values
---@param key string the value's name
---@param value integer the number to store
function ServiceObjectD:DSetInt(key, value) end

--- reaches this object's second service object when the service offers it
---@return ServiceObjectB # the service object, or nil when the service has none
function ServiceObjectD:GetSubObjectB() end

--- reaches this object's third service object
---@return ServiceObjectC # the service object, one more reference to it
function ServiceObjectD:GetSubObjectC() end

--- runs the service's third command on this object
---@return boolean # the service's true or false
function ServiceObjectD:ObjectDCommand3() end

--- runs the service's first operation on this object; nothing is answered
function ServiceObjectD:ObjectDOperation1() end

--- runs the service's second operation on this object; nothing is answered
function ServiceObjectD:ObjectDOperation2() end

--- runs the service's third operation on this object
---@return boolean # the service's true or false
function ServiceObjectD:ObjectDOperation3() end

--- asks the service for this object's text
---@return string # the text the service answers
function ServiceObjectD:ObjectDQuery1() end

-- Module 28: Message session 1
--- the session request, as scripts reach it
---@class SessionRequest
---@field Number1 any the request's id, -1 while unset; two requests with the same id and mode are the same request
---@field Text any a text that goes with the request and is shown where it is described; it does not make two requests differ
---@field mode any the request's value, 0 by default; the session flow takes it as its own value when the request arrives
SessionRequest = {}

---@return SessionRequest
function SessionRequest.new() end

-- Module 28: Message session 1
--- the user id, as scripts reach it
---@class UserId
UserId = {}

---@return UserId
function UserId.new() end

--- whether two user ids name the same user
---@param other StringPairValue the user id to compare with
---@param ... any
---@return boolean # true when their texts are equal
function UserId:Equals(other, ...) end

--- the text the id is shown as
---@return string # a copy of the display text
function UserId:GetId() end

--- whether the id names a user
---@return boolean # true when its text is not empty
function UserId:IsValid() end

-- Module 31: Physics
--- the body constraint settings, as scripts reach it
---@class BodyConstraintSettings
BodyConstraintSettings = {}

---@return BodyConstraintSettings
function BodyConstraintSettings.new() end

-- Module 31: Physics
--- a physics model's set of bodies and constraints, loaded by name from a physics resource: Create spawns the whole set at a transform and the settings here apply to every body of it
---@class BodySet
---@field ContactEnd fun(self: BodySet, ...): any implemented by the script: posted with no arguments when a body's contact ended
---@field Impact fun(self: BodySet, ...): any implemented by the script: posted when a body of the set touched another
---@field OnActivated fun(self: BodySet, ...): any implemented by the script: posted with no arguments when a body of the set became active
---@field OnDeactivated fun(self: BodySet, ...): any implemented by the script: posted with no arguments when a body of the set became inactive
---@field Text1 any the motion type of every body: "Keyframed", "Fixed", or anything else for "Dynamic"; setting it tells the set's listeners
---@field collisionLayer any the name of the collision layer every body of the set is in
---@field friction any the friction of every body's surface, up to 10; negative (the default, -1) leaves the resource's values
---@field mass any a value given to every body when 0 or more; negative leaves the bodies' own
---@field restitution any the bounciness of every body's surface, from 0 to below 1; negative (the default, -1) leaves the resource's values
BodySet = {}

---@return BodySet
function BodySet.new() end

--- puts the whole spawned set in the physics world (nothing when it is there); an error before Create
function BodySet:AddToWorld() end

--- spawns the set once: loads the resource named by SetResourceName (or the owner's), places it at a transform and applies the settings to every body; no resource is an error
---@param transform userdata the set's world transform
---@param addToWorld boolean whether to put it in the physics world at once
function BodySet:Create(transform, addToWorld) end

--- disables the constraint that joins two named bodies of the set (in either order) when it is enabled
---@param a string the first body's name
---@param b string the second body's name
function BodySet:DisableConstraint(a, b) end

--- enables the constraint that joins two named bodies of the set (in either order) when it is disabled
---@param a string the first body's name
---@param b string the second body's name
function BodySet:EnableConstraint(a, b) end

--- finds a body of the set by its name
---@param name string the body's name
---@return RigidBody # a new body object bound to it, or nil when there is none
function BodySet:GetBody(name) end

--- counts how many bodies the spawned set holds
---@return integer # the number of bodies, 0 before Create
function BodySet:GetBodyCount() end

--- takes the whole spawned set out of the physics world; an error before Create
function BodySet:RemoveFromWorld() end

--- reaches a body of the set by its place
---@param index integer the body's index, from 0 to GetBodyCount() - 1
---@return RigidBody # a new body object bound to it, or nil before Create or outside the range
function BodySet:SetOf(index) end

--- makes a model the owner that every body's contacts and events name
---@param model GameObject the owner model; nil for none
function BodySet:SetOwner(model) end

--- sets the packed factor, a 16-bit value, of every body; an error before Create
---@param value number the factor
function BodySet:SetPackedFactor(value) end

--- sets the collision shape's scalar (a value its contacts read) of every body that has one
---@param value number the scalar
function BodySet:SetPartScalar(value) end

--- names the physics resource Create loads
---@param name string the resource's name
function BodySet:SetResourceName(name) end

--- sets how every body's contacts with a contact group are scaled; an error before Create
---@param group integer the other contact group
---@param selfScale number the factor for these bodies
---@param otherScale number the factor for the other body
function BodySet:SetUserEntry(group, selfScale, otherScale) end

--- puts every body in a contact group; an error before Create
---@param group integer the contact group's number
function BodySet:SetUserValue(group) end

-- Module 31: Physics
--- a character controller: a capsule-shaped character body in the physics world that walks, falls, slides on slopes and along walls, crouches into a second capsule, and tells the script when it lands, leaves the ground or hits something; set its tuning properties before Attach
---@class CharacterRigidBody
---@field AlternativeShape any whether the body uses its crouching capsule (true) or its standing one; setting it without a body, or to the value it has, changes nothing
---@field Amount1 any the teleport distance in metres: a move of the entity longer than this places the body there at once instead of walking it (100)
---@field Amount10 any the eighth body parameter handed to the character body at Attach (default 0)
---@field Amount11 any the radius in metres of the sphere cast down by the periodic floor probe (0.1)
---@field Amount12 any the terminal speed while sliding, in metres per second, negative as downwards (-2)
---@field Amount13 any the seventh body parameter handed to the character body at Attach (default 0)
---@field Amount14 any the gravity applied while sliding, in metres per second squared, negative as downwards (-1)
---@field Amount16 any the gravity along a slope the body slides down, in metres per second squared (-9.8)
---@field Amount17 any the time in seconds in which horizontal velocity decays while sliding or falling; 0 turns the damping off (0.8)
---@field Amount18 any the upward share of the last step's velocity, from -1 (straight down) to 1 (straight up); 1 while still
---@field Amount19 any the lowest contact speed in metres per second that calls Impact (3.5)
---@field Amount2 any the fifth body parameter handed to the character body at Attach (default 0)
---@field Amount20 any the fourth body parameter handed to the character body at Attach (default 1)
---@field Amount21 any the step height in metres: the ground probe's reach below the feet and the height under which wall contacts are ignored (0.2)
---@field Amount22 any a value kept for scripts that the controller itself does not use (0)
---@field Amount23 any the steepest slope in degrees the body stands on; steeper ground makes it slide (50)
---@field Amount24 any a value kept for scripts that the controller itself does not use (0.05)
---@field Amount25 any the largest height step in metres that the shown height smooths; larger jumps show at once (0)
---@field Amount26 any the standing capsule's height in metres, used at the next Attach
---@field Amount27 any the pass-through distance in metres: a move longer than this turns the body's collisions off for one step (100)
---@field Amount28 any the crouching capsule's height in metres, used at the next Attach
---@field Amount29 any the seconds between floor probes; negative turns the probe off (-1)
---@field Amount3 any the third body parameter handed to the character body at Attach (default 1)
---@field Amount30 any a value kept for scripts that the controller itself does not use (20)
---@field Amount31 any the farthest distance in metres at which a wall counts as touched for wall sliding (0.05)
---@field Amount4 any the terminal falling speed in metres per second, negative as downwards (-50)
---@field Amount5 any the seconds in the air before leaving the ground is reported (0)
---@field Amount6 any the highest speed in metres per second of sliding down a slope (3)
---@field Amount7 any the sixth body parameter handed to the character body at Attach (default 0)
---@field Amount8 any the crouching capsule's radius in metres; 0 or less uses the standing radius (-1)
---@field Amount9 any the widest angle in degrees between the motion and a touched wall at which the motion is turned along the wall; walls on both sides within it stop the motion (80)
---@field BodyMode any whether the body is simulated at debris quality (true) rather than full quality (false)
---@field ContactEnd fun(self: CharacterRigidBody, ...): any called by the controller when the body stops touching something
---@field ControllerOf1 any a colour object (r, g, b, a from 0 to 255) for the body in the physics debug display; nil shows white
---@field ControllerOf6 any the smoothing curve object that sets how fast the shown height follows a step; nil follows at once
---@field ControllerOf7 any an object kept for scripts that the controller itself does not use (nil)
---@field Entity any the entity the controller moves, as an entity reference; nil without one; setting it links another entity
---@field Flag1 any whether the ground probe takes the hit surface's own normal when the shape offers one (false)
---@field Flag2 any whether the ground probe looks below the feet when the body lost its support (false)
---@field Flag3 any whether the next step moves through everything, collisions off; it clears itself after the step (false)
---@field Flag4 any whether the shown height is smoothed over steps (true)
---@field Flag5 any a flag kept for scripts that the controller itself does not use (false)
---@field Flag6 any whether the body slides along walls it runs into (false)
---@field Flag7 any whether the entity stays in its own entity world rather than moving into the physics entity world (true)
---@field Flag8 any a flag kept for scripts that the controller itself does not use (false)
---@field Flag9 any a flag kept for scripts that the controller itself does not use (false)
---@field GroundState fun(self: CharacterRigidBody, ...): any called by the controller when its ground changes
---@field Impact fun(self: CharacterRigidBody, ...): any called by the controller when the body hits something at least as fast as Amount19
---@field OnAir fun(self: CharacterRigidBody, ...): any called by the controller when the body leaves the ground
---@field OnLand fun(self: CharacterRigidBody, ...): any called by the controller when the body reaches ground after being in the air
---@field SpeedLimit any the body's speed limit in metres per second, applied to an attached body at once (100)
---@field collisionRadius any the standing capsule's radius in metres, used at the next Attach (0.5)
---@field friction any the second body parameter handed to the character body at Attach, its friction (default 0)
---@field gravity any the falling gravity in metres per second squared, negative as downwards (-9.8)
---@field isEnabled any whether the body leads (true) or the entity's matrix is pushed into the body before every step (false)
---@field mass any the first body parameter handed to the character body at Attach, its mass (default 1)
---@field maxHeight any a value kept for scripts that the controller itself does not use (-1)
---@field maxSupportSlope any the steepest slope in degrees the body slides on before it counts as a wall (70)
CharacterRigidBody = {}

---@return CharacterRigidBody
function CharacterRigidBody.new() end

--- builds the standing and crouching capsules from the current settings and adds the character body to the physics world at the owner's entity position (a body already attached is taken down first)
---@param owner ModelObject the model object whose entity places the body and which contacts name as the owner
function CharacterRigidBody:Attach(owner) end

--- sets how the body's contacts with one contact group are scaled; without a body it logs and does nothing
---@param group integer the other bodies' contact group number
---@param selfScale number the factor on this body's share of the contact response
---@param otherScale number the factor on the other body's share
function CharacterRigidBody:ControllerOf2(group, selfScale, otherScale) end

--- reads the name of the collision layer set by SetCollisionLayer
---@return string # the collision layer's name, empty when none was set
function CharacterRigidBody:ControllerOf3() end

--- puts the character body into a contact group, which ControllerOf2 scalings on other bodies refer to; without a body it logs and does nothing
---@param group integer the contact group number
function CharacterRigidBody:ControllerOf4(group) end

--- reads how the controller stands after its last step
---@return integer # 0 in the air, 1 on ground, 2 standing on another character
function CharacterRigidBody:ControllerOf5() end

--- makes a new entity of a name and makes it the controller's entity, the one the body moves
---@param name string the new entity's name
function CharacterRigidBody:CreateEntity(name) end

--- takes the character body out of the physics world and releases it and both capsules; the settings and the entity stay for a later Attach
function CharacterRigidBody:Detach() end

--- works out how a motion slides along the walls the body touches: the parts heading into contacts too steep to stand on and above the step height are taken away
---@param motion vector the wanted motion vector in metres (nil: no motion)
---@return vector # the corrected motion vector; the motion itself without a body
function CharacterRigidBody:EvaluateContacts(motion) end

--- reads the normal of the ground the body stands on
---@return vector # a new unit vector, or nil without a body or while in the air
function CharacterRigidBody:GetContactVector() end

--- reads where the controller is
---@return userdata # a new matrix of the character body's transform, or of the entity's world matrix without a body (the identity without either)
function CharacterRigidBody:GetTransform() end

--- puts the character body on a named collision layer, now when attached, else at the next Attach
---@param name string the collision layer's name
function CharacterRigidBody:SetCollisionLayer(name) end

--- switches the controller's own motion and its gravity on or off
---@param move boolean false stops the entity's moves from becoming the body's displacement
---@param gravity boolean false stops the falling and sliding velocity
function CharacterRigidBody:SetFlags(move, gravity) end

--- replaces the controller's current velocity, from which falling and sliding go on; an empty or destroyed vector changes nothing
---@param velocity vector the new velocity in metres per second
function CharacterRigidBody:SetStoredVector(velocity) end

--- asks the body to be placed at a transform before the next physics step
---@param matrix userdata the world transform to move the body to
function CharacterRigidBody:SetTargetTransform(matrix) end

--- drives the controller by a velocity that the controller system turns into the displacement every frame; an empty or destroyed vector switches this off and the entity's moves lead again
---@param velocity vector the wanted velocity in metres per second
function CharacterRigidBody:SetVelocity(velocity) end

-- Module 31: Physics
--- the controller rigid body, as scripts reach it
---@class ControllerRigidBody
---@field Entity any the entity the link moves, an EntityRef; setting it moves the link onto another entity
---@field rb any the RigidBody whose simulated transform is written into the entity each update (nil: the entity is not moved)
ControllerRigidBody = {}

---@return ControllerRigidBody
function ControllerRigidBody.new() end

--- makes a new entity with the given name and gives it to the link, which then moves it with its rigid body
---@param name string the new entity's name
function ControllerRigidBody:CreateEntity(name) end

--- takes over another link's entity, so both move the same entity, and marks the other link as sharing it
---@param other userdata the rigid body link whose entity is shared (nothing happens for another kind of object)
function ControllerRigidBody:ShareEntity(other) end

-- Module 31: Physics
--- a vehicle's shapes bound to its model, as scripts reach it
---@class ModelShapes
---@field Flag1 any a byte handed to the vehicle's driver input each frame (0 by default); the simulation does not read it at present
---@field Flag2 any a second byte handed to the vehicle's driver input each frame (0 by default); the simulation does not read it at present
---@field Plain any the PhysicsModelComponent object whose bodies make the vehicle: its chassis body and the wheels the vehicle asset names
---@field input any the driver's input object: its first two number fields are read each frame as steering (-1 to 1) and throttle
ModelShapes = {}

---@return ModelShapes
function ModelShapes.new() end

--- sets or clears the locked flag of every body of the physics model; the simulation does not read the flag at present
---@param on boolean true sets the flag on every body, false clears it
function ModelShapes:SetBodiesEnabled(on) end

--- builds the vehicle on an object's model: the chassis body and wheel nodes are found by name, and with the model's entity the wheels are placed each frame
---@param object userdata the object whose model and entity carry the vehicle
function ModelShapes:ShareEntity(object) end

-- Module 31: Physics
--- the physics module's model tracker, as scripts reach it
---@class ModelTracker
ModelTracker = {}

---@return ModelTracker
function ModelTracker.new() end

--- starts tracking a model: its collision parts are prepared and it joins the module's tracked models
---@param model GameObject the GameObject whose model is tracked
function ModelTracker:Track(model) end

-- Module 31: Physics
--- a rigid body the script object makes itself: Create builds it from the object's settings at a transform, AddToWorld puts it in the physics world, and a keyframed one is driven towards its transform every frame
---@class OwnBody
---@field ContactEnd fun(self: OwnBody, ...): any implemented by the script: posted with no arguments when the body's contact ended
---@field Impact fun(self: OwnBody, ...): any implemented by the script: posted when the body touched another
---@field OnActivated fun(self: OwnBody, ...): any implemented by the script: posted with no arguments when the body became active
---@field OnDeactivated fun(self: OwnBody, ...): any implemented by the script: posted with no arguments when the body became inactive
---@field Text1 any the name of the body's simulation quality: "Debris" or "KeyframedReporting"; any other name is logged and changes nothing
---@field Text2 any the name of the body's motion type: "Dynamic", "Keyframed" or "Fixed"; Create makes the body of that type, and setting it changes a made body's type
---@field collisionLayer any the name of the collision layer the body is in
---@field friction any the friction of the body's surface, up to 10; negative (the default, -1) leaves the physics asset's value
---@field mass any a number kept with the body object for scripts (read and written as is); the body's own mass is GetMass
---@field restitution any the bounciness of the body's surface, from 0 to below 1; negative (the default, -1) leaves the physics asset's value
---@field transform any the body's world transform; setting it places the body there and makes it the target a keyframed body is driven to
OwnBody = {}

---@return OwnBody
function OwnBody.new() end

--- puts the created body in the physics world (nothing when it is there); a keyframed body then follows its transform every frame; an error before Create
function OwnBody:AddToWorld() end

--- spins the body by an angular impulse (it wakes if asleep)
---@param impulse vector the angular impulse about the world axes, in kilogram metres squared per second
function OwnBody:ApplyAngularImpulse(impulse) end

--- pushes the body by an impulse (it wakes if asleep), at a point or through its centre
---@param impulse vector the impulse, in newton seconds along the world axes
---@param point vector where it is applied, in world metres; nil applies it at the centre of mass
function OwnBody:ApplyImpulse(impulse, point) end

--- builds the body once (a second call is an error) from the object's motion type, collision layer and mode, at a transform
---@param transform userdata the body's world transform; nil is the identity
---@param addToWorld boolean whether to put it in the physics world at once
function OwnBody:Create(transform, addToWorld) end

--- how heavy the body is, as the physics simulation weighs it
---@return number # the mass in kilograms, 0 without a body
function OwnBody:GetMass() end

--- how fast and in which direction the body moves now
---@return vector # a new vector in metres per second
function OwnBody:GetVelocity() end

--- whether the body is awake in the simulation
---@return boolean # true while it moves or can move, false while it sleeps
function OwnBody:IsActive() end

--- takes the created body out of the physics world and out of the keyframe pass; an error before Create
function OwnBody:RemoveFromWorld() end

--- makes a model the owner that the body's contacts and events name
---@param model GameObject the owner model; nil for none
function OwnBody:SetOwner(model) end

--- sets the body's packed factor, a 16-bit value stored with the body
---@param value number the factor
function OwnBody:SetPackedFactor(value) end

--- sets the scalar of the body's collision shape (a value the shape's contacts read)
---@param value number the scalar
function OwnBody:SetPartScalar(value) end

--- sets how the body's contacts with a contact group are scaled; an error without a body
---@param group integer the other contact group
---@param selfScale number the factor for this body
---@param otherScale number the factor for the other body
function OwnBody:SetUserEntry(group, selfScale, otherScale) end

--- puts the body in a contact group; an error without a body
---@param group integer the contact group's number
function OwnBody:SetUserValue(group) end

--- sets the body's linear velocity (it wakes if asleep)
---@param velocity vector the velocity, in metres per second
function OwnBody:SetVelocity(velocity) end

-- Module 31: Physics
--- the physics body, as scripts reach it
---@class PhysicsBody
PhysicsBody = {}

---@return PhysicsBody
function PhysicsBody.new() end

-- Module 31: Physics
--- the physics model component, as scripts reach it
---@class PhysicsModelComponent
PhysicsModelComponent = {}

---@return PhysicsModelComponent
function PhysicsModelComponent.new() end

--- finds one of the model's physics bodies by its name
---@param name string the body's name, as the physics asset names it
---@return PhysicsBody # the PhysicsBody object, nil when none has that name
function PhysicsModelComponent:GetBodyByName(name) end

-- Module 31: Physics
--- a ray or sphere probe of a ray sensor, as scripts reach it
---@class PhysicsProbe
---@field Amount1 any the probe's second number setting (1 at first)
---@field Flag1 any the probe's first switch (false at first)
---@field Object1 any the HitRecord the probe fills with its last hit (made with the probe)
---@field RaySensorHitBegin fun(self: PhysicsProbe, ...): any implemented by the script: called when the probe's ray starts hitting something
---@field RaySensorHitEnd fun(self: PhysicsProbe, ...): any implemented by the script: called when the probe's ray stops hitting
---@field distance any the probe's distance setting, in metres (0.3 at first)
---@field isEnabled any true lets the probe run each frame (false at first)
---@field position any the object whose position the probe casts from
---@field rayRadius any the radius of the probe's ray, in metres (0: a thin ray)
---@field refine any the name of the physics query filter the probe uses
---@field timeInterval any the probe's time interval setting, in seconds (1 at first)
PhysicsProbe = {}

---@return PhysicsProbe
function PhysicsProbe.new() end

--- sets the objects the probe watches for
---@param objects Array an array of the objects to watch
function PhysicsProbe:SetWatchList(objects) end

-- Module 31: Physics
--- the ragdoll component, as scripts reach it
---@class RagdollComponent
RagdollComponent = {}

---@return RagdollComponent
function RagdollComponent.new() end

-- Module 31: Physics
--- the ragdoll constraint, as scripts reach it
---@class RagdollConstraint
---@field Amount1 any the joint's sixth limit (0.7 at first)
---@field Amount2 any the joint's fourth limit, in degrees (-5 at first)
---@field Amount3 any the joint's fifth limit, in degrees (5 at first)
---@field Amount4 any the joint's third limit, in degrees (60 at first)
---@field Amount5 any the joint's second limit, in degrees (-60 at first)
---@field coneAngle any the joint's cone angle, in degrees (45 at first)
RagdollConstraint = {}

---@return RagdollConstraint
function RagdollConstraint.new() end

--- makes the joint limit between a body and the world with the six limits (an invalid limit is logged, raises an error and is reset)
---@param body RigidBody the RigidBody to limit
---@param pivot vector the joint's pivot, in world metres
---@param axisA vector the joint's first axis
---@param axisB vector the joint's second axis
function RagdollConstraint:Create(body, pivot, axisA, axisB) end

--- turns the joint limit off; an error when none has been created
function RagdollConstraint:Disable() end

-- Module 31: Physics
--- the rigid body, as scripts reach it
---@class RigidBody
---@field OnActivated fun(self: RigidBody, ...): any implemented by the script: posted with no arguments when the body's first physics notice arrives (it became active)
---@field OnBodyHit fun(self: RigidBody, ...): any implemented by the script: posted when the body touched another
---@field OnBodySignal fun(self: RigidBody, ...): any implemented by the script: posted with no arguments when the body's contact ended
---@field OnDeactivated fun(self: RigidBody, ...): any implemented by the script: posted with no arguments when the body's second physics notice arrives (it became inactive)
---@field Text1 any the name of the body's simulation quality: "Debris" or "KeyframedReporting"; any other name is logged and changes nothing
---@field Text2 any the name of the body's motion type: "Dynamic", "Keyframed" or "Fixed"; setting it changes the body's type
---@field collisionLayer any the name of the collision layer the body is in
---@field friction any the friction of the body's surface; negative (the default, -1) leaves the physics asset's value
---@field mass any a number kept with the body object for scripts (read and written as is; -1 at first); the body's own mass is GetMass
---@field restitution any the bounciness of the body's surface, 0 to 1; negative (the default, -1) leaves the physics asset's value
---@field transform any the transform the body is moved to when it is keyframed (the identity at first)
RigidBody = {}

---@return RigidBody
function RigidBody.new() end

--- spins the body by an angular impulse (it wakes if asleep)
---@param impulse vector the angular impulse about the world axes, in kilogram metres squared per second
function RigidBody:ApplyAngularImpulse(impulse) end

--- pushes the body by an impulse (it wakes if asleep), at a point or through its centre
---@param impulse vector the impulse, in newton seconds along the world axes
---@param point vector where it is applied, in world metres; nil applies it at the centre of mass
function RigidBody:ApplyImpulse(impulse, point) end

--- how heavy the body is, as the physics simulation weighs it
---@return number # the mass in kilograms, 0 without a body
function RigidBody:GetMass() end

--- how fast and in which direction the body moves now
---@return vector # a new vector in metres per second
function RigidBody:GetVelocity() end

--- whether the body is awake in the simulation
---@return boolean # true while it moves or can move, false while it sleeps
function RigidBody:IsActive() end

--- sets the body's packed factor, a 16-bit value stored with the body
---@param value number the factor
function RigidBody:SetPackedFactor(value) end

--- sets the scalar of the body's collision shape (a value the shape's contacts read)
---@param value number the scalar
function RigidBody:SetPartScalar(value) end

--- sets how the body's contacts with a contact group are scaled; an error without a body
---@param group integer the other contact group
---@param selfScale number the factor for this body
---@param otherScale number the factor for the other body
function RigidBody:SetUserEntry(group, selfScale, otherScale) end

--- puts the body in a contact group; an error without a body
---@param group integer the contact group's number
function RigidBody:SetUserValue(group) end

--- sets the body's linear velocity (it wakes if asleep)
---@param velocity vector the velocity, in metres per second
function RigidBody:SetVelocity(velocity) end

-- Module 31: Physics
--- the rigid body component, as scripts reach it
---@class RigidBodyComponent
RigidBodyComponent = {}

---@return RigidBodyComponent
function RigidBodyComponent.new() end

-- Module 31: Physics
--- the rigid body link, as scripts reach it
---@class RigidBodyLink
RigidBodyLink = {}

---@return RigidBodyLink
function RigidBodyLink.new() end

-- Module 31: Physics
--- a ragdoll's set of bodies bound to a skeleton, as scripts reach it
---@class SkeletonLink
---@field Plain any the PhysicsModelComponent script object the link's bodies come from
SkeletonLink = {}

---@return SkeletonLink
function SkeletonLink.new() end

--- places every body of the captured pose again, moved by a transform; an error before CapturePose
---@param matrix userdata the transform applied to the captured pose
function SkeletonLink:ApplyCapturedPose(matrix) end

--- captures the bodies' pose once, relative to a transform (later calls do nothing)
---@param matrix userdata the reference transform of the capture
function SkeletonLink:CapturePose(matrix) end

--- places every body that has a node at that node's world transform in a model
---@param model userdata the model object whose node transforms are used
function SkeletonLink:CopyPoseFromModel(model) end

--- the physics body mapped to a model node
---@param node integer the node's index
---@return RigidBody # a RigidBody object of the body, nil when the node has none
function SkeletonLink:GetBodyForNode(node) end

--- makes the link share the entity of another physics component's object
---@param model userdata the object whose component's entity is shared
function SkeletonLink:SetModel(model) end

-- Module 31: Physics
--- the vehicle component, as scripts reach it
---@class VehicleComponent
VehicleComponent = {}

---@return VehicleComponent
function VehicleComponent.new() end

-- Module 32: Animation
--- the aim constraint, as scripts reach it
---@class AimConstraint
---@field AimEntity any the entity that aims (a muzzle or head): its position starts the pitch direction and its forward axis is tested against the target
---@field AimTolerance any the angle below which the aim counts as reached (0 at first)
---@field BaseEntity any the entity that turns for the yaw (a body or turret base): its position starts the yaw direction and its axes are the yaw frame
---@field Enabled any true hands the model's pose to the constraint, which writes the yaw and pitch parameters each frame (false at first)
---@field Entity any the entity whose model the constraint aims, an EntityRef
---@field OnAimed fun(self: AimConstraint, ...): any implemented by the script: posted with no arguments when the aim is reached
---@field SupportEntity any an entity that must exist for the constraint to run (its transform is not used otherwise)
---@field UseTargetForward any true takes the yaw direction from the target's forward axis instead of the direction from the base to the target
---@field target any the entity aimed at; nil aims at the constraint's own entity
AimConstraint = {}

---@return AimConstraint
function AimConstraint.new() end

--- makes a new entity with the given name and gives it to the constraint, whose model it aims
---@param name string the new entity's name
function AimConstraint:CreateEntity(name) end

--- whether the aim entity points at the target within AimTolerance
---@return boolean # true while aimed
function AimConstraint:IsAimed() end

-- Module 32: Animation
--- the anim owner holder, as scripts reach it
---@class AnimOwnerHolder
---@field owner any the object that owns the holder, read-only (nil allowed)
AnimOwnerHolder = {}

---@return AnimOwnerHolder
function AnimOwnerHolder.new() end

-- Module 32: Animation
--- the animation component, as scripts reach it
---@class AnimationComponent
---@field BecamePhysicsDriven fun(self: AnimationComponent, ...): any implemented by the script: posted with no arguments when the ragdoll's physics took over the model
---@field Entity any the entity whose model the component animates, an EntityRef; setting it moves the component onto another entity
---@field FlagE any true keeps the entity in its entity world when the ragdoll takes over (false: it moves to the ragdoll's world)
---@field FlagF any true applies BodyNames' settings to the named bodies when physics takes over (false at first)
---@field FloatD any the seconds the ragdoll keeps being simulated after its bodies slow down, before animation takes over again (-1: never)
---@field ObjectA any an array of the names of the ragdoll bodies that BodyFlagsEnabled applies to
---@field OnBodyHit fun(self: AnimationComponent, ...): any implemented by the script: posted when a ragdoll body touched another
---@field OnBodyRefresh fun(self: AnimationComponent, ...): any implemented by the script: posted with no arguments when the ragdoll bodies were refreshed
---@field OnBodySignal fun(self: AnimationComponent, ...): any implemented by the script: posted with no arguments when a ragdoll body's contact ended
---@field OnPendingSignal fun(self: AnimationComponent, ...): any implemented by the script: posted after an update when SetPendingSignal set a signal
---@field OnRagdollRest fun(self: AnimationComponent, ...): any implemented by the script: posted with no arguments when the ragdoll bodies came to rest
---@field OnRagdollWake fun(self: AnimationComponent, ...): any implemented by the script: posted with no arguments when the ragdoll bodies woke up
---@field OptionC any the component's third option switch (true at first), kept with its settings
---@field Oversized fun(self: AnimationComponent, ...): any implemented by the script: posted with no arguments after an update in which the model's size exceeded SizeThreshold
---@field ParameterSource any the script object holding the turn rules (which way the model turns toward its look target); setting it copies the rules in
---@field RootBlend any how quickly root motion blends into the entity's transform (11 at first)
---@field RootMotion any true (the default) moves the entity by the animation's root motion; false leaves the entity where scripts put it
---@field SizeThreshold any the size above which the model counts as oversized and Oversized is posted (the sum of its three size values; 6 at first)
---@field StoppedPhysicsDriven fun(self: AnimationComponent, ...): any implemented by the script: posted with no arguments when the animation took the model back from the ragdoll's physics
---@field TextA any the name of the default layer of the animation instances the component makes
---@field TextB any the name of the integer parameter of a new animation instance that receives its active layer
---@field TurnRulesEnabled any true (the default) applies the turn rules each update
---@field ValueA any a number kept with the component's settings (50 at first)
---@field owner any the model the component animates; setting it binds the component to another model
AnimationComponent = {}

---@return AnimationComponent
function AnimationComponent.new() end

--- pushes one ragdoll part's body by an impulse, at the next update (nothing for a nil vector)
---@param part integer the ragdoll part's index, from 0
---@param impulse vector the impulse in newton seconds along the world axes
---@param point vector where it is applied, in world metres
function AnimationComponent:ApplyImpulse(part, impulse, point) end

--- spins the ragdoll's bodies by random angular velocities, at the next update (nothing for a nil map)
---@param ranges Map a range map of the random spin per part
function AnimationComponent:ApplyObject(ranges) end

--- gives the ragdoll's bodies random velocities, at the next update (nothing for a nil map)
---@param ranges Map a range map of the random velocity per part
---@param default vector the velocity of parts the map does not name, in metres per second
function AnimationComponent:ApplyObjectAtPoint(ranges, default) end

--- sets the velocity of every ragdoll body, at the next update (nothing for a nil vector)
---@param velocity vector the velocity in metres per second
function AnimationComponent:ApplyVector(velocity) end

--- sets the pending signal back to 0, so that no OnPendingSignal is posted for it
function AnimationComponent:ComponentClearCount() end

--- forces the animation instance to play one layer (nothing without an instance)
---@param layer integer the layer's index, -1 for none forced
function AnimationComponent:ComponentForcedLayer(layer) end

--- posts a signal value to the script (OnPendingSignal) after the next update; only while the component has an instance and a model
---@param value integer the signal's value
function AnimationComponent:ComponentPendingSignal(value) end

--- makes a new entity with the given name and gives it to the component, which then animates its model
---@param name string the new entity's name
function AnimationComponent:CreateEntity(name) end

--- how fast the root motion moved the entity in the last update
---@return number # the speed in metres per second, 0 without root motion
function AnimationComponent:CurrentValue() end

--- finds the ragdoll part a model node belongs to (the node's own part or its nearest ancestor's)
---@param node string the node's name
---@return integer # the part's index, -1 without a model or when no part holds the node
function AnimationComponent:FindRigPartIndex(node) end

--- makes the ragdoll's bodies follow the physics simulation from the next update (nothing without a model)
function AnimationComponent:FixRigBodies() end

--- how many parts the ragdoll has
---@return integer # the number of ragdoll parts, 0 without a ragdoll
function AnimationComponent:GetRigPartCount() end

--- the physics body of the ragdoll part that holds a node
---@param node string the node's name
---@return RigidBody # a RigidBody object of the part's body, nil when none
function AnimationComponent:GetRigPartObject(node) end

--- the physics body of a ragdoll part
---@param index integer the part's index, from 0
---@return RigidBody # a RigidBody object of the part's body, nil for an index out of range
function AnimationComponent:GetRigPartObjectAt(index) end

--- the physics body of the ragdoll part of a scene node
---@param node string the scene node's name
---@return RigidBody # a RigidBody object of the part's body, nil when none
function AnimationComponent:GetRigPartObjectByNodeName(node) end

--- whether the component advances its animation every frame
---@return boolean # true while playing (see SetActive)
function AnimationComponent:IsActive() end

--- whether the animation runtime has a physics state for the instance (the ragdoll is set up)
---@return boolean # true when a physics state exists, false without an instance or model
function AnimationComponent:IsReady() end

--- whether the first ragdoll part's body is awake in the simulation
---@return boolean # true while it is active
function AnimationComponent:IsRigPhysicsReady() end

--- whether the ragdoll's physics drives the model now; an error without an instance or model
---@return boolean # true while physics-driven
function AnimationComponent:IsStateActive() end

--- whether the animation drives the model now; an error without an instance or model
---@return boolean # true while animation-driven
function AnimationComponent:IsStateIdle() end

--- joins the ragdoll bodies of two nodes, at the next update
---@param nodeA string the first node's name
---@param nodeB string the second node's name
function AnimationComponent:RemoveConstraint(nodeA, nodeB) end

--- takes a switch and does nothing at present
---@param on boolean read but not used
function AnimationComponent:ResolveA(on) end

--- takes a switch and does nothing at present
---@param on boolean read but not used
function AnimationComponent:ResolveB(on) end

--- starts or stops the component's animation update when physics does not drive the model
---@param playing boolean true to advance every frame, false to hold the pose
function AnimationComponent:SetActive(playing) end

--- moves the model and its ragdoll bodies to a point at once, at the next update
---@param position vector the new position, in world metres
function AnimationComponent:SetPosition(position) end

--- wakes every ragdoll body, at the next update (nothing without a model)
function AnimationComponent:WakeRig() end

-- Module 32: Animation
--- the animation event listener, as scripts reach it
---@class AnimationEventListener
---@field EventNamed fun(self: AnimationEventListener, ...): any implemented by the script: called with the event's name when the listened animation event fires, after OnEmit
---@field ListenerWeight any the lowest weight at which the animation event counts: an event firing below it is not reported (0 by default)
---@field OnEmit fun(self: AnimationEventListener, ...): any implemented by the script: called with no arguments when the listened animation event fires at ListenerWeight or above
---@field ctrl any the AnimationComponent the listener is bound to; setting it binds to the component of the given object
---@field name any the name of the animation event listened for; setting it looks the event up again
AnimationEventListener = {}

---@return AnimationEventListener
function AnimationEventListener.new() end

-- Module 32: Animation
--- the animation ramp source, as scripts reach it
---@class AnimationRampSource
---@field duration any how long the ramp takes from its start value to its end value, in seconds of animation advance; zero or less ends the ramp at once at its end value (1 by default)
---@field from any the value the ramp starts at, before any advance (0 by default)
---@field to any the value the ramp ends at and keeps once its duration has passed (1 by default)
AnimationRampSource = {}

---@return AnimationRampSource
function AnimationRampSource.new() end

-- Module 32: Animation
--- the animation state watcher, as scripts reach it
---@class AnimationStateWatcher
---@field OnActivate fun(self: AnimationStateWatcher, ...): any implemented by the script: called with no arguments when the watched state turned active
---@field OnDeactivate fun(self: AnimationStateWatcher, ...): any implemented by the script: called with no arguments when the watched state turned inactive
---@field ctrl any the AnimationComponent the watcher is bound to; setting it binds to the component of the given object
---@field name any the name of the animation state watched; setting it looks the state up again on next use
AnimationStateWatcher = {}

---@return AnimationStateWatcher
function AnimationStateWatcher.new() end

--- whether the watched animation state is active now
---@return boolean # true while it is active
function AnimationStateWatcher:Check() end

-- Module 32: Animation
--- an entity component that holds its entity at the end of an arm from the parent attachment along its forward axis: the arm is cast against the physics world and shortened to the first hit, can keep to a target's side, sways, and is kicked off line by a pattern of kicks
---@class ArmComponent
---@field AngleCurveEnd any the angle in radians at which following the target reaches full angular speed (1)
---@field AngularSpeed any how fast the arm swings round to keep beside the target, in radians per second (10)
---@field Curve any the curve object that turns the curve time into the kick's strength (nil: no kick offset)
---@field CurveScale any the factor on the curve's value (1)
---@field CurveTimeOverride any when 0 or more, the curve time is pinned to this value; negative lets kicks drive it (-1)
---@field Entity any the entity the arm places, as an entity reference; nil without one
---@field HitObject any the hit record of the last cast along the arm, updated every frame
---@field KickDuration any the seconds a kick takes to reach its offset (0.1)
---@field MinDistance any the shortest arm in metres while it follows a target (1)
---@field Pattern any the kick pattern, one letter per kick from 'a'; a letter's position divided by RingColumns picks the ring, its remainder the sector
---@field RampScale any the factor on the sway ramp (1)
---@field RecoveryRate any how much of the curve the curve time recovers per second once a kick is over (90)
---@field RingColumns any the number of sectors of each kick ring, the pattern letters per ring (4)
---@field RingRadius1 any the outer radius of the innermost kick ring; it starts at 0 (0)
---@field RingRadius2 any the outer radius of the second kick ring, which starts at RingRadius1 (0)
---@field RingRadius3 any the outer radius of the further kick rings, which start at RingRadius2; also the factor on GetCurveValue (0)
---@field StopAtHit any whether the arm is shortened to the first thing its cast hits (true)
---@field SwaySpeed any how fast the sway's phase advances, per second (0)
---@field Target any an entity the arm keeps beside, outside TargetRadius (nil: none)
---@field TargetRadius any the radius in metres of the sphere round the target that the arm keeps out of (1)
---@field maxDistance any the arm's full length in metres along the attachment's forward axis (10)
---@field owner any the model whose physics body the arm's cast ignores (nil)
---@field result any an entity fixed to the arm's end every frame (nil)
---@field swingAngle any the sway's amplitude in radians (0: no sway)
---@field targetPosition any the vector of the arm's full end point, written every frame
ArmComponent = {}

---@return ArmComponent
function ArmComponent.new() end

--- starts the next kick: the next letter of Pattern picks a ring and a sector, a random point in it becomes the kick offset the arm moves to over KickDuration, and the curve time advances
function ArmComponent:ArmKick() end

--- reads the ramp that scales the sway: 0 until one KickDuration after the last kick, rising to 1 one KickDuration later
---@return number # the ramp times RampScale and the sway amplitude
function ArmComponent:ArmValue() end

--- makes a new entity of a name and makes it the component's entity
---@param name string the new entity's name
function ArmComponent:CreateEntity(name) end

--- reads the kick curve's value at the current curve time
---@return number # the curve's value times CurveScale and RingRadius3; 0 without a curve
function ArmComponent:GetCurveValue() end

-- Module 32: Animation
--- the bool parameter, as scripts reach it
---@class BoolParameter
---@field ctrl any the AnimationComponent the parameter is bound to; setting it binds to the component of the given object
---@field name any the parameter's name; setting it looks the parameter up again on next use
---@field value any the parameter's switch value, read from and written to the bound component
BoolParameter = {}

---@return BoolParameter
function BoolParameter.new() end

-- Module 32: Animation
--- the bool parameter name, as scripts reach it
---@class BoolParameterName
---@field name any the parameter's name; setting it looks the parameter up again on next use
BoolParameterName = {}

---@return BoolParameterName
function BoolParameterName.new() end

--- reads the named switch parameter of an animation component
---@param component AnimationComponent the AnimationComponent to read
---@return boolean # the parameter's value
function BoolParameterName:Get(component) end

--- sets the named switch parameter of an animation component
---@param component AnimationComponent the AnimationComponent to change
---@param value boolean the new value
function BoolParameterName:Set(component, value) end

-- Module 32: Animation
--- the clip handle, as scripts reach it
---@class ClipHandle
ClipHandle = {}

---@return ClipHandle
function ClipHandle.new() end

--- how long the clip plays
---@return number # the clip's length in seconds
function ClipHandle:GetDuration() end

--- when an event of the clip happens
---@param userData integer the event's user value, as the clip's events are tagged
---@return number # the event's time in seconds into the clip
function ClipHandle:GetEventTime(userData) end

--- the clip's root transform at a time
---@param time number the seconds into the clip
---@return userdata # a new matrix object, nil when the clip has no sample there
function ClipHandle:GetTransform(time) end

-- Module 32: Animation
--- the clip set, as scripts reach it
---@class ClipSet
ClipSet = {}

---@return ClipSet
function ClipSet.new() end

--- a text listing the clip set's nodes, for logs
---@return string # the description (a fixed text without an animation instance)
function ClipSet:Describe() end

--- finds a clip of the set by its name
---@param clip string the clip's name
---@return ClipHandle # a new ClipHandle, nil when the set has no such clip
function ClipSet:Find(clip) end

--- sets the set up from an animation component's clips: a named record of the clips whose values lie in a range
---@param component AnimationComponent the AnimationComponent whose clips are used
---@param name string the set's name
---@param minValue integer the smallest clip value taken
---@param maxValue integer the largest clip value taken
function ClipSet:Setup(component, name, minValue, maxValue) end

-- Module 32: Animation
--- the component link, as scripts reach it
---@class ComponentLink
---@field ctrl any the controller object the link hands to its component
ComponentLink = {}

---@return ComponentLink
function ComponentLink.new() end

-- Module 32: Animation
--- the direction driver, as scripts reach it
---@class DirectionDriver
---@field SpeedHandle any the float parameter handle the driven speed is written to
---@field TurnHandle any the float parameter handle the driven turn value is written to
DirectionDriver = {}

---@return DirectionDriver
function DirectionDriver.new() end

--- drives the model's speed and turn parameters toward a direction at a speed
---@param direction vector the world direction to move in
---@param speed number the speed to drive the model at
function DirectionDriver:Apply(direction, speed) end

-- Module 32: Animation
--- the driver, as scripts reach it
---@class Driver
---@field Source any the object the driver reads its value from (its source)
---@field param any the object the driver writes its value into (its target)
Driver = {}

---@return Driver
function Driver.new() end

-- Module 32: Animation
--- the float parameter, as scripts reach it
---@class FloatParameter
---@field ctrl any the AnimationComponent the parameter is bound to; setting it binds to the component of the given object
---@field name any the parameter's name; setting it looks the parameter up again on next use
---@field value any the parameter's number value, read from and written to the bound component
FloatParameter = {}

---@return FloatParameter
function FloatParameter.new() end

-- Module 32: Animation
--- the float parameter name, as scripts reach it
---@class FloatParameterName
---@field name any the parameter's name; setting it looks the parameter up again on next use
FloatParameterName = {}

---@return FloatParameterName
function FloatParameterName.new() end

--- reads the named number parameter of an animation component
---@param component AnimationComponent the AnimationComponent to read
---@return number # the parameter's value
function FloatParameterName:Get(component) end

--- sets the named number parameter of an animation component
---@param component AnimationComponent the AnimationComponent to change
---@param value number the new value
function FloatParameterName:Set(component, value) end

-- Module 32: Animation
--- the input direction driver, as scripts reach it
---@class InputDirectionDriver
---@field SpeedHandle any the float parameter handle the driven speed is written to
---@field TurnHandle any the float parameter handle the driven turn value (-1 to 1) is written to
InputDirectionDriver = {}

---@return InputDirectionDriver
function InputDirectionDriver.new() end

--- drives the model's speed and turn parameters from a two-axis input seen from a reference direction (a camera's view)
---@param input vector the two-axis input, as a vector
---@param reference vector the direction the input is relative to
function InputDirectionDriver:Apply(input, reference) end

-- Module 32: Animation
--- the int parameter name, as scripts reach it
---@class IntParameterName
---@field name any the parameter's name; setting it looks the parameter up again on next use
IntParameterName = {}

---@return IntParameterName
function IntParameterName.new() end

--- reads the named integer parameter of an animation component
---@param component AnimationComponent the AnimationComponent to read
---@return integer # the parameter's value
function IntParameterName:Get(component) end

--- sets the named integer parameter of an animation component
---@param component AnimationComponent the AnimationComponent to change
---@param value integer the new value
function IntParameterName:Set(component, value) end

-- Module 32: Animation
--- the locomotion driver, as scripts reach it
---@class LocomotionDriver
---@field HeadingBlend any how much of the way to the new heading the heading parameter moves each frame, 0 (not at all) to 1 (at once); 0 by default
---@field HeadingHandle any the FloatParameter the driver writes the model's heading into each frame: the angle, in radians, between the model's facing and its movement
---@field HeadingThreshold any the smallest change of heading, in radians, the driver passes on; smaller changes leave the heading parameter as it is (0 by default)
---@field SpeedBlend1 any how much of the way to the new speed the speed parameter moves in a frame where the speed changed faster than SpeedRateLimit, 0 to 1 (0 by default)
---@field SpeedHandle any the FloatParameter the driver writes the model's speed into each frame, in metres a second
---@field SpeedRateLimit any the rate of change of speed, in metres a second per second, above which the speed is blended by SpeedBlend1 instead of taken at once (0 by default)
---@field speedMinLimit any the speed, in metres a second, below which the model counts as standing: speed 0 and heading 0 are written (0 by default)
LocomotionDriver = {}

---@return LocomotionDriver
function LocomotionDriver.new() end

-- Module 32: Animation
--- the mesh surface probe, as scripts reach it
---@class MeshSurfaceProbe
---@field ExitDistance any the distance above which the probe stops being active, in metres (1 at first)
---@field Hit fun(self: MeshSurfaceProbe, ...): any implemented by the script: posted when the probe found a surface
---@field MaxResults any the most collision triangles one probe query returns (500 at first)
---@field MinHeight any the bottom of the probed slab, in metres relative to the probe frame (-1 at first)
---@field Miss fun(self: MeshSurfaceProbe, ...): any implemented by the script: posted with no arguments when the probe found no surface
---@field Parameter any the float parameter the smoothed value is written to each frame (with ValueOffset added)
---@field Reach any how far ahead of the probe frame the slab reaches, in metres (1 at first)
---@field RestValue any the value each measurement starts from and the smoother aims at while no surface is held (0 at first)
---@field Smoother any the smoothed-value object that eases the parameter toward the measured value
---@field Surface any the entity whose collision triangles are searched
---@field ValueOffset any the amount added to the smoothed value before it is written to the parameter (0.1 at first)
---@field distanceOn any the distance below which a surface ahead makes the probe active, in metres (1 at first)
---@field isEnabled any true keeps the largest measured value while active instead of the latest (false at first)
---@field maxUp any the top of the probed slab, in metres above the probe frame (1 at first)
---@field position any the entity whose transform is the probe frame (the probe looks along its forward axis)
---@field width any how far apart sideways the probe's two frames are, a scale of the sideways offset (0 at first)
MeshSurfaceProbe = {}

---@return MeshSurfaceProbe
function MeshSurfaceProbe.new() end

-- Module 32: Animation
--- the named pair value, as scripts reach it
---@class NamedPairValue
---@field FirstName any the animation tag that must be active (and rising) for the turn rule to turn the entity
---@field SecondName any the animation tag that stops the turn rule while it is active
---@field angleMax any the turn rule's largest angle, in radians: a target further round than this is not turned toward (360 by default)
---@field angleMin any the turn rule's dead zone, in radians: a target within it is not turned toward, and the turn stops this short of the target (0 by default)
---@field angleShift any an angle, in radians, added to the remaining turn to choose which way round the entity turns (0 by default)
---@field speed any how fast the turn rule turns the entity, in radians a second (4 pi, two turns a second, by default)
---@field type any what the turn rule turns toward: 0 the aim direction, 1 the look target (the default), 2 away from the look target
NamedPairValue = {}

---@return NamedPairValue
function NamedPairValue.new() end

-- Module 32: Animation
--- the stall detector, as scripts reach it
---@class StallDetector
---@field Stalled fun(self: StallDetector, ...): any implemented by the script: posted with no arguments when the watched entity stalled (it stopped getting anywhere)
StallDetector = {}

---@return StallDetector
function StallDetector.new() end

-- Module 32: Animation
--- the trigger parameter, as scripts reach it
---@class TriggerParameter
---@field ctrl any the AnimationComponent the parameter is bound to; setting it binds to the component of the given object
---@field name any the parameter's name; setting it looks the parameter up again on next use
TriggerParameter = {}

---@return TriggerParameter
function TriggerParameter.new() end

--- fires the trigger parameter on the animation component it is bound to
function TriggerParameter:Send() end

-- Module 32: Animation
--- the trigger parameter name, as scripts reach it
---@class TriggerParameterName
---@field name any the parameter's name; setting it looks the parameter up again on next use
TriggerParameterName = {}

---@return TriggerParameterName
function TriggerParameterName.new() end

--- fires the named trigger parameter on an animation component
---@param component AnimationComponent the AnimationComponent whose trigger fires
function TriggerParameterName:Send(component) end

-- Module 32: Animation
--- the vector parameter, as scripts reach it
---@class VectorParameter
---@field ctrl any the AnimationComponent the parameter is bound to; setting it binds to the component of the given object
---@field name any the parameter's name; setting it looks the parameter up again on next use
---@field value any the parameter's value, a 3D vector, read from and written to the bound component
VectorParameter = {}

---@return VectorParameter
function VectorParameter.new() end

-- Module 32: Animation
--- the vector parameter name, as scripts reach it
---@class VectorParameterName
---@field name any the parameter's name; setting it looks the parameter up again on next use
VectorParameterName = {}

---@return VectorParameterName
function VectorParameterName.new() end

--- reads the named vector parameter of an animation component
---@param component AnimationComponent the AnimationComponent to read
---@return vector # a new vector of the parameter's value
function VectorParameterName:Get(component) end

--- sets the named vector parameter of an animation component
---@param component AnimationComponent the AnimationComponent to change
---@param value vector the new value
function VectorParameterName:Set(component, value) end

-- Module 34: Replication
--- the script class byte array
---@class ByteArray
ByteArray = {}

---@return ByteArray
function ByteArray.new() end

-- Module 34: Replication
--- the client, as scripts reach it
---@class Client
---@field OnConnected fun(self: Client, ...): any implemented by the script: called when the connection to the host is up and the host has welcomed this player
---@field OnError fun(self: Client, ...): any implemented by the script: called (after the frame's network update) when connecting or the connection failed
---@field OnQueryReply fun(self: Client, ...): any implemented by the script: called (after the frame's network update) with the host's reply to a one-shot query sent with SendQuery
Client = {}

---@return Client
function Client.new() end

--- sends a one-shot query to an address outside the connection and reads its reply
---@param address string the address to query, "host:port"
---@param query userdata the object whose class's query is written
function Client:Broadcast(address, query) end

--- binds a local socket and connects to a host; the connection comes up over the next frames (see IsConnected), and a lost host is rejoined with growing delays
---@param localAddress string where to bind, "host:port" ("" or port 0 lets the system pick)
---@param hostAddress string the host's address, "host:port" with an IPv4 address or a name such as localhost
---@return string # the local address bound, "udp://IP:port", or an empty string after a failure (logged with the address and the likely cause)
function Client:Connect(localAddress, hostAddress) end

--- closes the connection to the host (the host hears that it was stopped); no rejoin follows. Without a connection it only logs
function Client:ConnectorDisconnect() end

--- the link statistics of one peer (round trip, loss, bytes)
---@param peer PeerAddress the PeerAddress of the peer
---@return LinkSample # a new LinkSample of the peer's statistics, empty for an unknown peer
function Client:ConnectorSample(peer) end

--- closes the connection to the host and stops rejoining
---@param reason string the text the host is told as the cause
function Client:Disconnect(reason) end

--- whether the connection to the host is up
---@return boolean # true once the host has accepted the connection
function Client:IsConnected() end

--- whether a connection to the host is being made
---@return boolean # true from Connect until the connection is up or has failed
function Client:IsConnecting() end

--- a short text of the connection's state for a status line
---@return string # the peer's status text
function Client:LinkLabel() end

--- the object set in one of the connector's call-target slots
---@param slot integer the slot, 0 to 63
---@return userdata # the object Method3 set there, nil when the slot is empty
function Client:Method1(slot) end

--- clears one of the connector's call-target slots
---@param slot integer the slot, 0 to 63 (others raise a script error)
function Client:Method2(slot) end

--- puts an object's class in one of the connector's call-target slots, so that remote calls naming the slot reach that class
---@param object userdata the object whose class the slot takes
---@param slot integer the slot, 0 to 63 (others raise a script error)
function Client:Method3(object, slot) end

--- gives the connector a name, which is kept and logged
---@param name string the name
function Client:SetName(name) end

-- Module 34: Replication
--- the connection view, as scripts reach it
---@class ConnectionView
ConnectionView = {}

---@return ConnectionView
function ConnectionView.new() end

--- the address of the peer at the other end, as text
---@return string # the address text
function ConnectionView:Describe() end

--- whether the connection has recent events of its link to report
---@return boolean # true when it has recent events
function ConnectionView:HasLinkValue() end

--- disconnects the peer of this connection
---@param reason string the text the peer is told as the cause
function ConnectionView:Kick(reason) end

--- the address of the peer at the other end of this connection
---@return PeerAddress # a new PeerAddress of the peer
function ConnectionView:Method1() end

--- sends a remote call reference over the connection
---@param call userdata the reference made with ref(object, "Member", arguments)
function ConnectionView:Send(call) end

--- the link statistics of this connection
---@return LinkSample # a new LinkSample of the peer's statistics
function ConnectionView:ViewSample() end

-- Module 34: Replication
--- the float record 3, as scripts reach it
---@class FloatRecord3
---@field max any the highest value a float sent with these settings can take, the top of its quantised range (0 by default)
---@field min any the lowest value a float sent with these settings can take, the bottom of its quantised range (0 by default)
---@field step any the precision a float sent with these settings keeps: the size of one quantisation step between min and max; it must be above 0 and fit the range in 32 bits, or the write fails
FloatRecord3 = {}

---@return FloatRecord3
function FloatRecord3.new() end

-- Module 34: Replication
--- the interpolating receiver, as scripts reach it
---@class InterpolatingReceiver
---@field ApplyPosition any true applies the received position to the entity
---@field ApplyRotation any true applies the received rotation to the entity
---@field Entity any the entity the receiver places, an EntityRef
---@field MaxOffset any the longest offset kept while smoothing, in metres (1 at first); any excess is applied in one frame
---@field OffsetDecaySpeed any the least speed at which the smoothing offset shrinks, in metres per second (1 at first)
---@field OffsetSmoothing any true lets the receiver smooth a jump out over time instead of snapping (false at first)
---@field SetEnabled any true while the receiver places its entity; false stops it
---@field Settings any the TransformSettings object that says how the transform is sent and read
---@field Teleport fun(self: InterpolatingReceiver, ...): any implemented by the script: called with no arguments when the received transform jumped (a teleport) instead of moving
---@field VelocityWindow any the window, in sample time, over which the velocity is worked out when the sender sends none (50 at first; 0 turns it off)
---@field WriteVelocityToInfo any true also writes the velocity into the entity's transform-change information (false at first)
---@field velocity any a vector object the receiver writes the entity's velocity into
InterpolatingReceiver = {}

---@return InterpolatingReceiver
function InterpolatingReceiver.new() end

--- makes a new entity with the given name and gives it to the receiver, which then places it from the received samples
---@param name string the new entity's name
function InterpolatingReceiver:CreateEntity(name) end

--- takes no arguments and does nothing for this receiver (the smoothing receiver makes its smoothers here)
function InterpolatingReceiver:Initialize() end

--- writes the receiver's state (its timeline and offset) to the log, for debugging
function InterpolatingReceiver:LogState() end

--- sets the table the received parent ids are looked up in, for transforms sent relative to a parent
---@param table SessionMarkerC the SessionMarkerC parent table
function InterpolatingReceiver:SetParentTableFrom(table) end

--- how far the shown transform lags behind the newest received sample
---@return number # the distance in metres, 0 before any sample
function InterpolatingReceiver:SmoothingError() end

-- Module 34: Replication
--- the link sample, as scripts reach it
---@class LinkSample
---@field HostValue any the sample's host value, a statistic of the peer's link as the transport measures it
---@field LinkValue any the sample's link value, a statistic of the peer's link as the transport measures it
---@field RangeValue any the sample's range value, a statistic of the peer's link as the transport measures it
---@field ReceivedMs any the milliseconds since something was last received from the peer
LinkSample = {}

---@return LinkSample
function LinkSample.new() end

--- whether the link to the peer has failed
---@return boolean # true after a connection error
function LinkSample:IsConnectionError() end

--- whether the sample holds a peer's statistics
---@return boolean # true for a known peer
function LinkSample:IsValid() end

-- Module 34: Replication
--- the linked float record 3, as scripts reach it
---@class LinkedFloatRecord3
---@field max any the third of the record's three floats, named an upper bound (0 by default); the engine stores it for scripts and reads it nowhere
---@field min any the second of the record's three floats, named a lower bound (0 by default); the engine stores it for scripts and reads it nowhere
---@field scale any the first of the record's three floats, named a scale (0 by default); the engine stores it for scripts and reads it nowhere
LinkedFloatRecord3 = {}

---@return LinkedFloatRecord3
function LinkedFloatRecord3.new() end

-- Module 34: Replication
--- the linked float record 6, as scripts reach it
---@class LinkedFloatRecord6
---@field Fifth any the fifth of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere
---@field First any the first of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere
---@field Fourth any the fourth of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere
---@field Second any the second of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere
---@field Sixth any the sixth of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere
---@field Third any the third of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere
LinkedFloatRecord6 = {}

---@return LinkedFloatRecord6
function LinkedFloatRecord6.new() end

-- Module 34: Replication
--- the linked object record, as scripts reach it
---@class LinkedObjectRecord
---@field blending any the object the record links to, kept for the replication
LinkedObjectRecord = {}

---@return LinkedObjectRecord
function LinkedObjectRecord.new() end

-- Module 34: Replication
--- the moded remote object, as scripts reach it
---@class ModedRemoteObject
---@field OnDisconnected fun(self: ModedRemoteObject, ...): any declared for scripts to write, with no arguments, for a disconnection; the object has no connection, so the engine does not call it
---@field stage any a mode number scripts keep on the object, 0 by default; the engine stores it and reads it nowhere else
ModedRemoteObject = {}

---@return ModedRemoteObject
function ModedRemoteObject.new() end

--- the object's session time; it is bound to no session clock, so always 0
---@return DateTime # a new DateTime of 0
function ModedRemoteObject:Method1() end

--- the peer's time; it is bound to no connection, so always 0
---@return DateTime # a new DateTime of 0
function ModedRemoteObject:Method2() end

--- the object's own peer address, made from the default address when the object is made
---@return PeerAddress # a new PeerAddress copied from it
function ModedRemoteObject:ModedAddress() end

--- takes a remote call; the object is bound to no connection, so nothing is sent
---@param ref userdata the call reference or message object that would be sent
function ModedRemoteObject:Send(ref) end

-- Module 34: Replication
--- the owned replicated, as scripts reach it
---@class OwnedReplicated
---@field Target any the object the replica is bound to
OwnedReplicated = {}

---@return OwnedReplicated
function OwnedReplicated.new() end

--- tells the replica that an object field of its class changed, so that it is sent
---@param object userdata the object whose field changed
function OwnedReplicated:NotifyObjectField(object) end

--- sends a remote call reference over the replica's connection
---@param call userdata the reference made with ref(object, "Member", arguments)
function OwnedReplicated:Send(call) end

-- Module 34: Replication
--- the pair container, as scripts reach it
---@class PairContainer
PairContainer = {}

---@return PairContainer
function PairContainer.new() end

--- binds the container to a pair of objects, keeping both counted (the pair bound before is let go)
---@param first Array the first object of the pair, an array
---@param second SessionMarkerA the second object of the pair, a SessionMarkerA
function PairContainer:BindPair(first, second) end

--- the object in one of the container's 64 slots
---@param slot integer the slot, 0 to 63 (another slot is a script error)
---@return userdata # the object held there, nil when the slot is empty
function PairContainer:Method1(slot) end

--- empties one of the container's 64 slots
---@param slot integer the slot, 0 to 63 (another slot is a script error)
function PairContainer:Method2(slot) end

--- puts an object into one of the container's 64 slots, letting go of the one there
---@param object userdata the object to hold
---@param slot integer the slot, 0 to 63 (another slot is a script error)
function PairContainer:Method3(object, slot) end

-- Module 34: Replication
--- the peer address, as scripts reach it
---@class PeerAddress
---@field Signed any the address as one signed number: its sign is the kind, its magnitude the id
PeerAddress = {}

---@return PeerAddress
function PeerAddress.new() end

--- makes an independent copy of the address
---@return PeerAddress # a new PeerAddress of the same peer
function PeerAddress:Clone() end

--- whether two addresses name the same peer
---@param other PeerAddress the PeerAddress to compare with
---@return boolean # true when every field is equal
function PeerAddress:Equals(other) end

--- whether the address names a peer in another process
---@return boolean # true for a remote peer
function PeerAddress:IsRemote() end

--- whether the address names a peer at all
---@return boolean # true for a valid address
function PeerAddress:IsValid() end

--- the address as text for logs
---@return string # the address's text
function PeerAddress:ToString() end

-- Module 34: Replication
--- the playback remote object, as scripts reach it
---@class PlaybackRemoteObject
PlaybackRemoteObject = {}

---@return PlaybackRemoteObject
function PlaybackRemoteObject.new() end

--- the recording's current time as the playback has reached it
---@return DateTime # a new DateTime: the recording's start plus how far it has played, 0 once the playback is gone
function PlaybackRemoteObject:Method1() end

--- the recorded peer's own address
---@return PeerAddress # a new PeerAddress copied from the one the object holds
function PlaybackRemoteObject:PlaybackAddress() end

--- takes a remote call to the recorded peer; a recording cannot be called back, so nothing is sent
---@param ref userdata the call reference or message object that would be sent
function PlaybackRemoteObject:Send(ref) end

-- Module 34: Replication
--- the received flag, as scripts reach it
---@class ReceivedFlag
---@field value any the flag's value as last received from the sending peer
ReceivedFlag = {}

---@return ReceivedFlag
function ReceivedFlag.new() end

-- Module 34: Replication
--- the received float, as scripts reach it
---@class ReceivedFloat
---@field Settings any the settings object of how the number is received from the sending peer
---@field value any the number as last received from the sending peer
ReceivedFloat = {}

---@return ReceivedFloat
function ReceivedFloat.new() end

-- Module 34: Replication
--- the recording playback, as scripts reach it
---@class RecordingPlayback
RecordingPlayback = {}

---@return RecordingPlayback
function RecordingPlayback.new() end

--- opens a recorded session by its name; no recording is reached by name, so it answers nothing
---@param name string the recording's name
---@return PlaybackRemoteObject # always nil
function RecordingPlayback:Connect(name) end

--- stops the running playback; its session ends and its recorded peer's time reads 0
function RecordingPlayback:Disconnect() end

--- the object in one of the playback's 64 slots, which the recording's remote calls address
---@param slot integer the slot, 0 to 63 (another slot is a script error)
---@return userdata # the object held there, nil when the slot is empty
function RecordingPlayback:Method1(slot) end

--- empties one of the playback's 64 slots, which the recording's remote calls address
---@param slot integer the slot, 0 to 63 (another slot is a script error)
function RecordingPlayback:Method2(slot) end

--- puts an object into one of the playback's 64 slots, where the recording's remote calls reach it
---@param object userdata the object the calls go to
---@param slot integer the slot, 0 to 63 (another slot is a script error)
function RecordingPlayback:Method3(object, slot) end

--- starts playing a recorded session back from a reader's stream or a loaded file object's bytes (copied); a playback already running is replaced
---@param source StreamReader the StreamReader or file object holding the recording
---@return PlaybackRemoteObject # the recorded peer as a PlaybackRemoteObject, nil when its object could not be made
function RecordingPlayback:StartPlayback(source) end

-- Module 34: Replication
--- the remote net object, as scripts reach it
---@class RemoteNetObject
RemoteNetObject = {}

---@return RemoteNetObject
function RemoteNetObject.new() end

--- the session's time on this client now: the session's time base plus the clock
---@return DateTime # a new DateTime of the session time, 0 before the session has a replicator
function RemoteNetObject:Method1() end

--- the address of the connection to the host this object stands for
---@return PeerAddress # a new PeerAddress naming that connection
function RemoteNetObject:Method2() end

--- the host's clock as its newest update stated it, on the session's time base
---@return DateTime # a new DateTime of the host's time, the time base alone before the welcome or any update
function RemoteNetObject:Method3() end

--- sends a remote call to the host: the message's class must hold a call index on both sides, and nothing is sent when it does not or the connection is not up
---@param ref userdata a call reference (target class, member and values) or an object whose class's first remote method is called with its fields
function RemoteNetObject:Send(ref) end

-- Module 34: Replication
--- the remote transform buffer, as scripts reach it
---@class RemoteTransformBuffer
---@field DelayMs any how far behind the newest sample playback runs, in milliseconds (50 by default)
---@field Entity any the entity the buffer moves along the received transforms, an EntityRef
---@field MaxLeadMs any the largest lead, in milliseconds, of the newest sample over the playback time before the clock is re-anchored (100 by default)
---@field MinLeadMs any the smallest lead, in milliseconds, of the newest sample over the playback time before the clock is re-anchored (0 by default)
RemoteTransformBuffer = {}

---@return RemoteTransformBuffer
function RemoteTransformBuffer.new() end

--- adds a received transform with the sender's time; one not later than the newest is dropped, and a full buffer (256) drops its oldest
---@param transform userdata the received Matrix
---@param senderTime integer the sender's clock at the sample, in milliseconds
function RemoteTransformBuffer:AddSample(transform, senderTime) end

-- Module 34: Replication
--- the replica hub, as scripts reach it
---@class ReplicaHub
---@field OnDestroyed fun(self: ReplicaHub, ...): any implemented by the script: called with no arguments on the hub's object when the replica is closed
---@field OnReplicated fun(self: ReplicaHub, ...): any implemented by the script: called with no arguments on the hub's object when the replica becomes ready
ReplicaHub = {}

---@return ReplicaHub
function ReplicaHub.new() end

--- calls a handler whenever a replicated field of the object changes: the field whose value is the watched object; nothing without such a field, and a handler that does not take exactly one argument is logged and refused
---@param watched userdata the object held in the replicated field to listen to
---@param handler userdata a reference to a one-argument member, called with the session time of the change
function ReplicaHub:AddFieldListener(watched, handler) end

--- the address of the peer that made the replicated object
---@return PeerAddress # a new PeerAddress holding a copy of it
function ReplicaHub:Creator() end

--- answers an empty object reference, for scripts that want one
---@return userdata # always nil
function ReplicaHub:GetEmptyObject() end

--- tells whether the replicated object has arrived whole, its references resolved
---@return boolean # true once the replica is ready
function ReplicaHub:IsReady() end

--- stops an owner's handlers being called for the replicated field that holds a watched object
---@param owner userdata the object whose bound handlers are removed
---@param watched userdata the object held in the replicated field
function ReplicaHub:RemoveFieldListener(owner, watched) end

--- removes every field handler bound to an owner, from all of the object's replicated fields
---@param owner userdata the object whose bound handlers are removed
function ReplicaHub:RemoveListenersOf(owner) end

--- sends a remote call reference over the replica's connection
---@param call userdata the reference made with ref(object, "Member", arguments)
function ReplicaHub:Send(call) end

-- Module 34: Replication
--- the sent flag, as scripts reach it
---@class SentFlag
---@field value any the flag's value, sent to the other peers when it changes
SentFlag = {}

---@return SentFlag
function SentFlag.new() end

-- Module 34: Replication
--- the sent float, as scripts reach it
---@class SentFloat
---@field Settings any the settings object of how the number is sent to the other peers
---@field value any the number that is sent to the other peers
SentFloat = {}

---@return SentFloat
function SentFloat.new() end

-- Module 34: Replication
--- the server, as scripts reach it
---@class Server
---@field OnJoined fun(self: Server, ...): any implemented by the script: called when a player has joined the hosted session
---@field OnListen fun(self: Server, ...): any implemented by the script: called with no arguments once the host listens on its socket
---@field OnPeerAttached fun(self: Server, ...): any implemented by the script: called when a player's connection attaches, before its join
---@field stage any the host's role, 1 to 5 (1 at start): 2 marks the process as the session's authority over its peers; 1, 3 and 4 clear that mark, other values change nothing
Server = {}

---@return Server
function Server.new() end

--- stops hosting: the host's socket is closed and its players are let go
function Server:Dispose() end

--- the session's clock now, the time base every process of the session shares
---@return DateTime # a new DateTime of the session time
function Server:GetTime() end

--- keeps an object alive for as long as the host lives (one object at a time; the previous one is let go)
---@param object userdata the object to hold
function Server:Hold(object) end

--- closes one player's connection (the player hears that it was stopped)
---@param peer PeerAddress the PeerAddress of the player
function Server:HostDisconnect(peer) end

--- a text query of the host: the text is logged and the answer is empty
---@param text string the query
---@return string # the empty string
function Server:Listen(text) end

--- the object set in one of the host's call-target slots
---@param slot integer the slot, 0 to 63
---@return userdata # the object Method3 set there, nil when the slot is empty
function Server:Method1(slot) end

--- clears one of the host's call-target slots
---@param slot integer the slot, 0 to 63 (others raise a script error)
function Server:Method2(slot) end

--- puts an object's class in one of the host's call-target slots, so that remote calls naming the slot reach that class
---@param object userdata the object whose class the slot takes
---@param slot integer the slot, 0 to 63 (others raise a script error)
function Server:Method3(object, slot) end

--- sends a text to one player over its connection; nothing when the address names no connection
---@param peer PeerAddress the PeerAddress of the player
---@param text string the text
function Server:SendTo(peer, text) end

--- the host's own connection as an address while it is up
---@return PeerAddress # a new PeerAddress, an empty one while the host holds no connection of its own (a host that listens holds none)
function Server:ServerAddress() end

--- opens the host's socket and waits for players; a failure is logged with the address and the likely cause (the port in use by another program)
---@param address string the address to listen on, "host:port" with an IPv4 address or a name such as localhost
---@return string # the address bound, "udp://IP:port", or an empty string when no socket could be opened
function Server:StartHosting(address) end

-- Module 34: Replication
--- the session marker a, as scripts reach it
---@class SessionMarkerA
SessionMarkerA = {}

---@return SessionMarkerA
function SessionMarkerA.new() end

-- Module 34: Replication
--- the session marker b, as scripts reach it
---@class SessionMarkerB
SessionMarkerB = {}

---@return SessionMarkerB
function SessionMarkerB.new() end

-- Module 34: Replication
--- the session marker c, as scripts reach it
---@class SessionMarkerC
SessionMarkerC = {}

---@return SessionMarkerC
function SessionMarkerC.new() end

-- Module 34: Replication
--- the smoothing receiver, as scripts reach it
---@class SmoothingReceiver
---@field ApplyPosition any true applies the received position to the entity
---@field ApplyRotation any true applies the received rotation to the entity
---@field Entity any the entity the receiver places, an EntityRef
---@field MinAngle any rotation errors smaller than this angle are ignored (0 at first)
---@field MinCorrection any position errors shorter than this are ignored, in metres (0 at first)
---@field SetEnabled any true while the receiver places its entity; false stops it
---@field Settings any the TransformSettings object that says how the transform is sent and read
---@field SnapAngle any rotation errors with an angle beyond this snap at once instead of being smoothed (0 at first)
---@field SnapDistance any position errors longer than this snap at once instead of being smoothed, in metres (0 at first); a snap calls Teleport
---@field SnapHorizontalDistance any position errors longer than this in the ground plane (x and z) snap at once, in metres (0 at first)
---@field Teleport fun(self: SmoothingReceiver, ...): any implemented by the script: called with no arguments when the received transform snapped (a teleport) instead of being smoothed
---@field angularVelocity any a vector object the receiver writes the entity's spin into
---@field positionSettings any the SmoothingCurve of how fast position errors are closed, by their size
---@field rotationSettings any the SmoothingCurve of how fast rotation errors are closed, by their size
---@field velocity any a vector object the receiver writes the entity's velocity into
SmoothingReceiver = {}

---@return SmoothingReceiver
function SmoothingReceiver.new() end

--- the spin the rotation smoother adds this frame to close the rotation error
---@return vector # a new vector in radians per second
function SmoothingReceiver:CorrectionAngularVelocity() end

--- the velocity the position smoother adds this frame to close the position error
---@return vector # a new vector in metres per second
function SmoothingReceiver:CorrectionVelocity() end

--- makes a new entity with the given name and gives it to the receiver, which then places it from the received samples
---@param name string the new entity's name
function SmoothingReceiver:CreateEntity(name) end

--- makes the position and rotation smoothers from the current settings; the receiver smooths only after this call
function SmoothingReceiver:Initialize() end

--- the transform last received from the sender
---@return userdata # a new matrix object
function SmoothingReceiver:ReceivedTransform() end

--- how far the shown transform is from the received one
---@return number # the distance in metres
function SmoothingReceiver:SmoothingError() end

--- the spin received from the sender
---@return vector # a new vector in radians per second
function SmoothingReceiver:TargetAngularVelocity() end

--- the velocity received from the sender
---@return vector # a new vector in metres per second
function SmoothingReceiver:TargetVelocity() end

-- Module 34: Replication
--- the state notifier, as scripts reach it
---@class StateNotifier
---@field NotifyScript any true makes the replicated value call OnValueChanged when it changes
---@field OnValueChanged fun(self: StateNotifier, ...): any implemented by the script: called by the replication and playback code when the replicated value changed
StateNotifier = {}

---@return StateNotifier
function StateNotifier.new() end

-- Module 34: Replication
--- the text buffer, as scripts reach it
---@class TextBuffer
TextBuffer = {}

---@return TextBuffer
function TextBuffer.new() end

--- adds a text at the end of the buffer's text
---@param text string the text to add
function TextBuffer:AppendError(text) end

--- reads the whole text the buffer holds
---@return string # a copy of the text, empty when nothing was set
function TextBuffer:GetError() end

--- tells whether the buffer holds any text
---@return boolean # true when its text is not empty
function TextBuffer:IsError() end

--- replaces the text the buffer holds with another
---@param text string the new text (empty clears it)
function TextBuffer:SetError(text) end

-- Module 34: Replication
--- the transform replicator, as scripts reach it
---@class TransformReplicator
---@field ChangeDriven any true sends the transform only when it changed (its world matrix, a script velocity beyond the settings' thresholds, or a forced send); false (the default) sends it every update
---@field Entity any the entity whose transform the replicator sends, an EntityRef
---@field Settings any the TransformSettings object that says how the transform is sent and read
---@field angularVelocity any a vector object the replicator reads the angular velocity it sends from, and writes a restored one into
---@field velocity any a vector object the replicator reads the velocity it sends from, and writes a restored one into
TransformReplicator = {}

---@return TransformReplicator
function TransformReplicator.new() end

--- makes a new entity with the given name and gives it to the replicator, which then sends its transform
---@param name string the new entity's name
function TransformReplicator:CreateEntity(name) end

--- writes a trace line of a peer's timeline entry (its older and newer time, fraction and usable time, and where the entity is); an unknown peer is logged as such
---@param peer PeerAddress the PeerAddress of the peer to trace
function TransformReplicator:LogState(peer) end

--- sets the table parent objects are looked up in, so the transform is sent relative to its parent by index
---@param table SessionMarkerC the SessionMarkerC parent table
function TransformReplicator:SetParentTableFrom(table) end

-- Module 34: Replication
--- the transform settings, as scripts reach it
---@class TransformSettings
---@field AngleDeltaRange any the largest angle change, in degrees, sent as a small delta from the previous message (10 at first); larger changes are sent whole
---@field AnglePrecision any the smallest angle step the rotation is sent with, in degrees (1 at first); fixed by the first message
---@field AngularVelocityDirectionPrecision any the smallest step of the angular velocity's direction, in degrees (1 at first); fixed by the first message
---@field AngularVelocityMagnitudePrecision any the smallest step of the angular velocity's size (0.01 at first); fixed by the first message
---@field BoundedPosition any true limits the sent position to a box of half-size PositionRange around the origin; false uses the default box of 10000 metres
---@field MagnitudeDeltaRange any the largest change of a velocity's size sent as a small delta (5 at first)
---@field MaxSpeed any the largest speed the velocity is sent with, in metres per second (1000 at first)
---@field ParentRelative any true sends the transform relative to the entity's parent instead of in world space
---@field PositionDeltaRange any the largest position change, in metres, sent as a small delta from the previous message (5 at first)
---@field PositionPrecision any the smallest position step the position is sent with, in metres (0.01 at first)
---@field PositionRange any the half-size of the position box while BoundedPosition is on, in metres (200 at first)
---@field RotationFirstAxisOnly any true sends only the rotation about the first axis (a heading)
---@field RotationTwoAxes any true sends the rotation about two axes only
---@field SendAngularVelocity any true sends the angular velocity with each transform (false at first)
---@field SendPosition any true (the default) sends the position with each transform
---@field SendRotation any true (the default) sends the rotation with each transform
---@field SendVelocity any true sends the linear velocity with each transform (false at first)
---@field VelocityDirectionPrecision any the smallest step of the velocity's direction, in degrees (1 at first); fixed by the first message
---@field VelocityMagnitudePrecision any the smallest step of the velocity's size, in metres per second (0.01 at first); fixed by the first message
TransformSettings = {}

---@return TransformSettings
function TransformSettings.new() end

-- Module 35: Particle effects
--- the area hit component, as scripts reach it
---@class AreaHitComponent
---@field AmountA any the distance limit, in metres: once the distance flown exceeds it outside the world's bounds, OnAreaEventB is posted every update
---@field AmountB any the distance flown so far, in metres (the component adds to it every update)
---@field AmountC any the stand-off distance, in metres: after a hit the entity stops this far before the hit point; also the launch step's length
---@field AreaObjectB any the query shape object the component sweeps along its flight to find hits
---@field Entity any the entity the component flies, an EntityRef; setting it moves the component onto another entity
---@field FlagA any true sets the query filter's mode to 4 when the component prepares it (false at first)
---@field FlagB any true once the entity left the world's bounds; the flight stops then
---@field LimitA any the stall distance, in metres: when the entity flies less than this within StallTime (LimitB), OnAreaEventD is posted; 0 turns the check off
---@field LimitB any the stall time, in seconds, of the stall check (see LimitA)
---@field OnAreaEventB fun(self: AreaHitComponent, ...): any implemented by the script: posted with no arguments when the entity left the world's bounds (and every update after, once the distance limit is passed)
---@field OnAreaEventC fun(self: AreaHitComponent, ...): any implemented by the script: posted with no arguments by the component's update for its third area event
---@field OnAreaEventD fun(self: AreaHitComponent, ...): any implemented by the script: posted with no arguments when the stall check found the entity stuck
---@field OnTargetHit fun(self: AreaHitComponent, ...): any implemented by the script: posted when the flight hit something
---@field QueryFilter any the QueryFilter the component's hit sweep uses
---@field acceleration any the acceleration added to the velocity every second, a vector in metres per second squared (gravity)
---@field rotationSpeed any the spin, a vector in radians per second about the entity's x, y and z axes
---@field speed any the velocity, a vector in metres per second the entity flies with; changed in place by acceleration (nil: no flight)
AreaHitComponent = {}

---@return AreaHitComponent
function AreaHitComponent.new() end

--- makes a new entity with the given name and gives it to the component, which then flies it
---@param name string the new entity's name
function AreaHitComponent:CreateEntity(name) end

--- whether the component stopped because it hit something
---@return boolean # true after a hit, until SetLaunch
function AreaHitComponent:FlagD() end

--- takes a model name and a number and does nothing at present
---@param name string read but not used
---@param value number read but not used
function AreaHitComponent:ModelSetAnimated(name, value) end

--- puts the component back to its first state: not stopped, not out of the world, no launch pending
function AreaHitComponent:ResetState() end

--- starts or stops the component's flight update
---@param active boolean true to fly, false to hold
function AreaHitComponent:SetActive(active) end

--- arms or disarms the launch step (a jump forward by AmountC plus a fixed offset at the next update) and lets a stopped component fly again
---@param launch boolean true to launch at the next update
function AreaHitComponent:SetLaunch(launch) end

-- Module 35: Particle effects
--- the beam hit job, as scripts reach it
---@class BeamHitJob
---@field AnchorEnd any the object at the beam's fixed end: the beam runs from it to SweepEnd, and is cast from it for blockers
---@field Cooldown any how long, in seconds, a target that was hit is left alone before it can be hit again; 0 or less (the default, -1) hits each target only once per Start
---@field Interval any the shortest time, in seconds, between two reports of the beam being blocked; 0 or less (the default, -1) never casts the beam
---@field OnBeamBlocked fun(self: BeamHitJob, ...): any implemented by the script: posted when the straight beam is blocked, with the HitRecord of what blocks it
---@field OnTargetHit fun(self: BeamHitJob, ...): any implemented by the script: posted when the triangle the beam swept since the last frame touches a hit target's capsule, with the HitRecord of the contact
---@field QueryFilter any the QueryFilter that says which bodies near the beam are tested as targets; without it the beam does not run
---@field SweepEnd any the object at the beam's moving end: the beam sweeps the triangle between this end's last and new position and AnchorEnd
BeamHitJob = {}

---@return BeamHitJob
function BeamHitJob.new() end

--- starts the beam: from the next frame it sweeps and casts; every target's cooldown is forgotten
function BeamHitJob:Start() end

--- stops the beam; no more hits or blocks are reported until Start
function BeamHitJob:Stop() end

-- Module 35: Particle effects
--- the damage, as scripts reach it
---@class Damage
---@field EventPayload any an object the sender attaches to the request for its receivers (nil: none)
---@field amount any how much damage the request deals (its score)
---@field type any the name of the damage's type; setting it looks the type's definition up by that name
Damage = {}

---@return Damage
function Damage.new() end

--- makes an independent copy of the damage request
---@return Damage # a new Damage object with the same values
function Damage:Clone() end

--- whether this is the primary request of its hit (the first of the requests one hit makes)
---@return boolean # true for the primary request
function Damage:EventIsPrimary() end

--- the direction the damage came from
---@return vector # a new vector in world axes
function Damage:GetDirection() end

--- the impulse the damage pushes its target with
---@return vector # a new vector in newton seconds
function Damage:GetImpulse() end

--- the point in the world where the damage happened
---@return vector # a new vector in world metres
function Damage:GetOrigin() end

--- the index of the hit target within its object (its part)
---@return integer # the index, -1 when the target is not valid
function Damage:GetTargetIndex() end

--- the number of the damage's type, as its definition gives it
---@return integer # the type number, 0 without a definition
function Damage:GetTypeId() end

--- the name of the object the damage hits
---@return string # the name, empty when no target is set
function Damage:TargetName() end

--- the index of the model node the damage hits
---@return integer # the node's index, -1 when the target is not valid
function Damage:TargetNodeIndex() end

--- the name of the model node the damage hits
---@return string # the node's name, empty when the target is not valid
function Damage:TargetNodeName() end

--- where the hit target is now
---@return vector # a new vector in world metres, nil when the target is not valid
function Damage:WriteTargetPosition() end

-- Module 35: Particle effects
--- the effect request source, as scripts reach it
---@class EffectRequestSource
---@field SourceA any the object every request names as its link object (nil by default)
---@field owner any the object every request names as its owner, the one it is made on behalf of (nil by default)
EffectRequestSource = {}

---@return EffectRequestSource
function EffectRequestSource.new() end

--- sends the source's effect requests from where an entity is attached (its parent attachment's position and forward axis), then spawns its surface effects there; nothing when the attachment does not evaluate
---@param tracker Tracker the Tracker whose entity's attachment gives the place
---@param payload userdata an object handed to every request as its payload
---@param deferred boolean true to queue the requests, false to carry them out at once
---@param scale number the requests' reach factor: radius-based effects reach their radius times it
---@param index integer a whole number carried by every request
function EffectRequestSource:Hit(tracker, payload, deferred, scale, index) end

--- sends the source's effect requests at a physics hit (its point, and the object of the body hit as target), then spawns its surface effects on the hit surface; nothing without a hit
---@param hit HitRecord the HitRecord of a query that hit
---@param payload userdata an object handed to every request as its payload
---@param deferred boolean true to queue the requests, false to carry them out at once
---@param scale number the requests' reach factor: radius-based effects reach their radius times it
---@param index integer a whole number carried by every request
function EffectRequestSource:RequestOnB(hit, payload, deferred, scale, index) end

-- Module 35: Particle effects
--- the effect target, as scripts reach it
---@class EffectTarget
---@field OnEffectEvent fun(self: EffectTarget, ...): any implemented by the script: called when an effect request (such as a Damage) is delivered to the target
EffectTarget = {}

---@return EffectTarget
function EffectTarget.new() end

--- adds a point effects aim at on this target
---@param tracker Tracker the Tracker whose position is the aim point
function EffectTarget:AddAimPoint(tracker) end

-- Module 35: Particle effects
--- the empty payload a, as scripts reach it
---@class EmptyPayloadA
EmptyPayloadA = {}

---@return EmptyPayloadA
function EmptyPayloadA.new() end

-- Module 35: Particle effects
--- the empty payload b, as scripts reach it
---@class EmptyPayloadB
EmptyPayloadB = {}

---@return EmptyPayloadB
function EmptyPayloadB.new() end

-- Module 35: Particle effects
--- the exposure receiver, as scripts reach it
---@class ExposureReceiver
---@field OnExposure fun(self: ExposureReceiver, ...): any implemented by the script: called when particles of an exposure source touched the receiver's object
ExposureReceiver = {}

---@return ExposureReceiver
function ExposureReceiver.new() end

-- Module 35: Particle effects
--- the exposure source, as scripts reach it
---@class ExposureSource
---@field MaxAge any particles older than this are ignored, in seconds (10 at first)
---@field MaxBodies any the most bodies one exposure query collects (50 at first)
---@field MaxSize any the largest particle size considered, in metres (3 at first)
---@field MinSize any the smallest particle size considered, in metres (0.01 at first)
---@field Radius any particles farther than this from their emitter are ignored, in metres (3 at first)
---@field tick any the length of one exposure tick, in milliseconds (200 at first)
ExposureSource = {}

---@return ExposureSource
function ExposureSource.new() end

--- adds a named group of particle emitters whose particles the source exposes objects to
---@param name string the group's name in the object's list
---@param list userdata the object holding the named groups
function ExposureSource:AddNamedItem(name, list) end

--- stops the source: it leaves the exposure job and its emitter groups are forgotten
function ExposureSource:Stop() end

-- Module 35: Particle effects
--- the flagged reference, as scripts reach it
---@class FlaggedReference
---@field FlagValue any the flag the reference carries with its object
---@field ObjectRef any the object the reference holds
FlaggedReference = {}

---@return FlaggedReference
function FlaggedReference.new() end

-- Module 35: Particle effects
--- the hit target, as scripts reach it
---@class HitTarget
---@field center any the entity whose transform gives the target's position
---@field cylinder any the shape object of the target (a cylinder of a radius and a height)
HitTarget = {}

---@return HitTarget
function HitTarget.new() end

-- Module 35: Particle effects
--- the scalar setting, as scripts reach it
---@class ScalarSetting
---@field Scalar any the setting's number, kept for the effect that reads it
ScalarSetting = {}

---@return ScalarSetting
function ScalarSetting.new() end

-- Module 35: Particle effects
--- the segment test job, as scripts reach it
---@class SegmentTestJob
---@field agents any the array of SphereTargets the segments are tested against
SegmentTestJob = {}

---@return SegmentTestJob
function SegmentTestJob.new() end

--- queues a segment to test against the targets at the next run
---@param from vector the segment's start, in world metres
---@param to vector the segment's end
---@param subject userdata the object the segment belongs to (passed to OnSegmentHit)
function SegmentTestJob:QueueSegment(from, to, subject) end

-- Module 35: Particle effects
--- the sphere target, as scripts reach it
---@class SphereTarget
---@field Node any the node attachment (a Tracker) whose position is the sphere's centre
---@field OnSegmentHit fun(self: SphereTarget, ...): any implemented by the script: called when a queued segment passed through the target's sphere
---@field radius any the radius of the target's sphere, in metres; segments passing within it hit the target
SphereTarget = {}

---@return SphereTarget
function SphereTarget.new() end

-- Module 35: Particle effects
--- the surface effect source, as scripts reach it
---@class SurfaceEffectSource
SurfaceEffectSource = {}

---@return SurfaceEffectSource
function SurfaceEffectSource.new() end

--- tears down the effect instances kept for an object's scene object
---@param object GameObject the GameObject whose effects go (nothing for another kind of object)
function SurfaceEffectSource:DestroyObjectEmitters(object) end

--- spawns the table's effect for a surface at a matrix, on the model of an entity's object
---@param entity GameObject the live GameObject whose model the effect lies on
---@param matrix userdata the Matrix placing the effect
---@param surface string the surface name whose row is spawned (must not be empty)
---@param scale number the spawn's size factor, 1 for its own size
---@return GameObject # the spawned effect's GameObject, nil when nothing was spawned
function SurfaceEffectSource:SpawnAtEntity(entity, matrix, surface, scale) end

--- spawns the table's effect at a physics hit, facing along the hit's direction when it has one
---@param hit HitRecord the HitRecord of a query
---@param surface string the surface name whose row is spawned, empty for the hit surface's own
---@param scale number the spawn's size factor, 1 for its own size
---@return GameObject # the spawned effect's GameObject, nil when nothing was spawned
function SurfaceEffectSource:SpawnAtHitObject(hit, surface, scale) end

--- spawns the table's effect for a surface at a matrix, on no model
---@param matrix userdata the Matrix placing the effect
---@param surface string the surface name whose row is spawned (must not be empty)
---@param scale number the spawn's size factor, 1 for its own size
---@return GameObject # the spawned effect's GameObject, nil when nothing was spawned
function SurfaceEffectSource:SpawnAtPosition(matrix, surface, scale) end

--- spawns the table's effect at a point, facing a direction
---@param position vector the point, in world metres
---@param direction vector the direction the effect faces
---@param surface string the surface name whose row is spawned, empty for the point's own surface
---@param scale number the spawn's size factor, 1 for its own size
---@param fromScript boolean true marks the spawn as asked for by a script
---@return GameObject # the spawned effect's GameObject, nil when nothing was spawned
function SurfaceEffectSource:SpawnAtVectors(position, direction, surface, scale, fromScript) end

-- Module 37: Effect types
--- the ballistic arc component, as scripts reach it
---@class BallisticArcComponent
---@field ArcHitEnded fun(self: BallisticArcComponent, ...): any implemented by the script: posted with no arguments when the arc stops hitting something, or is disabled
---@field ArcHitStarted fun(self: BallisticArcComponent, ...): any implemented by the script: posted with no arguments when the arc starts hitting something
---@field Entity any the entity placed where the arc hits, an EntityRef (a target marker)
---@field FadeLengthsRelative any true makes fadeIn and fadeOut fractions of the path's length instead of metres (false at first)
---@field IgnoredObject any an object the arc's ray casts pass through (the thrower itself)
---@field Speed any the launch speed along the aim direction, in metres per second (1 at first)
---@field color any the colour object the arc's ribbon is drawn with
---@field direction any the object whose forward axis is the aim direction of the arc (a Tracker or entity)
---@field fadeIn any the length over which the ribbon fades in from its start, in metres (or a fraction of the path with FadeLengthsRelative)
---@field fadeOut any the length over which the ribbon fades out toward its end, in metres (or a fraction of the path with FadeLengthsRelative)
---@field isEnabled any true lets the arc simulate and draw each frame; false (the default) hides it
---@field position any the object whose position is the arc's launch point (a Tracker or entity)
---@field textureName any the name of the ribbon's material resource; Init loads it
---@field textureScale any how often the texture repeats per metre of the path (1 at first)
---@field timeLength any the simulated flight time, in seconds (10 at first): the arc ends there if it hits nothing
---@field timeStep any the time between two points of the arc, in seconds (0.3 at first)
---@field width any a curve object of the ribbon's width along the path
BallisticArcComponent = {}

---@return BallisticArcComponent
function BallisticArcComponent.new() end

--- makes a new entity with the given name and gives it to the arc, which puts it where the arc hits
---@param name string the new entity's name
function BallisticArcComponent:CreateEntity(name) end

--- loads the arc's texture and starts it (call it after textureName is set)
function BallisticArcComponent:Init() end

-- Module 37: Effect types
--- the node color binding, as scripts reach it
---@class NodeColorBinding
---@field color any the colour, 0 to 255 a channel; it is written to the model converted to linear light (gamma 2.2) and times the intensity, whenever it changes
---@field intensity any the factor the colour is multiplied by before it is written to the model (0 by default, which gives black)
NodeColorBinding = {}

---@return NodeColorBinding
function NodeColorBinding.new() end

--- binds the colour to an object's model and writes it into the model's colour record at once
---@param object userdata the object whose model is coloured
function NodeColorBinding:Bind(object) end

--- turns the bound model's colour record on, so the colour shows
function NodeColorBinding:Start() end

--- turns the bound model's colour record off, so the model shows its own colours
function NodeColorBinding:Stop() end

-- Module 37: Effect types
--- the node effect binding, as scripts reach it
---@class NodeEffectBinding
NodeEffectBinding = {}

---@return NodeEffectBinding
function NodeEffectBinding.new() end

--- binds the node effects to an object's model; every other method needs a bound, live object
---@param object userdata the object whose model is changed
function NodeEffectBinding:Bind(object) end

--- turns the node effect off on every node of the bound model
function NodeEffectBinding:EffectDisableAll() end

--- turns the node effect off on one node of the bound model
---@param node string the node's name
function NodeEffectBinding:EffectDisableNode(node) end

--- sets the node effect's parameters on one node of the bound model and turns it on
---@param node string the node's name
---@param params NodeEffectParams the NodeEffectParams to apply
function NodeEffectBinding:EffectNodeParams(node, params) end

--- sets the node effect's parameters on one node, limited to the listed passes
---@param node string the node's name
---@param params NodeEffectParams the NodeEffectParams to apply
---@param passes Array an array of pass numbers, 0 to 31
function NodeEffectBinding:EffectNodeParamsMask(node, params, passes) end

--- sets the effect parameters of the whole bound model
---@param params NodeEffectParams the NodeEffectParams to apply
function NodeEffectBinding:SetParams(params) end

--- turns the model's own effect on
function NodeEffectBinding:Start() end

--- turns the model's own effect off
function NodeEffectBinding:Stop() end

-- Module 37: Effect types
--- the node effect params, as scripts reach it
---@class NodeEffectParams
---@field P1 any the effect's own parameter, written to the model's effect record as it is (0 by default)
---@field P2 any the upper end of the effect's first ramp; the ramp rises from P3 to it (0 by default)
---@field P3 any the lower end of the effect's first ramp (0 by default); one closer than 0.001 below P2 is moved down to that gap
---@field P4 any the lower end of the effect's second ramp (0 by default); one closer than 0.001 below P5 is moved down to that gap
---@field P5 any the upper end of the effect's second ramp and the effect's limit (0 by default)
---@field color any the effect's colour, 0 to 255 a channel; it is written to the model converted to linear light (gamma 2.2) and times the intensity
---@field intensity any the factor the colour is multiplied by before it is written to the model (0 by default, which gives black)
NodeEffectParams = {}

---@return NodeEffectParams
function NodeEffectParams.new() end

-- Module 37: Effect types
--- a plane effect on a bound model: while active it writes its plane, colours and values into the model instance's plane record once per frame, which the renderer reads; it draws nothing itself
---@class NodePlaneComponent
---@field FifthFloat any the first of two values copied into the record beside the second colour (0)
---@field FifthReference any the second colour object (0 to 255 per channel), turned into linear colour for the record (nil: the default colour)
---@field FourthFloat any the second of two values copied into the record beside the first colour (0)
---@field FourthReference any the first colour object (0 to 255 per channel), turned into linear colour for the record (nil: the default colour)
---@field SecondFloat any the plane effect's falloff, used as its absolute value and kept between 0 and 1 (0)
---@field SeventhFloat any the last value copied into the plane record for the renderer
---@field SixthFloat any the second of two values copied into the record beside the second colour (0)
---@field SixthReference any an offset vector object copied into the record; a default point while it is gone (nil)
---@field ThirdFloat any the first of two values copied into the record beside the first colour (0)
---@field ThirdReference any a colour vector object copied into the record; (0, 1, 1) while it is gone (nil)
---@field active any whether the component writes its record every frame; setting it adds the component to the frame job or takes it out (false)
---@field invert any a flag copied into the plane record for the renderer (false)
---@field normal any the plane's normal as a vector object; a default normal while it is gone
---@field position any a point of the plane as a vector object, in world metres
---@field threshold any the plane effect's distance, kept between 0 and 1 in the record; at a million or more the colours are the defaults (0)
---@field type any an integer copied into the plane record for the renderer (0)
NodePlaneComponent = {}

---@return NodePlaneComponent
function NodePlaneComponent.new() end

--- binds the component to the object whose model instance receives the plane record; anything but a live object clears the binding
---@param object userdata the object whose model shows the effect
function NodePlaneComponent:Bind(object) end

-- Module 37: Effect types
--- the outline, as scripts reach it
---@class Outline
---@field Amount1 any the third value of the bound model's light record (0 by default), written into it whenever it changes
---@field Amount2 any the fourth value of the bound model's light record (0.25 by default), written into it whenever it changes
---@field FlagB0 any the first flag of the bound model's light record (false by default), written into it whenever it changes
---@field FlagB1 any the second flag of the bound model's light record (false by default), written into it whenever it changes
---@field FlagB2 any the third flag of the bound model's light record (false by default), written into it with the next change of another value
---@field P3 any the second value of the bound model's light record (-1 by default), written into it whenever it changes
---@field P5 any the first value of the bound model's light record (-1 by default), written into it whenever it changes
---@field VectorA any the first colour of the bound model's light record, 0 to 255 a channel (stored as 0 to 1), written into it whenever it changes
---@field VectorB any the second colour of the light record, 0 to 255 a channel (stored as 0 to 1); its green part of at least 0.01 marks the model lit
Outline = {}

---@return Outline
function Outline.new() end

--- binds the light record to an object's model and writes the binding's values into it at once
---@param object userdata the object whose model carries the light record
function Outline:Bind(object) end

--- turns the bound model's light record on (while the render settings allow effect lighting) and marks the model lit
function Outline:Start() end

--- turns the bound model's light record off and marks the model unlit
function Outline:Stop() end

-- Module 37: Effect types
--- the view effect controller, as scripts reach it
---@class ViewEffectController
ViewEffectController = {}

---@return ViewEffectController
function ViewEffectController.new() end

--- removes the running screen flash from both views at once
function ViewEffectController:ClearFlash() end

--- pushes a screen effect of the fifth kind (the built-in full-screen effect) to a view
---@param first number the effect's first value
---@param second number the effect's second value
---@param flag boolean the effect's first switch
---@param view integer the view, 0 or 1, or -1 for both
---@param extra boolean the effect's second switch
function ViewEffectController:Effect5(first, second, flag, view, extra) end

--- pushes a screen effect of the fifth kind with only its second value set
---@param value number the effect's second value
---@param view integer the view, 0 or 1, or -1 for both
function ViewEffectController:Effect5Value(value, view) end

--- pushes a screen effect of the eighth kind to both views
---@param flag boolean the effect's switch
---@param a number the first value
---@param b number the second value
---@param c number the third value
---@param d number the fourth value
---@param e number the fifth value
function ViewEffectController:Effect8(flag, a, b, c, d, e) end

--- ends the running screen flash on both views
function ViewEffectController:EndFlash() end

--- flashes the screen in: the colour rises from nothing to its full intensity over a time, on both views
---@param duration number the seconds the flash takes
---@param r number the red part, 0 to 255
---@param g number the green part, 0 to 255
---@param b number the blue part, 0 to 255
---@param intensity number the flash's strength at its end, 0 to 255
function ViewEffectController:FlashIn(duration, r, g, b, intensity) end

--- plays a screen effect defined by name in the view-effect table on both views; an unknown name does nothing
---@param name string the view effect's name
function ViewEffectController:FlashNamed(name) end

--- flashes the screen out: the colour fades from its full intensity to nothing over a time, on both views
---@param duration number the seconds the flash takes
---@param r number the red part, 0 to 255
---@param g number the green part, 0 to 255
---@param b number the blue part, 0 to 255
---@param intensity number the flash's strength at its start, 0 to 255
function ViewEffectController:FlashOut(duration, r, g, b, intensity) end

--- takes a number and does nothing (kept for scripts written against the controller)
---@param value number read but not used
function ViewEffectController:IgnoreFloat(value) end

--- applies a named set of the frame renderer's view settings
---@param name string the view settings' name
---@param view integer the view, 0 or 1, or -1 for both
function ViewEffectController:SelectSetting(name, view) end

--- pushes a screen effect of the sixth kind to both views, or removes it when the first value is about zero
---@param a number the first value; about 0 removes the effect
---@param b number the second value
---@param c number the third value
function ViewEffectController:SetEffect6(a, b, c) end

--- pushes a screen effect of the seventh kind to both views, or removes it when the first value is about zero
---@param a number the first value; about 0 removes the effect
---@param b number the second value
---@param c number the third value
function ViewEffectController:SetEffect7(a, b, c) end

--- sets the first global scale the view-effect module applies to every view effect
---@param scale number the scale factor
function ViewEffectController:SetRenderParameterA(scale) end

--- sets the second global scale the view-effect module applies to every view effect
---@param scale number the scale factor
function ViewEffectController:SetRenderParameterB(scale) end

--- starts the built-in full-screen effect when given its name; another name is logged and ignored
---@param name string the effect's name
function ViewEffectController:StartEffect(name) end

--- stops the built-in full-screen effect when given its name; another name is logged and ignored
---@param name string the effect's name
function ViewEffectController:StopEffect(name) end

--- stops the running screen flash on both views
function ViewEffectController:StopFlash() end

-- Module 37: Effect types
--- the volume record handle, as scripts reach it
---@class VolumeRecordHandle
VolumeRecordHandle = {}

---@return VolumeRecordHandle
function VolumeRecordHandle.new() end

--- sets the second amount of the volume's record
---@param amount number the new amount
function VolumeRecordHandle:AmountB(amount) end

--- sets the first value of the volume's record
---@param value number the new value
function VolumeRecordHandle:ValueA(value) end

-- Module 38: Audio
--- the audio trigger component, as scripts reach it
---@class AudioTriggerComponent
AudioTriggerComponent = {}

---@return AudioTriggerComponent
function AudioTriggerComponent.new() end

--- applies the trigger's mix snapshot now (or as soon as a listener exists)
function AudioTriggerComponent:SetSnapshot() end

-- Module 38: Audio
--- the sound, as scripts reach it
---@class Sound
---@field FinishedNotification fun(self: Sound, ...): any implemented by the script: called when one of the component's sounds has finished
---@field OnSoundStart fun(self: Sound, ...): any implemented by the script: called when one of the component's sounds started playing
Sound = {}

---@return Sound
function Sound.new() end

--- adds a sound to the component, which then plays it at its entity
---@param sound SoundInstance the SoundInstance to add
---@return boolean # true when it was added
function Sound:Attach(sound) end

--- triggers the event action of every sound of the component
function Sound:InvokeEventAction() end

--- plays an emitter's sound event on the component, following an object
---@param emitter SoundEmitterObject the SoundEmitterObject whose event and settings are used
---@param follow Tracker the object the sound follows, nil for the component's entity
function Sound:Play(emitter, follow) end

--- moves a parameter of every sound of the component toward a value
---@param name string the parameter's name
---@param value number the value it moves to
---@param fadeTime number the seconds the change takes
function Sound:SetSoundParameter(name, value, fadeTime) end

--- stops the sounds the component started from an emitter
---@param emitter SoundEmitterObject the SoundEmitterObject whose sounds stop
function Sound:Stop(emitter) end

-- Module 38: Audio
--- the sound emitter object, as scripts reach it
---@class SoundEmitterObject
SoundEmitterObject = {}

---@return SoundEmitterObject
function SoundEmitterObject.new() end

--- the name of the sound event the emitter plays, as its settings hold it
---@return string # the event name, empty when none is set
function SoundEmitterObject:GetName() end

--- makes a sound of the emitter's event with the emitter's settings (event name, followed object and flags); it does not play until Play
---@return SoundInstance # a new SoundInstance owned by the emitter
function SoundEmitterObject:Make() end

-- Module 38: Audio
--- the sound instance, as scripts reach it
---@class SoundInstance
---@field FinishedNotification fun(self: SoundInstance, ...): any implemented by the script: called with no arguments once the sound has finished and been released
---@field FlagParameter any true starts the event with its flag parameter at 1.0 (false: 0.0); read when the sound starts
---@field OnSoundStart fun(self: SoundInstance, ...): any implemented by the script: called with no arguments when the sound's event has started playing
---@field StaticPosition any true keeps the sound where it started: its 3D position is not updated every frame from tracker
---@field name any the name of the sound event the sound plays, as the sound banks name it (for example "world/footsteps"); setting it looks the event up
---@field tracker any the entity the sound follows, its position and velocity updated every frame (nil: the sound stays where it was started)
SoundInstance = {}

---@return SoundInstance
function SoundInstance.new() end

--- triggers the event's own action (a cue the sound event defines, such as moving past a held point); nothing before the sound plays
function SoundInstance:InvokeEventAction() end

--- whether the sound has finished playing
---@return boolean # true once the event has finished, and for a sound that never started
function SoundInstance:IsFinished() end

--- whether the sound plays once by itself (a one-shot event) or is stopping
---@return boolean # true for a one-shot event or while the event fades out after Stop
function SoundInstance:IsOneShotOrStopping() end

--- whether the sound is still starting: its event has been asked to play and is loading
---@return boolean # true until the event instance has started
function SoundInstance:IsPaused() end

--- whether the sound's event instance exists and is valid, from Play until it has stopped
---@return boolean # true while the sound is playing or about to
function SoundInstance:IsPlaying() end

--- starts the sound's event (at the followed object's position when tracker is set); a second Play restarts it
function SoundInstance:Play() end

--- moves one of the event's parameters toward a value over a time
---@param name string the parameter's name as the sound event defines it
---@param target number the value the parameter moves to
---@param fadeTime number the seconds the change takes, 0 for at once
function SoundInstance:SetParameter(name, target, fadeTime) end

--- stops the sound's event; an event that has ended is let go
---@param immediate boolean true cuts it off now; false lets the event fade out as it is authored
function SoundInstance:Stop(immediate) end

-- Module 38: Audio
--- the sound system, as scripts reach it
---@class SoundSystem
---@field FinishedNotification fun(self: SoundSystem, ...): any implemented by the script: called with no arguments once a sound has finished and been released
---@field OnSoundStart fun(self: SoundSystem, ...): any implemented by the script: called when a sound started playing
SoundSystem = {}

---@return SoundSystem
function SoundSystem.new() end

--- sends the audio event system its plain command (the one that takes no value); nothing without an event system
function SoundSystem:EventSystemCommand() end

--- sends the audio event system its command that takes a switch
---@param flag boolean the switch handed to the command
function SoundSystem:EventSystemCommandWithFlag(flag) end

--- sends the audio event system its command that takes the audio system's start state
function SoundSystem:EventSystemCommandWithState() end

--- fades the whole mix in from silence, over the listener's fade time
function SoundSystem:FadeIn() end

--- fades the whole mix out to silence, over the listener's fade time
function SoundSystem:FadeOut() end

--- the object the listener (the ears of the mix) follows
---@return Tracker # its Tracker, nil when the listener follows none
function SoundSystem:GetListener() end

--- the volume of a mix bus, as a volume slider shows it
---@param bus string the bus's name, as the sound banks name it
---@return number # the slider value, 0 to 1
function SoundSystem:GetVolume(bus) end

--- takes a name and a number and does nothing at present (kept for scripts written against the listener)
---@param name string read but not used
---@param value number read but not used
function SoundSystem:ListenerNoOpStringFloat(name, value) end

--- takes a switch and does nothing at present (pausing the mix is done with snapshots)
---@param paused boolean read but not used
function SoundSystem:Pause(paused) end

--- plays a one-shot sound of an emitter's event at the emitter's settings, owned by no script object
---@param emitter SoundEmitterObject the SoundEmitterObject whose event and settings are used
function SoundSystem:Play(emitter) end

--- clears the secondary audio output (the second mix the platform may have), when there is one
function SoundSystem:SecondaryAudioClear() end

--- runs a named command of the secondary audio output, when there is one
---@param command string the command's name
function SoundSystem:SecondaryAudioCommand(command) end

--- makes the listener (the ears of the mix) follow an object, so that 3D sounds pan and fade from there
---@param tracker Tracker the Tracker to follow
function SoundSystem:SetListener(tracker) end

--- changes how loud the whole mix plays, from a volume control's position
---@param slider number the slider value, 0 (silent) to 1 (full)
function SoundSystem:SetMasterVolumeSlider(slider) end

--- moves a parameter of the mix toward a value over a time
---@param name string the mix parameter's name
---@param value number the value it moves to
---@param fadeTime number the seconds the change takes
function SoundSystem:SetMixParameter(name, value, fadeTime) end

--- applies a mix snapshot (a set of bus volumes and effects the sound banks define)
---@param snapshot string the snapshot's name
function SoundSystem:SetSnapshot(snapshot) end

--- sets a parameter of every sound no script object owns (one-shots) at once
---@param name string the parameter's name
---@param value number the value
function SoundSystem:SetSoundParameter(name, value) end

--- sets the volume of a mix bus from a slider value
---@param bus string the bus's name
---@param slider number the slider value, 0 (silent) to 1 (full)
function SoundSystem:SetVolume(bus, slider) end

--- fades a mix bus to a volume over a time
---@param bus string the bus's name
---@param volume number the volume it fades to, 0 to 1
---@param fadeTime number the seconds the fade takes
function SoundSystem:StartBusFade(bus, volume, fadeTime) end

--- stops the one-shot sounds an emitter started (those no script object owns)
---@param emitter SoundEmitterObject the SoundEmitterObject whose sounds stop
function SoundSystem:Stop(emitter) end

--- ends the mix snapshot SetSnapshot applied; the mix returns to its defaults
function SoundSystem:StopSnapshot() end

-- Module 38: Audio
--- the video player, as scripts reach it
---@class VideoPlayer
VideoPlayer = {}

---@return VideoPlayer
function VideoPlayer.new() end

-- Module 39: UI
--- the text query of the UI, as scripts reach it: it asks the engine's text service
---@class CoreHandler
CoreHandler = {}

---@return CoreHandler
function CoreHandler.new() end

--- asks the text service for the text of the UI's fixed key
---@return string # the text, empty without a service
function CoreHandler:CurrentText() end

--- makes an empty list; the argument is not used
---@param text string any text
---@return userdata # a new, empty script array of strings
function CoreHandler:EmptyList(text) end

--- asks the text service for the texts that belong to a text
---@param text string the text to look up
---@return userdata # a new script array of the texts found, in the service's order (empty without a service)
function CoreHandler:FindTexts(text) end

--- answers the empty text; the argument is not used
---@param text string any text
---@return string # the empty string
function CoreHandler:TextFor(text) end

-- Module 39: UI
--- the five float record, as scripts reach it
---@class FiveFloatRecord
---@field height any the gradient box's height, as the UI movie's gradient drawing takes it (0 by default)
---@field rotation any the gradient box's rotation, as the UI movie's gradient drawing takes it (0 by default)
---@field tx any the gradient box's horizontal offset, as the UI movie's gradient drawing takes it (0 by default)
---@field ty any the gradient box's vertical offset, as the UI movie's gradient drawing takes it (0 by default)
---@field width any the gradient box's width, as the UI movie's gradient drawing takes it (0 by default)
FiveFloatRecord = {}

---@return FiveFloatRecord
function FiveFloatRecord.new() end

-- Module 39: UI
--- the movie view, as scripts reach it
---@class MovieView
---@field AutoUpdate any true lets the UI advance the view's movie every frame; false (the default) leaves it to Update
---@field Backdrop any the focus parameters handed to the movie's focus manager: an object with a value and a 2D offset (nil: reset)
---@field Committed fun(self: MovieView, ...): any implemented by the script: posted when a text field of the view commits a text that is not empty
---@field Edited fun(self: MovieView, ...): any implemented by the script: posted when a text field of the view has been edited
---@field LayerFlag any a flag held as a member of the view's layout value (true at first), kept with the view
---@field LayerVectorGet any an object of three numbers of the view's layer, kept with the view for the UI's drawing (nil at first)
---@field OnViewportChanged fun(self: MovieView, ...): any implemented by the script: posted with no arguments when the view's viewport changed (its size or place)
---@field PassTabKey any true passes the Tab key on to the movie instead of moving the focus (false at first)
---@field RootFlag any a flag read and set through the methods of the view's sound value (true at first), kept with the view
---@field isAutoViewport any true sizes the view's viewport to the UI's size by itself; false (the default) keeps the viewport set
MovieView = {}

---@return MovieView
function MovieView.new() end

--- the elements under a point of the movie that pass the elements' own hit check
---@param x number the point's x in stage pixels
---@param y number the point's y in stage pixels
---@param flag boolean passed to the hit test with the point
---@return userdata # a new array of the UiElements found, topmost first
function MovieView:GetCheckedElementsAt(x, y, flag) end

--- the elements under a point of the movie (every bound display object the point hits)
---@param x number the point's x in stage pixels
---@param y number the point's y in stage pixels
---@param flag boolean passed to the hit test with the point
---@return userdata # a new array of the UiElements found, topmost first
function MovieView:GetElementsAt(x, y, flag) end

--- the bottom-right corner of the part of the movie the window shows, past the stage by the letterbox margins
---@return userdata # a new 2D vector in stage pixels
function MovieView:GetVisibleEnd() end

--- the top-left corner of the part of the movie the window shows, before the stage by the letterbox margins
---@return userdata # a new 2D vector in stage pixels (negative with margins)
function MovieView:GetVisibleOrigin() end

--- hands a key event to the movie, as if the keyboard sent it (nothing without an open movie)
---@param code integer the key's code
---@param type integer the event's type, as the input's key events number press and release
function MovieView:HandleEvent(code, type) end

--- opens a movie in the view
---@param moviePath string the movie file to open
---@param contentRootPath string the path in the movie under which elements without a parent are placed
---@param flag boolean an open option the view passes on to the movie
function MovieView:Init(moviePath, contentRootPath, flag) end

--- loads one resource the movie uses (an image, a font, another movie)
---@param path string the resource's path
---@param flag boolean a load option passed on to the loader
---@return Future # a Future that completes once it is loaded
function MovieView:LoadResource(path, flag) end

--- loads several resources the movie uses
---@param paths Array an array of resource paths
---@param flag boolean a load option passed on to the loader
---@return Future # a Future that completes once all are loaded
function MovieView:LoadResources(paths, flag) end

--- makes this view's movie the UI's default context, where elements without a view are shown
function MovieView:MakeRoot() end

--- applies every text of the movie again (after the language or a text table changed): each element's text and each plain text field
function MovieView:RefreshTexts() end

--- sets whether the view's elements follow the view for input and what their active state is
---@param inputSwitch boolean true to make the visible elements follow the view's switch
---@param active boolean the active state the following elements take
function MovieView:SetEnabledOverride(inputSwitch, active) end

--- plays or pauses the view's movie (its own animation timeline)
---@param playing boolean true to play, false to pause
function MovieView:SetPlaying(playing) end

--- converts a point of the movie's stage to window pixels
---@param x number the point's x in stage pixels
---@param y number the point's y in stage pixels
---@return userdata # a new 2D vector in window pixels
function MovieView:StageToWindow(x, y) end

--- advances the movie by one frame, also while it is paused (for stepping through a paused movie)
function MovieView:Step() end

--- closes the view's movie; its elements lose their display objects
function MovieView:Terminate() end

--- unloads one resource the movie used
---@param path string the resource's path, as it was loaded
function MovieView:UnloadResource(path) end

--- unloads several resources the movie used
---@param paths Array an array of resource paths, as they were loaded
function MovieView:UnloadResources(paths) end

--- advances the view's movie by a time (for views whose AutoUpdate is off)
---@param deltaTime number the seconds to advance
function MovieView:Update(deltaTime) end

--- converts a point of the window to the movie's stage coordinates (unchanged while a size is not positive)
---@param x number the point's x in window pixels
---@param y number the point's y in window pixels
---@return userdata # a new 2D vector in stage pixels
function MovieView:WindowToStage(x, y) end

-- Module 39: UI
--- the second handler, as scripts reach it
---@class SecondHandler
---@field A0 fun(self: SecondHandler, ...): any implemented by the script: called with no arguments when the primary mouse button goes down
---@field A1 fun(self: SecondHandler, ...): any implemented by the script: called with no arguments when the secondary mouse button goes down
---@field Areas any the script array of cursor areas (rectangles in UI space) the cursor's input is limited to; nil or empty takes input everywhere
---@field B0 fun(self: SecondHandler, ...): any implemented by the script: called with no arguments when the primary mouse button comes up
---@field B1 fun(self: SecondHandler, ...): any implemented by the script: called with no arguments when the secondary mouse button comes up
---@field HideOutside any true hides the cursor while it is outside the viewport (false by default)
---@field UiStringFieldGet any the name of the cursor image shown instead of the system cursor; setting it loads the image, and an empty name brings the system cursor back
---@field WheelLines any how many lines one wheel step scrolls, handed to the UI movie with each wheel event (3 by default; below 2 counts as 1)
---@field X any the cursor's horizontal position in UI space, mapped from the window and clamped to the UI's extent; read-only
---@field Y any the cursor's vertical position in UI space, mapped from the window and clamped to the UI's extent; read-only
SecondHandler = {}

---@return SecondHandler
function SecondHandler.new() end

--- tells whether the cursor shows an image of its own instead of the system cursor
---@return boolean # true while a named cursor image is shown
function SecondHandler:CustomActive() end

-- Module 39: UI
--- the ui anchored widget, as scripts reach it
---@class UiAnchoredWidget
---@field Children any the elements the widget adopts as its display children when attached, an array of UiElement
---@field horizontalAlign any how the widget anchors horizontally to its parent (a mode number); changing it moves the widget
---@field verticalAlign any how the widget anchors vertically to its parent, 0 to 3; changing it moves the widget
UiAnchoredWidget = {}

---@return UiAnchoredWidget
function UiAnchoredWidget.new() end

-- Module 39: UI
--- the ui bare element a, as scripts reach it
---@class UiBareElementA
UiBareElementA = {}

---@return UiBareElementA
function UiBareElementA.new() end

-- Module 39: UI
--- the ui bare element b, as scripts reach it
---@class UiBareElementB
UiBareElementB = {}

---@return UiBareElementB
function UiBareElementB.new() end

-- Module 39: UI
--- the ui bare element c, as scripts reach it
---@class UiBareElementC
UiBareElementC = {}

---@return UiBareElementC
function UiBareElementC.new() end

-- Module 39: UI
--- the ui button, as scripts reach it
---@class UiButton
---@field FlagC any the button's third movie flag, kept by the button and written to its display object when set (false at first)
---@field OnPress fun(self: UiButton, ...): any implemented by the script: posted with no arguments when the button is pressed
---@field OnSelect fun(self: UiButton, ...): any implemented by the script: posted with no arguments when the button is selected (gains the highlight)
---@field selected any true while the button shows as selected (chosen in its group); written to the movie when set
---@field text any the caption the button shows; setting it writes the movie's caption text
---@field toggle any true makes the button a toggle that stays pressed until pressed again; written to the movie when set
UiButton = {}

---@return UiButton
function UiButton.new() end

-- Module 39: UI
--- the ui color transform, as scripts reach it
---@class UiColorTransform
---@field multiplier any the colour object the element's colours are multiplied by
---@field shift any the colour object added to the element's colours after the multiplier
UiColorTransform = {}

---@return UiColorTransform
function UiColorTransform.new() end

-- Module 39: UI
--- the ui combo box, as scripts reach it
---@class UiComboBox
---@field Closing fun(self: UiComboBox, ...): any implemented by the script: called with no arguments at once when the drop-down closes
---@field FlagA any the combo box's first movie flag, kept and written to the movie when set
---@field FlagB any the combo box's second movie flag, kept and written to the movie when set
---@field OnClick fun(self: UiComboBox, ...): any implemented by the script: posted with no arguments when the combo box is clicked with the first button
---@field OnIndexChange fun(self: UiComboBox, ...): any implemented by the script: called at once when the drop-down reports a choice, after selectedIndex is set to it
---@field OnItemClick fun(self: UiComboBox, ...): any implemented by the script: posted when an item of the drop-down is pressed with the first button
---@field OnRowEvent4 fun(self: UiComboBox, ...): any implemented by the script: posted on the combo box's fourth row event
---@field OnRowEvent5 fun(self: UiComboBox, ...): any implemented by the script: posted on the combo box's fifth row event
---@field Opened fun(self: UiComboBox, ...): any implemented by the script: posted with no arguments when the drop-down has opened
---@field RollOut fun(self: UiComboBox, ...): any implemented by the script: posted with no arguments when the pointer leaves the combo box
---@field RollOver fun(self: UiComboBox, ...): any implemented by the script: posted with no arguments when the pointer enters the combo box
---@field TextA any the combo box's first text, kept by the combo box and written to its display object when set
---@field TextB any the combo box's second text, kept by the combo box and written to its display object when set
---@field items any the row elements of the open drop-down, an array of UiElement; nil while it is closed
---@field menuRowCount any how many rows the drop-down shows at once; written to the movie when set
---@field selectedIndex any the index of the chosen item, counted from 0 (0 at first); written to the movie when set
UiComboBox = {}

---@return UiComboBox
function UiComboBox.new() end

--- gives the combo box its choices as texts; the open drop-down is refilled and the selection pushed again (nothing when not attached)
---@param items userdata an array of strings, one a choice
function UiComboBox:SetData(items) end

--- gives the combo box its choices as item objects, which the drop-down list shows
---@param items userdata an array of item objects
function UiComboBox:SetItemObjects(items) end

-- Module 39: UI
--- the ui content loader, as scripts reach it
---@class UiContentLoader
---@field ContentName any the name of the content last asked for, with .uimovie added when it had no extension; read-only, empty after an unload
---@field isLoaded any true once the last load finished successfully; read-only
UiContentLoader = {}

---@return UiContentLoader
function UiContentLoader.new() end

--- loads named content into the loader's display object, cancelling a load still pending
---@param name string the content's file name; .uimovie is added when it has no extension
---@return userdata # a promise resolved once the content has loaded and rejected when it fails or is cancelled; nil when the loader has no display object
function UiContentLoader:Load(name) end

--- unloads the loader's content; a load still pending has its promise rejected as cancelled
function UiContentLoader:Unload() end

-- Module 39: UI
--- the ui drawing surface, as scripts reach it
---@class UiDrawingSurface
UiDrawingSurface = {}

---@return UiDrawingSurface
function UiDrawingSurface.new() end

--- starts filling the shapes that follow with a solid colour
---@param color userdata the fill Color object (with its alpha)
function UiDrawingSurface:BeginFill(color) end

--- starts filling the shapes that follow with a gradient
---@param kind string the gradient's kind, as the movie names it
---@param colors userdata an array of Color objects, one a stop
---@param ratios userdata an array of the stops' positions along the gradient
---@param matrix userdata the gradient's transform record
---@param spread string the name of the gradient's spread mode, as the movie takes it
---@param interpolation string the name of the gradient's interpolation mode, as the movie takes it
---@param focus number the gradient's focal value
function UiDrawingSurface:BeginGradientFill(kind, colors, ratios, matrix, spread, interpolation, focus) end

--- clears everything drawn on the surface
function UiDrawingSurface:Clear() end

--- outlines (and fills, inside a fill) a round shape on the surface
---@param x number the centre's x in the element's pixels
---@param y number the centre's y
---@param radius number the radius in pixels
function UiDrawingSurface:DrawCircle(x, y, radius) end

--- outlines (and fills, inside a fill) an oval fitted to a box on the surface
---@param x number the box's left edge in the element's pixels
---@param y number the box's top edge
---@param width number the box's width in pixels
---@param height number the box's height in pixels
function UiDrawingSurface:DrawEllipse(x, y, width, height) end

--- outlines (and fills, inside a fill) an axis-aligned box on the surface
---@param x number the left edge in the element's pixels
---@param y number the top edge
---@param width number the width in pixels
---@param height number the height in pixels
function UiDrawingSurface:DrawRect(x, y, width, height) end

--- ends the fill BeginFill or BeginGradientFill started
function UiDrawingSurface:EndFill() end

--- draws a straight line from the pen's position to a point, moving the pen there
---@param x number the point's x in the element's pixels
---@param y number the point's y
function UiDrawingSurface:LineTo(x, y) end

--- moves the pen to a point without drawing
---@param x number the point's x in the element's pixels
---@param y number the point's y
function UiDrawingSurface:MoveTo(x, y) end

-- Module 39: UI
--- the ui element, as scripts reach it
---@class UiElement
---@field FirstBoolGet any the display object's first movie flag, cached by the element and written to the movie when attached (true by default)
---@field IntEvent fun(self: UiElement, ...): any implemented by the script: posted when the movie sends the element a number event
---@field LocalActive any the element's own active switch, which applies to the element alone (SetLocalActiveTree sets it below too); false by default
---@field OnFocusIn fun(self: UiElement, ...): any implemented by the script: posted with no arguments when the element gains the keyboard focus
---@field OnFocusOut fun(self: UiElement, ...): any implemented by the script: posted with no arguments when the element loses the keyboard focus
---@field OnInit fun(self: UiElement, ...): any implemented by the script: called with no arguments once the element is attached and its cached settings were pushed to the movie (not for root elements)
---@field ReadOnlyText any the display object's text, read from the movie now; empty when the element is not attached
---@field TextRefreshed fun(self: UiElement, ...): any implemented by the script: called with no arguments after a text field or menu item applied its text to the movie again
---@field UiByteFieldGet any the display object's second movie flag, cached by the element and written to the movie when attached (true by default)
---@field UserFlag any a flag kept for the script's own use; it does not change what is shown (true by default)
---@field alpha any the element's opacity in percent, 0 (invisible) to 100 (opaque; the default)
---@field animated any true holds back the element's position, scale, rotation and alpha changes from the movie (they are still stored); false by default
---@field color any the element's colour as 0xAARRGGBB (alpha in the top byte); -1, the default, leaves the movie's colour
---@field colorMode any how alpha is applied to the display object: 0 (the default) and 3 push the opacity to the movie, other modes keep it in the element
---@field colorTransform any a UiColorTransform object that tints the element's display object (nil: none)
---@field currentFrame any the display object's frame number, read from the movie now; -1 when the element is not attached
---@field enabled any true while the element takes part in input and updates; setting it activates or deactivates the element
---@field focus any true while the element has the keyboard focus of its display context; setting it to true gives the element the focus
---@field focusable any the display object's third movie flag (whether it takes focus), cached and written to the movie when attached (true by default)
---@field height any the element's height in the movie's pixels, read from the display object now (0 when not attached); setting it resizes the display object
---@field name any a text kept for the script's own use (a tag or label); it does not change what is shown
---@field rotation any the element's turn in the screen plane, in degrees (0 by default)
---@field rotationX any the element's turn about its x axis in 3D, in degrees (0 by default)
---@field rotationY any the element's turn about its y axis in 3D, in degrees (0 by default)
---@field scaleX any the element's horizontal scale in percent (100, the default, is the symbol's own size)
---@field scaleY any the element's vertical scale in percent (100, the default, is the symbol's own size)
---@field symbol any the movie symbol Attach made the display object from (empty before Attach)
---@field visible any true while the element is shown; false hides it (even while display updates are held back)
---@field width any the element's width in the movie's pixels, read from the display object now (0 when not attached); setting it resizes the display object
---@field x any the element's x position in its parent's coordinates, in the movie's pixels (SetPosition sets all three)
---@field y any the element's y position in its parent's coordinates, in the movie's pixels, growing downward
---@field z any the element's depth coordinate, used by elements drawn in 3D
UiElement = {}

---@return UiElement
function UiElement.new() end

--- makes the element's display object from a symbol of the movie and shows it; does nothing without a view or a UI context
---@param symbol string the name of the movie symbol to make the display object from
function UiElement:Attach(symbol) end

--- converts a point from the element's own coordinates to the movie's stage coordinates (unattached: the element's cached position)
---@param point userdata a 2D vector in the element's pixels
---@return userdata # a new 2D vector in the stage's pixels
function UiElement:ConvertPointA(point) end

--- converts a point from the movie's stage coordinates to the element's own coordinates (unattached: the element's cached position)
---@param point userdata a 2D vector in the stage's pixels
---@return userdata # a new 2D vector in the element's pixels
function UiElement:ConvertPointB(point) end

--- finds a child display object of the element by its instance name
---@param name string the child's instance name in the movie
---@return UiElement # the child's UiElement, or nil when no bound child has that name or the element is not attached
function UiElement:GetChildByName(name) end

--- the instance name of the element's display object, read from the movie now
---@return string # the name, empty when the element is not attached
function UiElement:GetInstanceName() end

--- a 2D vector of the element's first pair of values; a plain element supplies none (derived widgets fill it)
---@return userdata # a new 2D vector
function UiElement:GetVectorA() end

--- a 2D vector of the element's second pair of values; a plain element supplies none (derived widgets fill it)
---@return userdata # a new 2D vector
function UiElement:GetVectorB() end

--- whether the element's display object lies anywhere inside another element's display object
---@param other UiElement the element to look for among the display parents
---@return boolean # true when other is a display ancestor, false when either is not attached
function UiElement:IsChildOf(other) end

--- asks the movie's text query function about this element's display object
---@return string # the text the movie answers, empty when the call fails or answers no string
function UiElement:QueryMovieText() end

--- renames the element's display object in the movie (only once it is loaded and attached)
---@param name string the new instance name
function UiElement:SetInstanceName(name) end

--- sets LocalActive on the element and on every bound element below it in the display tree
---@param active boolean the value LocalActive takes
---@param skipHidden boolean true to leave hidden elements and what lies below them unchanged
function UiElement:SetLocalActiveTree(active, skipHidden) end

--- moves the element under another element, in the element tree and in the movie's display tree (nothing when the new parent is not attached)
---@param parent UiElement the new parent element, nil to take the element out of its parent
function UiElement:SetParent(parent) end

--- places the element in its parent's coordinates, in the movie's pixels; works before the element is attached (the position is kept and pushed at attach)
---@param x number pixels from the parent's left edge
---@param y number pixels from the parent's top edge
---@param z number the depth, for elements that are drawn in 3D
function UiElement:SetPosition(x, y, z) end

--- raises the element above its view's other elements or lowers it back (nothing when not attached, or raised under a live parent)
---@param raise boolean true to raise, false to lower
function UiElement:SetRaised(raise) end

--- shows the element in a movie view instead of the main UI context; only before the element is attached
---@param view MovieView the MovieView whose movie the element's display object goes into
function UiElement:SetRoot(view) end

--- turns the element in 3D, in degrees
---@param xRotation number the turn about the x axis
---@param yRotation number the turn about the y axis
---@param rotation number the turn in the screen plane
function UiElement:SetRotations(xRotation, yRotation, rotation) end

-- Module 39: UI
--- the ui element tools, as scripts reach it
---@class UiElementTools
UiElementTools = {}

---@return UiElementTools
function UiElementTools.new() end

--- finds the element that owns an element, walking its display object's parent links (never the element itself)
---@param element userdata the UI element to start from
---@return userdata # the first other element found along the parents, nil when there is none
function UiElementTools:GetParent(element) end

--- the element bound to an element's owner link
---@param element userdata the UI element whose display object is read
---@return userdata # the bound element, nil when the link is unset or binds none
function UiElementTools:LinkedElement(element) end

--- tells an element's display object that its size must be measured again (its invalidateSize)
---@param element userdata the UI element to tell
function UiElementTools:RunFirstTool(element) end

--- tells an element's display object that its data must be read again (its invalidateData)
---@param element userdata the UI element to tell
function UiElementTools:RunSecondTool(element) end

-- Module 39: UI
--- the ui float object record, as scripts reach it
---@class UiFloatObjectRecord
---@field Object any the object the record holds; setting it takes the new one and lets go of the old
---@field fov any the record's number (a field of view, when the record describes a camera)
UiFloatObjectRecord = {}

---@return UiFloatObjectRecord
function UiFloatObjectRecord.new() end

-- Module 39: UI
--- the ui input element, as scripts reach it
---@class UiInputElement
---@field NavAxis any which keys move the focus between the element's children: 0 (the default) the up and down keys, any other value the left and right keys
---@field NavEnabled any true lets the keyboard move the focus between the element's children (false at first)
---@field NavMode any the key navigation mode: 1, 2 or any other value select the movie's three navigation modes (0 at first)
---@field OnClick fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments when the element is clicked with the first button
---@field OnInput fun(self: UiInputElement, ...): any implemented by the script: called at once for each input event the element receives; set the record's handled flag to stop it there
---@field OnMouseDown fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments when a mouse button goes down on the element (before PressA0 or PressA1)
---@field OnMouseUp fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments when a mouse button goes up on the element (before PressB0 or PressB1)
---@field PressA0 fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments after OnMouseDown for the first button
---@field PressA1 fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments after OnMouseDown for the second button
---@field PressB0 fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments after OnMouseUp for the first button
---@field PressB1 fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments after OnMouseUp for the second button
---@field RollOut fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments when the pointer leaves the element
---@field RollOver fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments when the pointer enters the element
---@field SecondClick fun(self: UiInputElement, ...): any implemented by the script: posted with no arguments when the element is clicked with the second button
---@field SecondaryGet any true while the element listens for its second kind of movie event; setting it adds or removes that handler
---@field Text fun(self: UiInputElement, ...): any implemented by the script: posted when the element's display object reports a text event
---@field UiByteFieldGet any true asks for the element's first kind of movie event handler at attach (false at first)
UiInputElement = {}

---@return UiInputElement
function UiInputElement.new() end

--- runs the element's first marked-member operation on every element its script object's marked fields hold (nothing for a root element)
function UiInputElement:ApplyMarkedA() end

--- runs the element's second marked-member operation on every element its script object's marked fields hold (nothing for a root element)
function UiInputElement:ApplyMarkedB() end

--- shows a frame number on the element's display object (its first number slot); nothing when not attached
---@param number integer the frame number
function UiInputElement:ApplyNumberA(number) end

--- shows a frame number on the element's display object (its second number slot); nothing when not attached
---@param number integer the frame number
function UiInputElement:ApplyNumberB(number) end

--- writes a text into the element's display object (its first text slot); nothing when not attached
---@param text string the text
function UiInputElement:ApplyTextA(text) end

--- writes a text into the element's display object (its second text slot); nothing when not attached
---@param text string the text
function UiInputElement:ApplyTextB(text) end

--- the elements the element's script object holds in its marked fields (the fields its class marks for key navigation)
---@return userdata # a new array of UiElement, nil for a root element
function UiInputElement:CollectMarkedElements() end

-- Module 39: UI
--- the ui input event, as scripts reach it
---@class UiInputEvent
---@field FlagA any the event's first flag, as the movie reports it with the event
---@field FlagB any the event's second flag, as the movie reports it with the event
---@field FlagC any the event's third flag, as the movie reports it with the event
---@field InputCode any the engine's code of the event's input name, 0 for a name that has no code
---@field code any the event's number, as the movie reports it with the event
---@field eventType any the event's kind, as the movie names it; InputCode gives the engine's code of the same name
---@field isHandled any set it to true in OnInput to stop the event from going further
---@field value any the event's detail text, as the movie reports it with the event
UiInputEvent = {}

---@return UiInputEvent
function UiInputEvent.new() end

-- Module 39: UI
--- the ui label, as scripts reach it
---@class UiLabel
---@field Committed fun(self: UiLabel, ...): any implemented by the script: called when an edit of the label is committed with a text that is not empty
---@field Edited fun(self: UiLabel, ...): any implemented by the script: called after each edit of the label
---@field PressA fun(self: UiLabel, ...): any implemented by the script: called when the label is pressed with the first button while an edit is pending
---@field PressB fun(self: UiLabel, ...): any implemented by the script: called when the label is pressed with the second button while an edit is pending
---@field autoSize any the name of the text's format mode in the movie (the size-to-text mode); an unknown name clears the mode
---@field isAutoFit any true scales the text down and aligns it so that it fits the box the label had when it was attached; false restores the box
---@field isHtml any true: text is shown as markup (tags set colour and style); false, the default: as plain text
---@field restrict any the characters the label accepts when edited, written to the movie's format string (empty: any)
---@field text any the text the label shows; setting it shows it at once (as markup when isHtml) and fits it when isAutoFit is on
---@field textHeight any the height of the whole text as the movie lays it out, in pixels
---@field textWidth any the width of the whole text as the movie lays it out, in pixels
---@field verticalAlign any the vertical alignment inside the box: 0 centre, 1 top, 2 bottom, 3 centre (the default is 0)
UiLabel = {}

---@return UiLabel
function UiLabel.new() end

--- the height of one line of the label's text, in the movie's pixels
---@param line integer the line number, counted from 0
---@return number # the line's height
function UiLabel:LineHeight(line) end

--- the width of one line of the label's text, in the movie's pixels
---@param line integer the line number, counted from 0
---@return number # the line's width
function UiLabel:LineWidth(line) end

--- reads the text the user typed into the label's display object back into text, when the movie says it changed
---@return boolean # true when the text was read, false without a display object or when the movie reports no change
function UiLabel:PullText() end

--- styles ranges of the label's text (then fits it to its box again when isAutoFit is on)
---@param rules userdata an array of UiTextStyleRule objects, each a range and its style
function UiLabel:Styles(rules) end

-- Module 39: UI
--- the ui label element, as scripts reach it
---@class UiLabelElement
---@field isHtml any true shows the text as markup (tags set colour and style) from the next text set; false, the default: as plain text
---@field text any the text the label shows; setting it writes the movie's text at once
---@field textHeight any the height of the label's whole inner text as the movie lays it out, in pixels
---@field textWidth any the width of the label's whole inner text as the movie lays it out, in pixels
UiLabelElement = {}

---@return UiLabelElement
function UiLabelElement.new() end

--- puts a text into the label's format text (its fixed pattern)
---@param text string the text to put in
---@return string # the formatted text
function UiLabelElement:FormatText(text) end

--- the height of one line of the label's inner text, in the movie's pixels
---@param line integer the line number, counted from 0
---@return number # the line's height
function UiLabelElement:LineHeight(line) end

--- the width of one line of the label's inner text, in the movie's pixels
---@param line integer the line number, counted from 0
---@return number # the line's width
function UiLabelElement:LineWidth(line) end

-- Module 39: UI
--- the ui list, as scripts reach it
---@class UiList
---@field FlagA any the list's first movie flag, kept by the list and written to its display object when set (false at first)
---@field FlagB any the list's second movie flag, kept by the list and written to its display object when set (true at first)
---@field FlagC any the list's third movie flag, kept by the list and written to its display object when set (false at first)
---@field Number1 any the list's second number in the movie, written to its display object and read back from it (0 when not attached)
---@field Number2 any the list's first number in the movie, written to its display object and read back from it (0 when not attached)
---@field OnIndexChange fun(self: UiList, ...): any implemented by the script: called with no arguments at once when the selection changes, before Selection is posted
---@field OnItemAdded fun(self: UiList, ...): any implemented by the script: posted for each row element the list makes after SetData
---@field OnItemClick fun(self: UiList, ...): any implemented by the script: posted when a row is pressed with the first button
---@field OnItemPress fun(self: UiList, ...): any implemented by the script: posted on the list's third row event
---@field OnRowEvent4 fun(self: UiList, ...): any implemented by the script: posted on the list's fourth row event
---@field OnRowEvent5 fun(self: UiList, ...): any implemented by the script: posted on the list's fifth row event
---@field OnScroll fun(self: UiList, ...): any implemented by the script: posted when the list scrolls
---@field PressB fun(self: UiList, ...): any implemented by the script: posted when a row is pressed with the second button
---@field Scalars any a UiScalarTriple whose three numbers are written to the list's display object (its layout values)
---@field Selection fun(self: UiList, ...): any implemented by the script: posted when the selection changes
---@field items any the row elements the list has made, an array of UiElement (one a row, in order)
---@field scrollPosition any how far the list is scrolled, in the movie's units, read from and written to the display object (0 when not attached)
---@field scrollPositionMax any the furthest the list can scroll, from the display object (0 when not attached); scrollPosition runs from 0 to it
---@field selectedIndex any the index of the selected row, counted from 0; -1 (the default) selects none; written to the movie when set
UiList = {}

---@return UiList
function UiList.new() end

--- gives the list its items: the movie is told how many rows to make, and OnItemAdded is posted for each row it makes; a pending earlier call is rejected
---@param items userdata an array of the items, one a row
---@return userdata # a Promise that completes once the rows are ready, or fails (code -1) when the list has no row settings or the movie refuses the count
function UiList:SetData(items) end

-- Module 39: UI
--- the ui list item, as scripts reach it
---@class UiListItem
---@field Hidden fun(self: UiListItem, ...): any implemented by the script: called at once after the item was hidden by its list
---@field OnSetData fun(self: UiListItem, ...): any implemented by the script: called with no arguments when the list hands the item its data
UiListItem = {}

---@return UiListItem
function UiListItem.new() end

--- sets the item's display state by name, as the movie names its states
---@param state string the state's name
function UiListItem:SetState(state) end

-- Module 39: UI
--- the ui menu, as scripts reach it
---@class UiMenu
---@field Item fun(self: UiMenu, ...): any implemented by the script: posted for each item the menu makes after SetData
---@field direction any the menu's text setting, kept and written to the movie when set (the module's default menu text at first)
---@field spacing any the menu's spacing number, kept and written to the movie when set (0 at first)
UiMenu = {}

---@return UiMenu
function UiMenu.new() end

--- gives the menu its entries as texts; the movie makes one item for each and Item is posted with it
---@param items userdata an array of strings, one an entry
function UiMenu:SetData(items) end

-- Module 39: UI
--- the ui named element, as scripts reach it
---@class UiNamedElement
---@field textureName any the name of the texture the element shows (stored interned; empty when none)
UiNamedElement = {}

---@return UiNamedElement
function UiNamedElement.new() end

-- Module 39: UI
--- the ui option stepper, as scripts reach it
---@class UiOptionStepper
---@field OnIndexChange fun(self: UiOptionStepper, ...): any implemented by the script: called at once when the user stepped to another option
---@field index any the index of the shown option, from 0; a value past the last option is stored as the last (the movie gets the value as given)
---@field wrapMode any true lets the stepper wrap from the last option to the first and back; written to the movie when set
UiOptionStepper = {}

---@return UiOptionStepper
function UiOptionStepper.new() end

--- gives the stepper its options as texts (an empty array changes nothing; nothing when not attached)
---@param options userdata an array of strings, one an option
function UiOptionStepper:SetData(options) end

-- Module 39: UI
--- the ui pair list, as scripts reach it
---@class UiPairList
---@field DisplayFlag any the list's display switch, written to the movie when set (false at first)
---@field SettingA any the list's first setting, written to the movie when set (125 at first)
---@field SettingB any the list's second setting, written to the movie when set (1 at first)
---@field Triple any a UiScalarTriple whose three numbers are written to the list's display object
---@field scrollPosition any how far the list is scrolled, in the movie's units, read from and written to the display object
---@field scrollPositionMax any the furthest the list can scroll, from the display object; scrollPosition runs from 0 to it
UiPairList = {}

---@return UiPairList
function UiPairList.new() end

--- adds a row of two elements side by side (a missing element leaves its side empty)
---@param left userdata the UiElement of the left column
---@param right userdata the UiElement of the right column
function UiPairList:AddElement(left, right) end

--- adds a row for each pair of elements of two arrays
---@param left userdata an array of the left column's UiElements
---@param right userdata an array of the right column's UiElements
function UiPairList:AddRows(left, right) end

--- removes every row: their elements leave the list and the movie's rows are cleared
function UiPairList:Clear() end

--- clears the movie's rows through its first list function (the elements stay in the list)
function UiPairList:ClearRows() end

--- selects the row that holds an element
---@param element userdata a UiElement of the row to select
function UiPairList:Invalidate(element) end

--- makes the movie lay the list out again now, through its second list function
function UiPairList:ValidateNow() end

-- Module 39: UI
--- the ui scalar triple, as scripts reach it
---@class UiScalarTriple
---@field acceleration any the first of the three numbers written to a widget's display object (its acceleration)
---@field deceleration any the second of the three numbers written to a widget's display object (its deceleration)
---@field maxSpeed any the third of the three numbers written to a widget's display object (its top speed)
UiScalarTriple = {}

---@return UiScalarTriple
function UiScalarTriple.new() end

-- Module 39: UI
--- the ui slider, as scripts reach it
---@class UiSlider
---@field LimitA any the slider's first limit, kept and written to the movie's limit member when set (10 at first)
---@field LimitB any the slider's second limit, kept and written to the movie's limit member when set (1 at first)
---@field NumberB any the slider's second number, kept and written to the movie when set
---@field NumberC any the slider's third number, kept and written to the movie when set
---@field OnChange fun(self: UiSlider, ...): any implemented by the script: called at once when the user moved the slider
---@field liveDragging any true reports value changes while the thumb is dragged, not only when it is let go; written to the movie when set
---@field snapInterval any the step the value snaps to while snapping is on; written to the movie when set
---@field snapping any true makes the value snap to multiples of snapInterval; written to the movie when set
---@field value any the slider's value, between its ends; setting it moves the thumb, a drag sets it and calls OnChange
UiSlider = {}

---@return UiSlider
function UiSlider.new() end

-- Module 39: UI
--- the ui text area, as scripts reach it
---@class UiTextArea
---@field ColourA any the colour object of the area's text, applied through the movie's colour function (nil: the movie's own)
---@field ColourB any the colour object of the area's second colour (its background or selection), applied through the movie (nil: the movie's own)
---@field Committed fun(self: UiTextArea, ...): any implemented by the script: posted when an edit is committed with a text that is not empty
---@field Edited fun(self: UiTextArea, ...): any implemented by the script: posted after each edit of the area
---@field OnChange fun(self: UiTextArea, ...): any implemented by the script: called when the area's value changes
---@field PressA fun(self: UiTextArea, ...): any implemented by the script: posted when the area is pressed with the first button while an edit is pending
---@field PressB fun(self: UiTextArea, ...): any implemented by the script: posted when the area is pressed with the second button while an edit is pending
---@field UiBoolFieldGet any the area's second movie flag, kept by the area and written to the movie when set (false at first)
---@field editable any true (the default) lets the user edit the text; written to the movie with a refresh
---@field isHtml any true shows text as markup (tags set colour and style); false, the default: as plain text
---@field maxScroll any the furthest the text can scroll, in lines, from the movie (0 when not attached)
---@field scrollPosition any the first line shown, in lines from the top (0 at first); read back from the movie when attached
---@field text any the text the area shows; setting it shows it at once (as markup when isHtml)
---@field textHeight any the height of the whole text as the movie lays it out, in pixels
---@field textWidth any the width of the whole text as the movie lays it out, in pixels
UiTextArea = {}

---@return UiTextArea
function UiTextArea.new() end

--- styles ranges of the area's text
---@param rules userdata an array of UiTextStyleRule objects, each a range and its style
function UiTextArea:Styles(rules) end

-- Module 39: UI
--- the ui text element, as scripts reach it
---@class UiTextElement
---@field UiStringFieldGet any a text written to the element's display object as its string member when set
UiTextElement = {}

---@return UiTextElement
function UiTextElement.new() end

-- Module 39: UI
--- the ui text holder record, as scripts reach it
---@class UiTextHolderRecord
---@field label any the text the record holds; setting it replaces the text
UiTextHolderRecord = {}

---@return UiTextHolderRecord
function UiTextHolderRecord.new() end

-- Module 39: UI
--- the ui text input, as scripts reach it
---@class UiTextInput
---@field ColorA any the colour object of the field's text, applied through the movie (nil: the movie's own)
---@field ColorB any the colour object of the field's second colour, applied through the movie (nil: the movie's own)
---@field FlagB any the field's second movie flag, kept and written to the movie when set (false at first)
---@field FlagC any the field's third movie flag, kept and written to the movie when set (false at first)
---@field OnChange fun(self: UiTextInput, ...): any implemented by the script: called when the field's value changes
---@field caretIndex any where the text cursor is, in characters from the start; setting it moves the cursor (read back from the movie when attached)
---@field defaultText any the text the field shows while it is empty (a hint); written to the movie when set
---@field editable any true (the default) lets the user type into the field; written to the movie when set
---@field isHtml any true shows the text as markup (tags set colour and style); false, the default: as plain text
---@field maxChars any the most characters the field takes (30 at first); written to the movie when set
---@field restrict any the characters the field accepts, written to the movie's restrict string (empty: any)
---@field text any the field's text; setting it shows it at once
UiTextInput = {}

---@return UiTextInput
function UiTextInput.new() end

-- Module 39: UI
--- the ui text style rule, as scripts reach it
---@class UiTextStyleRule
---@field fontColor any the colour the rule's text is drawn in, as the movie's style takes it (empty: the default style value)
---@field fontSize any the size the rule's text is drawn at, as the movie's style takes it (empty: unchanged)
---@field name any the name of the text style the rule applies to; a rule with an empty name is skipped
UiTextStyleRule = {}

---@return UiTextStyleRule
function UiTextStyleRule.new() end

-- Module 39: UI
--- the ui world marker, as scripts reach it
---@class UiWorldMarker
---@field DistanceFar any the distance at which the marker is shown at ScaleFar, in metres (the manager's value unless all four of this marker's scale values are positive)
---@field DistanceNear any the distance at which the marker is shown at ScaleNear, in metres (the manager's value unless all four of this marker's scale values are positive)
---@field HideWhenFar any true hides the marker while its target is farther from the camera than VisibilityDistance
---@field OffsetX any the marker element's horizontal offset from the target's projected point, in pixels scaled with the placement
---@field OffsetY any the marker element's vertical offset from the target's projected point, in pixels scaled with the placement
---@field Orbit any true places the element on a circle of OrbitRadius around the projected point, at the arrow's angle (it overwrites the offsets)
---@field OrbitRadius any the radius of the Orbit circle, in pixels (100 at first)
---@field PinWhenOffscreen any true keeps showing the marker while its target is off screen, pinned to the edge of the safe area
---@field RotationStep any the largest change of the arrow's angle per placement; 0 (the default) turns it at once
---@field ScaleFar any the element's scale at DistanceFar and beyond
---@field ScaleNear any the element's scale at DistanceNear and nearer
---@field ShowOnScreen any true shows the marker while its target projects inside the safe area of the screen
---@field VisibilityDistance any the distance beyond which HideWhenFar hides the marker, in metres
---@field arrow any the UiElement of the marker's arrow, turned to point toward the target while the target is off screen
---@field arrowTracker any an object whose position the arrow points at instead of the target (nil: the target)
---@field tracker any the object the marker follows on screen (a Tracker or entity with a position)
---@field uiObject any the UiElement the marker places over its target
---@field visible any true while the marker is enabled; false disables it (it is hidden and not placed)
UiWorldMarker = {}

---@return UiWorldMarker
function UiWorldMarker.new() end

--- places the marker's element again now, when something changed since the last placement
function UiWorldMarker:Refresh() end

-- Module 39: UI
--- the ui world marker manager, as scripts reach it
---@class UiWorldMarkerManager
---@field CornerRoundingX any how round the safe area's corners are across, as a fraction of its half width, 0 to 1 (0.5 at first)
---@field CornerRoundingY any how round the safe area's corners are up and down, as a fraction of its half height, 0 to 1 (0.5 at first)
---@field DistanceFar any the default distance at which markers show at ScaleFar, in metres (500 at first)
---@field DistanceNear any the default distance at which markers show at ScaleNear, in metres (100 at first)
---@field PanelStage any the UiElement whose display object holds the 3D panels
---@field PanelTiltEnd any the camera elevation in degrees at which the panels fully face the camera (60 at first)
---@field PanelTiltStart any the camera elevation in degrees from which the panels start to turn toward the camera (15 at first)
---@field Panels any the 3D panels the manager places every frame, an array of UiWorldPanel
---@field ReferenceHeight any the height of the UI's reference resolution the safe area is given in, in pixels (720 at first)
---@field ReferenceWidth any the width of the UI's reference resolution the safe area is given in, in pixels (1280 at first)
---@field SafeBottomRight any the bottom-right corner of the safe area, a 2D vector in reference pixels
---@field SafeTopLeft any the top-left corner of the safe area, a 2D vector in reference pixels
---@field ScaleFar any the default scale of markers at DistanceFar and beyond (0.5 at first)
---@field ScaleNear any the default scale of markers at DistanceNear and nearer (1 at first)
---@field UiObjectFieldGet any an object reference kept with the manager for scripts; the manager does not read it
---@field camera any the camera the markers are projected with
---@field markers any the markers the manager places every frame, an array of UiWorldMarker
---@field player any the object whose position marker distances are measured from (the player); nil uses the camera's position
UiWorldMarkerManager = {}

---@return UiWorldMarkerManager
function UiWorldMarkerManager.new() end

-- Module 39: UI
--- the ui world panel, as scripts reach it
---@class UiWorldPanel
---@field ClampedSize any a 2D vector object the panel's size on screen is clamped with (nil: no clamping)
---@field FaceCamera any true turns the panel to face the camera, blending between the manager's tilt angles
---@field KeepWhenBehind any true keeps showing the panel while its target is behind the camera
---@field ReferenceDistanceMax any the far end of the distance range within which the panel's size is not scaled, in metres (-1: not set; a missing end takes the other's value)
---@field ReferenceDistanceMin any the near end of the distance range within which the panel's size is not scaled, in metres (-1: not set; a missing end takes the other's value)
---@field Size any the panel's size in the 3D stage, a 2D vector of width and height in pixels
---@field isVisible any true while the panel is enabled and placed every frame
---@field tracker any the object the panel follows in the world (a Tracker or entity with a position and orientation)
---@field uiObject any the UiElement the panel shows
UiWorldPanel = {}

---@return UiWorldPanel
function UiWorldPanel.new() end

-- Module 39: UI
--- the ui world plain, as scripts reach it
---@class UiWorldPlain
UiWorldPlain = {}

---@return UiWorldPlain
function UiWorldPlain.new() end

-- Module 39: UI
--- the ui world target, as scripts reach it
---@class UiWorldTarget
UiWorldTarget = {}

---@return UiWorldTarget
function UiWorldTarget.new() end

--- where the target is in the world now
---@return userdata # a new vector in world metres
function UiWorldTarget:GetWorldPosition() end

--- whether the target still has a valid position
---@return boolean # true when its object answers as valid
function UiWorldTarget:IsValid() end

-- Module 41: Map HUD
--- the hosted movie view, as scripts reach it
---@class HostedMovieView
HostedMovieView = {}

---@return HostedMovieView
function HostedMovieView.new() end

-- Module 41: Map HUD
--- the link wrapper, as scripts reach it
---@class LinkWrapper
---@field tracker any the Tracker whose attachment gives the map marker's position
LinkWrapper = {}

---@return LinkWrapper
function LinkWrapper.new() end

-- Module 41: Map HUD
--- the map marker, as scripts reach it
---@class MapMarker
---@field HeightBand any the marker's height band against the map's centre: 0 below, 1 level (the default), 2 above, by the widget's height band threshold; read-only
---@field InView fun(self: MapMarker, ...): any implemented by the script: posted with no arguments when the marker enters the map's disc
---@field OnElevationChanged fun(self: MapMarker, ...): any implemented by the script: posted when the marker's height band changes
---@field OutView fun(self: MapMarker, ...): any implemented by the script: posted with no arguments when the marker leaves the map's disc
---@field Weight any what the marker weighs in a sector widget's sums; a negative weight (-1 by default) leaves it out of the sectors
---@field elevation any the marker's height above the map's centre, in metres (negative below), as the last update measured it; read-only
---@field tracker any the transform link whose position the marker shows on the map
---@field uiMarker any the MarkerIcon the widget places on the map disc for the marker
MapMarker = {}

---@return MapMarker
function MapMarker.new() end

-- Module 41: Map HUD
--- the map sector, as scripts reach it
---@class MapSector
---@field FarBand any the SectorBand counting the markers of the sector beyond the widget's range, up to its FarLimit (made with the sector)
---@field NearBand any the SectorBand counting the markers of the sector between the widget's NearRadius and its range (made with the sector)
---@field OnNewMarker fun(self: MapSector, ...): any implemented by the script: posted when a marker entered the sector
---@field OnSectorEmptied fun(self: MapSector, ...): any implemented by the script: posted when the last marker left the sector
---@field endAngle any the angle, in degrees round from the map's heading (0 to 360), where the sector ends (45 by default); a sector whose end lies below its start wraps round through 0
---@field startAngle any the angle, in degrees round from the map's heading, where the sector starts, itself outside the sector (-45 by default)
MapSector = {}

---@return MapSector
function MapSector.new() end

-- Module 41: Map HUD
--- the map widget, as scripts reach it
---@class MapWidget
---@field HeightBandThreshold any half the height of the level band: markers within it of the centre's height count as on the same level (0.5 at first)
---@field HeightThreshold any the height difference beyond which a marker counts as far above or below (0, the default, turns it off)
---@field MapImage any the UI element of the map image, which the widget moves, turns and zooms
---@field MapRadius any the radius of the map disc, in UI units (100 at first)
---@field RotatingElement any a UI element the widget turns against the heading (a compass rose)
---@field Scale any how many map-image units one world metre is (1 at first)
---@field ViewSource any an object that owns a view; the map takes its heading and position from that view
---@field camera any an object that owns a view (a camera); the map takes its heading from that view
---@field markers any the markers the map tracks, an array of marker objects
---@field player any the Tracker whose position is the map's centre (the player)
---@field radius any the world distance that reaches the map disc's edge, in metres (30 at first)
MapWidget = {}

---@return MapWidget
function MapWidget.new() end

-- Module 41: Map HUD
--- the marker icon, as scripts reach it
---@class MarkerIcon
---@field Range any the distance beyond which the icon is out of range and not shown, in metres
---@field hidden any true hides the icon by script (it stays hidden whatever its range and placement)
MarkerIcon = {}

---@return MarkerIcon
function MarkerIcon.new() end

-- Module 41: Map HUD
--- the marker icon with arrow, as scripts reach it
---@class MarkerIconWithArrow
---@field Arrow any the arrow object the icon points with while its target is off the map
---@field ArrowModeGet any how the icon's arrow is shown (a mode number); setting it switches the arrow
MarkerIconWithArrow = {}

---@return MarkerIconWithArrow
function MarkerIconWithArrow.new() end

-- Module 41: Map HUD
--- the named image slot, as scripts reach it
---@class NamedImageSlot
---@field camera any the object whose view renders into the slot's texture (a camera or another object that renders into a texture)
---@field height any the height, in pixels, of the render texture the slot asks for when enabled (-1 by default)
---@field isActive any true makes the slot ask for its render texture and point its object's view into it; false stops the view rendering into it
---@field textureName any the name of the UI image that shows the slot's texture, once the UI has made an image of that name; setting it binds the texture afresh
---@field width any the width, in pixels, of the render texture the slot asks for when enabled (-1 by default)
NamedImageSlot = {}

---@return NamedImageSlot
function NamedImageSlot.new() end

-- Module 41: Map HUD
--- the new map hud instance, as scripts reach it
---@class NewMapHudInstance
---@field future any the promise of the string list's request, read-only (nil when there is no request)
NewMapHudInstance = {}

---@return NewMapHudInstance
function NewMapHudInstance.new() end

--- waits for the string list's request to finish
function NewMapHudInstance:Wait() end

-- Module 41: Map HUD
--- the scene object wrapper, as scripts reach it
---@class SceneObjectWrapper
---@field player any the Tracker whose attachment gives the map's centre (the player's position)
SceneObjectWrapper = {}

---@return SceneObjectWrapper
function SceneObjectWrapper.new() end

-- Module 41: Map HUD
--- the sector band, as scripts reach it
---@class SectorBand
---@field OnBandChanged fun(self: SectorBand, ...): any implemented by the script: posted with no arguments when the band's content changed
---@field OnBandEmptied fun(self: SectorBand, ...): any implemented by the script: posted when the band became empty
---@field OnNewMarker fun(self: SectorBand, ...): any implemented by the script: posted when something entered the band
SectorBand = {}

---@return SectorBand
function SectorBand.new() end

--- what state the band is in, as a number the map widget sets
---@return integer # the state
function SectorBand:State() end

--- the sum of the weights of what is in the band now
---@return number # the weight sum
function SectorBand:WeightSum() end

-- Module 41: Map HUD
--- the sector widget, as scripts reach it
---@class SectorWidget
---@field CentreBand any the SectorBand the widget makes for the markers nearer than NearRadius, whatever their angle
---@field FarLimit any the distance, in world metres, beyond which markers fall in no sector's far band (60 by default)
---@field HeightTolerance any the height difference, in metres, within which a marker counts as level with the centre rather than above or below (0 by default)
---@field InnerRadius any the icon radius, on the widget, that markers at NearRadius are placed at; nearer markers are drawn between it and the centre (0 by default)
---@field NearRadius any the distance, in world metres, inside which markers count in the centre band instead of a sector (7.5 by default)
---@field sectors any the script array of MapSector objects the markers are sorted into; scripts make the sectors and fill it
SectorWidget = {}

---@return SectorWidget
function SectorWidget.new() end

-- Module 41: Map HUD
--- the ui video, as scripts reach it
---@class UiVideo
---@field OnFinished fun(self: UiVideo, ...): any implemented by the script: posted with no arguments when the video reached its end
---@field OnLoaded fun(self: UiVideo, ...): any implemented by the script: declared for a video that finished loading; not called by this engine yet
---@field PlayOption any the play option handed to the player with each Play (its first setting; false at first)
---@field Playing any true from Play until the video stops, pauses or ends
---@field Progress any how far the video has played, as its player reports it (0 while it does not play)
---@field videoFileName any the video file the element plays, named without its extension (the player adds it)
UiVideo = {}

---@return UiVideo
function UiVideo.new() end

--- closes the video's player, so that its file is let go
function UiVideo:Close() end

--- moves the video to a frame
---@param frame integer the frame number, from 0
function UiVideo:GotoFrame(frame) end

--- pauses the playing video; Play goes on from there
function UiVideo:Pause() end

--- opens videoFileName and plays it (nothing without a file name); OnFinished is posted at the end
function UiVideo:Play() end

--- opens the video's player again after Close, so that it can play
function UiVideo:Reopen() end

--- stops the video and stops listening for its end
function UiVideo:Stop() end

-- Module 41: Map HUD
--- the view owner wrapper, as scripts reach it
---@class ViewOwnerWrapper
---@field camera any the object that owns a view (a camera); the map takes its heading from that view
ViewOwnerWrapper = {}

---@return ViewOwnerWrapper
function ViewOwnerWrapper.new() end

-- Module 41: Map HUD
--- the view texture client, as scripts reach it
---@class ViewTextureClient
---@field NodeName any the name of the node of SceneObject that shows the view's texture; setting it finds the node again
---@field SceneObject any the scene object whose node shows the view's texture; setting it finds the node again
---@field height any the texture height, in pixels, the client asks for: it gets the free pool texture nearest that size (0 by default)
---@field isActive any true registers the client's node, so each frame it shows the view drawn into a texture; false takes it out
---@field uiMovie any the UI movie view drawn into the texture (clients of one view share one texture)
---@field width any the texture width, in pixels, the client asks for: it gets the free pool texture nearest that size (0 by default)
ViewTextureClient = {}

---@return ViewTextureClient
function ViewTextureClient.new() end

-- Module 43: Voice chat
--- the voice chat, as scripts reach it
---@class VoiceChat
---@field OnFlagEvent fun(self: VoiceChat, ...): any implemented by the script: called when the audio event system's voice flag changes
---@field OnLocalTalkingChanged fun(self: VoiceChat, ...): any implemented by the script: called when the local player starts or stops talking
---@field OnTalkerStarted fun(self: VoiceChat, ...): any implemented by the script: called when a remote talker starts being heard
---@field OnTalkerStopped fun(self: VoiceChat, ...): any implemented by the script: called when a remote talker stops being heard
VoiceChat = {}

---@return VoiceChat
function VoiceChat.new() end

--- starts sending the local microphone to the other players
---@param channel integer read but not used
function VoiceChat:BeginTransmit(channel) end

--- stops voice chat: no more talking or hearing
function VoiceChat:Disable() end

--- starts voice chat, so that the local player can talk and hear others
function VoiceChat:Enable() end

--- stops sending the local microphone
---@param channel integer read but not used
function VoiceChat:EndTransmit(channel) end

--- how loud the voice group plays now
---@return number # the level, 0 without an audio event system
function VoiceChat:GetVoiceLevel() end

--- asks the audio event system whether voice chat works now
---@return boolean # true when it reports voice as available, false without an audio event system
function VoiceChat:QueryVoiceStatus() end

--- asks the audio event system about one voice setting
---@param name string the setting's name
---@return boolean # the setting's answer, false without an audio event system
function VoiceChat:QueryVoiceValue(name) end

--- mutes or unmutes one remote talker for this player
---@param talker PeerAddress the PeerAddress of the talker
---@param paused boolean true to mute, false to hear again
function VoiceChat:SetTalkerPaused(talker, paused) end

--- chooses voice activation: with it on, the microphone sends while the player speaks instead of while a key is held
---@param enabled boolean true for voice activation
function VoiceChat:SetVoiceActivation(enabled) end

--- sets how loud the voice group plays
---@param volume number the volume, 0 to 1
function VoiceChat:SetVoiceVolume(volume) end

-- Module 43: Voice chat
--- the voice link, as scripts reach it
---@class VoiceLink
VoiceLink = {}

---@return VoiceLink
function VoiceLink.new() end

--- ties the voice channel to a network session, so that voices travel over it
---@param session Client the session's Client
---@param voice VoiceChat the VoiceChat object whose channel is tied
function VoiceLink:Init(session, voice) end

--- unties the voice channel from its session
function VoiceLink:Term() end

-- Module 43: Voice chat
--- the voice relay, as scripts reach it
---@class VoiceRelay
VoiceRelay = {}

---@return VoiceRelay
function VoiceRelay.new() end

--- lets a connection hear a talker: the talker's voice is relayed to it; an unknown talker is logged and nothing changes
---@param talker PeerAddress the PeerAddress of the connection that talks
---@param listener PeerAddress the PeerAddress of the connection that hears
---@param unusedNumber integer a whole number the relay does not read
function VoiceRelay:AddListener(talker, listener, unusedNumber) end

--- ties the relay to a hosting session, so that voices travel over its connections
---@param session Server the Server (or host replica) whose session carries the voices
function VoiceRelay:Init(session) end

--- tells whether a connection hears a talker
---@param talker PeerAddress the PeerAddress of the connection that talks
---@param listener PeerAddress the PeerAddress of the connection that hears
---@param unusedNumber integer a whole number the relay does not read
---@return boolean # true when the listener is on the talker's list
function VoiceRelay:IsListener(talker, listener, unusedNumber) end

--- stops a connection hearing a talker
---@param talker PeerAddress the PeerAddress of the connection that talks
---@param listener PeerAddress the PeerAddress of the connection that hears
---@param unusedNumber integer a whole number the relay does not read
function VoiceRelay:RemoveListener(talker, listener, unusedNumber) end

--- unties the relay from its session; it relays nothing more
function VoiceRelay:Term() end

-- Module 46: Navigation
--- the nav agent, as scripts reach it
---@class NavAgent
---@field Radius any the agent's radius in metres, how far from the mesh's edges it keeps
---@field position any the entity the agent locates on the navigation mesh (nil: none); setting it lets go of the previous one
NavAgent = {}

---@return NavAgent
function NavAgent.new() end

--- looks the agent's entity up on the navigation mesh
---@return boolean # true when the entity stands on the mesh, false off it or without a mesh
function NavAgent:Locate() end

-- Module 46: Navigation
--- the nav area volume, as scripts reach it
---@class NavAreaVolume
---@field detailLevel any the area's detail level, 0 to 255 (0 by default); changing it marks the area to be built again
---@field isEnabled any a true or false flag the area carries (false by default); the navigation does not read it at present
---@field material any the area's material number (0 by default); the navigation stores it with the area and reads it nowhere at present
---@field position any the entity the area follows: its transform moves the area's polygons (nil: the area stays where its points are)
NavAreaVolume = {}

---@return NavAreaVolume
function NavAreaVolume.new() end

--- adds a polygon round the vertical axis to the area, a prism of count sides, and places the area in the world; needs a loaded navigation mesh
---@param radius number the circle's radius, in metres
---@param height number the prism's height, in metres
---@param count integer the number of sides, 3 to 1024 (below 1 is refused with a script error)
function NavAreaVolume:AddCircle(radius, height, count) end

--- adds the polygon of a model node's mesh corners to the area (corners past 2048 are left out)
---@param model userdata the live object whose model holds the node
---@param node string the node's name; empty takes every mesh node whose name ends in _navshape
function NavAreaVolume:AddObject(model, node) end

--- adds one polygon of points to the area and places it in the world; an array with a dead or foreign element is refused with a script error
---@param points Array an array of vector points, in world metres
function NavAreaVolume:AddShape(points) end

--- empties the area: out of the world, unlinked from the mesh, with no polygons left
function NavAreaVolume:Clear() end

-- Module 46: Navigation
--- the nav character, as scripts reach it
---@class NavCharacter
---@field AgentFlag0 any the agent's first flag bit, mirrored to the navigation library's agent (0 at first)
---@field AgentFlag1 any the agent's second flag bit, mirrored to the navigation library's agent (0 at first)
---@field AgentFlag2 any the agent's third flag bit, mirrored to the navigation library's agent (0 at first)
---@field AgentSizeB any the agent's second size, in metres (0.5 at first), mirrored to the navigation library
---@field CostFactor any a factor on the agent's path costs (1 at first), mirrored to the navigation library
---@field Flag any true makes the character watch for obstacles ahead and call OnTurn about them (false at first)
---@field LinkReached fun(self: NavCharacter, ...): any implemented by the script: called when the character reaches a registered link
---@field LookAhead any how far ahead along the path the character looks for obstacles, in metres (3 at first)
---@field Move fun(self: NavCharacter, ...): any implemented by the script: called every update while the character moves
---@field NearDeceleration any the deceleration near the goal, in metres per second squared (10 at first)
---@field ObjectLink fun(self: NavCharacter, ...): any implemented by the script: called when the character reaches a link of a mesh object
---@field OnTurn fun(self: NavCharacter, ...): any implemented by the script: called when the obstacle watch finds an obstacle ahead
---@field PathChanged fun(self: NavCharacter, ...): any implemented by the script: called with no arguments when the character's path changed
---@field PathCleared fun(self: NavCharacter, ...): any implemented by the script: called with no arguments when the character's path was cleared (its move stops)
---@field Radius any the agent's radius, in metres (0 at first), mirrored to the navigation library
---@field RatioNumerator any the agent's first size, in metres (0.5 at first), mirrored to the navigation library
---@field RePathDistance any how far the followed target must move before the path is made again, in metres (1 at first)
---@field Status fun(self: NavCharacter, ...): any implemented by the script: called with the path controller's status report
---@field SteeringB any the agent's second steering value (0.25 at first), mirrored to the navigation library
---@field ValueB any the agent's first steering value (0.5 at first), mirrored to the navigation library
---@field WatchAngle any the turn angle, in degrees, from which the obstacle watch looks ahead (45 at first)
---@field WatchMaximumDistance any the furthest distance to the next corner at which the obstacle watch looks, in metres (1 at first)
---@field WatchMinimumDistance any the nearest distance to the next corner at which the obstacle watch looks, in metres (0.1 at first)
---@field WatchTimer any the seconds until the obstacle watch looks again (it counts down every frame)
---@field forward any a vector the character's facing is written into, when set
---@field goal any the entity the character follows: the path is made again whenever it moved farther than RePathDistance
---@field nearGoalDistance any the distance from the goal at which the character starts to slow down, in metres; -1 (the default) turns it off
---@field owner any an object handed to the registered links' callback when the character reaches one
---@field position any the entity the character places on the navigation mesh
---@field velocity any the character's target point, a vector in world metres (read and set through the agent)
---@field velocityOutput any a vector the character's move is written into every update, in metres per second
NavCharacter = {}

---@return NavCharacter
function NavCharacter.new() end

--- runs the path controller's first command (a no-argument operation of the navigation library's controller)
function NavCharacter:ControllerOpA() end

--- runs the path controller's second command (a no-argument operation of the navigation library's controller)
function NavCharacter:ControllerOpB() end

--- runs the path controller's third command (a no-argument operation of the navigation library's controller)
function NavCharacter:ControllerOpC() end

--- the navigation link the character is crossing now
---@return NavLink # the NavLink, nil when it crosses none
function NavCharacter:GetCurrentLink() end

--- a navigation link on the character's path ahead
---@param index integer which link ahead, 0 for the next
---@return NavLink # the NavLink, nil when the path has no such link
function NavCharacter:GetLinkAhead(index) end

--- where the character stands on the navigation mesh
---@return vector # a new vector in world metres, nil off the mesh
function NavCharacter:GetMeshPoint() end

--- the character's current path, walked corner by corner
---@return NavRouteQuery # a NavRouteQuery of the path, nil without one
function NavCharacter:GetPath() end

--- how far the character still has to go along its path
---@return number # the remaining length in metres
function NavCharacter:GetPathLength() end

--- the navigation agent's state, as the navigation library names it
---@return string # the state's name
function NavCharacter:GetState() end

--- the navigation agent's state as a number
---@return integer # the state's number, -1 without an agent
function NavCharacter:GetStateId() end

--- sets the character up on the navigation mesh with movement settings: its agent, steering and path controller are made
---@param settings NavMotionParams the NavMotionParams to move with
function NavCharacter:Init(settings) end

--- whether the agent is in its seventh state, in which following a target does not re-path
---@return boolean # true in state 7
function NavCharacter:IsInState7() end

--- whether Init has set the character up
---@return boolean # true while its agent and path controller exist
function NavCharacter:IsInitialized() end

--- whether the agent stands on a face of the navigation mesh
---@return boolean # true on the mesh
function NavCharacter:IsOnMesh() end

--- sets the area filter the character's paths obey
---@param filter NavQueryFilter the NavQueryFilter of allowed and avoided areas
function NavCharacter:SetFaceFilter(filter) end

--- chooses the character's filter kind, which selects a cost table of the mesh for it
---@param kind integer the filter kind's number
function NavCharacter:SetFilterKind(kind) end

--- replaces the character's move with a fixed one for a while (the Move callback reports it instead)
---@param time number the seconds the override lasts
---@param move vector the move vector to report, in metres per second
function NavCharacter:SetMoveOverride(time, move) end

--- takes the character off the navigation mesh: its agent, steering and path controller are let go
function NavCharacter:Term() end

-- Module 46: Navigation
--- the nav edge, as scripts reach it
---@class NavEdge
---@field p1 any the segment's first end point, a vector in world metres
---@field p2 any the segment's second end point, a vector in world metres
NavEdge = {}

---@return NavEdge
function NavEdge.new() end

-- Module 46: Navigation
--- the nav empty object, as scripts reach it
---@class NavEmptyObject
NavEmptyObject = {}

---@return NavEmptyObject
function NavEmptyObject.new() end

-- Module 46: Navigation
--- the nav link, as scripts reach it
---@class NavLink
---@field Flag1 any a flag kept with the link for scripts (copied as stored)
---@field LinkOwn fun(self: NavLink, ...): any implemented by the script: posted by the navigation queries with the object that met the link and the link's four corners
---@field Object1 any the vector object of the link's fourth corner (its three numbers are cached when set)
---@field Object2 any the vector object of the link's third corner (its three numbers are cached when set)
---@field Object3 any the vector object of the link's first corner (its three numbers are cached when set; nil or ended leaves the old)
---@field Object4 any the vector object of the link's second corner (its three numbers are cached when set)
---@field Option any the first option switch of the link's shape, which the navigation library reads
---@field Param any the first number of the link's shape, which the navigation library reads
---@field Param1 any the second number of the link's shape, which the navigation library reads
---@field Plain any a number kept with the link for scripts
---@field PlainValue any a second number kept with the link for scripts
---@field SecondFlagByte any the second option switch of the link's shape, which the navigation library reads
---@field ThirdFlagByte any the third option switch of the link's shape, which the navigation library reads
---@field debugColor any the colour object the link is drawn with in the navigation debug display
---@field linkType any the link's category, which navigation filters select links by; changing it re-sorts the module's links
NavLink = {}

---@return NavLink
function NavLink.new() end

--- removes the link's marks from the navigation mesh's faces and its pending marks, and forgets its id
function NavLink:ClearMarks() end

--- the first corner of the link's shape, where its transform puts it
---@return vector # a new vector in world metres
function NavLink:GetCorner0() end

--- the second corner of the link's shape, where its transform puts it
---@return vector # a new vector in world metres
function NavLink:GetCorner1() end

--- the third corner of the link's shape, where its transform puts it
---@return vector # a new vector in world metres
function NavLink:GetCorner2() end

--- the fourth corner of the link's shape, where its transform puts it
---@return vector # a new vector in world metres
function NavLink:GetCorner3() end

--- whether the link has been given an id by the navigation mesh (it is registered and marked)
---@return boolean # true when its id is not -1
function NavLink:HasId() end

--- adds the link to the navigation module's registered links and builds its part of the mesh
function NavLink:Register() end

--- places the link's shape at a transform, as SetTransform (the other arguments are accepted and not used)
---@param matrix userdata the link's world matrix
---@param unusedA boolean not used
---@param unusedB boolean not used
---@param unusedC boolean not used
---@param unusedD number not used
---@return boolean # true when the link was placed
function NavLink:SetTarget(matrix, unusedA, unusedB, unusedC, unusedD) end

--- places the link's shape at a transform and marks the faces it covers
---@param matrix userdata the link's world matrix
---@return boolean # true when the link was placed
function NavLink:SetTransform(matrix) end

-- Module 46: Navigation
--- the nav link graph, as scripts reach it
---@class NavLinkGraph
---@field nodes any the graph's nodes, an array of NavLinkNode
---@field startNodes any the indices of the graph's start nodes, an array of integers, one a seed
NavLinkGraph = {}

---@return NavLinkGraph
function NavLinkGraph.new() end

-- Module 46: Navigation
--- the nav link node, as scripts reach it
---@class NavLinkNode
---@field Items1 any the indices of the nodes that follow this one, an array of integers
---@field Items2 any the indices of the nodes that come before this one, an array of integers
---@field edge any the outline segment this node stands for
NavLinkNode = {}

---@return NavLinkNode
function NavLinkNode.new() end

-- Module 46: Navigation
--- the nav linked volume, as scripts reach it
---@class NavLinkedVolume
---@field position any the entity the volume follows
NavLinkedVolume = {}

---@return NavLinkedVolume
function NavLinkedVolume.new() end

--- adds a blocking segment to the volume
---@param from vector the segment's start, in world metres
---@param to vector the segment's end
function NavLinkedVolume:AddSegment(from, to) end

--- adds a blocking sphere to the volume
---@param center vector the sphere's centre, in world metres
---@param radius number the sphere's radius, in metres
function NavLinkedVolume:AddSphere(center, radius) end

-- Module 46: Navigation
--- the nav marker, as scripts reach it
---@class NavMarker
---@field Flag1 any marker flag bit 0x010, set and cleared by the tracking pass and by scripts (one of the visible-candidate bits)
---@field Flag2 any marker flag bit 0x040, set and cleared by the tracking pass and by scripts (one of the visible-candidate bits)
---@field Flag3 any marker flag bit 0x002: an observer's region lists the marker this pass
---@field Flag4 any marker flag bit 0x080: the marker lies inside one of the tracked volumes
---@field Flag5 any marker flag bit 0x020, kept for scripts across the tracking passes
---@field Flag6 any marker flag bit 0x004: an observer is within its range of the marker this pass
---@field Flag7 any marker flag bit 0x100: the marker is left out of the candidates while set
---@field MarkerSearchRadius any how far from the marker the navigation search looks for its place on the mesh, in metres (3 at first)
---@field NavMarkerInRange fun(self: NavMarker, ...): any implemented by the script: posted with no arguments when the marker comes into an observer's range without having been seen
---@field isVisible any marker flag bit 0x001: a non-silent observer has seen the marker this pass
---@field tracker any the Tracker the marker follows: its position is located on the navigation mesh every tracking pass
NavMarker = {}

---@return NavMarker
function NavMarker.new() end

--- the pairing of this marker with an observer: how it lies from the observer
---@param observer NavObserver the NavObserver to look for
---@return NavMarkerPair # a new NavMarkerPair of the first pair with that observer, nil when none
function NavMarker:FindObserverPair(observer) end

--- whether the marker is in range of an observer without being a visible candidate (bits 0x2 and 0x4 set, 0x10 and 0x40 not both, none of 0x1, 0x80, 0x100)
---@return boolean # true for such a marker
function NavMarker:FlagTestB() end

--- sets the objects the marker is linked to
---@param links Array an array of the link objects
function NavMarker:MarkerSetHandles(links) end

--- whether the marker is a visible candidate: seen and in range of an observer (bits 0x2, 0x4, 0x10 and 0x40 set) and none of 0x1, 0x80, 0x100 set
---@return boolean # true for a visible candidate
function NavMarker:NavMarkerIsVisibleCandidate() end

-- Module 46: Navigation
--- the nav marker pair, as scripts reach it
---@class NavMarkerPair
---@field Amount1 any how differently the observer faces from the way the pair was recorded, the orientation difference
---@field observer any the observer's script object of the pair, read-only (writing it has no effect)
---@field pathLength any the pair's first value, the distance along the path between marker and observer as the search found it
NavMarkerPair = {}

---@return NavMarkerPair
function NavMarkerPair.new() end

-- Module 46: Navigation
--- the nav motion params, as scripts reach it
---@class NavMotionParams
---@field Enabled any true (the default) lets characters move with these settings
---@field ExtentsMaximum any the largest sideways extent of the characters' shape, in metres
---@field ExtentsMaximumY any the largest vertical extent of the characters' shape, in metres
---@field LimitB any the settings' second limit (-1 at first: not set)
---@field ParameterC any a steering parameter of the navigation library (0.1 at first)
---@field ParameterD any a steering parameter of the navigation library (1 at first)
---@field ParameterE any a steering parameter of the navigation library (0.01 at first)
---@field ParameterF any a steering parameter of the navigation library (0 at first)
---@field ParameterG any a steering parameter of the navigation library (1 at first)
---@field ParameterH any a steering parameter of the navigation library (100 at first)
---@field ParameterI any an integer steering parameter of the navigation library (16 at first)
---@field Plain any the settings' first limit (-1 at first: not set)
---@field TurnMode any how characters turn: 1 at the fixed TurnRate, 2 (the default) as their acceleration and deceleration allow; other values are stored as 0
---@field TurnRate any how fast characters turn, in radians per second (3.93 at first; used by turn mode)
---@field maxAcceleration any how fast characters speed up, in metres per second squared (20 at first)
---@field maxDeceleration any how fast characters slow down, in metres per second squared (30 at first)
---@field maxTurnVelocity any the speed characters keep while turning, in metres per second (2.82 at first; used by turn mode)
---@field maxVelocity any the characters' top speed, in metres per second (5.64 at first)
---@field minVelocity any the speed below which characters count as stopped, in metres per second (0.02 at first)
NavMotionParams = {}

---@return NavMotionParams
function NavMotionParams.new() end

--- how long a turn takes with these settings
---@param amount number how far to turn (an angle in radians in turn mode 1, else a distance in metres)
---@return number # the time in seconds
function NavMotionParams:DistanceFormula(amount) end

--- sets the speeds from three numbers: the slow speed, the deceleration and the turn speed and rate follow from them
---@param maxSpeed number the top speed, in metres per second
---@param acceleration number the acceleration and deceleration, in metres per second squared
---@param turnRadius number the turning radius in metres; 0 or less turns in place
function NavMotionParams:Set(maxSpeed, acceleration, turnRadius) end

-- Module 46: Navigation
--- the nav named resource, as scripts reach it
---@class NavNamedResource
---@field position any the entity the resource follows
NavNamedResource = {}

---@return NavNamedResource
function NavNamedResource.new() end

--- registers a world object's geometry with the navigation module under a name
---@param object GameObject the GameObject whose geometry is used
---@param name string the name it is registered by
function NavNamedResource:Register(object, name) end

-- Module 46: Navigation
--- the nav observer, as scripts reach it
---@class NavObserver
---@field MaxRange any the furthest a marker may be from the observer to be in range, in metres
---@field MinRange any the nearest a marker may be to the observer to be in range, in metres
---@field SearchRadius any how far from the observer the navigation search looks for its place on the mesh, in metres (3 at first)
---@field Silent any true keeps the markers this observer sees from being marked as seen (bit 0x001), so they still count for in-range events
---@field owner any another navigation object the observer is linked to (a weak link to its record)
---@field tracker any the Tracker the observer follows: its position is located on the navigation mesh every tracking pass
NavObserver = {}

---@return NavObserver
function NavObserver.new() end

-- Module 46: Navigation
--- the nav parameter set, as scripts reach it
---@class NavParameterSet
---@field CostLimit any the id of the cost limit the path search uses, taken as a whole number (-1 by default)
---@field EndSlowDownDistance any the distance, in metres, before the path's end over which a walker slows down (0 by default)
---@field Mode any the search mode the path request is made with, a byte (1 by default)
---@field OffsetFactorFar any the corner offset factor the path request takes for its far corners (0 by default); with OffsetFactorNear both 0 no corner is offset
---@field OffsetFactorNear any the corner offset factor the path request takes for its near corners (0 by default); with OffsetFactorFar both 0 no corner is offset
---@field Radius any the clearance, in metres, the path's vertices carry and the loop removal keeps (0.55 by default); the mesh itself must be built for the walker's radius
---@field Setting any a number the set stores for scripts (0 by default); the path search does not read it
---@field UsageCostAddendC any the amount added to an area's cost for each use of it, with UsageCostFactorK; both 0 (the default) leave the area costs as they are
---@field UsageCostFactorK any the factor an area's cost grows by with each use of it, with UsageCostAddendC; both 0 (the default) leave the area costs as they are
---@field maxPathLength any the longest path wanted, in metres: the search reaches out to 1.5 times it; 0 or less (the default, -1) sets no limit
NavParameterSet = {}

---@return NavParameterSet
function NavParameterSet.new() end

-- Module 46: Navigation
--- the nav path, as scripts reach it
---@class NavPath
NavPath = {}

---@return NavPath
function NavPath.new() end

--- counts the path's navigation edges as used once, so that queries that avoid busy edges see them (a second call before RemoveEdgeUsage does nothing)
function NavPath:AddEdgeUsage() end

--- appends a waypoint at the end of the path (nothing when the point is nil)
---@param point vector the waypoint's position in world metres
---@param switchDistance number how many metres before the waypoint a follower turns toward the next one
function NavPath:AddPoint(point, switchDistance) end

--- appends copies of another path's waypoints to the end of this one
---@param other NavPath the NavPath whose points are appended
function NavPath:AppendPath(other) end

--- removes every waypoint and lets go of the target; the edge usage stays as it was
function NavPath:Clear() end

--- the path's length, the sum of the straight distances between consecutive waypoints
---@return number # the length in metres, 0 with fewer than two points
function NavPath:GetLength() end

--- the position of one waypoint
---@param index integer the waypoint's number, counted from 0
---@return vector # a new vector of the position in world metres, nil outside 0 to PointCount() - 1
function NavPath:GetPoint(index) end

--- the object the path leads to (set with SetTarget)
---@return Tracker # the target's Tracker, nil when none is set
function NavPath:GetTarget() end

--- whether the path has no waypoints
---@return boolean # true when PointCount() is 0
function NavPath:IsEmpty() end

--- asks whether another path may be handed to this one; every path accepts
---@param other NavPath the NavPath offered (not looked at)
---@return boolean # always true
function NavPath:NavPathAccepts(other) end

--- how many waypoints the path holds
---@return integer # the number of points
function NavPath:PointCount() end

--- takes back the edge usage AddEdgeUsage counted (nothing when none was counted)
function NavPath:RemoveEdgeUsage() end

--- changes how early a follower turns from one waypoint toward the next
---@param index integer the waypoint's number, counted from 0
---@param distance number the switch distance in metres
---@return boolean # false when index is outside 0 to PointCount() - 1
function NavPath:SetSwitchDistance(index, distance) end

--- makes the path lead to a moving object: a follower adds the target's position as a last point and keeps it up to date
---@param target Tracker the entity or Tracker to follow to
function NavPath:SetTarget(target) end

--- cuts the path into consecutive paths of at most a number of waypoints each
---@param chunkSize integer the most waypoints one piece holds
---@return userdata # an array of new NavPath objects, in order
function NavPath:Split(chunkSize) end

-- Module 46: Navigation
--- the nav path finder, as scripts reach it
---@class NavPathFinder
NavPathFinder = {}

---@return NavPathFinder
function NavPathFinder.new() end

--- whether the request's goal can be reached from its start
---@param request NavPathRequest the NavPathRequest to test
---@return boolean # true when a path exists
function NavPathFinder:IsReachable(request) end

--- takes no arguments and does nothing (kept for scripts that wake the finder)
function NavPathFinder:Ping() end

--- makes the path for a request now
---@param request NavPathRequest the NavPathRequest to process; GetResult gives the path
function NavPathFinder:Process(request) end

-- Module 46: Navigation
--- the nav path follower, as scripts reach it
---@class NavPathFollower
---@field Arrived fun(self: NavPathFollower, ...): any implemented by the script: called with no arguments once the anchor has passed the path's last point
---@field Move fun(self: NavPathFollower, ...): any implemented by the script: called every frame while following
---@field TargetLost fun(self: NavPathFollower, ...): any implemented by the script: called with no arguments when the path's moving target is no longer valid
---@field tracker any the entity or Tracker whose position and heading the follower steers (set it before SetPath)
NavPathFollower = {}

---@return NavPathFollower
function NavPathFollower.new() end

--- stops following: the path's edge usage is taken back, the points dropped, and Move is called once with the current forward direction and speed 0
function NavPathFollower:ClearPath() end

--- the path the follower is on, with the points still ahead
---@return NavPath # a new NavPath holding copies of the followed points
function NavPathFollower:GetPath() end

--- names an object the follower should not steer around; it has no effect on steering at present
---@param object userdata the object to ignore
function NavPathFollower:Ignore(object) end

--- starts following a path from its second point (the first is where the entity stands); the old path is dropped, Move is called every frame with the heading and Arrived at the end
---@param path NavPath the NavPath to follow, with a target when it has one
function NavPathFollower:SetPath(path) end

-- Module 46: Navigation
--- the nav path request, as scripts reach it
---@class NavPathRequest
---@field ExtraObject any an object kept with the request for the script (not read by the search)
---@field Goal any the locator object (a NavAgent) the path ends at
---@field Start any the locator object (a NavAgent) the path starts from
---@field params any the NavPathSettings object the search uses
NavPathRequest = {}

---@return NavPathRequest
function NavPathRequest.new() end

--- cancels the request; no path is made for it
function NavPathRequest:Cancel() end

--- the name of the request's status (why the last search failed, or that it succeeded)
---@return string # the status name
function NavPathRequest:GetLastError() end

--- the path the request found
---@return NavPath # a NavPath object, nil before a path was found
function NavPathRequest:GetResult() end

-- Module 46: Navigation
--- the nav query filter, as scripts reach it
---@class NavQueryFilter
NavQueryFilter = {}

---@return NavQueryFilter
function NavQueryFilter.new() end

--- adds area flags that the queries taking this filter must avoid: a polygon with any of them is left out
---@param flags integer the area flag bits to exclude, ORed into the exclude mask
function NavQueryFilter:Exclude(flags) end

--- adds area flags that the queries taking this filter accept: a polygon needs one of them to be found
---@param flags integer the area flag bits to include, ORed into the include mask
function NavQueryFilter:Include(flags) end

-- Module 46: Navigation
--- the nav region node, as scripts reach it
---@class NavRegionNode
---@field Items1 any the node's child nodes, an array of NavRegionNode
---@field edge any the segment of the outline this node stands for
NavRegionNode = {}

---@return NavRegionNode
function NavRegionNode.new() end

-- Module 46: Navigation
--- the nav registered item, as scripts reach it
---@class NavRegisteredItem
---@field MaxAngle any the largest angle, in degrees, between the watched object's forward axis and an edge's outward normal for the edge to count (60 by default)
---@field MaxDistance any the largest distance, in metres, from the watched object to an edge for the edge to count (1 by default)
---@field Object1 any the object whose entity the item watches: its attachment's position and forward axis are tested against the volume's edges
---@field OnFound fun(self: NavRegisteredItem, ...): any implemented by the script: posted when the object comes to a matching edge, with the contact point on the edge, the unit direction away from it, and for a drop edge its height in metres
---@field OnLost fun(self: NavRegisteredItem, ...): any implemented by the script: posted with no arguments when the object no longer stands at a matching edge
---@field Side any which edges count, as two bits: 1 watches plain edges instead of drop edges, 2 watches the other side of an edge (0 by default: drop edges, from their first side)
NavRegisteredItem = {}

---@return NavRegisteredItem
function NavRegisteredItem.new() end

--- sets the navigation volume whose edges the item watches
---@param volume GameObject the GameObject whose navigation volume gives the edges
function NavRegisteredItem:SetVolume(volume) end

-- Module 46: Navigation
--- the nav route query, as scripts reach it
---@class NavRouteQuery
NavRouteQuery = {}

---@return NavRouteQuery
function NavRouteQuery.new() end

--- the next corner of the route
---@return NavRouteResult # a NavRouteResult of the next step, nil at the route's end
function NavRouteQuery:Next() end

--- where the corner walk stands, as a number the navigation library sets
---@return integer # the state
function NavRouteQuery:State() end

-- Module 46: Navigation
--- one step of a route's corner walk, made by NavRouteQuery.Next: its corner points, the move between them, the turn at the corner and the objects the step passes
---@class NavRouteResult
NavRouteResult = {}

---@return NavRouteResult
function NavRouteResult.new() end

--- reads how far the step reaches
---@return number # the step's distance in metres
function NavRouteResult:Distance() end

--- counts the objects and links the step passes
---@return integer # the number of entries GetNavLink reaches
function NavRouteResult:EntryCount() end

--- describes one object or link the step passes
---@param index integer the entry's index, from 0 to EntryCount() - 1
---@return NavRouteStep # a new NavRouteStep of the entry, or nil outside the range
function NavRouteResult:GetNavLink(index) end

--- reads the step's move, from its first corner point to its second
---@return vector # a new vector of the move in metres
function NavRouteResult:GetStartPosition() end

--- reads how far the route turns at the step's corner
---@return number # the turn in degrees, 0 when the step has no turn
function NavRouteResult:GetTurnAngle() end

--- reads the kind of step the navigation library reported
---@return integer # the library's step kind; at kinds 1 and 2 the step ends at its second point
function NavRouteResult:Status() end

--- reads the step's first point, where it starts
---@return vector # a new vector in world metres
function NavRouteResult:V1() end

--- reads the step's second point, at the walk's height
---@return vector # a new vector in world metres
function NavRouteResult:V2() end

--- reads the step's third point, at the walk's height
---@return vector # a new vector in world metres
function NavRouteResult:V3() end

--- reads the step's fourth point, at the walk's height; the second point at step kinds 1 and 2
---@return vector # a new vector in world metres
function NavRouteResult:V4() end

-- Module 46: Navigation
--- one object or link that a route step passes, made by NavRouteResult.GetNavLink: where it lies, its four points, and for a placed object its type and name
---@class NavRouteStep
NavRouteStep = {}

---@return NavRouteStep
function NavRouteStep.new() end

--- reaches the placed object behind the entry's link
---@return NavLink # the placed object, or nil when the entry has no link
function NavRouteStep:GetNavLink() end

--- reads the height of the object's end above the entry's position, for mesh objects of types 2 and 5
---@return number # the height difference in metres; 888.888 when it does not apply
function NavRouteStep:HeightAbove() end

--- tells whether the entry is an object of the navigation mesh rather than a link
---@return boolean # true when the entry has no link to follow
function NavRouteStep:IsMeshObject() end

--- reads the name of the mesh object the entry stands for
---@return string # a copy of the name, empty for a link
function NavRouteStep:Name() end

--- reads the first of the four points of the entry's object or link
---@return vector # a new vector in world metres
function NavRouteStep:Point0() end

--- reads the second of the four points of the entry's object or link
---@return vector # a new vector in world metres
function NavRouteStep:Point1() end

--- reads the third of the four points of the entry's object or link
---@return vector # a new vector in world metres
function NavRouteStep:Point2() end

--- reads the fourth of the four points of the entry's object or link
---@return vector # a new vector in world metres
function NavRouteStep:Point3() end

--- reads where the entry lies along the route, at the walk's height
---@return vector # a new vector in world metres
function NavRouteStep:Position() end

--- reads the type number of the mesh object the entry stands for
---@return integer # the object type, 127 for a link
function NavRouteStep:Type() end

-- Module 46: Navigation
--- the nav settings, as scripts reach it
---@class NavSettings
---@field Cap any the most uses an edge counts before its cost stops rising
---@field costBase any the base cost of a used edge, added once it is in use
---@field costFactor any the cost each use adds to an edge
---@field isEnabled any true counts how many paths use each edge, so that later paths avoid busy edges
NavSettings = {}

---@return NavSettings
function NavSettings.new() end

-- Module 46: Navigation
--- the nav shape group, as scripts reach it
---@class NavShapeGroup
NavShapeGroup = {}

---@return NavShapeGroup
function NavShapeGroup.new() end

--- adds a blocking segment to the group's navigation blocker
---@param from vector the segment's start, in world metres
---@param to vector the segment's end
function NavShapeGroup:AddSegment(from, to) end

--- adds a blocking sphere to the group's navigation blocker
---@param center vector the sphere's centre, in world metres
---@param radius number the sphere's radius, in metres
function NavShapeGroup:AddSphere(center, radius) end

--- builds the group's navigation blocker from a geometry source
---@param source userdata the geometry source object
---@param value number the blocker's number setting
function NavShapeGroup:SetSource(source, value) end

-- Module 46: Navigation
--- the nav shape placement, as scripts reach it
---@class NavShapePlacement
NavShapePlacement = {}

---@return NavShapePlacement
function NavShapePlacement.new() end

--- builds the placement's navigation blocker from a geometry source
---@param source userdata the geometry source object
---@param value number the blocker's number setting
function NavShapePlacement:SetSource(source, value) end

-- Module 46: Navigation
--- the nav tracker, as scripts reach it
---@class NavTracker
---@field updateTime any the seconds between two tracking passes (0.1 at first)
NavTracker = {}

---@return NavTracker
function NavTracker.new() end

--- adds an observer whose view the tracker tests the markers against
---@param observer NavObserver the NavObserver to add
function NavTracker:AddObserver(observer) end

--- adds a volume; markers inside it are flagged (bit 0x080)
---@param volume GameObject the GameObject of the volume
function NavTracker:AddVolume(volume) end

--- starts tracking: one marker is made for each marker point of the navigation mesh
---@return Array # a new array of the NavMarkers made
function NavTracker:CreateTargets() end

--- the markers in range of an observer that are not visible candidates
---@return Array # a new array of NavMarkers
function NavTracker:GetOtherMarkers() end

--- the markers that are visible candidates (seen and in range, and not excluded)
---@return Array # a new array of NavMarkers
function NavTracker:GetVisibleMarkers() end

--- removes an observer AddObserver added
---@param observer NavObserver the NavObserver to remove
function NavTracker:RemoveObserver(observer) end

--- removes a volume AddVolume added
---@param volume GameObject the GameObject of the volume
function NavTracker:RemoveVolume(volume) end

-- Module 46: Navigation
--- the nav updater, as scripts reach it
---@class NavUpdater
---@field CategorySet any the link category set the detector looks for links in; -1 (the default) for every set
---@field DetectorFoundLink fun(self: NavUpdater, ...): any implemented by the script: called when the detector found a registered link
---@field DetectorFoundObject fun(self: NavUpdater, ...): any implemented by the script: called when the detector found a link of a mesh object
---@field EdgeMargin any how far from the mesh's edges the detector stays, in metres (0.5 at first)
---@field FacingEntity any the entity whose facing the detector looks along
---@field OnLost fun(self: NavUpdater, ...): any implemented by the script: called with no arguments when the detector found no link after the previous run found one
---@field ProbeEntity any the entity whose position the detector probes from
---@field ProbeOffset any a vector offset of the probe from the probe entity, in metres
---@field maxAngle any the detector's second limit (1 at first), kept as its maximum distance setting
---@field maxDistance any the size of the detector's probe, in metres (1 at first)
NavUpdater = {}

---@return NavUpdater
function NavUpdater.new() end

-- Module 46: Navigation
--- the nav weighted ref, as scripts reach it
---@class NavWeightedRef
---@field NavWeightedRefGetWeight any the speed factor, from -1 (back up) to 1 (full ahead)
---@field dir any the direction to move in, a unit vector
NavWeightedRef = {}

---@return NavWeightedRef
function NavWeightedRef.new() end

-- Module 46: Navigation
--- the nav world, as scripts reach it
---@class NavWorld
---@field BuildFinished fun(self: NavWorld, ...): any implemented by the script: called after a navigation mesh was built for a geometry source
---@field BuildStarted fun(self: NavWorld, ...): any implemented by the script: called when a navigation mesh build starts for a geometry source
---@field InstanceReady fun(self: NavWorld, ...): any implemented by the script: called when a navigation mesh instance is ready for a geometry source
---@field InstanceRemoved fun(self: NavWorld, ...): any implemented by the script: called when the world's geometry source is withdrawn
NavWorld = {}

---@return NavWorld
function NavWorld.new() end

--- adds a mesh object to the navigation world's list, unless it is listed already
---@param mesh Mesh the Mesh object to add
function NavWorld:AddUnique(mesh) end

--- takes a mesh object out of the navigation world's list
---@param mesh Mesh the Mesh object to remove
function NavWorld:Remove(mesh) end

--- asks for the navigation mesh to be rebuilt (the request is kept until the rebuild)
---@param rebuild boolean true to ask for a rebuild; false keeps an earlier request as it is
function NavWorld:RequestRebuild(rebuild) end

--- marks whether the navigation mesh is being built
---@param building boolean true while a build runs
function NavWorld:SetBuilding(building) end

--- sets or clears the rebuild request flag directly
---@param requested boolean true to request a rebuild, false to clear the request
function NavWorld:SetRebuildRequested(requested) end

--- the geometry source of the current navigation mesh
---@return Navmesh # the Navmesh source object, nil when there is none
function NavWorld:WorldSource() end

-- Module 46: Navigation
--- the navmesh, as scripts reach it
---@class Navmesh
Navmesh = {}

---@return Navmesh
function Navmesh.new() end

-- Module 47: Timeline
--- the action node, as scripts reach it
---@class ActionNode
---@field Link1 any the first object the action node is linked to (nil at first)
---@field Link2 any the second object the action node is linked to (nil at first)
ActionNode = {}

---@return ActionNode
function ActionNode.new() end

--- binds an actor event to an actor, through the node's first operation
---@param event ActorEvent the ActorEvent to bind
---@param actor TimelineActorComponent the TimelineActorComponent it binds to
function ActionNode:ActionBind(event, actor) end

--- runs the node's second operation
function ActionNode:VirtualOperation2() end

--- runs the node's third operation
function ActionNode:VirtualOperation3() end

-- Module 47: Timeline
--- the actor event, as scripts reach it
---@class ActorEvent
ActorEvent = {}

---@return ActorEvent
function ActorEvent.new() end

-- Module 47: Timeline
--- the entity sampler, as scripts reach it
---@class EntitySampler
---@field ObjectA any a first object kept with the sampler for scripts
---@field ObjectB any a second object kept with the sampler for scripts
---@field damping any how much of the target value is taken in each update, 0 to 1 (0.5 at first): the smoothed value moves by this share toward scale
---@field position any the entity whose world position and transform the sampler copies each update (an EntityRef)
---@field scale any the target value the sampler's smoothed value moves toward each update (0 at first)
---@field size any the sampler's range, in metres (10 at first), kept with its settings
EntitySampler = {}

---@return EntitySampler
function EntitySampler.new() end

-- Module 47: Timeline
--- a path behaviour: the mover moves by the path's offset over its duration and an extra time drawn from a RecordNodePair path's range
---@class FloatSource
FloatSource = {}

---@return FloatSource
function FloatSource.new() end

--- the extra time the behaviour's last start drew
---@return number # the seconds (0 at first)
function FloatSource:GetValue() end

-- Module 47: Timeline
--- the gate ref, as scripts reach it
---@class GateRef
---@field a any the entry's start point, a vector in world metres
---@field b any the entry's end point, a vector in world metres
---@field name any the text the entry is known by in the snapshot; setting it renames the entry in the playback snapshot
---@field type any the entry's type number (its first value)
---@field userData any the entry's user value (its second value), as GetUserData and SetUserData
GateRef = {}

---@return GateRef
function GateRef.new() end

--- adds a link from this entry to another (a link to the same target is kept once)
---@param target integer the index of the entry linked to
---@param reversed boolean true when the link runs backward along the target
function GateRef:AppendLink(target, reversed) end

--- whether one of the entry's links is open
---@param index integer the link's index, from 0
---@return boolean # true when it is enabled, false for an index out of range
function GateRef:Enabled(index) end

--- the index of the entry this handle names (no snapshot is read)
---@return integer # the entry's index
function GateRef:EntryIndex() end

--- finds the entry's link to another entry
---@param target integer the index of the linked entry
---@return integer # the link's index, -1 when there is none
function GateRef:GateFindLink(target) end

--- whether an entry linking into this one has its link to this one open
---@param index integer which incoming entry, from 0
---@return boolean # true when that link is enabled
function GateRef:GateIncomingEnabled(index) end

--- whether the entry is a junction: more than one link out or more than one in
---@return boolean # true for a junction
function GateRef:GateJunction() end

--- opens or closes the entry's link to another entry
---@param target integer the index of the linked entry
---@param enabled boolean true to open it
function GateRef:GateSetLink(target, enabled) end

--- the entry's user value (its second value)
---@return integer # the value
function GateRef:GetUserData() end

--- an entry that links into this one
---@param index integer which incoming entry, from 0
---@return GateRef # a new GateRef, nil for an index out of range
function GateRef:IncomingGate(index) end

--- how many entries link into this one
---@return integer # the count
function GateRef:IndexListCount() end

--- whether the handle still names an entry of the playback snapshot
---@return boolean # true when it resolves
function GateRef:IsValid() end

--- how many links leave the entry
---@return integer # the count
function GateRef:LinkCount() end

--- the entry one of the links leads to
---@param index integer the link's index, from 0
---@return GateRef # a new GateRef, nil for an index out of range or a link to nothing
function GateRef:LinkTarget(index) end

--- removes the entry's link to another entry, keeping the other links in order
---@param target integer the index of the linked entry
function GateRef:RemoveLink(target) end

--- sets the entry's user value (its second value) in the playback snapshot
---@param value integer the new value
function GateRef:SetUserData(value) end

--- the stamp the handle was made with, which tells whether it still names the same entry
---@return integer # the stamp
function GateRef:Stamp() end

--- opens every closed link of the entry and closes every open one, then reroutes the units on it
function GateRef:ToggleLinks() end

-- Module 47: Timeline
--- the grid ref, as scripts reach it
---@class GridRef
---@field Property any the group's first value in the playback snapshot
---@field StateSpeed1 any the group's second value in the playback snapshot
---@field StateSpeed2 any the group's third value in the playback snapshot
---@field StateSpeed3 any the group's fourth value in the playback snapshot
---@field StateSpeed4 any the group's fifth value in the playback snapshot
---@field isExitEnabled any the group's first flag in the playback snapshot (whether units may leave it)
GridRef = {}

---@return GridRef
function GridRef.new() end

--- the size of the group's grid in the newest snapshot
---@return vector # a new vector of the extents, the default vector without a snapshot
function GridRef:Extent() end

--- how full the group's grid is in the playback snapshot: the current row plus one over the row count
---@return number # the fraction, 0 to 1
function GridRef:FillFraction() end

--- the first gate id of the group in the playback snapshot
---@return integer # the gate's id
function GridRef:GateA() end

--- the second gate id of the group in the playback snapshot
---@return integer # the gate's id
function GridRef:GateB() end

--- the third gate id of the group in the playback snapshot
---@return integer # the gate's id
function GridRef:GateC() end

--- how many units the newest snapshot has placed
---@return integer # the count, 0 without snapshots
function GridRef:GetLiveMoverCount() end

--- the group's mode byte in the playback snapshot
---@return integer # the mode, 0 to 255
function GridRef:GetUserFlag() end

--- the transform of the group's grid in the newest snapshot
---@return userdata # a new matrix object, the identity without a snapshot
function GridRef:GridToWorld() end

--- the index of the group this handle names (no snapshot is read)
---@return integer # the group's index
function GridRef:GroupIndex() end

--- the units seated in the group in the playback snapshot
---@return Array # an array of their TimelineActorComponent objects
function GridRef:HostedMovers() end

--- whether the group is active in the playback snapshot (a command is running)
---@return boolean # true while active
function GridRef:IsSweeping() end

--- whether the group is active in the newest snapshot
---@return boolean # true while active, false without a snapshot
function GridRef:IsSweepingNewest() end

--- gives the group a command: the command sequence goes up by one and every seated unit is told to update
---@param code integer the command's code
---@param a number the command's first number
---@param b number the command's second number
---@param c number the command's third number
---@param d number the command's fourth number
---@param flag boolean the command's switch
function GridRef:IssueCommand(code, a, b, c, d, flag) end

--- how well a unit lines up with an entry: a measure between the unit's direction and the way to the entry's nearest point
---@param unit TimelineAgent the TimelineAgent of the unit
---@param entry integer the entry's index
---@return number # the measure
function GridRef:MeasureUnitToEntry(unit, entry) end

--- how full the group's grid is in the newest snapshot
---@return number # the fraction, 0 to 1, 0 without a snapshot
function GridRef:NewestFillFraction() end

--- how many units are seated in the group in the newest snapshot
---@return integer # the count, 0 without a snapshot
function GridRef:NewestHostedCount() end

--- the units seated in the group in the newest snapshot
---@return Array # an array of their TimelineActorComponent objects, empty without a snapshot
function GridRef:NewestHostedMovers() end

--- picks one of the units seated on the group's top layers at random (the playback snapshot's random numbers)
---@param currentRowOnly boolean true to pick from the current row only, false from the upper half of the rows
---@return TimelineActorComponent # the unit's TimelineActorComponent, nil when none is seated
function GridRef:PickSeatedUnit(currentRowOnly) end

--- makes every seated unit leave the group onto an entry
---@param entry integer the index of the entry they leave onto
function GridRef:ReleaseSeats(entry) end

--- seats a unit in the group for the current command (a call with an older command's sequence does nothing)
---@param unit TimelineAgent the TimelineAgent of the unit
---@param entry integer the entry the unit heads for next
---@param valueA integer the first value stored in the unit
---@param valueB integer the second value stored in the unit (16 bits)
---@param sequence integer the command sequence the seat belongs to
function GridRef:SeatUnit(unit, entry, valueA, valueB, sequence) end

--- takes a unit out of its seat for the current command (an older sequence does nothing)
---@param unit TimelineAgent the TimelineAgent of the unit
---@param sequence integer the command sequence the call belongs to
function GridRef:UnseatUnit(unit, sequence) end

--- sets the group's mode byte in the playback snapshot
---@param mode integer the mode; only its low 8 bits are kept
function GridRef:UserFlag(mode) end

-- Module 47: Timeline
--- the link record, as scripts reach it
---@class LinkRecord
---@field BounceX any the curve played over and over for the rider's sideways bounce, in metres along its own x axis (nil: none); it stays 0 at the grid's first and last columns
---@field BounceY any the curve played over and over for the rider's upward bounce, in metres along its own y axis (nil: none)
---@field BounceZ any the curve played over and over for the rider's forward bounce, in metres along its own z axis (nil: none)
---@field DefaultTilt any the tilt, in degrees, a rider gets where its grid column gives no slope of its own (45 by default)
---@field DepthWindow any a two-number vector object: the depths, in metres into the grid, between which the tilt, lift and bounce fade in (nil: full everywhere)
---@field FadeInTime any how long, in seconds, the tilt and lift take to fade in once the mover rides on a grid (1.5 by default)
---@field HeightCurve any a curve of the height in the grid, in metres, that scales the bounce (nil: the bounce is not scaled)
---@field Lift any how far the rider is lifted, in metres, once faded in (0 by default)
---@field Phase any a time offset, in seconds, added to the bounce curves' clock (0 by default)
---@field TimeScale any how fast the bounce curves are played against game time, 1 for as written (the default)
LinkRecord = {}

---@return LinkRecord
function LinkRecord.new() end

-- Module 47: Timeline
--- the link triple, as scripts reach it
---@class LinkTriple
---@field ObjectA any the first of the three objects the triple holds
---@field ObjectB any the second of the three objects the triple holds
---@field ObjectC any the third of the three objects the triple holds
LinkTriple = {}

---@return LinkTriple
function LinkTriple.new() end

-- Module 47: Timeline
--- the motion tracker, as scripts reach it
---@class MotionTracker
---@field MinDistance any the smallest sideways distance that counts as turning, in metres (0.1 at first)
---@field MinStep any how far the entity must move before a new step is measured, in metres (0.1 at first)
---@field RateLimit any the largest turn rate Rate reports (6 at first)
---@field Smoothing any how much of the previous rate is kept each step, 0 to 1 (0.3 at first)
---@field maxTurnRadius any the largest sideways distance that counts as turning, in metres (8 at first)
---@field tracker any the entity whose motion is tracked (an EntityRef)
MotionTracker = {}

---@return MotionTracker
function MotionTracker.new() end

--- the sideways distance of the tracked entity's last step, signed (positive to one side, negative to the other)
---@return number # the distance in metres, 0 outside MinDistance to maxTurnRadius
function MotionTracker:GetTurnRadius() end

--- how fast the tracked entity turns, smoothed: its speed over the sideways distance
---@return number # the rate, clamped to RateLimit, 0 while it moves straight
function MotionTracker:Rate() end

-- Module 47: Timeline
--- the object slot, as scripts reach it
---@class ObjectSlot
---@field InitTimeline any the object linked to the slot when its timeline starts (nil at first)
ObjectSlot = {}

---@return ObjectSlot
function ObjectSlot.new() end

-- Module 47: Timeline
--- a path behaviour: the mover follows the path toward the gate three single links ahead and is launched
---@class PlainNodeA
PlainNodeA = {}

---@return PlainNodeA
function PlainNodeA.new() end

-- Module 47: Timeline
--- the plain node b, as scripts reach it
---@class PlainNodeB
PlainNodeB = {}

---@return PlainNodeB
function PlainNodeB.new() end

-- Module 47: Timeline
--- a path behaviour: the mover starts on the path, and its handle's second member object goes to the step script after a random wait
---@class PlainNodeC
PlainNodeC = {}

---@return PlainNodeC
function PlainNodeC.new() end

-- Module 47: Timeline
--- the probe, as scripts reach it
---@class Probe
---@field Found fun(self: Probe, ...): any implemented by the script: posted once the probe has run, with the object of the first body found in its radius, cone and sight, or nil when none was
---@field LineOfSight any true also asks for a clear line of sight: a body something stands in front of is not found (false by default)
---@field halfAngle any the half angle of the cone around the tracker's forward axis bodies must lie in, in degrees; 0 looks all round
---@field radius any how far from the tracker a body's centre may lie to be found, in metres
---@field tracker any the Tracker whose entity the probe looks around: its position and forward axis
Probe = {}

---@return Probe
function Probe.new() end

--- schedules the probe's one search, run after the physics step; a second call before it ran does nothing
function Probe:Register() end

-- Module 47: Timeline
--- the record index, as scripts reach it
---@class RecordIndex
---@field ExtraPaths any the script list of records reached as lists 1000 and up: FindOwner's list 1000 + i is the list's element i (nil by default); Rebuild numbers its records that way
---@field FlaggedVariants any how many variants a mover gets to choose among when its host flag is set: it draws a number below this one less; 0 by default
---@field PlainVariants any how many variants a mover gets to choose among when its host flag is clear: it draws a number below this one less; 0 by default
RecordIndex = {}

---@return RecordIndex
function RecordIndex.new() end

--- finds a record by its group and position and answers its script object
---@param list integer the id of a set Rebuild stored, or 1000 plus a position in ExtraPaths
---@param element integer the record's position in that set's list (ignored for ExtraPaths)
---@return RecordNode # the record's RecordNode script object, nil when there is no record there or its object is gone
function RecordIndex:FindOwner(list, element) end

--- builds the index again from a map of record pickers: each picker's commands list is stored under its id and every record learns its set and position; then ExtraPaths' records are numbered 1000 and up
---@param source Map the script map whose values are RecordPicker objects (others are skipped)
function RecordIndex:Rebuild(source) end

-- Module 47: Timeline
--- a path that timeline movers can follow, as scripts fill it: its points with their weights, its mark, its time per point and its exit speed, its branch and entry distances; a path set or the path library takes the path from these fields when it loads or chooses
---@class RecordNode
---@field Link1 any an object kept with the path; a path behaviour here (or in Link2 or Link4, the first that holds one) says how a mover starts on the path at a branch point or a landing (nil: it does not start)
---@field Link2 any an object kept with the path; the path's behaviour when Link1 holds none (nil)
---@field Link4 any an object kept with the path; the path's behaviour when Link1 and Link2 hold none (nil)
---@field Link6 any the lateral weight of each point: an array of numbers in the order of the points
---@field Link7 any the vertical weight of each point: an array of numbers in the order of the points
---@field Number any the index of the point that marks the path (-1: none)
---@field SecondFlag any whether a mover's follower warns its entity ahead of the path's start (false)
---@field Selectable any whether the path may be chosen when a path set picks one (false)
---@field Value1 any the least distance in metres from a mover to its cell at which a grid plays the path on entry, and the branch distance when Value5 gives no range; no finite number reads 0 (0)
---@field Value2 any metres taken off the rise to the gate ahead that a mover following the path is given (0)
---@field Value4 any the low end in metres of the range a mover's branch distance is drawn from when the path is chosen at a branch; no finite number reads 0 (0)
---@field Value5 any the high end in metres of that range; 0 or below draws nothing and takes Value1; no finite number reads 0 (0)
---@field Value7 any the seconds a mover takes from one point to the next (0)
---@field Value8 any the speed at which a mover leaves the path, in metres per second; negative keeps its own (-1)
---@field Value9 any the exit rate that the path motion uses together with the exit speed; negative for none (-1)
---@field duration any the seconds a mover's start on the path takes: the linear move, the launch's flight or the timed move's least time; below a thousandth nothing starts (0)
---@field offset any a vector, in the frame at the mover, by which a path not in the library or a timed path moves its mover; a vector of no number is none (nil)
---@field startOffsetZ any metres taken off the distance to the gate ahead that a mover following the path is given (0)
---@field trajectory any the path's points: an array of vectors or matrices in world metres; a matrix also turns the mover; dead elements are skipped
RecordNode = {}

---@return RecordNode
function RecordNode.new() end

-- Module 47: Timeline
--- a path as RecordNode gives it, with the chance that a grid plays it on entry
---@class RecordNodeFloat
---@field InitTimeline any the chance, 0 to 1, that a grid plays the path when it picks it for a mover's entry; a path of another kind is never played on entry; no finite number reads 0 (1)
RecordNodeFloat = {}

---@return RecordNodeFloat
function RecordNodeFloat.new() end

-- Module 47: Timeline
--- a path as RecordNode gives it, with the range a timed start draws its extra time from
---@class RecordNodePair
---@field First any the least extra seconds a timed start draws; no finite number reads 0 (0)
---@field Second any the most extra seconds a timed start draws (not reached); no finite number reads 0 (0)
RecordNodePair = {}

---@return RecordNodePair
function RecordNodePair.new() end

-- Module 47: Timeline
--- a path as RecordNode gives it, with the launch velocity and variant of a launching start
---@class RecordNodePoint
---@field ExtraNumber any the variant a launched mover takes, whose extra path its landing plays; -1 or a number beyond 16 bits for none (-1)
RecordNodePoint = {}

---@return RecordNodePoint
function RecordNodePoint.new() end

--- copies x, y and z of a vector into the path's launch velocity, in metres per second in the frame at the mover
---@param point vector the velocity
function RecordNodePoint:SetPoint(point) end

-- Module 47: Timeline
--- the record picker, as scripts reach it
---@class RecordPicker
---@field Number any the set's id: Rebuild of a RecordIndex stores the set's list as group number id, so FindOwner finds its records under it; 0 to 4095 (another id is refused with a log line), -1 by default
---@field PreferredIndex any the index PickIndex answers whenever it lies inside the commands list, -1 (none) by default
---@field commands any the script list of records the picker picks from (nil by default, when PickIndex answers -1)
RecordPicker = {}

---@return RecordPicker
function RecordPicker.new() end

--- picks one record of the commands list: PreferredIndex when it lies in the list; else, unless filtered is true and plain false, the seed modulo the list's length; else the seed modulo the number of records whose Selectable flag is set, counted among those
---@param seed integer any whole number the pick is spread by (a negative one wraps round to a valid index)
---@param filtered boolean true to pick among the Selectable records only
---@param plain boolean true to pick over the whole list even when filtered is true
---@return integer # the picked index into the list, -1 when the list is empty or, filtered, no record is Selectable
function RecordPicker:PickIndex(seed, filtered, plain) end

-- Module 47: Timeline
--- the sampled sensor, as scripts reach it
---@class SampledSensor
---@field NearCount any how many of the nearest samples the sensor keeps (3 at first)
---@field SampleCount any how many samples the sensor takes each run (15 at first)
---@field angle any half the cone's opening angle, in degrees (0 at first)
---@field center any the object whose position is the cone's tip
---@field dir any the direction the cone opens along, a vector
---@field radius any how far the cone reaches, in metres
---@field tag any the name of the object group whose members the sensor finds
SampledSensor = {}

---@return SampledSensor
function SampledSensor.new() end

--- finds the members of the sensor's group inside its view cone and keeps the nearest and a spread of the rest
---@return Array # a new array of their script objects
function SampledSensor:Scan() end

-- Module 47: Timeline
--- a record of three flags, eight numbers and an object; the snapshot timeline reads one as its mover settings (ObjectC), taking the values again when it refreshes
---@class ScriptFlagFloatRecord
---@field Flag1 any as the snapshot timeline's mover settings (its ObjectC): whether movers sway
---@field Flag2 any as the snapshot timeline's mover settings (its ObjectC): whether a mover's heading follows its motion
---@field Flag3 any as the snapshot timeline's mover settings (its ObjectC): whether movers oscillate
---@field RefGet any as the snapshot timeline's mover settings (its ObjectC): the curve object that shapes the banking
---@field Value1 any as the snapshot timeline's mover settings (its ObjectC): the sway's frequency
---@field Value2 any as the snapshot timeline's mover settings (its ObjectC): the sway's amplitude
---@field Value3 any as the snapshot timeline's mover settings (its ObjectC): the distance over which the sway fades
---@field Value4 any as the snapshot timeline's mover settings (its ObjectC): the fade of the sway towards the edges
---@field Value5 any as the snapshot timeline's mover settings (its ObjectC): the oscillation's frequency
---@field Value6 any as the snapshot timeline's mover settings (its ObjectC): the oscillation's scale
---@field Value7 any as the snapshot timeline's mover settings (its ObjectC): the oscillation's limit
---@field Value8 any as the snapshot timeline's mover settings (its ObjectC): the rate at which movers bank
ScriptFlagFloatRecord = {}

---@return ScriptFlagFloatRecord
function ScriptFlagFloatRecord.new() end

-- Module 47: Timeline
--- the script int float 2 record, as scripts reach it
---@class ScriptIntFloat2Record
---@field Second any the first of the record's two floats, 0 by default
---@field Third any the second of the record's two floats, 0 by default
---@field edgeType any the record's whole number, an edge type, -1 (none) by default
ScriptIntFloat2Record = {}

---@return ScriptIntFloat2Record
function ScriptIntFloat2Record.new() end

-- Module 47: Timeline
--- the script int float record, as scripts reach it
---@class ScriptIntFloatRecord
---@field First any the record's integer (-1 at first)
---@field value any the record's number (0 at first)
ScriptIntFloatRecord = {}

---@return ScriptIntFloatRecord
function ScriptIntFloatRecord.new() end

-- Module 47: Timeline
--- the script int record, as scripts reach it
---@class ScriptIntRecord
---@field First any the record's integer (-1 at first)
ScriptIntRecord = {}

---@return ScriptIntRecord
function ScriptIntRecord.new() end

-- Module 47: Timeline
--- a record of a flag, five objects and six numbers; the snapshot timeline reads one as its disturbance settings (ObjectB), taking the values again when it refreshes
---@class ScriptObjectFloatRecord
---@field Flag any as the snapshot timeline's disturbance settings (its ObjectB): whether disturbances act on movers
---@field Object2 any as the snapshot timeline's disturbance settings (its ObjectB): the curve object of a disturbance's strength
---@field Object3 any as the snapshot timeline's disturbance settings (its ObjectB): the curve object of the falloff along z
---@field Object4 any as the snapshot timeline's disturbance settings (its ObjectB): the curve object of the falloff along x
---@field Value1 any as the snapshot timeline's disturbance settings (its ObjectB): the smoothing of the disturbance's effect
---@field Value3 any as the snapshot timeline's disturbance settings (its ObjectB): the inner radius of a disturbance, inside which it acts fully
---@field Value4 any as the snapshot timeline's disturbance settings (its ObjectB): the time a disturbance takes to fade
---@field Value5 any as the snapshot timeline's disturbance settings (its ObjectB): the base spacing of movers pushed by a disturbance
---@field Value6 any as the snapshot timeline's disturbance settings (its ObjectB): the least distance from a gate at which a disturbance acts
---@field lifetime any as the snapshot timeline's disturbance settings (its ObjectB): the time a disturbance takes to grow
---@field radiusScale any as the snapshot timeline's disturbance settings (its ObjectB): the curve object of a disturbance's radius
---@field velocityScale any as the snapshot timeline's disturbance settings (its ObjectB): the curve object of the movers' speed in a disturbance
ScriptObjectFloatRecord = {}

---@return ScriptObjectFloatRecord
function ScriptObjectFloatRecord.new() end

-- Module 47: Timeline
--- a shared timeline of fixed-length steps kept alike on every machine of a session: it holds the steps' snapshots of gates, links, grids and movers, sends and receives calls and step markers over a named channel, and draws random numbers all machines draw alike
---@class SnapshotTimeline
---@field CellReport fun(self: SnapshotTimeline, ...): any implemented by the script: called when a grid's cell fills or empties while Flag is set
---@field Flag any whether the grids report their cell changes through CellReport (false)
---@field MixA any the depth offset in metres the grid build adds (0.5)
---@field MixB any the height offset in metres the grid build adds (0.5)
---@field ObjectA any the path library object the movers find their paths in (nil)
---@field ObjectB any the disturbance settings object (nil)
---@field ObjectC any the mover settings object (nil)
---@field OnNewClient fun(self: SnapshotTimeline, ...): any implemented by the script: called on the leading side when a machine joins the channel and needs the initial state; write it with WriteInitialCall
---@field OnStepCompleted fun(self: SnapshotTimeline, ...): any implemented by the script: called when a step is confirmed
---@field ReceiveDelay any how many seconds the following side stays behind the received markers (0.15)
---@field RowCleared fun(self: SnapshotTimeline, ...): any implemented by the script: called when a mover row ends
---@field RowFilled fun(self: SnapshotTimeline, ...): any implemented by the script: called when a mover is added to a row
---@field Tag any the gate tag that movers leave out (-1: none)
---@field WriteRecords fun(self: SnapshotTimeline, ...): any implemented by the script: called on the leading side before each step but the first of a pass, for writing its records
SnapshotTimeline = {}

---@return SnapshotTimeline
function SnapshotTimeline.new() end

--- adds a mover on a gate of the current step, driven by a mover handle
---@param gate integer the gate's index
---@param parameter number where on the gate it starts, from 0 to 1
---@param handle TimelineAgent the mover handle object that the mover row keeps
function SnapshotTimeline:AddAgentEdge(gate, parameter, handle) end

--- adds a disturbance at a point that pushes movers away; a hit vector shorter than the smallest length adds nothing
---@param point vector the world position in metres
---@param hit vector the direction and strength of the hit as a vector
function SnapshotTimeline:AddDisturbance(point, hit) end

--- adds a gate to the current step, owned by the current step number
---@return GateRef # a new gate handle of the added gate
function SnapshotTimeline:AddEdge() end

--- adds a cell grid built between three gates to the current step
---@param name string the grid's name
---@param gateA integer the first gate's index
---@param gateB integer the second gate's index
---@param gateC integer the third gate's index
---@param params vector the grid build parameters object (nil: the defaults)
---@param flag integer an integer flag handed to the grid
function SnapshotTimeline:AddGrid(name, gateA, gateB, gateC, params, flag) end

--- links one gate to another in the current step; nothing happens when either index is outside the gates
---@param from integer the index of the gate the link starts at
---@param to integer the index of the gate the link leads to
---@param enabled boolean whether movers may use the link
function SnapshotTimeline:AddLink(from, to, enabled) end

--- adds a mover at a point of the current step, driven by a mover handle
---@param point vector the world position in metres
---@param parameter number the gate parameter handed to the mover's placement
---@param handle TimelineAgent the mover handle object that the mover row keeps
function SnapshotTimeline:AddMoverAtPoint(point, parameter, handle) end

--- counts the movers of the latest step that a grid hosts
---@param grid integer the grid's index
---@return integer # the hosted movers' count, 0 without a step
function SnapshotTimeline:CountHostedMovers(grid) end

--- counts one more received step marker
function SnapshotTimeline:CountMarker() end

--- finds the first gate of the current step of a name
---@param name string the gate's name
---@return GateRef # a gate handle of the lowest-numbered such gate, or nil when there is none
function SnapshotTimeline:FindGateByName(name) end

--- finds the first grid of the current step built with a gate as one of its three
---@param gate integer the gate's index
---@return GridRef # a grid handle, or nil when there is none
function SnapshotTimeline:FindGridByGate(gate) end

--- finds the first grid of the current step of a name
---@param name string the grid's name
---@return GridRef # a grid handle, or nil when there is none
function SnapshotTimeline:FindGridByName(name) end

--- lists the followers of the current step's movers of a user tag, in mover order
---@param key integer the user tag to match; -1 matches nothing
---@return Array # a new array of follower objects
function SnapshotTimeline:FindMoverComponentsA(key) end

--- lists the followers of the current step's live movers placed on a gate, in mover order
---@param key integer the gate's index
---@return Array # a new array of follower objects
function SnapshotTimeline:FindMoverComponentsB(key) end

--- fires the calls and objects that are due, as Update does between reading and advancing, when started with a live configuration
function SnapshotTimeline:FireDueEvents() end

--- reads the configuration object given to Init
---@return ObjectSlot # the configuration object, or nil before Init
function SnapshotTimeline:GetConfig() end

--- makes a handle for a gate of the latest step
---@param gate integer the gate's index
---@param owner integer the gate owner's step number; -1 takes the gate's own
---@return GateRef # a new gate handle, nil without a step (the handle itself tells whether the gate exists)
function SnapshotTimeline:GetEdge(gate, owner) end

--- counts the gates of the latest step
---@return integer # the gates' count, 0 without a step
function SnapshotTimeline:GetGateCount() end

--- counts the grids of the latest step
---@return integer # the grids' count, 0 without a step
function SnapshotTimeline:GetGridCount() end

--- makes a handle for a grid of the current step
---@param grid integer the grid's index
---@return GridRef # a grid handle, or nil when the index is outside the current step's grids
function SnapshotTimeline:GetGridCurrent(grid) end

--- makes a handle for a grid of the latest step
---@param grid integer the grid's index
---@return GridRef # a grid handle, or nil when the index is outside the latest step's grids or there is no step
function SnapshotTimeline:GetGridLatest(grid) end

--- counts the live movers of the latest step
---@return integer # the live movers' count, 0 without a step
function SnapshotTimeline:GetLiveMoverCount() end

--- finds the handle of a mover row, checking that the row still holds the same mover
---@param row integer the mover row's index
---@param generation integer the row's generation when the mover was added
---@return TimelineAgent # the mover handle object, or nil when the row is out of range, its follower is gone or a newer mover reused it
function SnapshotTimeline:GetMoverObject(row, generation) end

--- saves the whole timeline, its steps, movers and clocks, into one object
---@return TimelineStateBlob # a new saved-state object that SetSnapshot restores and bit streams can carry
function SnapshotTimeline:GetSnapshot() end

--- reads the step length given to Init
---@return number # the step length in seconds
function SnapshotTimeline:GetStepInterval() end

--- reads the number of the step running now
---@return integer # the step number, -1 outside a step
function SnapshotTimeline:GetStepNumber() end

--- reads the step script object given to Init
---@return StepScript # the step script object, or nil when none was given
function SnapshotTimeline:GetStepScript() end

--- reads the timeline's shown time in seconds
---@return number # the display time in seconds
function SnapshotTimeline:GetTime() end

--- starts the timeline on a named channel with a configuration and a step script; the step length is raised to one engine tick when shorter
---@param name string the channel's name
---@param config ObjectSlot the configuration object; when it is nil or destroyed the configuration and step script stay as they were
---@param stepScript StepScript the script object whose calls run in the steps
---@param stepLength number the length of one step in seconds
function SnapshotTimeline:Init(name, config, stepScript, stepLength) end

--- tells whether a step is running now
---@return boolean # true while inside a step
function SnapshotTimeline:IsManaged() end

--- tells whether this machine leads the timeline (the side that writes the steps)
---@return boolean # true on the leading side, false on a side that follows
function SnapshotTimeline:IsServer() end

--- writes a step marker into the outgoing records
function SnapshotTimeline:Marker() end

--- writes a step marker into the outgoing records
---@param time number a number that is accepted and not used
function SnapshotTimeline:MarkerWithTime(time) end

--- reads how many step markers were received or counted
---@return integer # the step markers' count
function SnapshotTimeline:Markers() end

--- makes a wander area handle bound to this timeline
---@return WanderAreaRef # a new wander area handle object
function SnapshotTimeline:NewWanderAreaHandle() end

--- reads the records the channel received since the last call; nothing happens when nothing arrived
function SnapshotTimeline:ParseReceived() end

--- draws a random number from the current step's generator, the same on every machine; a top that is not finite is refused with a script error
---@param x number the top of the range
---@return number # a number from 0 to x
function SnapshotTimeline:RandomFloat(x) end

--- draws a random whole number from the current step's generator, the same on every machine
---@param n integer the largest number drawn
---@return integer # a number from 0 to n inclusive
function SnapshotTimeline:RandomInt(n) end

--- removes the gate a handle names when the handle still finds it
---@param gate GateRef the gate handle of the gate to remove
function SnapshotTimeline:RemoveEdge(gate) end

--- queues a call for a later step on this machine only, without sending it
---@param call userdata the script call to queue
---@param delay number the delay in seconds; at least one step ahead
function SnapshotTimeline:ScheduleCall(call, delay) end

--- switches a gate's link to another gate on or off
---@param gate integer the index of the gate the link starts at
---@param target integer the index of the gate the link leads to
---@param enabled boolean whether movers may use the link
function SnapshotTimeline:SetLinkEnabled(gate, target, enabled) end

--- sets the time in seconds the following side steers towards; nothing happens on the leading side
---@param time number the target time in seconds
function SnapshotTimeline:SetServerTime(time) end

--- restores the whole timeline from a saved state, calling RowFilled for the movers it brings back
---@param state TimelineStateBlob the saved-state object made by GetSnapshot
function SnapshotTimeline:SetSnapshot(state) end

--- advances the timeline by the frame time and runs the steps that became due, as Update does at its end
function SnapshotTimeline:Simulate() end

--- computes a checksum of a step's saved snapshot, for comparing machines
---@param step integer the step's number
---@return integer # the 32-bit checksum
function SnapshotTimeline:StepChecksum(step) end

--- stops the timeline: leaves the channel, calls RowCleared for every live mover and empties the mover table; nothing happens when it was not started
function SnapshotTimeline:Term() end

--- runs one frame of the timeline: reads what the channel received, fires the calls that are due while started with a live configuration, then advances the steps by the frame time
function SnapshotTimeline:Update() end

--- writes a call into the outgoing records so that every machine runs it in the step the delay reaches; the call's target decides whether it runs on the timeline, the step script or a mover handle
---@param call userdata the script call to send
---@param delay number the delay in seconds from the received markers; negative: no step
function SnapshotTimeline:WriteCallRecord(call, delay) end

--- writes a call into the initial state that a joining machine receives; only inside OnNewClient
---@param call userdata the script call to write
function SnapshotTimeline:WriteInitialCall(call) end

-- Module 47: Timeline
--- the step script, as scripts reach it
---@class StepScript
---@field OnCommand fun(self: StepScript, ...): any implemented by the script: called with a command event when its time comes
---@field OnInit fun(self: StepScript, ...): any implemented by the script: called with no arguments when the timeline reaches its first snapshot
---@field OnTick fun(self: StepScript, ...): any implemented by the script: called for each new snapshot the timeline reaches
StepScript = {}

---@return StepScript
function StepScript.new() end

--- lists every mover the timeline holds
---@return Array # a new array of their TimelineAgent objects
function StepScript:ListMovers() end

--- schedules a command event on the timeline (a nil event is ignored)
---@param event userdata the command event object
function StepScript:SendCommand(event) end

--- the timeline object that runs this script's commands
---@return SnapshotTimeline # its SnapshotTimeline object, nil when it is gone
function StepScript:StepController() end

-- Module 47: Timeline
--- the stream channel, as scripts reach it
---@class StreamChannel
---@field OnConnected fun(self: StreamChannel, ...): any implemented by the script: called with no arguments when the channel is connected
---@field OnData fun(self: StreamChannel, ...): any implemented by the script: called when data arrives on the channel
StreamChannel = {}

---@return StreamChannel
function StreamChannel.new() end

--- joins a stream channel by name, so that data can be written and received
---@param channel string the channel's name
function StreamChannel:Start(channel) end

--- leaves the stream channel joined with Start; no more data arrives
function StreamChannel:Stop() end

--- writes a number into the stream's buffer, sent to the channel's other end
---@param value integer the 32-bit number to write
function StreamChannel:Write(value) end

-- Module 47: Timeline
--- the follower of one mover of a snapshot timeline: an entity component that shows the mover, interpolating its position and heading between the timeline's steps, and hears what the mover's host sends
---@class TimelineActorComponent
---@field Active any whether the follower moves its entity; setting it also notes the game time of the change
---@field ApplyFlag fun(self: TimelineActorComponent, ...): any implemented by the script: called with a flag the mover's host sends
---@field ApplyValueA fun(self: TimelineActorComponent, ...): any implemented by the script: called with the first number the mover's host sends
---@field ApplyValueB fun(self: TimelineActorComponent, ...): any implemented by the script: called with the second number the mover's host sends
---@field Entity any the entity the follower moves, as an entity reference; nil without one
---@field FlagB any whether the follower smooths the entity's motion
---@field FlagC any whether the follower probes the ground under the entity
---@field FlagD any whether the ground probe also hits flagged shapes (false)
---@field ObjectA any the ride motion settings object for the slot motions (nil)
---@field ObjectB any the last ground probe's hit record, readable by scripts
---@field OnCommand fun(self: TimelineActorComponent, ...): any implemented by the script: called with an object the mover's host sends
---@field OnFirstUpdate fun(self: TimelineActorComponent, ...): any implemented by the script: called after the follower's first update
---@field OnRemoved fun(self: TimelineActorComponent, ...): any implemented by the script: called with an object the timeline sends when the mover ends
---@field ValueA any the speed factor of the offset decay (1)
---@field ValueB any the offset length in metres at which the offset decay reaches full speed (0.2)
TimelineActorComponent = {}

---@return TimelineActorComponent
function TimelineActorComponent.new() end

--- places the entity at the mover's interpolated position and heading at once, without smoothing; nothing happens before any sample
function TimelineActorComponent:ApplyNow() end

--- makes a new entity of a name and makes it the follower's entity
---@param name string the new entity's name
function TimelineActorComponent:CreateEntity(name) end

--- reads the timeline the follower belongs to
---@return SnapshotTimeline # the snapshot timeline object, or nil without one
function TimelineActorComponent:GetControllerObject() end

--- reads the interpolated heading the follower shows
---@return vector # a new vector of the heading, or nil when there is nothing to interpolate
function TimelineActorComponent:GetDirection() end

--- reads the handle of the follower's mover
---@return TimelineAgent # the mover handle object, or nil without a timeline
function TimelineActorComponent:GetHandleObject() end

--- reads the index of the follower's mover
---@return integer # the mover index
function TimelineActorComponent:GetId() end

--- reads the value of the mover's piece in the cell grid that holds it
---@return integer # the piece's value, 0 when no grid holds the mover
function TimelineActorComponent:GetPieceValue() end

--- reads the interpolated position the follower shows
---@return vector # a new vector of the position in metres, or nil when there is nothing to interpolate
function TimelineActorComponent:GetPosition() end

--- reads the generation of the mover row the follower belongs to
---@return integer # the row's generation, which changes when the row is reused
function TimelineActorComponent:GetRowGeneration() end

--- reads the current mover's motion state
---@return integer # the state: 0 unplaced, 1 idle, 2 on the gate graph, 3 moving in a line, 4 on a script path, 5 in flight, 6 hosted; 0 without a mover
function TimelineActorComponent:GetState() end

--- tells whether a wander area hosts the mover
---@return boolean # true while the mover is in a wander area
function TimelineActorComponent:IsInWanderArea() end

--- tells whether the mover moves on the gate graph
---@return boolean # true while the mover's state is 2, on the graph
function TimelineActorComponent:IsRunning() end

--- tells whether the follower still belongs to a timeline
---@return boolean # true while the follower has a timeline
function TimelineActorComponent:IsValid() end

--- sets the amplitude of the follower's slot motion
---@param amplitude vector the amplitude per axis in metres
function TimelineActorComponent:TargetVector(amplitude) end

-- Module 47: Timeline
--- the handle of one mover of a snapshot timeline: scripts steer the mover through it inside the timeline's steps and hear its events; it stays valid while the timeline keeps the mover
---@class TimelineAgent
---@field MoverLanded fun(self: TimelineAgent, ...): any implemented by the script: called when the mover lands while FlagA or FlagB is set
---@field NotifyValueA fun(self: TimelineAgent, ...): any implemented by the script: called with a number the mover's host reports
---@field OnInit fun(self: TimelineAgent, ...): any implemented by the script: called when the mover is placed in the timeline
---@field RaiseEvent0 fun(self: TimelineAgent, ...): any implemented by the script: called when the mover reaches a dead end of the gate graph
---@field RaiseEvent1 fun(self: TimelineAgent, ...): any implemented by the script: called when the mover stops
---@field RaiseEvent2 fun(self: TimelineAgent, ...): any implemented by the script: called when a cell grid lets the mover go towards a gate
---@field RaiseEvent3 fun(self: TimelineAgent, ...): any implemented by the script: called when a cell grid catches the mover in a sweep
---@field RaiseEvent4 fun(self: TimelineAgent, ...): any implemented by the script: called when the mover starts a timed path
---@field RaiseEvent5 fun(self: TimelineAgent, ...): any implemented by the script: called when the mover's piece in a cell grid changes state
---@field RaiseEvent6 fun(self: TimelineAgent, ...): any implemented by the script: called when the mover turns in a wander area
---@field Value any a number kept on the handle for scripts; the engine does not use it (-1)
TimelineAgent = {}

---@return TimelineAgent
function TimelineAgent.new() end

--- sets whether the mover calls MoverLanded when it lands
---@param notify boolean true to hear the landing
function TimelineAgent:FlagA(notify) end

--- sets the landing flag that MoverLanded passes, and that also makes it call MoverLanded
---@param flag boolean the landing flag
function TimelineAgent:FlagB(flag) end

--- reads the timeline the mover belongs to
---@return SnapshotTimeline # the snapshot timeline object, or nil without one
function TimelineAgent:GetControllerObject() end

--- reads the mover's heading in the current step
---@return vector # a new vector of the heading
function TimelineAgent:GetDirection() end

--- reads the mover's index in the timeline's snapshots
---@return integer # the mover index, -1 when the handle has none
function TimelineAgent:GetId() end

--- reads the mover's speed in the current step
---@return number # the speed in metres per second
function TimelineAgent:GetSpeed() end

--- launches the mover into flight
---@param velocity vector the start velocity in metres per second
---@param acceleration vector the acceleration in metres per second squared
---@param delay number the seconds before the flight starts
---@param drag vector the drag per axis as a vector
function TimelineAgent:GoalValue(velocity, acceleration, delay, drag) end

--- reads the cell grid that hosts the mover in the current step
---@return integer # the grid index, -1 when no grid hosts it
function TimelineAgent:HandleGrid() end

--- reads the host's counter of the mover in the current step
---@return integer # the counter its host keeps
function TimelineAgent:HandleHostCounter() end

--- reads the host's flag of the mover in the current step
---@return boolean # the flag its host keeps
function TimelineAgent:HandleHostFlag() end

--- moves the mover in a straight line by an offset over a time
---@param offset vector the offset in metres (a dead vector is no offset)
---@param duration number the seconds the move takes
---@param setHeading boolean whether the mover turns to face the move
function TimelineAgent:HandleMoveBy(offset, duration, setHeading) end

--- reads the cell grid that hosts the mover in the latest step
---@return integer # the grid index, -1 when no grid hosts it or the mover is not found
function TimelineAgent:HandleNewestGrid() end

--- reads the host's counter of the mover in the latest step
---@return integer # the counter its host keeps, 0 when the mover is not found
function TimelineAgent:HandleNewestHostCounter() end

--- reads the host's flag of the mover in the latest step
---@return boolean # the flag its host keeps, false when the mover is not found
function TimelineAgent:HandleNewestHostFlag() end

--- reads the mover's motion state in the current step
---@return integer # the state: 0 unplaced, 1 idle, 2 on the gate graph, 3 moving in a line, 4 on a script path, 5 in flight, 6 hosted
function TimelineAgent:HandleState() end

--- tells whether the handle still belongs to a timeline
---@return boolean # true while the handle has a timeline
function TimelineAgent:IsValid() end

--- tells whether the way ahead of the mover in the latest step runs straight for a distance: along single enabled links that turn by no more than an angle
---@param distance number the distance in metres to look ahead
---@param angle number the largest turn in degrees, 0 to 180
---@return boolean # true when the way ahead is clear for the distance
function TimelineAgent:LookAhead(distance, angle) end

--- removes the mover from the timeline at once: its host lets it go, its row is cleared and RowCleared is called for it
function TimelineAgent:Remove() end

--- draws, from a seed, the two chances of a branch of the configuration's branch list, alike on every machine
---@param branch integer the branch's index in the configuration's list
---@param seed integer the seed of the draw
---@return integer # bit 0 set when the first chance came up, bit 1 when the second did; 0 for an unknown branch
function TimelineAgent:RollBranchChances(branch, seed) end

--- queues a script action for the mover at the timeline time its motion has reached in this step
---@param action userdata the script action object
function TimelineAgent:SendCommand(action) end

--- sets the heading the mover faces and moves along
---@param heading vector the new heading vector, used as given
function TimelineAgent:SetDirection(heading) end

--- sets the mover's speed and its base speed
---@param speed number the new speed in metres per second
function TimelineAgent:SetSpeed(speed) end

--- sets the mover's user tag, by which the timeline finds its followers
---@param tag integer the user tag; -1 for none
function TimelineAgent:SetTag(tag) end

--- sets the mover's variant number
---@param variant integer the variant number
function TimelineAgent:ShortValue(variant) end

--- reads the mover's speed in the latest step
---@return number # the speed in metres per second, 0 when the mover is not found
function TimelineAgent:ValueA() end

--- reads the mover's base speed in the latest step
---@return number # the base speed in metres per second, 0 when the mover is not found
function TimelineAgent:ValueB() end

-- Module 47: Timeline
--- the timeline event, as scripts reach it
---@class TimelineEvent
TimelineEvent = {}

---@return TimelineEvent
function TimelineEvent.new() end

-- Module 47: Timeline
--- the timeline link component, as scripts reach it
---@class TimelineLinkComponent
---@field Entity any the entity the link component belongs to (an EntityRef); setting it moves the component
---@field areas any the object the link is linked to (its areas)
---@field scale any the link's weight (1 at first)
TimelineLinkComponent = {}

---@return TimelineLinkComponent
function TimelineLinkComponent.new() end

-- Module 47: Timeline
--- a path behaviour, which a path's record holds: the mover moves by the path's offset, or follows the path when the library holds it; the behaviour kinds extend it
---@class TimelineRecord
---@field Flag any the last start's action flag: only the branch's first chance came up, false by default
---@field ObjectB any the path the behaviour last started, held weakly: nil once it has gone; nil by default
---@field constraint any a matrix object that receives the frame at the mover of each start, nil by default
---@field userData any the value the last start gave, 0 by default; a TimelineRecordA's start gives the next gate's value when it stopped the mover, -1 when it did not
TimelineRecord = {}

---@return TimelineRecord
function TimelineRecord.new() end

-- Module 47: Timeline
--- a path behaviour: by the branch gate's percentage the mover stops, else it starts on the path
---@class TimelineRecordA
TimelineRecordA = {}

---@return TimelineRecordA
function TimelineRecordA.new() end

--- tells whether the behaviour's last start stopped the mover
---@return boolean # true when its value is 0 or more
function TimelineRecordA:Stopped() end

-- Module 47: Timeline
--- a path behaviour: the mover follows the path toward the gate one single link ahead and is launched
---@class TimelineRecordB
TimelineRecordB = {}

---@return TimelineRecordB
function TimelineRecordB.new() end

-- Module 47: Timeline
--- a path behaviour: the mover is launched and takes the grid the branch gate feeds
---@class TimelineRecordC
TimelineRecordC = {}

---@return TimelineRecordC
function TimelineRecordC.new() end

-- Module 47: Timeline
--- the timeline state blob, as scripts reach it
---@class TimelineStateBlob
TimelineStateBlob = {}

---@return TimelineStateBlob
function TimelineStateBlob.new() end

-- Module 47: Timeline
--- the timeline token, as scripts reach it
---@class TimelineToken
TimelineToken = {}

---@return TimelineToken
function TimelineToken.new() end

-- Module 47: Timeline
--- the timeline transform component, as scripts reach it
---@class TimelineTransformComponent
---@field Enabled any true tilts the snapped entity to the slope of the ground ahead of it (false by default)
---@field Entity any the entity the component keeps on the ground, an EntityRef
---@field ValueA any how far ahead, in metres, the ground is probed for the slope when the entity is tilted to it (1 by default)
---@field ValueB any how far down, in metres, the ground is looked for below the entity (1000 by default)
---@field snapSpeed any how fast the entity may move down to the ground, in metres a second (20 by default); nearer than a step's worth it snaps onto it
TimelineTransformComponent = {}

---@return TimelineTransformComponent
function TimelineTransformComponent.new() end

-- Module 47: Timeline
--- the wander area ref, as scripts reach it
---@class WanderAreaRef
---@field WaitMax any the longest wait between two walks (frame value 5 of the selected snapshot)
---@field WaitMin any the shortest wait between two walks (frame value 4 of the selected snapshot)
---@field WalkMax any the longest walk (frame value 3 of the selected snapshot)
---@field WalkMin any the shortest walk (frame value 2 of the selected snapshot)
---@field WanderShare any the share of the units that wander in the area (frame value 1 of the selected snapshot)
WanderAreaRef = {}

---@return WanderAreaRef
function WanderAreaRef.new() end

--- applies a list of values to the selected snapshot's frame record
---@param values Array the list of values
function WanderAreaRef:ApplyList(values) end

--- how many units the newest snapshot has placed
---@return integer # the count, 0 without snapshots
function WanderAreaRef:NewestSnapshotValue() end

--- sets the area of the selected snapshot's frame record from two lists of gates, each an int naming a gate or a vector standing for the gate nearest to it
---@param first Array the start gates of the area
---@param second Array the end gates of the area
function WanderAreaRef:SetArea(first, second) end

--- sets the selected snapshot's applied vector and its weight
---@param vector vector the vector, in world metres
---@param weight number the weight it is applied with
function WanderAreaRef:SetSnapshotVector(vector, weight) end

--- sets a unit's pair of values in the selected snapshot
---@param unit TimelineAgent the TimelineAgent of the unit
---@param first integer the pair's first value
---@param second integer the pair's second value
function WanderAreaRef:SetUnitPair(unit, first, second) end

-- Module 48: Bootstrap
--- the script class proxy behaviour
---@class ProxyBehaviour
---@field Activated fun(self: ProxyBehaviour, ...): any called on a proxy's script object, with no arguments, when the proxy clustering job gives the proxy to a cluster of followed objects; a script class derived from ProxyBehaviour writes it
---@field Released fun(self: ProxyBehaviour, ...): any called on a proxy's script object, with no arguments, when the proxy clustering job takes the proxy from its cluster (the cluster emptied or its members gone); a script class derived from ProxyBehaviour writes it
ProxyBehaviour = {}

---@return ProxyBehaviour
function ProxyBehaviour.new() end

-- Module 48: Bootstrap
--- the script class proxy clusterer
---@class ProxyClusterer
---@field ClusterRadius any the radius, in metres, within which members share a cluster; the first value the job runs with is kept, later changes do not reach it
---@field MaxClusters any how many clusters get a proxy, the nearest to the audio listener first; 0 makes no proxy and releases every one
---@field MaxMembers any the member count below which a near cluster still takes in the members of farther clusters around its centre
---@field NearDistance any the distance, in metres, within which a proxy moves to its cluster's centre at NearSpeed; the first value the job runs with is kept
---@field NearSpeed any the speed, in metres a second, a proxy moves at when within NearDistance of its target (0: the speed curve or the default applies)
---@field Spawner any the object that makes the proxy objects, one for each cluster that gets a proxy
---@field SpeedCurve any a curve of a proxy's speed, in metres a second, by its distance from its target in metres (nil: 5 metres a second)
ProxyClusterer = {}

---@return ProxyClusterer
function ProxyClusterer.new() end

--- adds an object to be clustered; it joins a cluster at the next run (an object whose removal is pending is kept instead, and one added twice counts twice)
---@param object GameObject the GameObject to follow
function ProxyClusterer:Add(object) end

--- drops every cluster and every pending member, and hands every proxy object back for activation; no release is posted to the proxies
function ProxyClusterer:Clear() end

--- takes an object out of the clusters at the next run (nothing for a dead object)
---@param object GameObject the GameObject to stop following
function ProxyClusterer:Remove(object) end

--- activates every world object whose model resource has a name, once its model is ready
---@param model string the model resource's name
function Activate(model) end

--- adds a collision layer of a name in the first free place of the 32 layers (nothing when none is free)
---@param ... any
---@return any
function AddCollisionLayer(...) end

--- the sum of two spans of time, as one new span
---@param a Duration the first duration
---@param b Duration the second duration
---@return Duration # a new Duration of a plus b
function AddDurations(a, b) end

--- a time point moved later by a duration
---@param time DateTime the DateTime to start from
---@param duration Duration the Duration to add
---@return DateTime # a new DateTime
function AddToTimePoint(time, duration) end

--- takes a free water ripple source (there are 512); set it with SetSource and give it back with FreeSource
---@return integer # the source's index, 0 to 511, or -1 when none is free
function AllocateSource() end

--- the open directions around a point of the navigation mesh, where an agent could walk
---@param position vector the point, in world metres
---@param radius number how far around the point to look, in metres
---@param halfWidth number half the width of the agent, in metres
---@param extent number how far from the mesh the point may be, in metres
---@return Array # an array of angle pairs in degrees, the start and end of each open range, nil off the mesh
function AngleRangesAt(position, radius, halfWidth, extent) end

--- the open directions around a NavAgent's entity, where it could walk
---@param agent NavAgent the NavAgent to look around
---@param radius number how far around to look, in metres
---@param halfWidth number half the width of the agent, in metres
---@return Array # an array of angle pairs in degrees, nil when the agent is off the mesh
function AngleRangesAtLocator(agent, radius, halfWidth) end

--- whether the animation runtime is up, so that animated models and animation components can be made
---@return boolean # true while the animation system exists
function AnimationSystemExists() end

--- the name of the navigation area a point lies in
---@param point vector the point, in world metres
---@return string # the area's name, empty outside every area
function AreaNameAt(point) end

--- activates a UI movie (loads it when needed) and starts it
---@param name string the movie's name
---@return Future # a Future that completes once the movie is active
function BindActivateMovieFunction(name) end

--- converts a text the way the UI's text conversion does (markup and localisation keys resolved)
---@param text string the text to convert
---@return string # the converted text
function BindConvertTextFunction(text) end

--- makes a UI element that scripts may derive from, loaded from a movie symbol and tagged
---@param symbol string the symbol's name in the UI movie
---@param tag string the element's tag (its name property)
---@return UiElement # the new element, unattached while no movie shows the symbol
function BindElementFromSymbolAndTagFunction(symbol, tag) end

--- makes a UI element from a movie symbol
---@param symbol string the symbol's name in the UI movie
---@return UiElement # the new UiElement, nil when the symbol is unknown
function BindElementFromSymbolFunction(symbol) end

--- the names of the UI movies the UI can load
---@return Array # an array of movie names
function BindListMoviesFunction() end

--- loads a UI movie from bytes in memory
---@param name string the name the movie is known by
---@param bytes ByteArray a ByteArray of the movie file
---@return Future # a Future that completes once the movie is loaded
function BindLoadMovieBytesFunction(name, bytes) end

--- makes a buffer of bytes readable as a file by the UI, under a file name
---@param name string the file name the UI reads it by
---@param buffer ByteBufferValue the ByteBufferValue of the file's bytes
function BindMemoryFileFunction(name, buffer) end

--- switches the UI on or off: off, its movies are neither advanced nor drawn
---@param on boolean true to switch it on
function BindUiSwitchFunction(on) end

--- builds a link graph of a model's outline points
---@param model GameObject the GameObject whose outline is used
---@param points Array an array of the outline's points, in world metres
---@param tolerance number how close two points must be to count as one, in metres
---@return NavLinkGraph # a new NavLinkGraph, nil when none could be built
function BuildGraph(model, points, tolerance) end

--- checks that a value could be reported for an event (it is not sent)
---@param event string the event's name
---@param key string the value's name
---@param value any the value to check
function CheckEventValue(event, key, value) end

--- checks that values could be reported for an event (they are not sent)
---@param event string the event's name
---@param values Map a map of names to values
function CheckEventValues(event, values) end

--- clears every category bit SetNavBit set
function ClearNavBitTable() end

--- stops the session's frame pacing from following a client's connection (see SetNetFrameTarget)
function ClearNetFrameTarget() end

--- how far the session's playing clock runs behind the received one
---@return integer # the delay in milliseconds, as net.replication.clockDelayMs sets it
function ClockDelay() end

--- tells which of two spans of time is longer
---@param a Duration the first duration
---@param b Duration the second duration
---@return integer # -1 when a is shorter, 0 when equal, 1 when longer
function CompareDurations(a, b) end

--- tells which of two instants comes first
---@param a DateTime the first DateTime
---@param b DateTime the second DateTime
---@return integer # -1 when a is earlier, 0 when equal, 1 when later
function CompareTimePoints(a, b) end

--- how many animation components the runtime has handed out so far, plus one: the index the next one gets
---@return integer # the next component index
function ComponentTop() end

--- makes an independent copy of a link graph, read back from the graph's stored form
---@param graph NavLinkGraph the NavLinkGraph to copy
---@return NavLinkGraph # a new NavLinkGraph, nil (and a script error) when the graph is missing or too large to copy
function CopyGraph(graph) end

--- makes a box mesh that scripts can edit and draw: 8 corners, 12 triangles
---@param name string the mesh's name
---@param center vector the box's centre, in world metres
---@param halfSize number half the box's side, in metres
---@return Mesh # a new Mesh, nil (and a script error) when the centre is nil
function CreateBoxMesh(name, center, halfSize) end

--- spawns an object of a named type attached at a node of another object
---@param type string the object type's name
---@param path string the attachment path, "object/node"
---@param instance string the instance name the new object is given
---@param name string the new object's name
---@param visible boolean read but not used at present
---@return userdata # the new object's script object, nil when it could not be made
function CreateEntity(type, path, instance, name, visible) end

--- makes a named batch of animation instances that the runtime steps together
---@param name string the batch's name, used again by RemoveInstanceBatch
---@param count integer how many instances the batch holds
---@param trigger string the name of the trigger the instances fire
---@param parameter string the name of the parameter they drive
---@param state string the name of the state they start in
---@param stepMilliseconds number the step time in milliseconds
---@param arenaSize integer the step arena's size
---@param allocatorOption integer the allocator option, 0 for the default
---@param settleSteps integer how many steps the batch runs before it counts as settled
function CreateInstanceBatchByName(name, count, trigger, parameter, state, stepMilliseconds, arenaSize, allocatorOption, settleSteps) end

--- makes a flat square mesh that scripts can edit and draw: 4 corners, 2 triangles
---@param name string the mesh's name
---@param center vector the square's centre, in world metres
---@param halfSize number half the square's side, in metres
---@return Mesh # a new Mesh, nil (and a script error) when the centre is nil
function CreateQuadMesh(name, center, halfSize) end

--- makes the service manager, which keeps the online services' sessions
---@param offline boolean true to run without the online services
---@param owner ServiceOwnerValue the owner the manager answers for
---@param ... any
---@return ServiceManager # the new ServiceManager
function CreateServiceManager(offline, owner, ...) end

--- makes an object from a saved template
---@param name string the template's name
---@return userdata # the new object, nil when no template has the name
function CreateTemplateObject(name) end

--- the service manager CreateServiceManager made
---@return ServiceManager # the ServiceManager, nil before one is made
function CurrentServiceManager() end

--- casts a ray through the physics world in a later frame, without holding this one up
---@param start vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far it reaches, in metres
---@param filter QueryFilter a QueryFilter of what it may hit
---@return Future # a Future that completes with the HitRecord of the first hit
function DeferRay(start, direction, length, filter) end

--- casts a ray through the physics world in a later frame and collects its hits
---@param start vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far it reaches, in metres
---@param filter QueryFilter a QueryFilter of what it may hit
---@param maxHits integer the most hits collected
---@return Future # a Future that completes with an array of HitRecords, nearest first
function DeferRayAll(start, direction, length, filter, maxHits) end

--- sweeps a sphere through the physics world in a later frame
---@param start vector where the sphere starts, in world metres
---@param direction vector the sweep's direction
---@param length number how far it sweeps, in metres
---@param radius number the sphere's radius, in metres
---@param filter QueryFilter a QueryFilter of what it may hit
---@return Future # a Future that completes with the HitRecord of the first hit
function DeferSphere(start, direction, length, radius, filter) end

--- casts along a thrown arc through the physics world in a later frame
---@param start vector where the arc starts, in world metres
---@param velocity vector the throw's velocity, in metres per second
---@param acceleration vector the acceleration along the arc (gravity), in metres per second squared
---@param stepTime number the seconds between two tested points of the arc
---@param maxDistance number how far along the arc to test, in metres
---@param filter QueryFilter a QueryFilter of what it may hit
---@return Future # a Future that completes with the HitRecord of the first hit
function DeferTrajectory(start, velocity, acceleration, stepTime, maxDistance, filter) end

--- hands the notification documents received since the last call to their listeners now
function DeliverNotificationDocument() end

--- stops two collision layers from colliding with each other
---@param ... any
---@return any
function DisableLayerPair(...) end

--- a text of the render device's display mode (size and refresh rate)
---@return string # the display mode's text
function DisplayModeText() end

--- draws a line between two points in the physics debug display, first style (arguments: point a, point b, colour)
---@param ... any
---@return any
function DrawPointPairA(...) end

--- draws a line between two points in the physics debug display, second style (arguments: point a, point b, colour)
---@param ... any
---@return any
function DrawPointPairB(...) end

--- draws a line between two points in the physics debug display, third style (arguments: point a, point b, colour)
---@param ... any
---@return any
function DrawPointPairC(...) end

--- draws a triangle through three points in the physics debug display (arguments: three points, colour)
---@param ... any
---@return any
function DrawPointTriple(...) end

--- draws a point of a size in the physics debug display (arguments: point, size in metres, colour)
---@param ... any
---@return any
function DrawPointWithSize(...) end

--- writes a line of text in the physics debug display's corner (arguments: text, colour)
---@param ... any
---@return any
function DrawText(...) end

--- writes text at a world point in the physics debug display (arguments: text, position, colour)
---@param ... any
---@return any
function DrawTextAt(...) end

--- makes a span of time that many days long
---@param days number the days, fractions allowed
---@return Duration # a new Duration
function DurationFromDays(days) end

--- makes a span of time that many hours long
---@param hours number the hours, fractions allowed
---@return Duration # a new Duration
function DurationFromHours(hours) end

--- makes a span of time that many milliseconds long
---@param milliseconds integer the milliseconds
---@return Duration # a new Duration
function DurationFromMilliseconds(milliseconds) end

--- makes a span of time that many minutes long
---@param minutes number the minutes, fractions allowed
---@return Duration # a new Duration
function DurationFromMinutes(minutes) end

--- makes a span of time that many seconds long
---@param seconds number the seconds, fractions allowed
---@return Duration # a new Duration
function DurationFromSeconds(seconds) end

--- whether two durations are the same length
---@param a Duration the first duration
---@param b Duration the second duration
---@return boolean # true when equal
function DurationsEqual(a, b) end

--- the edges of the navigation mesh inside a box
---@param center vector the box's centre, in world metres
---@param halfSize number half the box's side, in metres
---@param boundaryOnly boolean true for the mesh's outer edges only
---@return Array # an array of the edges' end points, two vectors an edge (at most 4,096 edges), nil when none
function EdgesInBox(center, halfSize, boundaryOnly) end

--- lets two collision layers collide with each other again
---@param ... any
---@return any
function EnableLayerPair(...) end

--- finds a world object by its name, as its world file or spawn named it
---@param name string the object's name (exact, case-sensitive)
---@return userdata # the object, nil when none has that name
function FindScriptObjectByName(name) end

--- finds the region tree of a model at a point
---@param model GameObject the GameObject whose regions are searched
---@param point vector the point, in world metres
---@param tolerance number how far from a region the point may be, in metres
---@return NavRegionNode # the NavRegionNode found, nil when none
function FindTree(model, point, tolerance) end

--- hands two numbers to the program hosting the engine (an embedding application), which decides what they mean
---@param a integer the first number
---@param b integer the second number
function ForwardIntPair(a, b) end

--- gives a ripple source back; it stops stirring the water
---@param source integer the index AllocateSource gave
function FreeSource(source) end

--- the box the navigation mesh covers
---@return Array # an array of two vectors, the lowest and highest corners in world metres, nil without a mesh
function GetBounds() end

--- the local date and clock reading now, formatted for people to read
---@return string # the formatted date and time
function GetCalendarTimeText() end

--- gives an input action's bindings as BindingView objects, one for each of its channels
---@param action PlainInputAction the InputAction whose channels are viewed
---@return Array # an array of BindingView objects, empty for an action without channels
function GetChannelViews(action) end

--- the name under which an object's type lists one of its components
---@param component userdata a component script object
---@return string # the component's name, empty for anything that is not a live component
function GetComponentName(component) end

--- the local date and time now, as a text of year, month, day, hours, minutes and seconds
---@return string # the date and time's text
function GetCurrentDateTime() end

--- the process's current working folder
---@return string # the folder's path
function GetCurrentDirectory() end

--- the agent radius the loaded navigation data was built for
---@return number # the radius in metres, 0.5 without a mesh
function GetDataSetting() end

--- the label a device gives one of its inputs, such as a key's name
---@param device string the device's name
---@param code integer the input's code on that device
---@return string # the input's label, or an empty string for an unknown device or code
function GetDeviceInputName(device, code) end

--- the time the last frame covered, scaled by SetTimeScale (a headless run steps 1/30 s a frame)
---@return number # the frame's time in seconds
function GetElapsedTime() end

--- a fixed text the engine was built with (its build label)
---@return string # the text
function GetFixedText() end

--- how many frames the program has run
---@return integer # the frame count
function GetFrameCount() end

--- the frames a second the program has run at, the average of the last 10 frames
---@return integer # frames per second, rounded to a whole number
function GetFramesPerSecond() end

--- a text the program hosting the engine (an embedding application) hands back, empty without one
---@return string # the host's text
function GetHostText() end

--- reads the words a string-pair value holds
---@param value StringPairValue the StringPairValue to read
---@param ... any
---@return string # its text, empty for nil or a destroyed object
function GetIdText(value, ...) end

--- follows a navigation type's link to another type
---@param name string the navigation type's name
---@return string # the linked type's name, empty when it links to none
function GetLinkedTypeName(name) end

--- the text of a key in the loaded text table, in the current language
---@param key string the text key
---@return string # the localised text (the key's own text when the table lacks it)
function GetLocalizedText(key) end

--- whether a link category is on in a category set
---@param set integer the category set's index
---@param category integer the category's index
---@return boolean # true when the bit is set
function GetNavBit(set, category) end

--- the navigation world, the object that holds the loaded navigation mesh
---@return NavWorld # the NavWorld object
function GetNavWorldObject() end

--- the session's network clock, shared by every process of the session
---@return integer # the clock in milliseconds
function GetNetClock() end

--- the folder the session's network files (recordings, identities) are kept in
---@return string # the folder's path
function GetNetworkDataFolder() end

--- the message channel to the loaded plug-in
---@return PluginChannel # the PluginChannel object
function GetPluginChannel() end

--- where the mouse pointer is on the screen
---@return vector # a new vector of the pointer's x and y in pixels (z is 0)
function GetPointerPosition() end

--- the time the last frame really took, not scaled by SetTimeScale
---@return number # the measured frame time in seconds
function GetRealFrameTime() end

--- the resource loader scripts ask for files and models through (the arguments are not checked)
---@param ... any
---@return any # the resource loader object
function GetResourceLoader(...) end

--- the game time since the program started: the sum of the scaled frame times
---@return number # the total time in seconds
function GetTotalTime() end

--- the local time zone's offset from UTC
---@return integer # the offset in seconds, positive east of Greenwich
function GetUtcOffsetSeconds() end

--- the transform of the camera in a view slot (the argument is not checked)
---@param ... any
---@return any # a new matrix object, nil for an empty slot or an index out of range
function GetViewTransform(...) end

--- the bottom-right corner of the main window on the desktop
---@return userdata # a new 2D vector of the right and bottom edges in screen pixels
function GetWindowBottomRight() end

--- the top-left corner of the main window on the desktop
---@return userdata # a new 2D vector of the left and top edges in screen pixels
function GetWindowTopLeft() end

--- the script object of a global object, one the world or a module keeps under a name
---@param name string the global object's name
---@return userdata # its script object, nil when none has that name
function GlobalObject(name) end

--- fetches a URL over HTTP and hands back its body as bytes when it arrives
---@param url string the address to fetch
---@param headers string extra request headers, one "Name: value" a line, empty for none
---@return Future # a Future that completes with a ByteArray of the body, or fails with the error
function HttpFetchBytes(url, headers) end

--- fetches a URL over HTTP and parses its body as JSON when it arrives
---@param url string the address to fetch
---@param headers string extra request headers, one "Name: value" a line, empty for none
---@return Future # a Future that completes with the parsed JSON object, or fails with the error
function HttpFetchJson(url, headers) end

--- fetches a URL over HTTP and hands back its body as text when it arrives
---@param url string the address to fetch
---@param headers string extra request headers, one "Name: value" a line, empty for none
---@return Future # a Future that completes with the body's text, or fails with the error
function HttpFetchText(url, headers) end

--- accepts an object and does nothing with it, for a script that must hand one somewhere
---@param object userdata any object; it is left as it is
function IgnoreObject(object) end

--- makes an effect the pool that effect instances are taken from, so that effects spawned later reuse its instances
---@param effect Effect the Effect whose instances are pooled
function InstancePool(effect) end

--- whether this process may act as the session's host for the session's own functions
---@return boolean # true in every process at present
function IsHost() end

--- whether an agent could walk in a straight line from one NavAgent's entity to another's
---@param from NavAgent the NavAgent at the start
---@param to NavAgent the NavAgent at the end
---@param halfWidth number half the width of the walker, in metres
---@return boolean # true when the line stays on the mesh
function IsLineClear(from, to, halfWidth) end

--- whether a UI movie file can be loaded
---@param name string the movie's name or path
---@return boolean # true when the UI finds and accepts it
function IsLoadable(name) end

--- whether the world has navigation data the queries can use
---@return boolean # true once a navigation mesh is loaded
function IsMeshLoaded() end

--- whether an object lies inside a rectangle of the screen as a camera sees it (arguments not checked)
---@param ... any
---@return any # true when the object's bounds are inside
function IsObjectInScreenRect(...) end

--- whether the loaded plug-in says it is active
---@return boolean # true when a plug-in is loaded and active
function IsPluginActive() end

--- whether a plug-in or a plug-in worker host is loaded
---@return boolean # true when one is loaded
function IsPluginLoaded() end

--- whether a world point lies inside a rectangle of the screen as a camera sees it (arguments not checked)
---@param ... any
---@return any # true when the point appears inside the rectangle
function IsPointInScreenRect(...) end

--- whether the mouse pointer is over a sphere of the world, as the main camera sees it
---@param center vector the sphere's centre, in world metres
---@param radius number the sphere's radius, in metres
---@return boolean # true when the pointer's ray passes through the sphere
function IsPointerOverSphere(center, radius) end

--- makes a collision layer collide with nothing but itself
---@param ... any
---@return any
function IsolateCollisionLayer(...) end

--- the path of a file in the network data folder
---@param name string a plain file name, without folders
---@return string # the path, empty (and a log line) for a name that is not a plain file name
function JoinPath(name) end

--- lets the keyboard reach the UI's focused element, or keeps it away
---@param enabled boolean true to let keys through
function KeyInput(enabled) end

--- how far an agent could walk in a straight line toward a point
---@param agent NavAgent the NavAgent at the start
---@param target vector the point to walk toward, in world metres
---@param extent number how far from the mesh the target may be, in metres
---@param halfWidth number half the width of the walker, in metres
---@return vector # the target itself when the line is clear, else where the line leaves the mesh; nil when either end is off the mesh
function LineTowards(agent, target, extent, halfWidth) end

--- the names of every live object that has an entity, in the order they were made
---@return string # the names joined with the separator, empty when there are none
function ListObjectNames() end

--- reads a whole file of the network data folder into memory
---@param path string the file's name in the network data folder (or the path JoinPath gave for one)
---@return ByteArray # a ByteArray of the file's contents, empty when it cannot be read or the path leaves the folder
function LoadFileObject(path) end

--- loads a plug-in library and starts it
---@param path string the plug-in library's file path
---@param worker boolean true to run it in a worker host process
---@param arguments string the text handed to the plug-in at start
---@return boolean # true when it loaded
function LoadPlugin(path, worker, arguments) end

--- the text of a localisation key in the current language
---@param key string the localisation key
---@return string # the localised text, the key itself when it has none
function LocalizeText(key) end

--- writes a timing mark with a label into the log, with the time since the program started
---@param label string the mark's label
function LogTimingMark(label) end

--- a file path in a folder that no file has yet, made by numbering the name
---@param folder string the folder the file goes into
---@param name string the file's name
---@return string # the unused path
function MakeUniqueFilePath(folder, name) end

--- walks along the navigation mesh from a NavAgent's entity in a direction, following the mesh's edges
---@param agent NavAgent the NavAgent at the start
---@param direction vector the direction to walk
---@param distance number how far to walk, in metres
---@param halfWidth number half the width of the walker, in metres
---@return vector # a new vector of where the walk ends; the start for a zero direction
function MoveAlong(agent, direction, distance, halfWidth) end

--- the nearest point of the navigation mesh to a point, or a random point of the mesh around it
---@param position vector the point, in world metres
---@param extent number how far from the mesh to look, in metres (above 0)
---@param filter NavQueryFilter a NavQueryFilter of the areas allowed, nil for all
---@param radius number above 0: a random point within this many metres of the nearest point; 0 for the nearest point itself
---@return vector # a new vector on the mesh, nil when nothing is within extent
function NearestPoint(position, extent, filter, radius) end

--- the default link identity, made from the net.session.defaultLinkIdentity pattern and value settings; both peers of a link must use the same
---@return SessionMarkerA # a new SessionMarkerA of the default identity
function NewDefaultLinkIdentity() end

--- makes a link identity from four byte files and a name; both peers of a secured link must hold matching identities
---@param keyA ByteArray a ByteArray whose first 32 bytes are the first key block
---@param keyB ByteArray a ByteArray whose first 32 bytes are the second key block
---@param value ByteArray a ByteArray whose first 4 bytes are the value block
---@param pattern ByteArray a ByteArray whose first 8 bytes are the pattern block
---@param name string the identity's name
---@return SessionMarkerA # a new SessionMarkerA, nil (and a log line) when a file is too short
function NewLinkIdentity(keyA, keyB, value, pattern, name) end

--- the address of this process in the session
---@return PeerAddress # a new PeerAddress of the local peer
function NewLocalPeerAddress() end

--- makes a string list object for the map display from an array of texts
---@param texts Array an array of strings
---@return NewMapHudInstance # the new string list object
function NewStringListObject(texts) end

--- the index the session uses for no peer or slot
---@return integer # the no-index value, -1
function NoIndex() end

--- the instant this function is called, in universal time
---@return DateTime # a new DateTime of the current time
function Now() end

--- answers no object whatever name it is given: the stand-in where a lookup by name must find nothing
---@param name string any name; it is not looked up
---@return userdata # always nil
function NullObjectForName(name) end

--- whether an object of a name exists in the world now
---@param name string the object's name
---@return boolean # true when a live object has that name
function ObjectExists(name) end

--- finds the scene objects whose bounds overlap a volume object's and that a filter accepts
---@param volume userdata the object whose bounds are tested
---@param filter QueryFilter a QueryFilter of what counts
---@param maxCount integer the most objects collected, above 0
---@return userdata # a new array of the overlapping objects' script objects, in the scene's order
function Overlap(volume, filter, maxCount) end

--- the world object under a point of the screen, as the main camera sees it
---@param point vector the screen point, x and y in pixels (z unused)
---@return userdata # the object hit first, nil when none
function PickObjectAtScreenPoint(point) end

--- casts a shape from a point along a direction against a shape posed at a place and an orientation, and answers how far the cast gets
---@param start vector where the cast starts, in world metres
---@param size number the cast shape's size, in metres
---@param direction vector the direction of the cast
---@param distance number the longest distance cast, in metres
---@param orientation userdata an orientation object of the pose's angles
---@param position vector the pose's position, in world metres
---@return number # the distance in metres to where the cast meets the posed shape, -1 on a miss or a bad argument
function PoseCast(start, size, direction, distance, orientation, position) end

--- where a world point appears on the screen, as the main camera sees it
---@param point vector the world point, in metres
---@return vector # a new vector of x and y in screen pixels and z the depth (negative behind the camera)
function ProjectToScreen(point) end

--- deletes the oldest files of one kind in the network data folder beyond the number the session keeps
---@param pattern string the file name pattern of the kind
function PruneFiles(pattern) end

--- casts a ray through the physics world now
---@param start vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far it reaches, in metres
---@param filter QueryFilter a QueryFilter of what it may hit
---@return HitRecord # a HitRecord of the first hit; its IsValid() is false when nothing was hit
function QueryRay(start, direction, length, filter) end

--- casts a ray through the physics world now and collects its hits
---@param start vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far it reaches, in metres
---@param filter QueryFilter a QueryFilter of what it may hit
---@param maxHits integer the most hits collected
---@return userdata # an array of HitRecords, nearest first
function QueryRayAll(start, direction, length, filter, maxHits) end

--- sweeps a sphere through the physics world now
---@param start vector where the sphere starts, in world metres
---@param direction vector the sweep's direction
---@param length number how far it sweeps, in metres
---@param radius number the sphere's radius, in metres (0 or more; 0 sweeps a ray)
---@param filter QueryFilter a QueryFilter of what it may hit
---@return HitRecord # a HitRecord of the first hit; its IsValid() is false when nothing was hit
function QuerySphere(start, direction, length, radius, filter) end

--- casts along a thrown arc through the physics world now, point by point
---@param start vector where the arc starts, in world metres
---@param velocity vector the throw's velocity, in metres per second
---@param acceleration vector the acceleration along the arc (gravity), in metres per second squared
---@param stepTime number the seconds between two tested points of the arc
---@param maxDistance number how far along the arc to test, in metres
---@param filter QueryFilter a QueryFilter of what it may hit
---@return HitRecord # a HitRecord of the first hit; its IsValid() is false when nothing was hit
function QueryTrajectory(start, velocity, acceleration, stepTime, maxDistance, filter) end

--- a random point of the navigation mesh inside a volume
---@param volume userdata the volume object to pick inside
---@param extent number how far from the mesh to look, in metres
---@param tries integer how many points are tried, at most 1,024
---@param filter NavQueryFilter a NavQueryFilter of the areas allowed, nil for all
---@return vector # a new vector on the mesh, nil when none was found
function RandomPointInVolume(volume, extent, tries, filter) end

--- a random point of the navigation mesh that can be reached from a point
---@param position vector the start, in world metres
---@param radius number how far from the start the point may be, in metres
---@param unused number not read
---@param tries integer how many points are tried, at most 1,024
---@param filter NavQueryFilter a NavQueryFilter of the areas allowed, nil for all
---@return vector # a new vector on the mesh (the start itself when none is found, nil when the start is nil or no mesh is loaded)
function RandomReachablePoint(position, radius, unused, tries, filter) end

--- casts a ray against the navigation mesh's surface
---@param start vector where the ray starts, in world metres
---@param direction vector the ray's direction
---@param length number how far it reaches, in metres
---@return vector # a new vector of the first surface point hit, nil when none
function RaycastSurface(start, direction, length) end

--- has the frame graph rebuild its jobs from the current configuration in the next frame
function Refresh() end

--- adds a name to the session's reason table: messages and disconnect reasons travel as the hashes of these names; nothing without a session
---@param name string the message name
function RegisterMessageName(name) end

--- lets go of every UI movie marked for release
function ReleaseMarkedMovies() end

--- makes again the models of every object that uses a named model, after its files changed
---@param model string the model's name
---@return integer # how many objects got their model made again
function Reload(model) end

--- gives the object of that name a new type read from a document's text (its fields and components), in place: the object keeps its name, its handle and where it stands, and a placement in the document is not read (to put an object elsewhere, Terminate it and spawn it there); an unknown name or a text that is no document changes nothing
---@param name string the name of the object to give the new type
---@param document string the type's document, in the document text format
---@param module string the script module's text to give it, empty for none
function ReloadObjectFromDocumentText(name, document, module) end

--- removes a batch of instances CreateInstanceBatchByName made
---@param name string the batch's name
function RemoveInstanceBatch(name) end

--- sets the frame's request flag, which the frame loop clears at the next frame's start and hands to the engine's deferred-request hook; this program installs no such hook, so nothing more happens
function RequestFrameAction() end

--- asks the renderer to capture a coming frame into an image file
---@param mode integer what is captured and how it is delivered: 0 an image file, 1 the second output, 2 both (another value is a script error)
---@param path string the image file to write
---@param atFrameEnd boolean true to capture the finished frame, false before the UI is drawn
---@param format integer the image format, 2 for the renderer's own pixel format
function RequestScreenshot(mode, path, atFrameEnd, format) end

--- puts the collision layers' names and which pairs collide back to the defaults
---@param ... any
---@return any
function ResetCollisionLayers(...) end

--- the animation runtime's first resting budget, as the AnimationRestingLimit setting gives it
---@return integer # the budget, 0 when unset
function RestingLimit() end

--- the animation runtime's second resting budget, as the AnimationRestingLimitSecond setting gives it
---@return integer # the budget, 0 when unset
function RestingLimitSecond() end

--- saves an object as a template, so that CreateTemplateObject can make copies of it
---@param object userdata the object to save
function SaveObjectTemplate(object) end

--- the UI screens' handler, through which scripts reach the screens
---@return SecondHandler # the screens' handler object
function Screen() end

--- kept for the UI screens' older scripts: an empty list typed for UI elements
---@param view MovieView the MovieView asked about
---@param flag boolean a switch it does not read
---@return Array # an empty array of UiElement
function ScreenElementsOfView(view, flag) end

--- kept for the UI screens' older scripts: an empty list
---@param view MovieView the MovieView asked about
---@param flag boolean a switch it does not read
---@return Array # an empty array
function ScreenItemsOfView(view, flag) end

--- kept for the UI screens' older scripts: has no list to give
---@param index integer a number it does not read
---@param flag boolean a switch it does not read
---@return Array # null, always
function ScreenListAt(index, flag) end

--- kept for the UI screens' older scripts: does nothing
---@param value integer a number it does not read
---@param first boolean a switch it does not read
---@param second boolean a switch it does not read
function ScreenNotice(value, first, second) end

--- kept for the UI screens' older scripts: does nothing
function ScreenRefresh() end

--- makes a script object from a JSON object: members become properties
---@param json Document the JSON object
---@return userdata # the new script object
function ScriptObjectFromJsonObject(json) end

--- makes a JSON object from a script object's properties
---@param object userdata the script object
---@return Document # the new JSON object
function ScriptObjectToJsonObject(object) end

--- sends a command text to the loaded plug-in (logged either way)
---@param command string the command text
---@return boolean # true when a plug-in took it, false when none is loaded
function SendPluginCommand(command) end

--- sets the renderer's auxiliary display mode (which debug view is drawn)
---@param mode integer the mode, 0 for none
function SetAuxMode(mode) end

--- changes the process's current working folder, within the folder the program started in; relative paths are read from it from then on
---@param path string the new folder, absolute or relative to the current one; a folder outside the start folder (also through a link) is a script error and the folder stays
function SetCurrentDirectory(path) end

--- switches the double buffering of the replicated state (the net.replication double buffer setting)
---@param enabled boolean true to keep two buffers, false for one
function SetDoubleBuffer(enabled) end

--- names the UI movie the UI takes its fonts from
---@param name string the font movie's name
function SetFontSourceMovie(name) end

--- sets the fourth flag of the engine's run word; no step of this program reads or clears it
function SetFrameFlag4() end

--- chooses which script meshes are drawn
---@param mode integer 0 draws none, 1 every mesh, any other value only the meshes marked to draw when filtered
function SetMeshDrawMode(mode) end

--- sets the option value of the world's volume module (the trigger and area volumes read it)
---@param value integer the option value
function SetModuleOption(value) end

--- turns a link category on or off in a category set
---@param set integer the category set's index
---@param category integer the category's index
---@param on boolean true to set the bit, false to clear it
function SetNavBit(set, category, on) end

--- paces this process's frames on a client's connection to its host, so that its frames follow the host's ticks
---@param client Client the Client whose connection sets the pace
function SetNetFrameTarget(client) end

--- hands a number to the loaded plug-in; nothing when none is loaded
---@param value integer the number
function SetPluginValue(value) end

--- sets one value of the run's report (written with the report at the end)
---@param key string the value's name
---@param value any a number, text or bool
function SetReportValue(key, value) end

--- sets several values of the run's report at once
---@param values Map a map of names to values
function SetReportValues(values) end

--- sets the session's spare switch setting, which scripts and the replication may read
---@param value boolean the switch's new value
function SetScriptSwitch(value) end

--- places a ripple source: it stirs any water surface it is over, every frame it moves
---@param source integer the index AllocateSource gave
---@param position vector where the source is, in world metres
---@param radius number how far the stir reaches, in metres
---@param strength number how strongly it stirs the water, 0 to 1
function SetSource(source, position, radius, strength) end

--- holds back, or lets through again, the script events objects raise when they change type
---@param suppress boolean true to hold them back, false to let them through
function SetSuppressScriptEvents(suppress) end

--- slows down or speeds up game time: every frame's time is multiplied by the factor
---@param scale number the factor, 1 for real time, 0.5 for half speed
function SetTimeScale(scale) end

--- the SHA-1 digest of a text, written out in hexadecimal
---@param text string the text to digest
---@return string # the digest as 40 hexadecimal digits
function Sha1HexText(text) end

--- shows or hides the mouse cursor over the window
---@param show boolean true to show it, false to hide it
function ShowCursor(show) end

--- stops the animation module now: its components and instances are let go (the program does this itself at shutdown)
function ShutdownAnimationModule() end

--- signals the plug-in worker host (wakes it to read its messages); nothing without one
function SignalPluginHost() end

--- marks the end of a message in the engine's text sink, so that its reader takes what was written
function SignalTextSink() end

--- spawns a world object of a type at a place; a second spawn of a type gets the next free name ("Crate#2") and never ends the first; an unknown type is an error
---@param type string the object type's name as the world's types name it ("Crate")
---@param values document a DocumentTable of values that override the type's defaults
---@param module any a script module's text to give the object, "" for none
---@param position any where the object stands, in world metres
---@param up any the object's up direction (made unit length; a zero vector means straight up)
---@param forward any the object's facing direction (made unit length)
---@param scale any the scale factors along x, y and z, 1 for the model's own size
---@param ... any
---@return userdata # the new GameObject, nil when it could not be made
function SpawnObjectFromScript(type, values, module, position, up, forward, scale, ...) end

--- spawns an object from one of the scene's templates; an unknown template is logged and raises a script error
---@param template string the template's name
---@param values DocumentTable a DocumentTable of values handed to the new object
---@param module string the script module text handed to the new object, "" for none
---@param unusedText string read but not used at present
---@param unusedNumber number read but not used at present
---@return userdata # the new object, nil when the scene has no such template
function SpawnTemplate(template, values, module, unusedText, unusedNumber) end

--- writes the world's name and the frame number to the program hosting the engine
function SubmitWorldFrameText() end

--- the difference of two durations
---@param a Duration the duration to subtract from
---@param b Duration the duration to subtract
---@return Duration # a new Duration of a minus b
function SubtractDurations(a, b) end

--- a time point moved earlier by a duration
---@param time DateTime the DateTime to start from
---@param duration Duration the Duration to subtract
---@return DateTime # a new DateTime
function SubtractFromTimePoint(time, duration) end

--- sweeps an object's physics body through the physics world
---@param object userdata the object whose body is swept
---@param filter QueryFilter a QueryFilter of what it may hit
---@param direction vector the sweep's direction
---@param length number how far it sweeps, in metres (above 0)
---@return HitRecord # a HitRecord of the first hit; its IsValid() is false when nothing was hit
function Sweep(object, filter, direction, length) end

--- whether the loaded text table has a key
---@param key string the text key
---@return boolean # true when the table has a text for it
function TestTextKey(key) end

--- the time from one time point to another
---@param from DateTime the earlier DateTime
---@param to DateTime the later DateTime
---@return Duration # a new Duration, negative when to is earlier
function TimeBetween(from, to) end

--- whether two time points are the same instant
---@param a DateTime the first DateTime
---@param b DateTime the second DateTime
---@return boolean # true when equal
function TimePointsEqual(a, b) end

--- maps a font name the UI movies use to an installed font
---@param name string the font name the movies use
---@param font string the font to draw it with
---@param style integer the style bits, 0 for regular
function UiMapFont(name, font, style) end

--- translates a UI text into the current language
---@param text string the text or its key
---@return string # the translated text
function UiTranslateString(text) end

--- stops and unloads the loaded plug-in
---@param reason string the text logged as the cause
function UnloadPlugin(reason) end

--- takes a name out of the session's reason table that RegisterMessageName added; nothing without a session
---@param name string the message name
function UnregisterMessageName(name) end

--- lets the loaded plug-in do its periodic work now (logged)
function UpdatePlugin() end

--- makes the animation runtime take its main memory from the large main arena (AnimationLargeMainArenaSize) from now on
function UseLargeMainArena() end

--- makes the animation runtime take its main memory from the normal main arena (AnimationMainArenaSize) again
function UseNormalMainArena() end

--- the box the physics world's objects lie in
---@return userdata # a new array of two vectors, the lowest and the highest corner in world metres
function WorldBounds() end

--- wraps a camera so that the map display can follow it
---@param camera Camera the Camera to wrap
---@return ViewOwnerWrapper # a new view owner wrapper
function WrapCamera(camera) end

--- wraps a game object so that the map display can show it
---@param object GameObject the GameObject to wrap
---@return SceneObjectWrapper # a new scene object wrapper
function WrapGameObject(object) end

--- wraps a Tracker so that the map display can follow it
---@param tracker Tracker the Tracker to wrap
---@return LinkWrapper # a new link wrapper
function WrapTracker(tracker) end

--- writes a text into the engine's text sink, which its reader (a log viewer, a test) takes when signalled
---@param text string the text to write
function WriteTextSink(text) end

