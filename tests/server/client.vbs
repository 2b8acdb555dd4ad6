' A late-bound VBScript client: creates the object by its ProgID and calls it through IDispatch,
' which the object answers from its registered type library.
'   cscript //nologo client.vbs REGION_FILE
Option Explicit
Dim o, n, i, w, h
Set o = CreateObject("TrelmRegion.TrelmRegionObj")
o.LoadRegion WScript.Arguments(0)
n = o.GetTextBoxCount()
WScript.Echo "count=" & n
For i = 0 To n - 1
  WScript.Echo "box " & i & ": " & o.GetIDByIndex(i) & " = " & o.GetCurrentTextByIndex(i)
Next
o.SetNewTextByIndex 0, "Replaced by index"
o.SetNewTextByID "Body", "Replaced by ID"
WScript.Echo "index 0 = " & o.GetCurrentTextByIndex(0)
WScript.Echo "Title = " & o.GetCurrentTextByID("Title")
WScript.Echo "Body = " & o.GetCurrentTextByID("Body")
' GetRegionSize has two [out] LONG* parameters. VBScript passes its variables by reference as
' variants (VT_BYREF | VT_VARIANT), which the type library's Invoke does not accept for LONG*: the
' call fails with a type mismatch (error 13). The C++ client makes that call through
' IDispatch::Invoke with VT_BYREF | VT_I4 instead.
On Error Resume Next
o.GetRegionSize w, h
If Err.Number = 0 Then
  WScript.Echo "size=" & w & "x" & h
Else
  WScript.Echo "GetRegionSize: error 0x" & Hex(Err.Number)
End If
