// SetRegionFile: the engine storage's styles and vector lists, the defaults without it, a
// damaged storage failing the call, the file closed on return, and a whole load and draw through
// the component object with the reference engine registered.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "component/trelm_region_obj.h"
#include "engine/reference_engine.h"
#include "platform/bstr.h"
#include "platform/com_runtime.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <filesystem>
#endif

namespace trelm::enginetest {
namespace {

using writer::RecordBuilder;

Bstr PathBstr(const std::filesystem::path& path) {
  const WideString wide = testsupport::ToWide(path);
  return Bstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

class RegionFileTest : public ::testing::Test {
 protected:
  ComPtr<IRenderEngine> Load(const std::vector<std::uint8_t>& stream, HRESULT expected = S_OK) {
    WriteEngineFile(m_dir.File("region.rgn"), stream);
    auto engine = NewEngine();
    Bstr path = PathBstr(m_dir.File("region.rgn"));
    EXPECT_EQ(engine->SetRegionFile(path.get()), expected);
    return engine;
  }
  testsupport::TempDir m_dir;
};

TEST_F(RegionFileTest, ShapeStyleGivesFillOutlineRadiusAndThickness) {
  RecordBuilder records;
  // drawId 1: green fill, 2 px red outline. drawId 2: corner radius 0 on a rounded kind.
  // drawId 3: lines 4 px thick.
  records.Bytes(ShapeStyleRecord(1, 0xFF00FF00, 0xFFFF0000, 2 * 64, -1, 0).bytes());
  records.Bytes(ShapeStyleRecord(2, 0xFFFFFFFF, 0, 0, 0, 0).bytes());
  records.Bytes(ShapeStyleRecord(3, 0xFFFFFFFF, 0, 0, 0, 4 * 64).bytes());
  auto engine = Load(EngineStream(records));

  GuardedCanvas outlined(20, 20);
  DrawShape(engine.Get(), 2, RECT{0, 0, 20, 20}, 1, outlined);
  EXPECT_EQ(outlined.At(0, 10).c2, 0x7FFF);  // outline
  EXPECT_EQ(outlined.At(1, 10).c2, 0x7FFF);
  EXPECT_EQ(outlined.At(2, 10).c2, 0);  // fill inside it
  EXPECT_EQ(outlined.At(2, 10).c1, 0x7FFF);
  EXPECT_EQ(outlined.At(10, 18).c2, 0x7FFF);

  GuardedCanvas square(20, 20);
  DrawShape(engine.Get(), 3, RECT{0, 0, 20, 20}, 2, square);
  EXPECT_EQ(square.At(0, 0).alpha, 0x7FFF);  // radius 0: square corners

  GuardedCanvas line(20, 20);
  DrawShape(engine.Get(), 8, RECT{0, 0, 20, 20}, 3, line);
  EXPECT_NEAR(line.AlphaArea(), 20.0 * 4, 1e-6);
  EXPECT_EQ(line.At(5, 8).alpha, 0x7FFF);
  EXPECT_EQ(line.At(5, 11).alpha, 0x7FFF);
  EXPECT_EQ(line.At(5, 12).alpha, 0);

  // A drawId the storage does not style is still read as a colour.
  GuardedCanvas plain(4, 4);
  DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, static_cast<LONG>(0xFF0000FFu), plain);
  EXPECT_EQ(plain.At(1, 1).c0, 0x7FFF);
}

TEST_F(RegionFileTest, VectorListIsScaledToTheObjectRect) {
  // A triangle over the view box's left half, filled with the list's colour; list 2 takes its
  // colour from drawId.
  RecordBuilder list1;
  list1.I32(1).U32(0xFFFFFFFF).I32(0).I32(100).I32(100);
  list1.I32(0).I32(0).I32(0).I32(1).I32(50).I32(0).I32(1).I32(50).I32(100).I32(4);
  RecordBuilder list2;
  list2.I32(2).U32(0).I32(0).I32(1).I32(1);
  list2.I32(0).I32(0).I32(0).I32(1).I32(1).I32(0).I32(1).I32(1).I32(1).I32(1).I32(0).I32(1);
  auto engine = Load(EngineStream(RecordBuilder().Record(7102, list1).Record(7102, list2)));
  GuardedCanvas canvas(40, 40);
  RECT rect{0, 0, 40, 20};
  ASSERT_EQ(engine->RenderVectorList(canvas.Draw(), &rect, canvas.Draw(), 1, -1, canvas.Buffer(),
                                     canvas.PixelCount()),
            S_OK);
  // (0,0)-(20,0)-(20,20): area 200.
  EXPECT_NEAR(canvas.AlphaArea(), 200.0, 0.05);
  EXPECT_EQ(canvas.At(19, 1).alpha, 0x7FFF);
  EXPECT_EQ(canvas.At(1, 18).alpha, 0);

  GuardedCanvas coloured(10, 10);
  RECT whole{0, 0, 10, 10};
  ASSERT_EQ(engine->RenderVectorList(coloured.Draw(), &whole, coloured.Draw(), 2,
                                     static_cast<LONG>(0xFF00FF00u), coloured.Buffer(),
                                     coloured.PixelCount()),
            S_OK);
  EXPECT_EQ(coloured.At(5, 5).c1, 0x7FFF);
  EXPECT_EQ(coloured.At(5, 5).c0, 0);

  // An unknown vectorId (and -1) draws nothing.
  GuardedCanvas none(10, 10);
  for (const LONG id : {3, -1}) {
    EXPECT_EQ(
        engine->RenderVectorList(none.Draw(), &whole, none.Draw(), id,
                                 static_cast<LONG>(0xFFFFFFFFu), none.Buffer(), none.PixelCount()),
        S_OK);
  }
  EXPECT_TRUE(none.Empty());
}

TEST_F(RegionFileTest, MissingStorageOrFileMeansDefaults) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"no file", [](const std::filesystem::path&) {}},
      {"not a compound file",
       [](const std::filesystem::path& p) {
         testsupport::WriteFile(p, {'x', 'y'});
       }},
      {"no engine storage",
       [](const std::filesystem::path& p) {
         writer::CompoundFileWriter file;
         file.AddStream(std::string_view("Region Storage/Region Stream"), {1, 2, 3});
         file.WriteFile(Utf8(p));
       }},
      {"storage without the stream",
       [](const std::filesystem::path& p) {
         writer::CompoundFileWriter file;
         file.AddStream(std::string_view("Engine Storage/Other Stream"), {1, 2, 3});
         file.WriteFile(Utf8(p));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = m_dir.File(std::string("defaults-") + std::to_string(&c - cases) + ".rgn");
    c.make(path);
    auto engine = NewEngine();
    Bstr bstr = PathBstr(path);
    EXPECT_EQ(engine->SetRegionFile(bstr.get()), S_OK);
    GuardedCanvas canvas(4, 4);
    DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, static_cast<LONG>(0xFF00FF00u), canvas);
    EXPECT_EQ(canvas.At(1, 1).c1, 0x7FFF);
  }
  // A null or empty path is no region file either.
  auto engine = NewEngine();
  EXPECT_EQ(engine->SetRegionFile(nullptr), S_OK);
}

