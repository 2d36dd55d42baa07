-- Lays a navigation path over the start world's floor, each point put on
-- the world's navigation mesh by the nearest-point query (points are
-- {x = , y = , z = } tables, which native code takes as vectors), and walks
-- an entity along it: a motion component makes an entity of its own, and
-- the navigation's path follower, anchored to that entity, steers it along
-- the path to its end. The entity is the world scripts' `Walker` (the
-- scripts after this one play a sound and an effect on it).
local _ = EntityRef        -- built before the component hands one out
local _ = NavWeightedRef   -- the class of the follower's move information: built before it makes one
local Nearest = NearestPoint   -- the nearest point on the navigation mesh (point, search radius, filter, height)
local Filter = NavQueryFilter
local corners = { {x = 1.5, y = 0, z = 1.5}, {x = 6, y = 0, z = 3}, {x = 10.5, y = 0, z = 1.5} }
local speed = 4.0     -- metres a second

local motion, entity = nil, nil
if Motion ~= nil then
  motion = Motion.new()
  motion:CreateEntity("script walker")
  motion.WorldSpaceVelocity = true
  entity = motion.Entity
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
if entity ~= nil then add(entity:GetPosition()) end
for _, corner in ipairs(corners) do add(corner) end
local points = path:PointCount()
local length = path:GetLength()

-- The path follower tells the script, every frame, which way the entity
-- is to head (its move member, with the direction) and when the entity
-- has passed the path's last point (its arrived member); the script turns
-- the heading into the component's velocity.
local Follower = NavPathFollower
local frameNow, arrived = 0, nil
local agent = Follower ~= nil and entity ~= nil and Follower.new() or nil
if agent ~= nil then
  agent.tracker = entity
  agent.Move = function(_, info)
    local d = info ~= nil and info.dir or nil
    if arrived ~= nil or d == nil or motion == nil then return end  -- a late move after the end
    motion.linearVelocity = {x = d.x * speed, y = 0, z = d.z * speed}
  end
  agent.Arrived = function()
    if arrived ~= nil or motion == nil then return end
    arrived = frameNow
    motion.linearVelocity = {x = 0, y = 0, z = 0}
  end
  agent:SetPath(path)
end
local function flat(a, b) return math.sqrt((b.x - a.x) ^ 2 + (b.z - a.z) ^ 2) end

function OnWorldFrame(frame) frameNow = frame end

-- The follower and the component live until the world ends (this function
-- holds them), then go with the script.
function OnWorldEnded()
  if entity == nil then return "the path script made no entity to walk" end
  local at = entity:GetPosition()
  agent, motion = nil, nil
  local finish = path:GetPoint(points - 1)
  local laid = onMesh == points and "on the navigation mesh" or string.format("(%d on the navigation mesh)", onMesh)
  if arrived == nil then
    return string.format("a path follower walked a script's entity along a NavPath of %d points %s (%.1f m), "
                         .. "not to its end (%.1f m from it)", points, laid, length, flat(at, finish))
  end
  return string.format("a path follower walked a script's entity along a NavPath of %d points %s (%.1f m), "
                       .. "arriving in frame %d, %.2f m from its end", points, laid, length, arrived, flat(at, finish))
end
