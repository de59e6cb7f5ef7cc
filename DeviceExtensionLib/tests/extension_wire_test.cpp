// The wire forms of the extension's answers and their readers, which take bytes from a peer:
// sizes and check, other record versions, lengths that add up past 32 bits, counts that claim
// more entries than arrived.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceExtensionLib/RemoteDeviceInfoExtendedT.h"
#include "DeviceExtensionLib/RemoteTessalineCombinedInitializationResult.h"
#include "RemoteProtocol/WireBytes.h"

using namespace DeviceExtension;
using RemoteProtocol::ReadWire;
using RemoteProtocol::WriteWire;
using Bytes = std::vector<uint8_t>;

namespace {

DeviceInfoExtended SomeRecord() {
  DeviceInfoExtended record{};
  record.zmrNumber = 4000;
  std::strcpy(record.serialNumber, "K0001");
  record.statusValid = 1;
  record.info.dwDevInstance = 256;
  record.info.ProductID = 4000;
  std::strcpy(record.info.strDeviceData, "E:\\");
  record.info.wPadding = 0x7A7A;
  record.status = _KVXUSB_DeviceStatus{{1, 2, 3, 4}};
  return record;
}

// A wire form with the given sizes, every record byte filled with 0x5A, sizes and check
// consistent unless changed afterwards.
Bytes WireWithSizes(uint32_t infoSize, uint32_t statusSize) {
  Bytes wire(12 + 28 + size_t{infoSize} + statusSize + 4, 0x5A);
  WriteWire(wire.data(), infoSize + 28 + statusSize);
  WriteWire(wire.data() + 4, infoSize);
  WriteWire(wire.data() + 8, statusSize);
  WriteWire(wire.data() + wire.size() - 4, ~infoSize ^ statusSize);
  return wire;
}

TEST(DeviceInfoWire, CarriesSizesRecordAndCheck) {
  DeviceInfoExtended record = SomeRecord();
  Bytes wire = RemoteDeviceInfoExtended::ToRemote(record);
  ASSERT_EQ(wire.size(), 900u);
  EXPECT_EQ(ReadWire<uint32_t>(wire.data()), 884u);
  EXPECT_EQ(ReadWire<uint32_t>(wire.data() + 4), 840u);
  EXPECT_EQ(ReadWire<uint32_t>(wire.data() + 8), 16u);
  EXPECT_EQ(std::memcmp(wire.data() + 12, &record, 884), 0);
  EXPECT_EQ(ReadWire<uint32_t>(wire.data() + 896), 0xFFFFFCA7u);

  DeviceInfoExtended back;
  ASSERT_TRUE(RemoteDeviceInfoExtended::ToLocal(wire.data(), wire.size(), back));
  EXPECT_EQ(std::memcmp(&back, &record, sizeof(record)), 0);
}

TEST(DeviceInfoWire, TheReaderRefusesInconsistentForms) {
  Bytes good = RemoteDeviceInfoExtended::ToRemote(SomeRecord());
  struct Case {
    const char* name;
    Bytes wire;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"43 bytes", Bytes(good.begin(), good.begin() + 43)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"one byte more", [&] { Bytes b = good; b.push_back(0); return b; }()},
      {"record size wrong", [&] { Bytes b = good; WriteWire(b.data(), 883u); return b; }()},
      {"check wrong", [&] { Bytes b = good; b[899] ^= 1; return b; }()},
      {"information size wrong",
       [&] { Bytes b = good; WriteWire(b.data() + 4, 841u); return b; }()},
      // 0xFFFFFFF0 + 28 + 20 wraps to 32 and 0xFFFFFFF0 + 44 + 20 to 48 in 32 bits: a 48-byte
      // form whose sizes agree only when the sums are cut.
      {"sizes that wrap", [] {
         Bytes b(48, 0);
         WriteWire(b.data(), 32u);
         WriteWire(b.data() + 4, 0xFFFFFFF0u);
         WriteWire(b.data() + 8, 20u);
         WriteWire(b.data() + 44, ~0xFFFFFFF0u ^ 20u);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceInfoExtended out;
    std::memset(&out, 0xEE, sizeof(out));
    EXPECT_FALSE(RemoteDeviceInfoExtended::ToLocal(c.wire.data(), c.wire.size(), out));
    EXPECT_EQ(out.zmrNumber, 0);
    EXPECT_EQ(out.info.dwDevInstance, 0u);
  }
}

// Other versions of the records: the reader copies what it knows, the rest stays zero, and
// the status is found after the peer's information whatever its size.
TEST(DeviceInfoWire, OtherRecordVersionsAreReadAsFarAsKnown) {
  struct Case {
    uint32_t infoSize, statusSize;
  } const cases[] = {{836, 12}, {840, 16}, {900, 24}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.infoSize);
    Bytes wire = WireWithSizes(c.infoSize, c.statusSize);
    const size_t statusAt = 12 + 28 + c.infoSize;
    for (size_t i = 0; i < c.statusSize; ++i) wire[statusAt + i] = 0x33;
    DeviceInfoExtended out;
    ASSERT_TRUE(RemoteDeviceInfoExtended::ToLocal(wire.data(), wire.size(), out));
    const auto* info = reinterpret_cast<const uint8_t*>(&out.info);
    for (size_t i = 0; i < sizeof(out.info); ++i) {
      ASSERT_EQ(info[i], i < c.infoSize ? 0x5A : 0) << i;
    }
    const auto* status = reinterpret_cast<const uint8_t*>(&out.status);
    for (size_t i = 0; i < sizeof(out.status); ++i) {
      ASSERT_EQ(status[i], i < c.statusSize ? 0x33 : 0) << i;
    }
    // The peer's serial has no NUL: it ends by the field's last character.
    EXPECT_EQ(std::string(out.serialNumber), std::string(24, 'Z'));
  }
}

// ---------------------------------------------------------------------------------------------

_KVXUSB_DeviceDescription Description(uint32_t instance) {
  _KVXUSB_DeviceDescription d{};
  d.wZMRNumber = 4000;
  std::strcpy(d.szSerialNumber, "K0001");
  d.wFirmwareMajor = 2;
  d.dwDevInstance = instance;
  return d;
}

TEST(CombinedWire, CarriesResultFlagCountAndEntries) {
  struct Case {
    const char* name;
    CombinedInitializationResult result;
    Bytes expectedHead;
  };
  const Case cases[] = {
      {"no devices", {0, true, {}}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"not read", {18, false, {}}, {18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"two devices",
       {0, true, {Description(256), Description(257)}},
       {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wire = RemoteTessalineCombinedInitializationResult::ToRemote(c.result);
    ASSERT_EQ(wire.size(), 12 + 20 * c.result.descriptions.size());
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 12), c.expectedHead);
    for (size_t i = 0; i < c.result.descriptions.size(); ++i) {
      EXPECT_EQ(std::memcmp(wire.data() + 12 + 20 * i, &c.result.descriptions[i], 20), 0);
    }
    CombinedInitializationResult back;
    ASSERT_TRUE(RemoteTessalineCombinedInitializationResult::ToLocal(wire.data(), wire.size(),
                                                                     back));
    EXPECT_EQ(back.result, c.result.result);
    EXPECT_EQ(back.descriptionsRead, c.result.descriptionsRead);
    ASSERT_EQ(back.descriptions.size(), c.result.descriptions.size());
    for (size_t i = 0; i < back.descriptions.size(); ++i) {
      EXPECT_EQ(back.descriptions[i].dwDevInstance, c.result.descriptions[i].dwDevInstance);
    }
  }
}

TEST(CombinedWire, TheReaderTakesOnlyEntriesThatArrived) {
  Bytes two = RemoteTessalineCombinedInitializationResult::ToRemote(
      {0, true, {Description(256), Description(257)}});
  struct Case {
    const char* name;
    Bytes wire;
    bool accepted;
    size_t entries;
  };
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"11 bytes", Bytes(two.begin(), two.begin() + 11), false, 0},
      {"head only, count 2", Bytes(two.begin(), two.begin() + 12), false, 0},
      {"one and a half entries", Bytes(two.begin(), two.begin() + 12 + 30), false, 1},
      {"count far beyond the bytes",
       [&] { Bytes b = two; WriteWire(b.data() + 8, 0xFFFFFFFFu); return b; }(), false, 2},
      {"fewer claimed than sent",
       [&] { Bytes b = two; WriteWire(b.data() + 8, 1u); return b; }(), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CombinedInitializationResult out;
    out.descriptions.push_back(Description(999));
    EXPECT_EQ(RemoteTessalineCombinedInitializationResult::ToLocal(c.wire.data(), c.wire.size(),
                                                                   out),
              c.accepted);
    ASSERT_EQ(out.descriptions.size(), c.entries);
    for (size_t i = 0; i < c.entries; ++i) EXPECT_EQ(out.descriptions[i].dwDevInstance, 256 + i);
  }
}

}  // namespace
