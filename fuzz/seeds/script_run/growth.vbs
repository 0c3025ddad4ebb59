s = "x"
s = s & s & s & s
s = s & s & s & s
t = Replace(s, "x", s)
u = Replace(t, "x", t)
