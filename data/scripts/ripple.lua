-- Plays a ripple on the world scripts' Walker: a ripple source of the
-- surface effects, set at the walker's feet in every frame it moves, stirs
-- the water surface it crosses; the source is let go at the end.
local NewRipple, SetRipple, FreeRipple = AllocateSource, SetSource, FreeSource
local radius, strength = 0.6, 0.5  -- metres; the stir's strength
local walker = Walker
local ripple, moves, last = -1, 0, nil
if walker ~= nil and NewRipple ~= nil then ripple = NewRipple() end

function OnWorldFrame()
  if ripple < 0 then return end
  local at = walker:GetPosition()
  if last == nil or math.abs(at.x - last.x) + math.abs(at.z - last.z) >= 0.01 then
    SetRipple(ripple, at, radius, strength)
    if last ~= nil then moves = moves + 1 end
    last = at
  end
end

function OnWorldEnded()
  if walker == nil then return "the ripple script found no walker" end
  if ripple < 0 then return "the ripple script got no ripple source" end
  FreeRipple(ripple)
  return string.format("a ripple followed the walker in %d frame%s", moves, moves == 1 and "" or "s")
end
