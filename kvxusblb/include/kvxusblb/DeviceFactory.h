// The device factory: decides from a HID interface's vendor id, product id and top-level
// collection which device class serves it, and builds the temporary model objects through
// which button assignments of devices that are not connected are read and stored.
//
// Both decisions come from one ordered table (ProductTable in DeviceFactoryTable.cpp): one row
// per vendor and group of products, tried in order, naming its class and its creator directly
// ("built"), or naming a class that is not part of the build yet ("pending": its interfaces
// are logged and refused). A built row also lists the products whose assignments are kept
// while not connected, from the family's descriptor.
//
// Tests build factories from their own rows, or start from the table with no class plugged in
// (the default constructor) and plug in creators of their own with SetCreator.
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
  // The class as the log records name it ("" for a refused product).
  std::string className;
  // Information line written when the object is created (or, for Refused, instead).
  std::string logText;
  DeviceCreator creator;  // empty: refused, or not plugged in
  // Products whose button assignments are kept while they are not connected.
  std::vector<USHORT> modelProducts;

  bool Serves(USHORT vendor, USHORT product) const;
  bool KeepsModel(USHORT vendor, USHORT product) const;
};

class DeviceFactory {
 public:
  // The product table with no class plugged in: every interface is refused (with a log line
  // naming the missing class) until a creator is plugged in with SetCreator.
  DeviceFactory();
  explicit DeviceFactory(std::vector<DeviceFactoryRow> rows);

  // The product table with every family of the build.
  static DeviceFactory WithFamilies();
  // The ordered product table, built rows with their creators.
  static std::vector<DeviceFactoryRow> ProductTable();

  // Plugs `creator` into every row of the class; returns the rows changed.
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
};

// The RM switch: whether the per-user settings allow the microphones of that row.
bool AreRmMicrophonesEnabled();

// The USB serial number of an open HID interface as narrow text; empty when it can't be read
// or converted.
std::string ReadUsbSerialText(HANDLE handle);
