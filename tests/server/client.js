// A late-bound JScript client: creates the object by its ProgID and calls it through IDispatch,
// which the object answers from its registered type library.
//   cscript //nologo client.js REGION_FILE
var o = new ActiveXObject("TrelmRegion.TrelmRegionObj");
o.LoadRegion(WScript.Arguments(0));
var n = o.GetTextBoxCount();
WScript.Echo("count=" + n);
for (var i = 0; i < n; i++) {
  WScript.Echo("box " + i + ": " + o.GetIDByIndex(i) + " = " + o.GetCurrentTextByIndex(i));
}
o.SetNewTextByIndex(0, "Replaced by index");
o.SetNewTextByID("Body", "Replaced by ID");
WScript.Echo("index 0 = " + o.GetCurrentTextByIndex(0));
WScript.Echo("Title = " + o.GetCurrentTextByID("Title"));
WScript.Echo("Body = " + o.GetCurrentTextByID("Body"));
// JScript has no by-reference variables, so GetRegionSize's two [out] LONG* parameters cannot be
// passed; the C++ client shows that call through IDispatch::Invoke.
try {
  o.GetRegionSize();
  WScript.Echo("GetRegionSize: unexpectedly callable");
} catch (e) {
  WScript.Echo("GetRegionSize: not callable from JScript");
}
