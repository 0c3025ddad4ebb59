Function F(n)
F = String(n, "x")
End Function
Dim a(3)
ReDim Preserve a(10)
a(0) = Replace("aaaa", "a", Space(200))
b = Join(Array(a(0), a(0)), "-")
c = Mid(b, 3, 5) & UCase(Left(b, 2)) & Len(b)
On Error Resume Next
d = Space(1000000)
e = Err.Number
