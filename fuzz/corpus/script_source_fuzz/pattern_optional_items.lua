local s = ('a'):rep(40)
print(s:match(('a?'):rep(40) .. ('a'):rep(40)))
print(s:gsub(('a?'):rep(40) .. s, ''))
