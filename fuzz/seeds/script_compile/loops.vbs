Function Fib(n)
If n < 2 Then Fib = n Else Fib = Fib(n - 1) + Fib(n - 2)
End Function
Dim s, i, x
For i = 10 To 1 Step -2: s = s & i: Next
For Each x In Split("a,b,c", ","): s = s & UCase(x): Next
Do While Len(s) < 40: s = s & CDbl("1.5"): Loop
Do: i = i + 1: Loop Until i > 5
While i > 0: i = i - 1: Wend
s = s & Fib(8) & Hex(255) & Oct(8)
Do
Loop
