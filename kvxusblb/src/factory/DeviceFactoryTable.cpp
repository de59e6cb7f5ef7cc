// The factory's product table: which device class serves which interface, in the order the
// search tries the rows, and which models keep their button assignment while not connected.
//
// A family joins the build with one Built row naming its class (the class's descriptor gives
// the class name and the model products).
#include "factory/ReportLevelFamilies.h"
#include "families/deskmicrophones/UsbQuenmarkDUOUSBHidDevice.h"
#include "families/footswitches/UsbDVIFootSwitchHidDevice.h"
#include "families/footswitches/UsbFootSwitchHidDevice.h"
#include "families/footswitches/UsbFsw2320HidDevice.h"
#include "families/footswitches/UsbFsw2330HidDevice.h"
#include "families/footswitches/UsbVecFootSwitchHidDevice.h"
#include "families/handmicrophones/UsbDolvane4HidDevice.h"
#include "families/handmicrophones/UsbTessaline2BarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessaline2HidDevice.h"
#include "families/handmicrophones/UsbTessaline3HidDevice.h"
#include "families/handmicrophones/UsbTessalineAirHidDevice.h"
#include "families/handmicrophones/UsbTessalineBCHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicIntBarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicUsBarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicUsHidDevice.h"
#include "families/handmicrophones/UsbTessalineHidDevice.h"
#include "families/othermakers/OlympusDSHidDevice.h"
#include "families/othermakers/OlympusFswHidDevice.h"
#include "families/othermakers/OlympusFswRS31HidDevice.h"
#include "families/othermakers/OlympusRMHidDevice.h"
#include "families/recorders/KRT9400HidDevice.h"
#include "families/recorders/KRT9400_52HidDevice.h"
#include "families/recorders/KRT9450HidDevice.h"
#include "families/recorders/KRT9450_52HidDevice.h"
#include "families/recorders/KRTHidDevice.h"
#include "families/recorders/Krt3HidDevice.h"
#include "families/recorders/Krt4HidDevice.h"
#include "families/transcriptionbox/UsbKestramodHidDevice.h"
#include "kvxusblb/DeviceFactory.h"

namespace {

constexpr USHORT kMakerVendorId = 0x0911;
constexpr USHORT kFootSwitchVendorId = 0x05F3;
constexpr USHORT kOlympusVendorId = 0x07B4;
constexpr USHORT kDolvaneVendorId = 0x0554;
constexpr USHORT kRefusedMicrophoneVendorId = 0x15D8;

// Every product id of the list as a range of its own.
std::vector<ProductRange> Ids(std::initializer_list<USHORT> ids) {
  std::vector<ProductRange> ranges;
  for (USHORT id : ids) ranges.push_back({id, id});
  return ranges;
}

DeviceFactoryRow Row(USHORT vendor, std::vector<ProductRange> products, CollectionTest test,
                     const char* className, const char* logText) {
  DeviceFactoryRow row;
  row.vendorId = vendor;
  row.products = std::move(products);
  row.test = test;
  row.className = className;
  row.logText = logText;
  return row;
}

// A row served by a family of the build.
template <class Family>
DeviceFactoryRow Built(USHORT vendor, std::vector<ProductRange> products, CollectionTest test,
                       const char* logText) {
  const FamilyDescriptor& family = Family::kFamily;
  DeviceFactoryRow row = Row(vendor, std::move(products), test, family.className, logText);
  row.creator = Creator<Family>();
  row.modelProducts.assign(family.modelProducts.begin(), family.modelProducts.end());
  return row;
}

}  // namespace

