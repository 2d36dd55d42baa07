local huge = {__len = function() return math.maxinteger - 1 end, __index = rawequal, __newindex = rawequal}
pcall(table.insert, setmetatable({}, huge), 1, 0)
pcall(table.remove, setmetatable({}, huge), 1)
pcall(table.concat, setmetatable({}, {__index = tostring}), '', 1, math.maxinteger)
pcall(table.unpack, setmetatable({}, {__len = function() return math.maxinteger end}))
pcall(table.sort, setmetatable({}, {__len = function() return (1 << 31) - 2 end, __index = tostring, __newindex = rawequal}))
