' Lists the titles of a catalogue, one a line, with XPath.
Function Titles(path)
    Dim doc, nodes, i, out
    Set doc = CreateObject("xmlservice.DOMDocument")
    doc.async = False
    If Not doc.load(path) Then
        Titles = "cannot load: " & doc.parseError.reason
        Exit Function
    End If
    doc.setProperty "SelectionLanguage", "XPath"
    Set nodes = doc.selectNodes("//book/title")
    For i = 0 To nodes.length - 1
        If i > 0 Then out = out & vbLf
        out = out & nodes.item(i).text
    Next
    Titles = out
End Function
