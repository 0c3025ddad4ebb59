' The script half of the bench: the items document built as text and as nodes.
' The bench runs the four CheckBuildDocument procedures by name, without arguments.
Option Explicit

' The text every item holds: 41 characters, four of them special in XML.
Const SAMPLE_TEXT = "This is some text with a ""quote"" and &'s "

' Escapes the five XML special characters, the ampersand first.
Function replaceSpecialChars(sPassed)
    Dim s
    s = Replace(sPassed, "&", "&amp;")
    s = Replace(s, "<", "&lt;")
    s = Replace(s, ">", "&gt;")
    s = Replace(s, """", "&quot;")
    replaceSpecialChars = Replace(s, "'", "&apos;")
End Function

' The text of the items document, piece after piece.
Function BuildItemsString()
    Dim s, i
    s = "<?xml version=""1.0""?>" & Chr(13) & Chr(10) & "<items>"
    For i = 1 To 10
        s = s & "<item "
        If i > 5 Then s = s & "someAttribute=""" & CStr(i) & """"
        s = s & ">" & replaceSpecialChars(SAMPLE_TEXT) & "</item>"
    Next
    BuildItemsString = s & "</items>"
End Function

' The items document built node by node.
Function BuildItemsDocument()
    Dim oDoc, oRoot, oItem, i
    Set oDoc = CreateObject("xmlservice.DOMDocument")
    Set oRoot = oDoc.createElement("items")
    Set oDoc.documentElement = oRoot
    oDoc.insertBefore oDoc.createProcessingInstruction("xml", " version=""1.0"""), oRoot
    For i = 1 To 10
        Set oItem = oDoc.createElement("item")
        oRoot.appendChild oItem
        If i > 5 Then oItem.setAttribute "someAttribute", CStr(i)
        oItem.text = SAMPLE_TEXT
    Next
    Set BuildItemsDocument = oDoc
End Function

' A: the text by concatenation.
Sub CheckBuildDocumentStringVarA()
    Dim s
    s = BuildItemsString()
End Sub

' B: the text of a document built as nodes.
Sub CheckBuildDocumentStringVarB()
    Dim s
    s = BuildItemsDocument().xml
End Sub

' A: a document parsed from the concatenated text.
Sub CheckBuildDocumentObjectVarA()
    Dim oDoc
    Set oDoc = CreateObject("xmlservice.DOMDocument")
    oDoc.async = False
    oDoc.loadXML BuildItemsString()
End Sub

' B: the document built as nodes.
Sub CheckBuildDocumentObjectVarB()
    Dim oDoc
    Set oDoc = BuildItemsDocument()
End Sub
