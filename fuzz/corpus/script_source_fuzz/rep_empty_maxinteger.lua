local s = string.rep('', math.maxinteger)
local t = string.rep('ab', 1 << 40, '')
