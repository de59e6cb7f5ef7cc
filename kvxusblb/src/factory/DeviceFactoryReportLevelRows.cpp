// The creators of the report-level device families for the device factory's rows.
#include "families/recorders/KRT9400HidDevice.h"
#include "families/recorders/KRT9400_52HidDevice.h"
#include "families/recorders/KRT9450HidDevice.h"
#include "families/recorders/KRT9450_52HidDevice.h"
#include "families/recorders/KRTHidDevice.h"
#include "factory/ReportLevelFamilies.h"
#include "families/footswitches/UsbDVIFootSwitchHidDevice.h"
#include "families/footswitches/UsbFootSwitchHidDevice.h"
#include "families/footswitches/UsbFsw2320HidDevice.h"
#include "families/footswitches/UsbFsw2330HidDevice.h"
#include "families/transcriptionbox/UsbKestramodHidDevice.h"
#include "families/handmicrophones/UsbTessalineBCHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicIntBarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicUsBarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicUsHidDevice.h"
#include "families/handmicrophones/UsbTessalineHidDevice.h"
#include "families/footswitches/UsbVecFootSwitchHidDevice.h"

size_t AddReportLevelFamilies(DeviceFactory& factory) {
  struct Family {
    const char* className;
    DeviceCreator creator;
  };
  const Family families[] = {
      {"UsbTessalineHidDevice", Creator<UsbTessalineHidDevice>()},
      {"UsbTessalineBCHidDevice", Creator<UsbTessalineBCHidDevice>()},
      {"UsbFootSwitchHidDevice", Creator<UsbFootSwitchHidDevice>()},
      {"UsbFsw2320HidDevice", Creator<UsbFsw2320HidDevice>()},
      {"UsbFsw2330HidDevice", Creator<UsbFsw2330HidDevice>()},
      {"UsbKestramodHidDevice", Creator<UsbKestramodHidDevice>()},
      {"UsbVecFootSwitchHidDevice", Creator<UsbVecFootSwitchHidDevice>()},
      {"UsbDVIFootSwitchHidDevice", Creator<UsbDVIFootSwitchHidDevice>()},
      {"UsbTessalineClassicHidDevice", Creator<UsbTessalineClassicHidDevice>()},
      {"UsbTessalineClassicUsHidDevice", Creator<UsbTessalineClassicUsHidDevice>()},
      {"UsbTessalineClassicIntBarcodeHidDevice",
       Creator<UsbTessalineClassicIntBarcodeHidDevice>()},
      {"UsbTessalineClassicUsBarcodeHidDevice", Creator<UsbTessalineClassicUsBarcodeHidDevice>()},
      {"KRTHidDevice", Creator<KRTHidDevice>()},
      {"KRT9400HidDevice", Creator<KRT9400HidDevice>()},
      {"KRT9400_52HidDevice", Creator<KRT9400_52HidDevice>()},
      {"KRT9450HidDevice", Creator<KRT9450HidDevice>()},
      {"KRT9450_52HidDevice", Creator<KRT9450_52HidDevice>()},
  };
  size_t rows = 0;
  for (const Family& family : families) rows += factory.SetCreator(family.className, family.creator);
  return rows;
}

DeviceFactory ReportLevelFamilyFactory() {
  DeviceFactory factory;
  AddReportLevelFamilies(factory);
  return factory;
}
