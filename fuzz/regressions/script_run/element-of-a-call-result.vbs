Replace("a", "b", "c")(0) = 1
