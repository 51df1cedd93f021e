-- A numeric for loop with arithmetic in the body.
local sum = 0
for i = 0, 100000000 - 1 do
  sum = sum + i % 7
end
print(sum)
