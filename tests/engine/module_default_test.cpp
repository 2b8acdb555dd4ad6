// Linux: TrelmRegion.so draws with the reference engine when the host registers none, and the
// class table's default gives way to any registration.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "component/itrelmregionobj.h"
#include "engine/reference_engine.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "render/engine/idle_engine.h"
#include "tests/engine/engine_fixture.h"
#include "tests/server/module_loader.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

namespace trelm::enginetest {
namespace {

// {0C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5}: a class only this test uses.
constexpr CLSID kTestClsid = {
    0x0C1D2E3F, 0x4A5B, 0x4C6D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};

HRESULT CreateEngine(ComPtr<IRenderEngine>& out, REFCLSID clsid = kTestClsid) {
  return com::CreateInstance(clsid, nullptr, 23, IID_IRenderEngine,
                             reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

TEST(DefaultClassObject, IsUsedOnlyWhileNoRegistrationExists) {
  ComPtr<IRenderEngine> engine;
  EXPECT_EQ(CreateEngine(engine), REGDB_E_CLASSNOTREG);

  IClassFactory* reference = engine::CreateReferenceEngineFactory();
  ASSERT_EQ(com::SetDefaultClassObject(kTestClsid, reference), S_OK);
  reference->Release();
  ASSERT_EQ(CreateEngine(engine), S_OK);
  // The reference engine draws; the idle engine would not.
  GuardedCanvas canvas(4, 4);
  DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, static_cast<LONG>(0xFFFFFFFFu), canvas);
  EXPECT_FALSE(canvas.Empty());

  // A registration covers the default, and revoking it uncovers the default again.
  IClassFactory* idle = render::CreateIdleRenderEngineFactory();
  DWORD cookie = 0;
  ASSERT_EQ(com::RegisterClassObject(kTestClsid, idle, &cookie), S_OK);
  idle->Release();
  ASSERT_EQ(CreateEngine(engine), S_OK);
  GuardedCanvas idleCanvas(4, 4);
  DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, static_cast<LONG>(0xFFFFFFFFu), idleCanvas);
  EXPECT_TRUE(idleCanvas.Empty());
  ASSERT_EQ(com::RevokeClassObject(cookie), S_OK);
  ASSERT_EQ(CreateEngine(engine), S_OK);
  GuardedCanvas again(4, 4);
  DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, static_cast<LONG>(0xFFFFFFFFu), again);
  EXPECT_FALSE(again.Empty());

  // A null factory removes the default.
  engine.Reset();
  ASSERT_EQ(com::SetDefaultClassObject(kTestClsid, nullptr), S_OK);
  EXPECT_EQ(CreateEngine(engine), REGDB_E_CLASSNOTREG);
}

TEST(DefaultClassObject, ModuleLoadsAndDrawsWithTheReferenceEngine) {
  const servertest::ServerModule& module = servertest::LoadServerModule(TRELM_SERVER_MODULE);
  ASSERT_TRUE(module.getClassObject) << module.error;
  testsupport::TempDir dir;
  const nlohmann::json description = {
      {"region", {{"backgroundColor", "0xFF000000"}, {"width", 8}, {"height", 4}}},
      {"objects",
       {{"objects",
         {{{"type", "rect"}, {"id", 1}, {"rect", {0, 0, 4, 4}}, {"drawId", 0xFF0000FF}}}}}},
      {"tree", {{"groups", {{{"name", "Box"}, {"flags", 1}, {"objectId", 1}}}}}}};
  writer::WriteRegionFile(Utf8(dir.File("box.rgn")), description);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(CLSID_TrelmRegionObj, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
            S_OK);
  ComPtr<ITrelmRegionObj> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITrelmRegionObj,
                                    reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
            S_OK);
  const WideString path = testsupport::ToWide(dir.File("box.rgn"));
  Bstr bstr(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
  // Without a default engine the module would find no engine and the load would fail.
  ASSERT_EQ(object->LoadRegion(bstr.get()), S_OK);
  std::vector<std::uint8_t> image(8 * 4 * 4, 0xEE);
  ASSERT_EQ(object->Draw(image.data(), static_cast<LONG>(image.size()), 0), S_OK);
  for (int x = 0; x < 8; ++x) {
    const std::uint8_t* p = &image[static_cast<std::size_t>(x) * 4];
    EXPECT_EQ(p[3], x < 4 ? 255 : 0) << x;
    if (x < 4) {
      EXPECT_GE(p[0], 254) << x;  // blue
    }
  }
}

}  // namespace
}  // namespace trelm::enginetest
