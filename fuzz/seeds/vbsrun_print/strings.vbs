s = "h\xc3\xa9 " & ChrW(8364) & Left("😀", 1) & Mid("😀z", 2) & StrReverse("a😀")
Result = Array(s, Chr(255), Replace(s, "é", ChrW(&HDBFF)), Join(Array(ChrW(&HD800), ChrW(&HDC00)), ""))
