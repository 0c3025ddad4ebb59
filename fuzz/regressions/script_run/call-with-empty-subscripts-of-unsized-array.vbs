Dim F()
F F()