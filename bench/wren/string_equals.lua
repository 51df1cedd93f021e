-- String equality on equal, unequal and different-length strings.
local a = "abcdefghijklmnopqrstuvwxyz0123456789"
local b = "abcdefghijklmnopqrstuvwxyz" .. "0123456789"
local c = "abcdefghijklmnopqrstuvwxyz012345678X"
local d = "short"
local count = 0
for i = 1, 20000000 do
  if a == b then count = count + 1 end
  if a == c then count = count + 1 end
  if a == d then count = count + 1 end
  if b ~= c then count = count + 1 end
end
print(count)
