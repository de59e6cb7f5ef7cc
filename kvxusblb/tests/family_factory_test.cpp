// The device factory with the report-level families plugged in: which class each product's
// interface becomes, and which class keeps a model's assignments while it is not connected.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "SimBus/SimCommandRecorder.h"
#include "families/recorders/Krt3HidDevice.h"
#include "families/recorders/Krt4HidDevice.h"
#include "family_bench.h"

namespace familytest {
namespace {

enum class Collection { Buttons, Consumer, RecorderButtons, CommandRecorder };

struct ProductCase {
  USHORT vendor;
  USHORT product;
  Collection collection;
  std::type_index type;
  const char* typeName;
};

simbus::SimDeviceSpec SpecFor(const ProductCase& c) {
  if (c.collection == Collection::CommandRecorder) {
    // The recorder reports a model of its generation's default type name.
    simbus::SimRecorderSpec recorder;
    recorder.product = c.product;
    recorder.model = c.product == 5000 ? 9500 : c.product;
    return simbus::CommandRecorderDevice(std::make_shared<simbus::SimCommandRecorder>(recorder));
  }
  if (c.collection == Collection::RecorderButtons) {
    simbus::SimDeviceSpec spec = RecorderButtonSpec(c.product, L"F0001");
    spec.vendorId = c.vendor;
    return spec;
  }
  simbus::SimDeviceSpec spec = ButtonSpec(c.vendor, c.product, 9);
  // Rows without a collection test take any collection; show them a vendor collection.
  if (c.collection == Collection::Buttons) spec.caps.usagePage = 0xFFA0;
  return spec;
}

const std::vector<ProductCase>& Products() {
  static const std::vector<ProductCase> cases = {
      {kMaker, 2320, Collection::Buttons, typeid(UsbFsw2320HidDevice), "2320"},
      {kMaker, 2330, Collection::Buttons, typeid(UsbFsw2330HidDevice), "2330"},
      {kMaker, 2335, Collection::Buttons, typeid(UsbFsw2330HidDevice), "2330"},
      {kMaker, 6212, Collection::Buttons, typeid(UsbFootSwitchHidDevice), "6220"},
      {kMaker, 6217, Collection::Buttons, typeid(UsbFootSwitchHidDevice), "6220"},
      {kMaker, 6220, Collection::Buttons, typeid(UsbKestramodHidDevice), "6220"},
      {kMaker, 6264, Collection::Buttons, typeid(UsbTessalineClassicHidDevice), "6264"},
      {kMaker, 6265, Collection::Buttons, typeid(UsbTessalineClassicUsHidDevice), "6264_52"},
      {kMaker, 6275, Collection::Consumer, typeid(UsbTessalineBCHidDevice), "6284"},
      {kMaker, 9490, Collection::Consumer, typeid(UsbTessalineHidDevice), "6274"},
      {kMaker, 6294, Collection::Buttons, typeid(UsbTessalineClassicIntBarcodeHidDevice), "6294"},
      {kMaker, 6295, Collection::Buttons, typeid(UsbTessalineClassicUsBarcodeHidDevice),
       "6294_52"},
      {kMaker, 9400, Collection::RecorderButtons, typeid(KRT9400HidDevice), "KRT9400_00"},
      {kMaker, 5610, Collection::RecorderButtons, typeid(KRT9400HidDevice), "KRT5610_00"},
      {kMaker, 9401, Collection::RecorderButtons, typeid(KRT9400_52HidDevice), "KRT9400_52"},
      {kMaker, 5611, Collection::RecorderButtons, typeid(KRT9400_52HidDevice), "KRT5610_52"},
      {kMaker, 9450, Collection::RecorderButtons, typeid(KRT9450HidDevice), "KRT9450_00"},
      {kMaker, 9451, Collection::RecorderButtons, typeid(KRT9450_52HidDevice), "KRT9450_52"},
      {kMaker, 5000, Collection::CommandRecorder, typeid(Krt3HidDevice), "KRT9500"},
      {kMaker, 9500, Collection::CommandRecorder, typeid(Krt3HidDevice), "KRT9500"},
      {kMaker, 8000, Collection::CommandRecorder, typeid(Krt4HidDevice), "KRT8000"},
      {kMaker, 8001, Collection::CommandRecorder, typeid(Krt4HidDevice), "KRT8000"},
      {kMaker, 9220, Collection::RecorderButtons, typeid(KRTHidDevice), "KRT9220"},
      {kMaker, 9750, Collection::RecorderButtons, typeid(KRTHidDevice), "HVT9750"},
      {kMaker, 9851, Collection::RecorderButtons, typeid(KRTHidDevice), "KRT9850_52"},
      {kOtherFootSwitchMaker, 254, Collection::Buttons, typeid(UsbDVIFootSwitchHidDevice),
       "DVI_USB"},
      {kOtherFootSwitchMaker, 255, Collection::Buttons, typeid(UsbVecFootSwitchHidDevice),
       "VEC_USB"},
  };
  return cases;
}

TEST_F(FamilyBench, EachProductBecomesItsFamilysObject) {
  for (const ProductCase& c : Products()) {
    simbus::SimHidBus::DeviceId id = m_bus.AddDevice(SpecFor(c));
    std::string path = m_bus.Path(id);
    std::shared_ptr<UsbHidDevice> device = m_list->CreateDevice(path.c_str());
    ASSERT_TRUE(device) << c.product;
    EXPECT_EQ(std::type_index(typeid(*device)), c.type) << c.product;
    ASSERT_TRUE(device->OpenHidDevice(path.c_str(), 0, FALSE)) << c.product;
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName) << c.product;
    device->CloseHidDevice();
  }
  EXPECT_EQ(m_bus.OpenHandleCount(), 0);
}

TEST_F(FamilyBench, ConsumerMicrophonesNeedTheConsumerCollection) {
  for (USHORT product : {6275, 9490}) {
    simbus::SimDeviceSpec spec = ButtonSpec(kMaker, product, 9);
    spec.caps.usagePage = 0xFFA0;
    simbus::SimHidBus::DeviceId id = m_bus.AddDevice(spec);
    EXPECT_EQ(m_list->CreateDevice(m_bus.Path(id).c_str()), nullptr) << product;
  }
}

TEST(FamilyModels, ModelObjectsOfAbsentDevices) {
  DeviceFactory factory = ReportLevelFamilyFactory();
  for (const ProductCase& c : Products()) {
    bool known = false;
    std::shared_ptr<UsbHidDevice> model =
        factory.CreateModelObject(MakeDevId(c.vendor, c.product), &known);
    // Only the first product of each model group keeps assignments while absent.
    // The command-collection recorders keep no assignments: they have none to keep.
    bool listed = c.product != 2335 && c.product != 6217 && c.product != 5610 &&
                  c.product != 5611 && c.collection != Collection::CommandRecorder;
    EXPECT_EQ(known, listed) << c.product;
    if (!listed) continue;
    ASSERT_TRUE(model) << c.product;
    EXPECT_EQ(std::type_index(typeid(*model)), c.type) << c.product;
    EXPECT_STREQ(model->GetDeviceTypeName(), c.typeName) << c.product;
  }
}

// Every row of the product table but the refused ones makes objects of its class; a row
// without a creator would refuse its devices without anybody noticing.
TEST(FamilyModels, EveryRowIsBuilt) {
  for (const DeviceFactoryRow& row : DeviceFactory::ProductTable()) {
    if (row.test == CollectionTest::Refused) {
      EXPECT_FALSE(row.creator) << row.logText;
      continue;
    }
    EXPECT_FALSE(row.className.empty()) << row.logText;
    ASSERT_TRUE(row.creator) << row.className;
    EXPECT_TRUE(row.creator()) << row.className;
    for (USHORT model : row.modelProducts) {
      EXPECT_TRUE(row.Serves(row.vendorId, model)) << row.className << " " << model;
    }
  }
}

TEST(FamilyModels, EveryProductOfAFamilyHasItsCreator) {
  DeviceFactory factory = ReportLevelFamilyFactory();
  for (const ProductCase& c : Products()) {
    const DeviceFactoryRow* row = factory.FindRow(c.vendor, c.product);
    ASSERT_NE(row, nullptr) << c.product;
    EXPECT_TRUE(row->creator) << row->className;
  }
}

}  // namespace
}  // namespace familytest
