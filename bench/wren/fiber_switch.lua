-- Switching between coroutines: a generator yielding a million values, and many short-lived coroutines.
local generator = coroutine.create(function()
  for i = 1, 4000000 do coroutine.yield(i) end
end)
local sum = 0
while true do
  local _, value = coroutine.resume(generator)
  if coroutine.status(generator) == "dead" then break end
  sum = sum + value
end
print(sum)

local created = 0
for i = 1, 400000 do
  local co = coroutine.create(function(x) coroutine.yield(x + 1) end)
  local _, v = coroutine.resume(co, i)
  created = created + v - i
end
print(created)
