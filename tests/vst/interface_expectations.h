#pragma once
// Checks of an FObject's queryInterface table: an offered interface comes back as the expected
// pointer of the object with one more reference; a refused one as null with kNoInterface.

#include <gtest/gtest.h>

#include "base/source/fobject.h"

namespace vst3::testing {

struct expected_interface {
  const char* name;
  Steinberg::FUID iid;
  void* pointer;  // the object cast to that interface
};

inline void expect_offers(Steinberg::FObject& object, const expected_interface& expected) {
  SCOPED_TRACE(expected.name);
  const auto references_before = object.getRefCount();
  void* answer = nullptr;
  ASSERT_EQ(object.queryInterface(expected.iid, &answer), Steinberg::kResultOk);
  EXPECT_EQ(answer, expected.pointer);
  EXPECT_EQ(object.getRefCount(), references_before + 1);
  object.release();
}

inline void expect_refuses(Steinberg::FObject& object, const char* name,
                           const Steinberg::FUID& iid) {
  SCOPED_TRACE(name);
  const auto references_before = object.getRefCount();
  void* answer = &object;
  EXPECT_EQ(object.queryInterface(iid, &answer), Steinberg::kNoInterface);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(object.getRefCount(), references_before);
}

}  // namespace vst3::testing
