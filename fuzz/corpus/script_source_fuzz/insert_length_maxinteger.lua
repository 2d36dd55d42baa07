local huge = {__len = function() return math.maxinteger end, __index = rawequal, __newindex = rawequal}
pcall(table.insert, setmetatable({}, huge), 0, 0)
pcall(table.insert, setmetatable({}, huge), 1)
pcall(table.remove, setmetatable({}, huge), math.mininteger)
