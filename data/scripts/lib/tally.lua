-- A small count of what a script reached, loaded with require.
local Tally = {}
Tally.__index = Tally

function Tally.new() return setmetatable({ count = 0, made = 0, names = {} }, Tally) end

function Tally:add(name, made)
  self.count = self.count + 1
  self.names[#self.names + 1] = name
  if made then self.made = self.made + 1 end
end

return Tally