TEST_F(RegionFileTest, DamagedStorageFailsTheCall) {
  // A shape style of the wrong length: the stream is refused, and with it the load.
  Load(EngineStream(RecordBuilder().Ints(7101, {1, 2, 3})), E_FAIL);
  Load({1, 2, 3}, E_FAIL);
}

#if !defined(_WIN32)
// The number of descriptors this process holds open on `path`.
int OpenDescriptors(const std::filesystem::path& path) {
  int count = 0;
  std::error_code error;
  const auto target = std::filesystem::canonical(path, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const auto link = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && link == target) ++count;
  }
  return count;
}

TEST_F(RegionFileTest, FileIsClosedWhenSetRegionFileReturns) {
  auto engine = Load(EngineStream(ShapeStyleRecord(1, 0xFFFFFFFF, 0, 0, 0, 0)));
  EXPECT_EQ(OpenDescriptors(m_dir.File("region.rgn")), 0);
  // The check itself sees an open file.
  std::FILE* open = std::fopen(Utf8(m_dir.File("region.rgn")).c_str(), "rb");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(OpenDescriptors(m_dir.File("region.rgn")), 1);
  std::fclose(open);
}
#endif

TEST_F(RegionFileTest, ComponentLoadsAndDrawsThroughTheReferenceEngine) {
  // A 16 x 8 region, transparent background, one shown rectangle over the left half with a
  // styled red fill; the system opens the file exclusively right after SetRegionFile.
  const nlohmann::json description = {
      {"region", {{"backgroundColor", "0xFF000000"}, {"width", 16}, {"height", 8}}},
      {"objects",
       {{"objects", {{{"type", "rect"}, {"id", 3}, {"rect", {0, 0, 8, 8}}, {"drawId", 9}}}}}},
      {"tree", {{"groups", {{{"name", "Box"}, {"flags", 1}, {"objectId", 3}}}}}}};
  writer::RegionStreams streams = writer::PackRegion(description);
  streams.extraStreams.push_back(
      {"Engine Storage/Engine Stream", EngineStream(ShapeStyleRecord(9, 0xFFFF0000, 0, 0, 0, 0))});
  writer::WriteRegionFile(Utf8(m_dir.File("box.rgn")), streams);

  ReferenceEngineRegistration registration;
  ASSERT_EQ(registration.result(), S_OK);
  ComPtr<ITrelmRegionObj> object;
  ASSERT_EQ(
      CTrelmRegionObj::CreatorClass::CreateInstance(
          nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
      S_OK);
  Bstr path = PathBstr(m_dir.File("box.rgn"));
  ASSERT_EQ(object->LoadRegion(path.get()), S_OK);
  std::vector<std::uint8_t> image(16 * 8 * 4, 0xEE);
  ASSERT_EQ(object->Draw(image.data(), static_cast<LONG>(image.size()), 0), S_OK);
  for (int row = 0; row < 8; ++row) {
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t* p = &image[(static_cast<std::size_t>(row) * 16 + x) * 4];
      if (x < 8) {
        EXPECT_GE(p[2], 254) << x << "," << row;  // red
        EXPECT_EQ(p[0], 0);
        EXPECT_GE(p[3], 254);
      } else {
        EXPECT_EQ(p[3], 0) << x << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace trelm::enginetest
