// The factory's tables: which device class serves which interface, and which models keep
// their button assignment while not connected.
//
// A family class joins the build by giving its rows its creator as the last argument, e.g.
//   Row(M, Ids({2320}), T::None, "UsbFsw2320HidDevice", "...", Creator<UsbFsw2320HidDevice>())
//   Model(M, {2320}, "UsbFsw2320HidDevice", Creator<UsbFsw2320HidDevice>())
// Rows without a creator refuse their interfaces with a log line naming the missing class.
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
                     const char* className, const char* logText,
                     DeviceCreator creator = DeviceCreator()) {
  DeviceFactoryRow row;
  row.vendorId = vendor;
  row.products = std::move(products);
  row.test = test;
  row.className = className;
  row.logText = logText;
  row.creator = std::move(creator);
  return row;
}

DeviceModelRow Model(USHORT vendor, std::vector<USHORT> products, const char* className,
                     DeviceCreator creator = DeviceCreator()) {
  DeviceModelRow row;
  row.vendorId = vendor;
  row.products = std::move(products);
  row.className = className;
  row.creator = std::move(creator);
  return row;
}

}  // namespace

std::vector<DeviceFactoryRow> DeviceFactory::DefaultRows() {
  using T = CollectionTest;
  const USHORT M = kMakerVendorId;
  return {
      Row(M, Ids({1010, 1011}), T::Vendor, "UsbQuenmarkDUOUSBHidDevice",
          "creating desk microphone Hid device object"),
      Row(M, Ids({2320}), T::None, "UsbFsw2320HidDevice",
          "creating foot switch 2320 Hid device object"),
      Row(M, Ids({2330, 2331, 2332, 2333, 2334, 2335}), T::None, "UsbFsw2330HidDevice",
          "creating foot switch 2330 Hid device object"),
      Row(M, Ids({3000}), T::Vendor, "UsbTessalineAirHidDevice",
          "creating wireless microphone Hid device object"),
      Row(M, {{3100, 3100}, {3101, 3101}, {3102, 3102}, {4000, 4009}}, T::Vendor,
          "UsbTessaline3HidDevice", "creating third generation microphone Hid device object"),
      Row(M, Ids({5174, 5274}), T::Vendor, "UsbTessaline2HidDevice",
          "creating second generation microphone Hid device object"),
      Row(M, Ids({5184, 5284}), T::Vendor, "UsbTessaline2BarcodeHidDevice",
          "creating second generation barcode microphone Hid device object"),
      Row(M, {{6212, 6217}}, T::None, "UsbFootSwitchHidDevice",
          "creating foot switch Hid device object"),
      Row(M, Ids({6220}), T::None, "UsbKestramodHidDevice",
          "creating transcription box Hid device object"),
      Row(M, Ids({6264}), T::None, "UsbTessalineClassicHidDevice",
          "creating Classic microphone Hid device object"),
      Row(M, Ids({6265}), T::None, "UsbTessalineClassicUsHidDevice",
          "creating Classic US microphone Hid device object"),
      Row(M, Ids({6275}), T::Consumer, "UsbTessalineBCHidDevice",
          "creating first generation barcode microphone Hid device object"),
      Row(M, Ids({9490}), T::Consumer, "UsbTessalineHidDevice",
          "creating first generation microphone Hid device object"),
      Row(M, Ids({6294}), T::None, "UsbTessalineClassicIntBarcodeHidDevice",
          "creating Classic barcode microphone Hid device object"),
      Row(M, Ids({6295}), T::None, "UsbTessalineClassicUsBarcodeHidDevice",
          "creating Classic US barcode microphone Hid device object"),
      Row(M, Ids({8000, 8001}), T::None, "Krt4HidDevice",
          "creating fourth generation recorder Hid device object"),
      Row(M, Ids({5000, 9500}), T::RecorderBarcodeFirst, "Krt3HidDevice",
          "creating third generation recorder Hid device object"),
      Row(M, Ids({5610, 9400}), T::RecorderWithBarcode, "KRT9400HidDevice",
          "creating KRT Hid device object"),
      Row(M, Ids({5611, 9401}), T::RecorderWithBarcode, "KRT9400_52HidDevice",
          "creating KRT Hid device object"),
      Row(M, Ids({9450}), T::RecorderWithBarcode, "KRT9450HidDevice",
          "creating KRT Hid device object"),
      Row(M, Ids({9451}), T::RecorderWithBarcode, "KRT9450_52HidDevice",
          "creating KRT Hid device object"),
      Row(M, Ids({9220, 9250, 9350, 9351, 9360, 9361, 9750, 9850, 9851}),
          T::RecorderCollection, "KRTHidDevice", "creating KRT Hid device object"),
      // The DVI foot switch gets its own class, whose type name ("DVI_USB") is the one the
      // registry and the model table use for this product.
      Row(kFootSwitchVendorId, Ids({254}), T::None, "UsbDVIFootSwitchHidDevice",
          "creating DVI foot switch Hid device object"),
      Row(kFootSwitchVendorId, Ids({255}), T::None, "UsbVecFootSwitchHidDevice",
          "creating VEC foot switch Hid device object"),
      Row(kOlympusVendorId, Ids({523, 524, 552, 556, 565, 592, 675, 677}),
          T::ConsumerWithOutput, "OlympusDSHidDevice", "creating Olympus DS Hid device object"),
      Row(kOlympusVendorId, Ids({536}), T::ConsumerWithOutput, "OlympusFswHidDevice",
          "creating Olympus foot switch Hid device object"),
      Row(kOlympusVendorId, Ids({607}), T::ConsumerWithOutput, "OlympusFswRS31HidDevice",
          "creating Olympus RS31 foot switch Hid device object"),
      Row(kOlympusVendorId, Ids({663, 664, 665, 666}), T::ConsumerWithOutputAndRmSwitch,
          "OlympusRMHidDevice", "creating Olympus RM Hid device object"),
      Row(kDolvaneVendorId, Ids({100, 197, 198, 199}), T::Vendor, "UsbDolvane4HidDevice",
          "creating hand microphone variant Hid device object"),
      Row(kRefusedMicrophoneVendorId, Ids({42}), T::Refused, "",
          "Creating Grundig Digta SonicMic 3 "),
  };
}

