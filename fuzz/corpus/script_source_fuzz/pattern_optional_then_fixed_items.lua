local s = ('a'):rep(61)
print(s:match(('a?'):rep(20) .. ('a'):rep(80)))
print(s:gsub(('a?'):rep(40) .. s, ''))
