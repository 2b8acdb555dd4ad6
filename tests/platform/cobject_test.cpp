/*
 * Checks that CObject classes can be identified at run time: two classes with records of their own
 * form a chain up to CObject, and a third without one falls back to its base's.
 */
#include "platform/afx/cobject.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class CBase : public CObject {
  DECLARE_DYNAMIC(CBase)
};
IMPLEMENT_DYNAMIC(CBase, CObject)

class CDerived : public CBase {
  DECLARE_DYNAMIC(CDerived)
};
IMPLEMENT_DYNAMIC(CDerived, CBase)

class CPlain : public CObject {};

TEST(CObjectTest, RuntimeClassRecordsNameTheClassAndChainToTheBase) {
  CDerived derived;
  // Asked through the base type, so the answers must come from the object's real class.
  const CObject& asObject = derived;
  EXPECT_STREQ(asObject.GetRuntimeClass()->m_lpszClassName, "CDerived");
  EXPECT_EQ(asObject.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CBase));
  EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CBase)));
  EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(CBase().IsKindOf(RUNTIME_CLASS(CDerived)));
  EXPECT_EQ(asObject.GetRuntimeClass()->m_pfnCreateObject, nullptr);
}

TEST(CObjectTest, ClassWithoutARecordOfItsOwnAnswersWithCObjects) {
  CPlain plain;
  EXPECT_EQ(plain.GetRuntimeClass(), RUNTIME_CLASS(CObject));
  EXPECT_STREQ(plain.GetRuntimeClass()->m_lpszClassName, "CObject");
}

}  // namespace
