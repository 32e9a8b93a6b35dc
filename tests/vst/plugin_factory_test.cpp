/*
 * Checks a CPluginFactory through its public calls: the class records it answers, the objects it
 * creates and its own reference counting. The fixture builds a fresh factory for each test with
 * Alpha at index 0 and Beta at index 1, so classes a test registers itself start at index 2. Both
 * fixture classes create counted_object, whose static counter and context list show whether an
 * object was made, with which context, and whether it is gone again. TearDown releases the factory
 * and then expects no live object, so a test must release what it obtained.
 */
#include "vst3/sdk/plugin_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "vst/sdk_text.h"

namespace vst3::testing {
namespace {

using namespace Steinberg;

// The object a test class creates: counts live instances and remembers its context.
class counted_object : public FObject {
 public:
  // Static, so it outlives a single test; SetUp has to reset it.
  static inline int alive = 0;
  // One entry per create call, in call order. It keeps entries of destroyed objects, so it also
  // shows creations the factory later refused.
  static inline std::vector<void*> contexts;

  counted_object() { ++alive; }
  ~counted_object() override { --alive; }

  // Matches the creator signature that registerClass takes. The new object starts with one
  // reference, which passes to the caller.
  static FUnknown* create(void* context) {
    contexts.push_back(context);
    return static_cast<FObject*>(new counted_object);
  }
};

const FUID alpha_id(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const FUID beta_id(0x55555555, 0x66666666, 0x77777777, 0x88888888);
// Not registered by the fixture; some tests use it as the id of their own extra class.
const FUID unknown_id(0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC);
// Only its address matters: it is the context registered with Alpha.
int alpha_context = 0;

class plugin_factory : public ::testing::Test {
 protected:
  void SetUp() override {
    counted_object::alive = 0;
    counted_object::contexts.clear();
    // The factory starts with one reference, held by the fixture until TearDown.
    factory_ = new CPluginFactory(PFactoryInfo(
        "Maker", "https://maker.example", "mailto:team@maker.example", PFactoryInfo::kUnicode));
    factory_->registerClass(
        PClassInfo2(alpha_id, PClassInfo::kManyInstances, "Audio Module Class", "Alpha", 1,
                    "Fx|Restoration", "", "1.2.3.4-abc", "VST 3.7.0"),
        counted_object::create, &alpha_context);
    // Beta differs from Alpha in cardinality, flags, subcategories, vendor and version, so a
    // record answered from the wrong index fails a comparison.
    factory_->registerClass(PClassInfo2(beta_id, 1, "Component Controller Class", "Beta", 0, "",
                                        "Other Maker", "5.6", "VST 3.7.0"),
                            counted_object::create);
  }
  void TearDown() override {
    if (factory_ != nullptr) factory_->release();
    EXPECT_EQ(counted_object::alive, 0) << "an object outlived its last reference";
  }

  CPluginFactory* factory_ = nullptr;
};

// An array parameter is really a pointer, so the size must come from the type TUID;
// sizeof(answered) would compare only a pointer's worth of bytes.
bool same_id(const TUID answered, const FUID& expected) {
  return std::memcmp(answered, expected.toTUID(), sizeof(TUID)) == 0;
}

TEST_F(plugin_factory, AnswersTheFactoryInfoItWasGiven) {
  PFactoryInfo info;
  ASSERT_EQ(factory_->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Maker");
  EXPECT_STREQ(info.url, "https://maker.example");
  EXPECT_STREQ(info.email, "mailto:team@maker.example");
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
  EXPECT_EQ(factory_->getFactoryInfo(nullptr), kInvalidArgument);
}

TEST_F(plugin_factory, AnswersEachClassByIndexInAllThreeForms) {
  ASSERT_EQ(factory_->countClasses(), 2);

  PClassInfo info;
  ASSERT_EQ(factory_->getClassInfo(1, &info), kResultOk);
  EXPECT_TRUE(same_id(info.cid, beta_id));
  EXPECT_EQ(info.cardinality, 1);
  EXPECT_STREQ(info.category, "Component Controller Class");
  EXPECT_STREQ(info.name, "Beta");

  PClassInfo2 info2;
  ASSERT_EQ(factory_->getClassInfo2(0, &info2), kResultOk);
  EXPECT_TRUE(same_id(info2.cid, alpha_id));
  EXPECT_EQ(info2.cardinality, PClassInfo::kManyInstances);
  EXPECT_STREQ(info2.category, "Audio Module Class");
  EXPECT_STREQ(info2.name, "Alpha");
  EXPECT_EQ(info2.classFlags, 1u);
  EXPECT_STREQ(info2.subCategories, "Fx|Restoration");
  // Alpha was registered without a vendor, and the record must say so rather than show the
  // factory's "Maker".
  EXPECT_STREQ(info2.vendor, "");
  EXPECT_STREQ(info2.version, "1.2.3.4-abc");
  EXPECT_STREQ(info2.sdkVersion, "VST 3.7.0");

  PClassInfoW info_w;
  ASSERT_EQ(factory_->getClassInfoUnicode(1, &info_w), kResultOk);
  EXPECT_TRUE(same_id(info_w.cid, beta_id));
  EXPECT_EQ(info_w.cardinality, 1);
  EXPECT_STREQ(info_w.category, "Component Controller Class");
  EXPECT_EQ(hushwell::test::sdk_text(info_w.name), u"Beta");
  EXPECT_EQ(info_w.classFlags, 0u);
  EXPECT_STREQ(info_w.subCategories, "");
  EXPECT_EQ(hushwell::test::sdk_text(info_w.vendor), u"Other Maker");
  EXPECT_EQ(hushwell::test::sdk_text(info_w.version), u"5.6");
  EXPECT_EQ(hushwell::test::sdk_text(info_w.sdkVersion), u"VST 3.7.0");
}

TEST_F(plugin_factory, RefusesIndicesOutsideTheListMissingRecordsAndClassesWithoutCreator) {
  PClassInfo info;
  PClassInfo2 info2;
  PClassInfoW info_w;
  // With two classes the valid indices are 0 and 1, so these are the nearest values outside on
  // either side.
  for (const int32 index : {-1, 2}) {
    EXPECT_EQ(factory_->getClassInfo(index, &info), kInvalidArgument) << index;
    EXPECT_EQ(factory_->getClassInfo2(index, &info2), kInvalidArgument) << index;
    EXPECT_EQ(factory_->getClassInfoUnicode(index, &info_w), kInvalidArgument) << index;
  }
  // Index 0 is valid, so only the missing record can cause these refusals.
  EXPECT_EQ(factory_->getClassInfo(0, nullptr), kInvalidArgument);
  EXPECT_EQ(factory_->getClassInfo2(0, nullptr), kInvalidArgument);
  EXPECT_EQ(factory_->getClassInfoUnicode(0, nullptr), kInvalidArgument);

  EXPECT_FALSE(factory_->registerClass(PClassInfo2(), nullptr)) << "a class needs a creator";
  EXPECT_EQ(factory_->countClasses(), 2);
}

TEST_F(plugin_factory, CreateInstanceHandsOverANewObjectWithOneReference) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(factory_->createInstance(alpha_id, FUnknown::iid, &first), kResultOk);
  // FObject also implements IDependent, so this asks for the object through an interface other
  // than FUnknown.
  ASSERT_EQ(factory_->createInstance(alpha_id, IDependent::iid, &second), kResultOk);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(counted_object::alive, 2);
  EXPECT_EQ(counted_object::contexts, (std::vector<void*>{&alpha_context, &alpha_context}));

  // A count of exactly one means that the single release below destroys the object; a leftover
  // creator's reference would keep it alive.
  auto* object = FObject::unknownToObject(static_cast<FUnknown*>(first));
  EXPECT_EQ(object->getRefCount(), 1);
  static_cast<FUnknown*>(first)->release();
  // A void pointer must be cast back to the interface it was requested as, here IDependent.
  static_cast<IDependent*>(second)->release();
  EXPECT_EQ(counted_object::alive, 0);
}

TEST_F(plugin_factory, CreateInstanceAnswersNoInterfaceForUnknownClassOrInterface) {
  // Starts non-null, so that a null afterwards proves the factory cleared it.
  void* answer = this;
  EXPECT_EQ(factory_->createInstance(unknown_id, FUnknown::iid, &answer), kNoInterface);
  EXPECT_EQ(answer, nullptr);
  EXPECT_TRUE(counted_object::contexts.empty()) << "no object is made for an unknown class";

  answer = this;
  // Beta exists, so its creator does run once; the failure comes only when the new object is asked
  // for an interface it lacks.
  EXPECT_EQ(factory_->createInstance(beta_id, IPluginBase::iid, &answer), kNoInterface);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(counted_object::contexts.size(), 1u);
  EXPECT_EQ(counted_object::alive, 0) << "the refused object is destroyed";

  EXPECT_EQ(factory_->createInstance(alpha_id, FUnknown::iid, nullptr), kInvalidArgument);
}

TEST_F(plugin_factory, CreateInstanceAnswersOutOfMemoryWhenTheObjectCannotBeMade) {
  // The exception must end inside the factory and come out as a result code, because callers of
  // this interface expect no C++ exceptions.
  factory_->registerClass(
      PClassInfo2(unknown_id, 1, "Audio Module Class", "Gamma", 0, "", "", "1.0", "VST 3.7.0"),
      [](void*) -> FUnknown* { throw std::bad_alloc(); });
  void* answer = this;
  EXPECT_EQ(factory_->createInstance(unknown_id, FUnknown::iid, &answer), kOutOfMemory);
  EXPECT_EQ(answer, nullptr);
}

TEST_F(plugin_factory, TextsAreCutAtTheirFieldWidthAndStayTerminated) {
  // All texts here exceed their fields: 100 letters for a 64-byte name leave 63 and the zero, 40
  // for a 32-byte category leave 31.
  const std::string long_name(100, 'n');
  const std::string long_category(40, 'c');
  // The SDK's record constructor fills a field whole, without a terminating zero.
  factory_->registerClass(PClassInfo2(unknown_id, 1, long_category.c_str(), long_name.c_str(), 0,
                                      std::string(200, 's').c_str(), nullptr, nullptr, nullptr),
                          counted_object::create);

  PClassInfo info;
  ASSERT_EQ(factory_->getClassInfo(2, &info), kResultOk);
  // The std::string is built up to the first zero, so this checks the terminator as well as the
  // cut.
  EXPECT_EQ(std::string(info.name), std::string(PClassInfo::kNameSize - 1, 'n'));
  EXPECT_EQ(std::string(info.category), std::string(PClassInfo::kCategorySize - 1, 'c'));

  PClassInfo2 info2;
  ASSERT_EQ(factory_->getClassInfo2(2, &info2), kResultOk);
  EXPECT_EQ(std::string(info2.subCategories),
            std::string(PClassInfo2::kSubCategoriesSize - 1, 's'));

  PClassInfoW info_w;
  ASSERT_EQ(factory_->getClassInfoUnicode(2, &info_w), kResultOk);
  EXPECT_EQ(hushwell::test::sdk_text(info_w.name), std::u16string(PClassInfo::kNameSize - 1, u'n'));

  const std::string long_vendor(80, 'v');
  // Not the fixture's factory, so this test has to release it itself.
  CPluginFactory* other = new CPluginFactory(PFactoryInfo(long_vendor.c_str(), "", "", 0));
  PFactoryInfo factory_info;
  other->getFactoryInfo(&factory_info);
  EXPECT_EQ(std::string(factory_info.vendor), std::string(PFactoryInfo::kNameSize - 1, 'v'));
  other->release();
}

TEST_F(plugin_factory, Utf8NamesAreCutWholeAndConvertedToUtf16) {
  // 62 letters and a two-byte "é" make 64 bytes: the "é" does not fit before the zero.
  const std::string cut_name = std::string(62, 'a') + "\xC3\xA9";
  // This class and the next share an id, which does no harm here as both are read by index, 2 and
  // 3.
  factory_->registerClass(
      PClassInfo2(unknown_id, 1, "Audio Module Class", cut_name.c_str(), 0, "", "", "", ""),
      counted_object::create);
  // Covers characters of one, two and four UTF-8 bytes; the last one needs a surrogate pair in
  // UTF-16.
  factory_->registerClass(PClassInfo2(unknown_id, 1, "Audio Module Class",
                                      "H\xC3\xBCsh \xCE\xA9 \xF0\x9F\x98\x80", 0, "", "", "", ""),
                          counted_object::create);

  PClassInfo2 cut;
  ASSERT_EQ(factory_->getClassInfo2(2, &cut), kResultOk);
  // A cut by bytes alone would keep 63, ending in a lone 0xC3, which is not valid UTF-8.
  EXPECT_EQ(std::string(cut.name), std::string(62, 'a'));

  PClassInfoW wide;
  ASSERT_EQ(factory_->getClassInfoUnicode(3, &wide), kResultOk);
  EXPECT_EQ(hushwell::test::sdk_text(wide.name), u"H\u00FCsh \u03A9 \U0001F600");
}

TEST_F(plugin_factory, OffersTheFactoryInterfacesWithAReferenceEach) {
  for (const FUID& iid :
       {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid}) {
    void* answer = nullptr;
    ASSERT_EQ(factory_->queryInterface(iid, &answer), kResultOk);
    // The factory interfaces derive from one another in a single chain, so each query gives the
    // same address.
    EXPECT_EQ(answer, static_cast<IPluginFactory*>(factory_));
    // The fixture's reference plus the query's makes 2, and this release brings it back to 1.
    EXPECT_EQ(factory_->release(), 1u) << "queryInterface added exactly one reference";
  }
  void* answer = this;
  EXPECT_EQ(factory_->queryInterface(IPluginBase::iid, &answer), kNoInterface);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(factory_->setHostContext(nullptr), kNotImplemented);
}

// A global, because the callback is a plain function and cannot capture a test's variable.
CPluginFactory* destroyed_factory = nullptr;
void remember_destroyed(CPluginFactory* factory) {
  destroyed_factory = factory;
}

TEST(plugin_factory_lifetime, LastReleaseDestroysTheFactoryAndTellsTheOwner) {
  destroyed_factory = nullptr;
  // Made outside the fixture, since the test itself drops the last reference.
  auto* factory = new CPluginFactory(PFactoryInfo("Maker", "", "", 0), remember_destroyed);
  EXPECT_EQ(factory->addRef(), 2u);
  EXPECT_EQ(factory->release(), 1u);
  EXPECT_EQ(destroyed_factory, nullptr);
  EXPECT_EQ(factory->release(), 0u);
  // Only the address is compared; the object no longer exists and must not be read.
  EXPECT_EQ(destroyed_factory, factory);
}

}  // namespace
}  // namespace vst3::testing
