Dim F()
F() = 1
