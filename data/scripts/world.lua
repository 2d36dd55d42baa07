-- The start world's script: it runs as the world loads, in the run's
-- script environment, makes an object of each bound class it names and
-- says what it reached once the world is up.
local tally = require("lib.tally")

local classes = {
  "NavPath", "NavAgent", "CharacterController", "Camera", "Timer", "UiLabel", "SoundEmitterObject",
}
local reached = tally.new()
for _, key in ipairs(classes) do
  local class = _G[key]
  if class ~= nil then
    local ok, object = pcall(class.new)
    reached:add(key, ok and object ~= nil)
  end
end

function OnWorldLoaded(objects)
  return string.format("the world's %d objects seen, %d of %d named classes bound, %d objects made",
                       objects, reached.count, #classes, reached.made)
end
