-- Lays a navigation path over the start world's floor (its points are
-- {x = , y = , z = } tables, which native code takes as vectors) and walks
-- a point along it, a fixed stride a frame, until it reaches its end.
local corners = { {x = 1.5, y = 0, z = 1.5}, {x = 6, y = 0, z = 3}, {x = 10.5, y = 0, z = 1.5} }
local stride = 0.15  -- metres a frame
local path = NavPath.new()
for _, corner in ipairs(corners) do path:AddPoint(corner, 0.5) end
local points = path[0x2c49b45f](path)   -- the point count
local length = path[0x269abe3c](path)   -- the length, metres

local leg, along, arrived = 1, 0.0, nil
local function step()
  local remaining = stride
  while leg < #corners do
    local a, b = corners[leg], corners[leg + 1]
    local span = math.sqrt((b.x - a.x) ^ 2 + (b.z - a.z) ^ 2)
    if along + remaining < span then
      along = along + remaining
      return false
    end
    remaining = remaining - (span - along)
    leg, along = leg + 1, 0.0
  end
  return true
end

function OnWorldFrame(frame)
  if arrived == nil and step() then arrived = frame end
end

function OnWorldEnded()
  if arrived == nil then
    return string.format("a point walked a NavPath of %d points (%.1f m), not to its end", points, length)
  end
  return string.format("a point walked a NavPath of %d points (%.1f m) to its end in frame %d", points, length, arrived)
end
