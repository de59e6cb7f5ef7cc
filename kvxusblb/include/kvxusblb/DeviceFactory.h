// The device factory: decides from a HID interface's vendor id, product id and top-level
// collection which device class serves it, and builds the temporary model objects through
// which button assignments of devices that are not connected are read and stored.
//
// Both decisions are tables (DefaultRows, DefaultModelRows in DeviceFactoryTable.cpp): one row
// per vendor and group of products, naming the class and holding its creator. A row whose
// class is not part of the build has no creator; such an interface is logged and refused, so a
// new family only fills in its rows. Tests build factories from their own rows, or plug a
// creator of their own into the default rows with SetCreator.
//
// The factory never reports an error: every failure means no object, and the search goes on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvxusblb/HidSystem.h"
#include "kvxusblb/UsbHidDevice.h"

// A second HID collection of a pocket recorder (its command collection), kept by the list
// until the search attaches it to its recorder.
struct ChildInterfaceEntry {
  char path[UsbHidDevice::kPathChars] = {};
  char serial[UsbHidDevice::kPathChars] = {};  // USB serial text, empty when unreadable
  HIDD_ATTRIBUTES attributes = {};
  HIDP_CAPS caps = {};
  bool inUse = false;
};

// What the factory needs from the device list it works for.
class DeviceFactoryHost {
 public:
  virtual ~DeviceFactoryHost() = default;
  // Marks the last listed recorder as having a barcode reader (AddDeviceInfo(2));
  // false when the list holds no recorder.
  virtual bool MarkLastRecorderWithBarcode() = 0;
  // The barcode reader was seen before its recorder: the next recorder added gets the mark.
  virtual void SetPendingBarcode(bool pending) = 0;
  // Records a recorder's command collection; false when the table is full.
  virtual bool AddChildInterfaceEntry(const ChildInterfaceEntry& entry) = 0;
};

using DeviceCreator = std::function<std::shared_ptr<UsbHidDevice>()>;

// The creator of a device class with a default constructor.
template <class Device>
DeviceCreator Creator() {
  return [] { return std::shared_ptr<UsbHidDevice>(std::make_shared<Device>()); };
}

// What a row tests on the interface's top-level collection before it creates an object.
enum class CollectionTest {
  None,
  Vendor,              // UsagePage 0xFFA0, Usage 1
  Consumer,            // UsagePage 0x000C, Usage 1
  ConsumerWithOutput,  // consumer, and OutputReportByteLength > 0
  // Recorders: 16 input button caps is the button collection (object), 8 the command
  // collection (kept as a child interface, no object).
  RecorderCollection,
  // The collection test above, and a 4-byte input report is the recorder's barcode reader.
  RecorderWithBarcode,
  // A 4-byte input report is the barcode reader (marks the recorder); else the recorder.
  RecorderBarcodeFirst,
  // Consumer with output, and only while the per-user setting allows these microphones.
  ConsumerWithOutputAndRmSwitch,
  // A known device of the vendor collection that is not supported: its log text is written
  // and no object is made.
  Refused,
};

struct ProductRange {
  USHORT first;
  USHORT last;
};

struct DeviceFactoryRow {
  USHORT vendorId = 0;
  std::vector<ProductRange> products;
  CollectionTest test = CollectionTest::None;
  std::string className;
  // Information line written when the object is created (or, for Refused, instead).
  std::string logText;
  DeviceCreator creator;  // empty: the class is not part of the build

  bool Serves(USHORT vendor, USHORT product) const;
};

// A device model whose button assignment can be kept without the device being connected.
struct DeviceModelRow {
  USHORT vendorId = 0;
  std::vector<USHORT> products;
  std::string className;
  DeviceCreator creator;  // empty: the class is not part of the build
};

class DeviceFactory {
 public:
  // The default tables.
  DeviceFactory();
  DeviceFactory(std::vector<DeviceFactoryRow> rows, std::vector<DeviceModelRow> models);

  static std::vector<DeviceFactoryRow> DefaultRows();
  static std::vector<DeviceModelRow> DefaultModelRows();

  // Plugs `creator` into every device and model row of the class; returns the rows changed.
  size_t SetCreator(const std::string& className, const DeviceCreator& creator);

  // The device object for the interface at `path` (not opened: each device opens its path
  // itself), or null.
  std::shared_ptr<UsbHidDevice> CreateDevice(const char* path, DeviceFactoryHost& host) const;

  // A temporary object of the model `devId` ((ProductID << 16) | VendorID), not opened; null
  // when the model is unknown or its class is not part of the build. *pKnown (optional) tells
  // which of the two it was.
  std::shared_ptr<UsbHidDevice> CreateModelObject(uint32_t devId, bool* pKnown = nullptr) const;

  const DeviceFactoryRow* FindRow(USHORT vendorId, USHORT productId) const;
  const std::vector<DeviceFactoryRow>& Rows() const { return m_rows; }

 private:
  std::shared_ptr<UsbHidDevice> CreateForRow(const DeviceFactoryRow& row, HANDLE handle,
                                             const char* path, const HIDD_ATTRIBUTES& attributes,
                                             DeviceFactoryHost& host) const;

  std::vector<DeviceFactoryRow> m_rows;
  std::vector<DeviceModelRow> m_models;
};

// The RM switch: whether the per-user settings allow the microphones of that row.
bool AreRmMicrophonesEnabled();

// The USB serial number of an open HID interface as narrow text; empty when it can't be read
// or converted.
std::string ReadUsbSerialText(HANDLE handle);
