-- Lays a navigation path over the start world's floor, each point put on
-- the world's navigation mesh by the nearest-point query (points are
-- {x = , y = , z = } tables, which native code takes as vectors), and walks
-- an entity along it: a motion component makes an entity of its own, and
-- every frame the script points the component's velocity at the path's
-- next point, at a walking pace, until the entity stands at the path's end.
-- The entity is the world scripts' `Walker` (the scripts after this one
-- play a sound and an effect on it).
local _ = _G[0x6cbc83ca]         -- the entity reference class: built before the component hands one out
local Motion = _G[0xe37cdeab]   -- the motion component's class, registered by hash alone
local CreateEntity, EntityOf, WorldSpace, Velocity = 0xa880d0d3, 0x9a5e2683, 0x78d235c1, 0x5c41294e
local PositionOf = 0x36e27d6c   -- an entity's world position
local PointCount, PointAt, LengthOf = 0x2c49b45f, 0x69550509, 0x269abe3c
local Nearest = _G[0xd0f3d3d4]   -- the nearest point on the navigation mesh (point, search radius, filter, height)
local Filter = _G[0xe1b2563d]    -- the navigation query filter
local corners = { {x = 1.5, y = 0, z = 1.5}, {x = 6, y = 0, z = 3}, {x = 10.5, y = 0, z = 1.5} }
local speed = 4.0     -- metres a second
local reached = 0.2   -- a point this near counts as reached, metres

local motion, entity = nil, nil
if Motion ~= nil then
  motion = Motion.new()
  motion[CreateEntity](motion, "script walker")
  motion[WorldSpace] = true
  entity = motion[EntityOf]
end
Walker = entity

-- The path starts where the entity stands.
local path, onMesh = NavPath.new(), 0
local filter = Filter ~= nil and Filter.new() or nil
local function add(point)
  local placed = Nearest ~= nil and filter ~= nil and Nearest(point, 1.0, filter, 0.0) or nil
  if placed ~= nil then onMesh = onMesh + 1 end
  path:AddPoint(placed or point, 0.5)
end
if entity ~= nil then add(entity[PositionOf](entity)) end
for _, corner in ipairs(corners) do add(corner) end
local points = path[PointCount](path)
local length = path[LengthOf](path)

local ahead, arrived = 1, nil
local function flat(a, b) return math.sqrt((b.x - a.x) ^ 2 + (b.z - a.z) ^ 2) end

function OnWorldFrame(frame)
  if entity == nil or arrived ~= nil then return end
  local at = entity[PositionOf](entity)
  local target = path[PointAt](path, ahead)
  while target ~= nil and flat(at, target) < reached do
    ahead = ahead + 1
    target = path[PointAt](path, ahead)
  end
  if target == nil then
    arrived = frame
    motion[Velocity] = {x = 0, y = 0, z = 0}
    return
  end
  local d = flat(at, target)
  motion[Velocity] = {x = (target.x - at.x) / d * speed, y = 0, z = (target.z - at.z) / d * speed}
end

function OnWorldEnded()
  if entity == nil then return "the path script made no entity to walk" end
  local at = entity[PositionOf](entity)
  local finish = path[PointAt](path, points - 1)
  local laid = onMesh == points and "on the navigation mesh" or string.format("(%d on the navigation mesh)", onMesh)
  if arrived == nil then
    return string.format("a script's entity walked a NavPath of %d points %s (%.1f m), not to its end (%.1f m from it)",
                         points, laid, length, flat(at, finish))
  end
  return string.format("a script's entity walked a NavPath of %d points %s (%.1f m) to its end in frame %d, %.2f m from it",
                       points, laid, length, arrived, flat(at, finish))
end
