-- Table with number keys: insert, look up, remove.
local map = {}
local n = 2000000
for i = 1, n do map[i] = i end
local sum = 0
for round = 1, 10 do
  for i = 1, n do sum = sum + map[i] end
end
for i = 1, n do map[i] = nil end
local count = 0
for _ in pairs(map) do count = count + 1 end
print(sum)
print(count)
