// What both the device base class and the report channel read from an open interface: the
// caps, the report buffers and the item lists, bounded for absurd descriptors, and released
// through the seam.
#include <gtest/gtest.h>

#include <vector>

#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidInterfaceDescription.h"

namespace {

const HidInterfaceDescription::Texts kTexts = {"preparsed", "attributes", "caps",
                                               "button caps", "value caps", true};

simbus::SimDeviceSpec WithInputValues(size_t count) {
  simbus::SimDeviceSpec spec = simbus::ButtonDevice(0x0911, 2320, 3, 2, 2);
  // The values take one byte each after the first two bytes of the report. Four values make 6
  // bytes: they start at bits 16, 24, 32 and 40, and the last one ends at bit 48.
  spec.caps.inputReportByteLength = static_cast<USHORT>(count + 2);
  for (size_t i = 0; i < count; ++i) {
    simbus::SimValueField value;
    // Each value gets its own usage, counting from 1, so each one becomes an item of its own.
    value.usage = static_cast<USAGE>(1 + i);
    value.bitOffset = static_cast<USHORT>(16 + 8 * i);
    spec.caps.inputValues.push_back(value);
  }
  return spec;
}

TEST(HidInterfaceDescription, ReadsTheInterfaceAndBoundsItsItems) {
  struct Case {
    const char* name;
    size_t inputValues;
    size_t expectedInputItems;  // the button caps and one item per value usage
  } cases[] = {
      {"buttons and a few values", 4, 1 + 4},
      {"more items than any device has", 1500, HidInterfaceDescription::kMaxItems},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simbus::SimHidBus bus;
    kvxusb::ScopedHidSystem installed(&bus);
    auto device = bus.AddDevice(WithInputValues(c.inputValues));
    {
      // The inner block closes the file before the handle count is checked at the end of the loop.
      kvxusb::ScopedDeviceFile file(HidInterfaceDescription::OpenPath(bus.Path(device).c_str(), 0));
      ASSERT_TRUE(file.IsValid());
      HidInterfaceDescription description;
      ASSERT_TRUE(description.Read(file, kTexts));
      EXPECT_EQ(description.attributes.ProductID, 2320);
      description.BuildReports(kTexts);
      EXPECT_EQ(description.inputReport.size(), description.caps.InputReportByteLength);
      EXPECT_EQ(description.outputReport.size(), description.caps.OutputReportByteLength);
      // An assertion that ends the test is needed here, because front() on an empty list is
      // undefined.
      ASSERT_EQ(description.inputItems.size(), c.expectedInputItems);
      // The button item comes first, so it is kept even when the list is cut at its limit.
      EXPECT_TRUE(description.inputItems.front().isButton);
      EXPECT_EQ(bus.LivePreparsedDataCount(), 1);
      // Released by hand while the file is still open, so the counts below show the effect of
      // Release() and not of a destructor.
      description.Release();
      EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
      EXPECT_TRUE(description.inputItems.empty());
      EXPECT_EQ(description.attributes.ProductID, 2320) << "the identity stays";
    }
    EXPECT_EQ(bus.OpenHandleCount(), 0);
  }
}

TEST(HidInterfaceDescription, AClosedHandleReadsNothingAndKeepsNothing) {
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed(&bus);
  HidInterfaceDescription description;
  // A failed Read must leave nothing to release: the preparsed data stays invalid, and the bus
  // counts none as live.
  EXPECT_FALSE(description.Read(INVALID_HANDLE_VALUE, kTexts));
  EXPECT_FALSE(description.preparsed.IsValid());
  EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
}

}  // namespace
