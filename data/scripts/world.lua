-- The start world's script: it runs as the world loads, in the run's
-- script environment, makes an object of each bound class it names and
-- says what it reached once the world is up.
local tally = require("lib.tally")

local names = { "NavPath", "Document", "Array", "Map" }
local reached = tally.new()
for _, name in ipairs(names) do
  local class = _G[name]
  if class ~= nil then
    local ok, object = pcall(class.new)
    reached:add(name, ok and object ~= nil)
  end
end

function OnWorldLoaded(objects)
  return string.format("the world's %d objects seen, %d of %d named classes bound, %d objects made",
                       objects, reached.count, #names, reached.made)
end
