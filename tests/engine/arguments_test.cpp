// Every drawing operation derives the canvas from the draw rectangle and checks the size it is
// given against it before touching the buffer.
#include <gtest/gtest.h>

#include <functional>

#include "platform/bstr.h"
#include "tests/engine/engine_fixture.h"

namespace trelm::enginetest {
namespace {

constexpr LONG kWhite = static_cast<LONG>(0xFFFFFFFFu);

enum class Operation { Shape, VectorList, Text, Effect };

// The draw rectangle also serves as the clip, and size goes through as given: the caller must
// already have it in pixels for Shape and VectorList and in bytes for Text and Effect.
HRESULT Call(IRenderEngine* engine, Operation operation, RECT* draw, BYTE* buffer, LONG size) {
  RECT rect{0, 0, 8, 8};
  switch (operation) {
    case Operation::Shape:
      return engine->RenderShape(2, draw, &rect, draw, kWhite, buffer, size);
    case Operation::VectorList:
      return engine->RenderVectorList(draw, &rect, draw, 1, kWhite, buffer, size);
    case Operation::Text:
      return engine->RenderText(draw, &rect, draw, buffer, size);
    case Operation::Effect: {
      Bstr path(SysAllocString(OLESTR("")));
      return engine->RenderEffectLayer(draw, buffer, size, path.get(), 2);
    }
  }
  // Not one of the expected results, so an operation without a case above would fail the test
  // rather than pass unnoticed.
  return E_FAIL;
}

TEST(Arguments, InconsistentSizesAreRefusedBeforeTheBufferIsTouched) {
  struct Case {
    const char* what;
    RECT draw;
    LONG pixels;  // the size in pixels; byte-sized operations get it times 8 unless raw
    bool raw = false;
    HRESULT expected = E_INVALIDARG;
  };
  // An 8 x 8 canvas needs exactly 64 pixels. In the 32-bit case each side is 4294967295 long, more
  // than a LONG holds, so a wrapped side or product must not be taken for a real size. The empty
  // canvas is the one that succeeds: 0 x 8 is 0, the size given.
  const Case cases[] = {
      {"one pixel short", {0, 0, 8, 8}, 63},
      {"one pixel more", {0, 0, 8, 8}, 65},
      {"zero for a non-empty canvas", {0, 0, 8, 8}, 0},
      {"negative", {0, 0, 8, 8}, -64},
      {"inverted draw rectangle", {8, 8, 0, 0}, 64},
      {"pixels where bytes are due and the other way", {0, 0, 8, 8}, 64, true},
      {"a product beyond 32 bits", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 64},
      {"empty canvas, size 0", {0, 0, 0, 8}, 0, false, S_OK},
  };
  for (const Operation operation :
       {Operation::Shape, Operation::VectorList, Operation::Text, Operation::Effect}) {
    const bool inBytes = operation == Operation::Text || operation == Operation::Effect;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", operation " << static_cast<int>(operation));
      GuardedCanvas canvas(8, 8);
      auto engine = NewEngine();
      RECT draw = c.draw;
      LONG size = c.pixels;
      // A pixel is 8 bytes, so 64 pixels become 512 bytes. The raw flag flips the choice: Shape
      // then gets 512 and Text gets 64, each in the other's unit. Zero and negative sizes stay as
      // they are, and the upper bound keeps the product within a LONG.
      if (inBytes != c.raw && size > 0 && size < 0x10000000) size *= 8;
      EXPECT_EQ(Call(engine.Get(), operation, &draw, canvas.Buffer(), size), c.expected);
      EXPECT_TRUE(canvas.Empty());
      EXPECT_TRUE(canvas.GuardsIntact());
    }
  }
}

TEST(Arguments, MissingPointersAreRefused) {
  GuardedCanvas canvas(8, 8);
  auto engine = NewEngine();
  RECT rect{0, 0, 8, 8};
  EXPECT_EQ(engine->RenderShape(2, nullptr, &rect, nullptr, kWhite, canvas.Buffer(), 64),
            E_POINTER);
  EXPECT_EQ(engine->RenderShape(2, canvas.Draw(), nullptr, nullptr, kWhite, canvas.Buffer(), 64),
            E_POINTER);
  EXPECT_EQ(engine->RenderShape(2, canvas.Draw(), &rect, nullptr, kWhite, nullptr, 64), E_POINTER);
  EXPECT_EQ(engine->RenderText(canvas.Draw(), nullptr, nullptr, canvas.Buffer(), 512), E_POINTER);
  EXPECT_EQ(engine->RenderEffectLayer(canvas.Draw(), nullptr, 512, nullptr, 2), E_POINTER);
  // A type that is no shape kind.
  for (const LONG type : {0, 1, 10, -1}) {
    EXPECT_EQ(engine->RenderShape(type, canvas.Draw(), &rect, nullptr, kWhite, canvas.Buffer(), 64),
              E_INVALIDARG);
  }
  // Shows that none of the refused calls drew, so the area measured below comes from the last call
  // alone.
  EXPECT_TRUE(canvas.Empty());
  // A null clip clips nothing.
  EXPECT_EQ(engine->RenderShape(2, canvas.Draw(), &rect, nullptr, kWhite, canvas.Buffer(), 64),
            S_OK);
  EXPECT_NEAR(canvas.AlphaArea(), 64.0, 1e-9);
}

TEST(Arguments, ADrawRectangleAwayFromTheOriginMovesTheCanvas) {
  // The buffer's top left pixel is the draw rectangle's top left corner.
  GuardedCanvas canvas(8, 8);
  auto engine = NewEngine();
  RECT draw{100, 200, 108, 208};
  // The corner lies 4 pixels inside the draw rectangle on both axes, so buffer pixel (4, 4) is the
  // first one covered. The canvas ends at 108 and 208, which leaves 4 x 4 = 16 pixels of the
  // shape.
  RECT rect{104, 204, 120, 220};
  ASSERT_EQ(engine->RenderShape(2, &draw, &rect, &draw, kWhite, canvas.Buffer(), 64), S_OK);
  EXPECT_EQ(canvas.At(3, 3).alpha, 0);
  EXPECT_EQ(canvas.At(4, 4).alpha, 0x7FFF);
  EXPECT_NEAR(canvas.AlphaArea(), 16.0, 1e-9);
}

TEST(Arguments, EngineAnswersOnlyItsInterfaces) {
  auto engine = NewEngine();
  // Starts non-null, so the null seen afterwards must have been written by the refused call.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(engine->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(engine->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(engine.Get()));
  // Balances the reference that the successful QueryInterface added.
  unknown->Release();
}

}  // namespace
}  // namespace trelm::enginetest
