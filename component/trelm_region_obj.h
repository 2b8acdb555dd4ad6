// CTrelmRegionObj: the component object behind ITrelmRegionObj. It owns one region record and
// the fill-grid flag, and turns each of the ten methods into checks followed by an operation on
// the record. Every method has the same frame: the module-state guard, the argument checks in a
// fixed order (the first failing one decides), the loaded test, the work. Output parameters are
// written only on success, and no exception leaves a method.
//
// Each method holds the object's critical section (CComObjectRootEx's) for the whole call, so
// that overlapping calls on one object are serialised and each sees a whole region; separate
// objects share no lock. A method called while another method of the same object runs on the
// same thread (its render engine calling back from inside Draw or LoadRegion; the section lets
// its holder in again) answers E_FAIL before anything else and touches nothing: the call beneath
// it is using the region. Such calls are outside the contract; they fail cleanly instead of
// freeing what the running method still reads.
//
// Made concrete by CComObject (stand-alone) or CComAggObject (inside an aggregate), through
// CreatorClass.
#pragma once

#include "component/itrelmregionobj.h"
#include "component/itrelmregionobj_dispatch.h"
#include "platform/atl/com_map.h"
#include "platform/atl/com_object.h"
#include "platform/atl/dispatch_impl.h"
#include "platform/atl/thread_model.h"
#include "platform/com_ptr.h"
#include "region/region.h"

namespace trelm::component {
class MethodCall;
}

class CTrelmRegionObj : public trelm::atl::CComObjectRootEx<trelm::atl::CComMultiThreadModel>,
                        public trelm::atl::CComCoClass<CTrelmRegionObj, &CLSID_TrelmRegionObj>,
                        public trelm::atl::IDispatchImpl<ITrelmRegionObj, &IID_ITrelmRegionObj,
                                                         &LIBID_TrelmRegionLib, 1, 0> {
 public:
  CTrelmRegionObj() = default;
  virtual ~CTrelmRegionObj() = default;

  // ITrelmRegionObj, DISPIDs 1 to 10.
  HRESULT STDMETHODCALLTYPE LoadRegion(BSTR bstrRegionName) override;
  HRESULT STDMETHODCALLTYPE GetRegionSize(LONG* lpWidth, LONG* lpHeight) override;
  HRESULT STDMETHODCALLTYPE GetTextBoxCount(LONG* lpCount) override;
  HRESULT STDMETHODCALLTYPE GetIDByIndex(LONG index, BSTR* lpTextBoxID) override;
  HRESULT STDMETHODCALLTYPE GetCurrentTextByIndex(LONG index, BSTR* lpCurrText) override;
  HRESULT STDMETHODCALLTYPE SetNewTextByIndex(LONG index, BSTR newText) override;
  HRESULT STDMETHODCALLTYPE GetCurrentTextByID(BSTR textBoxID, BSTR* lpCurrText) override;
  HRESULT STDMETHODCALLTYPE SetNewTextByID(BSTR textBoxID, BSTR newText) override;
  HRESULT STDMETHODCALLTYPE Draw(BYTE* lpBuffer, LONG size, LONG wasErased) override;
  HRESULT STDMETHODCALLTYPE SetFillGrid(LONG bFillGrid) override;

  // The object's own IUnknown, or the outer object's inside an aggregate.
  virtual IUnknown* GetControllingUnknown();

  // QueryInterface, in this order: ITrelmRegionObj (also for IUnknown), IDispatch, and on
  // Windows IMarshal, handed on to the aggregated free-threaded marshaler.
  static const trelm::atl::QiEntry* GetComMap();

  // Aggregates the free-threaded marshaler on the controlling IUnknown; its failure fails the
  // creation.
  HRESULT FinalConstruct();
  void FinalRelease();

  IUnknown* MarshalerInner() const { return marshaler.Get(); }

  // Why the last LoadRegion failed (LoadStep::None after a success or before any load): the
  // failed step of the load itself, or LoadStep::Path when LoadRegion refused the path. Not part
  // of the interface: tools and host libraries that hold the object itself ask it so as to say in
  // words what LoadRegion answers only as E_FAIL or E_INVALIDARG. Taken under the object's lock.
  trelm::region::LoadDiagnosis LastLoadDiagnosis();

  trelm::ComPtr<IUnknown> marshaler;
  CRgnRegion region;
  bool fillGrid = false;
  trelm::region::LoadDiagnosis lastLoad;

 private:
  friend class trelm::component::MethodCall;
  // A method of this object is running. Read and written under the object's critical section,
  // so only a call on the thread that holds it, a re-entrant one, can find it set.
  bool m_inMethod = false;
};
