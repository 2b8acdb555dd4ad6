// The dual interface ITrelmRegionObj and the identities of its coclass and type library.
// On Windows the declaration and the GUIDs are generated from server/TrelmRegion.idl (target
// trelm-idl). On Linux this header declares the same interface with the same vtable order:
// IUnknown, IDispatch, then the ten methods in DISPID order.
#pragma once

#include "platform/atl/dispatch_types.h"
#include "platform/com_types.h"

#if defined(_WIN32)

#include "TrelmRegion.h"

#else

// {E4DA23C1-529C-4632-A24D-4AFE1F7F5BE3}
inline constexpr IID IID_ITrelmRegionObj = {
    0xE4DA23C1, 0x529C, 0x4632, {0xA2, 0x4D, 0x4A, 0xFE, 0x1F, 0x7F, 0x5B, 0xE3}};
// {3E521818-4AC1-4BB7-8641-8A0C40948185}
inline constexpr GUID LIBID_TrelmRegionLib = {
    0x3E521818, 0x4AC1, 0x4BB7, {0x86, 0x41, 0x8A, 0x0C, 0x40, 0x94, 0x81, 0x85}};
// {C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}
inline constexpr CLSID CLSID_TrelmRegionObj = {
    0xC853FB22, 0xDC6B, 0x43B7, {0x87, 0xD4, 0xF2, 0xF4, 0x47, 0xAA, 0x7E, 0xD7}};

struct ITrelmRegionObj : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE LoadRegion(BSTR bstrRegionName) = 0;                       // 1
  virtual HRESULT STDMETHODCALLTYPE GetRegionSize(LONG* lpWidth, LONG* lpHeight) = 0;          // 2
  virtual HRESULT STDMETHODCALLTYPE GetTextBoxCount(LONG* lpCount) = 0;                        // 3
  virtual HRESULT STDMETHODCALLTYPE GetIDByIndex(LONG index, BSTR* lpTextBoxID) = 0;           // 4
  virtual HRESULT STDMETHODCALLTYPE GetCurrentTextByIndex(LONG index, BSTR* lpCurrText) = 0;   // 5
  virtual HRESULT STDMETHODCALLTYPE SetNewTextByIndex(LONG index, BSTR newText) = 0;           // 6
  virtual HRESULT STDMETHODCALLTYPE GetCurrentTextByID(BSTR textBoxID, BSTR* lpCurrText) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE SetNewTextByID(BSTR textBoxID, BSTR newText) = 0;          // 8
  virtual HRESULT STDMETHODCALLTYPE Draw(BYTE* lpBuffer, LONG size, LONG wasErased) = 0;       // 9
  virtual HRESULT STDMETHODCALLTYPE SetFillGrid(LONG bFillGrid) = 0;                           // 10
};

#endif

// DISPIDs of the ten methods, as the type library gives them.
enum TrelmRegionDispId : LONG {
  kDispIdLoadRegion = 1,
  kDispIdGetRegionSize = 2,
  kDispIdGetTextBoxCount = 3,
  kDispIdGetIDByIndex = 4,
  kDispIdGetCurrentTextByIndex = 5,
  kDispIdSetNewTextByIndex = 6,
  kDispIdGetCurrentTextByID = 7,
  kDispIdSetNewTextByID = 8,
  kDispIdDraw = 9,
  kDispIdSetFillGrid = 10,
};
