Dim a
a = Array(1, "two", Array(Null, Empty, Nothing, Array(True, 2.5, #2024-03-05#)), Err)
a(2)(3)(0) = Array(a, ChrW(&HD83D), ChrW(&HDE00) & "x")
Result = Array(a, Split("a b c"), -32768, 1E+300, CDate(0.5))
