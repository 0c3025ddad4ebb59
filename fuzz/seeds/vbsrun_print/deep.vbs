Result = Array(Array(Array(Array(Array(Array(1))))), Array())
