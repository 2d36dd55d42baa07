local keep = {}
while true do pcall(function() keep[#keep + 1] = string.rep('y', 1e6) end) end
