x = Array(Array(1), 2)
x(0)(0) = Split("a b")
x(1)(0) = 1
