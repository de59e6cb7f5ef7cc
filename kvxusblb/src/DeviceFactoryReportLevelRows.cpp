// The creators of the report-level device families for the device factory's rows.
#include "kvxusblb/KRT9400HidDevice.h"
#include "kvxusblb/KRT9400_52HidDevice.h"
#include "kvxusblb/KRT9450HidDevice.h"
#include "kvxusblb/KRT9450_52HidDevice.h"
#include "kvxusblb/KRTHidDevice.h"
#include "kvxusblb/ReportLevelFamilies.h"
#include "kvxusblb/UsbDVIFootSwitchHidDevice.h"
#include "kvxusblb/UsbFootSwitchHidDevice.h"
#include "kvxusblb/UsbFsw2320HidDevice.h"
#include "kvxusblb/UsbFsw2330HidDevice.h"
#include "kvxusblb/UsbKestramodHidDevice.h"
#include "kvxusblb/UsbTessalineBCHidDevice.h"
#include "kvxusblb/UsbTessalineClassicHidDevice.h"
#include "kvxusblb/UsbTessalineClassicIntBarcodeHidDevice.h"
#include "kvxusblb/UsbTessalineClassicUsBarcodeHidDevice.h"
#include "kvxusblb/UsbTessalineClassicUsHidDevice.h"
#include "kvxusblb/UsbTessalineHidDevice.h"
#include "kvxusblb/UsbVecFootSwitchHidDevice.h"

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