std::vector<DeviceModelRow> DeviceFactory::DefaultModelRows() {
  const USHORT M = kMakerVendorId;
  return {
      Model(M, {2320}, "UsbFsw2320HidDevice"),
      Model(M, {2330}, "UsbFsw2330HidDevice"),
      Model(M, {6212}, "UsbFootSwitchHidDevice"),
      Model(M, {6220}, "UsbKestramodHidDevice"),
      Model(M, {6264}, "UsbTessalineClassicHidDevice"),
      Model(M, {6265}, "UsbTessalineClassicUsHidDevice"),
      Model(M, {6275}, "UsbTessalineBCHidDevice"),
      Model(M, {9490}, "UsbTessalineHidDevice"),
      Model(M, {6294}, "UsbTessalineClassicIntBarcodeHidDevice"),
      Model(M, {6295}, "UsbTessalineClassicUsBarcodeHidDevice"),
      Model(M, {9220, 9250, 9350, 9351, 9360, 9361, 9750, 9850, 9851}, "KRTHidDevice"),
      Model(M, {9400}, "KRT9400HidDevice"),
      Model(M, {9401}, "KRT9400_52HidDevice"),
      Model(M, {9450}, "KRT9450HidDevice"),
      Model(M, {9451}, "KRT9450_52HidDevice"),
      Model(kFootSwitchVendorId, {254}, "UsbDVIFootSwitchHidDevice"),
      Model(kFootSwitchVendorId, {255}, "UsbVecFootSwitchHidDevice"),
  };
}
