// Element drawing: the tree of groups turned into render engine calls, in depth-first order. No
// pixel is computed here.
//
// Objects are dispatched on their type, never through their virtual DrawObject: the stored
// objects are CRgnObject copies whose DrawObject does nothing.
//
// The routines return S_OK, or E_OUTOFMEMORY when the copy of a page text cannot be allocated,
// which ends the draw. The results of the engine's operations are never examined.
#pragma once

#include "platform/com_types.h"
#include "region/group.h"
#include "region/object.h"
#include "region/text_content.h"

// A group with children draws its children in order; a reference group draws the first object
// of its owner with the id it names, when that object is shown.
HRESULT DrawGroup(const CRgnGroup& group, BYTE* buffer, RECT r);

// Runs the drawing routine of the object's type (1: text box; 2-9: shape; 10: vector list; any
// other: nothing).
HRESULT DrawObjectByType(CRgnObject& object, BYTE* buffer, RECT r);

// Every page in order, each into the object's rect; each page's owner is set to the object's
// owner first.
HRESULT DrawTextBox(CRgnObject& object, BYTE* buffer, RECT r);

// One page: SetTextWidth, SetTextValue3204, SetTextValue3205, SetTextValue3206, SetText,
// RenderText, EndText, with the values of the page's first paragraph. A page without paragraphs,
// or whose first paragraph has value3202 or value3203 of 0, is not drawn.
HRESULT DrawTextPage(CRgnPage& page, BYTE* buffer, RECT r, RECT box);

// RenderShape (types 2 to 9) and RenderVectorList, each under a counted reference to the engine.
// Hidden objects and objects whose drawId is -1 are not drawn.
void DrawShape(CRgnObject& object, BYTE* buffer, RECT r);
void DrawVectorList(CRgnObject& object, BYTE* buffer, RECT r);
