// The device factory the device manager works with: the product table with every family of
// the build plugged in (DeviceFactory::WithFamilies).
#pragma once

#include "kvxusblb/DeviceFactory.h"

DeviceFactory ReportLevelFamilyFactory();
