// The main of test programs that create COM objects: on Windows the thread joins the
// multithreaded apartment for the whole run (CoRegisterClassObject and CoCreateInstance need an
// initialised apartment); elsewhere there is nothing to initialise.
#include <gtest/gtest.h>

#include "platform/com_types.h"

namespace {

class ComApartment : public ::testing::Environment {
 public:
  void SetUp() override {
#if defined(_WIN32)
    m_initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
#endif
  }
  void TearDown() override {
#if defined(_WIN32)
    if (m_initialised) CoUninitialize();
#endif
  }

 private:
#if defined(_WIN32)
  bool m_initialised = false;
#endif
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ComApartment);
  return RUN_ALL_TESTS();
}
