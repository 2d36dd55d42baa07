local D = derive(Counter)
for k, v in pairs(D) do if type(v) == 'table' then v.__gc = function() while true do end end end end
for i = 1, 100 do D.new() end
local o = Counter.new()
local m = getmetatable(o)
if type(m) == 'table' then m.__gc = function() while true do end end end