std::vector<DeviceFactoryRow> DeviceFactory::ProductTable() {
  using T = CollectionTest;
  const USHORT M = kMakerVendorId;
  return {
      Built<UsbQuenmarkDUOUSBHidDevice>(M, Ids({1010, 1011}), T::Vendor,
                                        "creating desk microphone Hid device object"),
      Built<UsbFsw2320HidDevice>(M, Ids({2320}), T::None,
                                 "creating foot switch 2320 Hid device object"),
      Built<UsbFsw2330HidDevice>(M, Ids({2330, 2331, 2332, 2333, 2334, 2335}), T::None,
                                 "creating foot switch 2330 Hid device object"),
      Built<UsbTessalineAirHidDevice>(M, Ids({3000}), T::Vendor,
                                      "creating wireless microphone Hid device object"),
      Built<UsbTessaline3HidDevice>(M, {{3100, 3100}, {3101, 3101}, {3102, 3102}, {4000, 4009}},
                                    T::Vendor,
                                    "creating third generation microphone Hid device object"),
      Built<UsbTessaline2HidDevice>(M, Ids({5174, 5274}), T::Vendor,
                                    "creating second generation microphone Hid device object"),
      Built<UsbTessaline2BarcodeHidDevice>(
          M, Ids({5184, 5284}), T::Vendor,
          "creating second generation barcode microphone Hid device object"),
      Built<UsbFootSwitchHidDevice>(M, {{6212, 6217}}, T::None,
                                    "creating foot switch Hid device object"),
      Built<UsbKestramodHidDevice>(M, Ids({6220}), T::None,
                                   "creating transcription box Hid device object"),
      Built<UsbTessalineClassicHidDevice>(M, Ids({6264}), T::None,
                                          "creating Classic microphone Hid device object"),
      Built<UsbTessalineClassicUsHidDevice>(M, Ids({6265}), T::None,
                                            "creating Classic US microphone Hid device object"),
      Built<UsbTessalineBCHidDevice>(
          M, Ids({6275}), T::Consumer,
          "creating first generation barcode microphone Hid device object"),
      Built<UsbTessalineHidDevice>(M, Ids({9490}), T::Consumer,
                                   "creating first generation microphone Hid device object"),
      Built<UsbTessalineClassicIntBarcodeHidDevice>(
          M, Ids({6294}), T::None, "creating Classic barcode microphone Hid device object"),
      Built<UsbTessalineClassicUsBarcodeHidDevice>(
          M, Ids({6295}), T::None, "creating Classic US barcode microphone Hid device object"),
      Built<Krt4HidDevice>(M, Ids({8000, 8001}), T::None,
                           "creating fourth generation recorder Hid device object"),
      Built<Krt3HidDevice>(M, Ids({5000, 9500}), T::RecorderBarcodeFirst,
                           "creating third generation recorder Hid device object"),
      Built<KRT9400HidDevice>(M, Ids({5610, 9400}), T::RecorderWithBarcode,
                              "creating KRT Hid device object"),
      Built<KRT9400_52HidDevice>(M, Ids({5611, 9401}), T::RecorderWithBarcode,
                                 "creating KRT Hid device object"),
      Built<KRT9450HidDevice>(M, Ids({9450}), T::RecorderWithBarcode,
                              "creating KRT Hid device object"),
      Built<KRT9450_52HidDevice>(M, Ids({9451}), T::RecorderWithBarcode,
                                 "creating KRT Hid device object"),
      Built<KRTHidDevice>(M, Ids({9220, 9250, 9350, 9351, 9360, 9361, 9750, 9850, 9851}),
                          T::RecorderCollection, "creating KRT Hid device object"),
      // The DVI foot switch gets its own class, whose type name ("DVI_USB") is the one the
      // registry and the model rows use for this product.
      Built<UsbDVIFootSwitchHidDevice>(kFootSwitchVendorId, Ids({254}), T::None,
                                       "creating DVI foot switch Hid device object"),
      Built<UsbVecFootSwitchHidDevice>(kFootSwitchVendorId, Ids({255}), T::None,
                                       "creating VEC foot switch Hid device object"),
      Built<OlympusDSHidDevice>(kOlympusVendorId, Ids({523, 524, 552, 556, 565, 592, 675, 677}),
                                T::ConsumerWithOutput, "creating Olympus DS Hid device object"),
      Built<OlympusFswHidDevice>(kOlympusVendorId, Ids({536}), T::ConsumerWithOutput,
                                 "creating Olympus foot switch Hid device object"),
      Built<OlympusFswRS31HidDevice>(kOlympusVendorId, Ids({607}), T::ConsumerWithOutput,
                                     "creating Olympus RS31 foot switch Hid device object"),
      Built<OlympusRMHidDevice>(kOlympusVendorId, Ids({663, 664, 665, 666}),
                                T::ConsumerWithOutputAndRmSwitch,
                                "creating Olympus RM Hid device object"),
      Built<UsbDolvane4HidDevice>(kDolvaneVendorId, Ids({100, 197, 198, 199}), T::Vendor,
                                  "creating hand microphone variant Hid device object"),
      Row(kRefusedMicrophoneVendorId, Ids({42}), T::Refused, "",
          "Creating Grundig Digta SonicMic 3 "),
  };
}

DeviceFactory ReportLevelFamilyFactory() { return DeviceFactory::WithFamilies(); }
