// Every method that runs one HID-manager operation: the request's arguments reach the
// operation, and the response carries its status and results with the exact record sizes and
// record versions, plain or in a container as the method answers. Each case runs with the
// request sent plain and wrapped; the answer's form depends only on the method.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"
#include "remote_method_fixture.h"

using namespace remote_method_test;
using namespace RemoteProtocol;
using ::testing::_;
using ::testing::An;
using ::testing::DoAll;
using ::testing::Matcher;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;
using ::testing::Truly;

namespace {

// Does not fit in eight bits: a selector cut to a byte would arrive as 1 and miss every
// expectation that names kSel.
constexpr uint32_t kSel = 257;
// The text that the client mock returns for DriveRedirectionServerPath and that device records
// must carry in strDeviceData when they are answered.
const char* const kServerPath = "\\\\server\\recorders\\KRT";

using Expect = std::function<void(MockHidManager&)>;

struct RoundTrip {
  // Becomes part of the test name, so it must be unique among all cases and hold nothing but
  // letters, digits and underscores.
  std::string name;
  uint16_t id;
  Bytes arguments;
  Expect expect;  // sets the manager's expected calls; none means no call at all
  // The status field of the response. It is normally the operation's return value; for method 21
  // it is the number of devices.
  uint32_t result;
  // What follows the status; empty when the method answers with id and status alone.
  Bytes content;
  // False throughout FirstGeneration and true throughout LaterGeneration.
  bool answeredInContainer;
};

// ---------------------------------------------------------------------------------------------
// Records used by several cases.

// A device record as the device library fills it: every byte set, a local drive text.
_KVXUSB_DeviceInfo LocalDeviceInfo() {
  // With no byte left at zero, a part of the record that gets lost or cleared on the way shows up
  // in the comparison.
  auto info = RecordFrom<_KVXUSB_DeviceInfo>(Pattern(sizeof(_KVXUSB_DeviceInfo), 3));
  CopyTextToField(info.strDeviceData, sizeof(info.strDeviceData), "E:\\");
  return info;
}

// What the remote side receives: the same record with the server path in strDeviceData.
_KVXUSB_DeviceInfo RemoteDeviceInfo(_KVXUSB_DeviceInfo info) {
  // The record was taken by value, so the caller's local version keeps its drive text.
  CopyTextToField(info.strDeviceData, sizeof(info.strDeviceData), kServerPath);
  return info;
}

// Gives the expected bytes for an older record version. Version contributes only its size, which
// works because the older layouts are leading parts of the current record; it must not be larger
// than that record.
template <typename Version>
Bytes Leading(const _KVXUSB_DeviceInfo& info) {
  Bytes all = RecordBytes(info);
  return Bytes(all.begin(), all.begin() + sizeof(Version));
}

_KVXUSB_DeviceConfiguration FullConfiguration() {
  // Seed 5 for configurations read from the manager, against 9 for those sent to it, so the two
  // cannot be confused.
  return RecordFrom<_KVXUSB_DeviceConfiguration>(Pattern(sizeof(_KVXUSB_DeviceConfiguration), 5));
}

// Matches a configuration whose first `present` bytes are the pattern and the rest zero.
Matcher<_KVXUSB_DeviceConfiguration> ConfigurationWithLeading(size_t present) {
  // The count is captured by value because the matcher is used after this function has returned.
  return Truly([present](const _KVXUSB_DeviceConfiguration& c) {
    // The seed has to equal the one in the cases' arguments, Pattern(n, 9); change both together.
    Bytes expected = Pattern(present, 9);
    // Brings the pattern to the record's 104 bytes. With 72 present, bytes 72 to 103 must be zero.
    expected.resize(sizeof(c), 0);
    return RecordBytes(c) == expected;
  });
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// n must not exceed the size of the vector.
Bytes First(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// ---------------------------------------------------------------------------------------------
// The cases.

std::vector<RoundTrip> FirstGeneration() {
  std::vector<RoundTrip> c;
  c.push_back({"Activate", 3, {}, [](MockHidManager& m) {
                 // The request has no arguments; the second parameter, 0, is supplied by the
                 // handler.
                 EXPECT_CALL(m, Activate(kSel, 0u)).WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"Deactivate", 4, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, Deactivate(kSel)).WillOnce(Return(16));
               }, 16, {}, false});
  c.push_back({"GetZMRNumber", 5, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetZMRNumber(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(uint16_t(0x1234)), Return(0)));
               }, 0, Cat(uint16_t(0x1234)), false});
  {
    // The text is answered as a fixed field of 25 bytes, padded with zeros.
    Bytes serial = Zeros(25);
    std::memcpy(serial.data(), "A1B2C3", 6);
    c.push_back({"GetSerialNumber", 6, {}, [](MockHidManager& m) {
                   EXPECT_CALL(m, GetSerialNumber(kSel, _, 25u))
                       .WillOnce([](uint32_t, char* text, uint32_t) {
                         // Writes seven bytes, terminator included. The other 18 must come out as
                         // zero, so the handler has to clear its buffer before the call.
                         std::strcpy(text, "A1B2C3");
                         return 0u;
                       });
                 }, 0, serial, false});
  }
  // A failed read answers an all-zero text, whatever the device left in the buffer.
  c.push_back({"GetSerialNumberFailed", 6, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetSerialNumber(kSel, _, 25u))
                     .WillOnce([](uint32_t, char* text, uint32_t) {
                       std::strcpy(text, "partial");
                       return 17u;
                     });
               }, 17, Zeros(25), false});
  {
    Bytes serial(25, 'S');
    // The operation fills all 25 bytes without a terminator, and the handler must replace the last
    // one: 24 letters and a zero are answered.
    serial[24] = 0;
    c.push_back({"GetSerialNumberUnterminated", 6, {}, [](MockHidManager& m) {
                   EXPECT_CALL(m, GetSerialNumber(kSel, _, 25u))
                       .WillOnce([](uint32_t, char* text, uint32_t size) {
                         std::memset(text, 'S', size);
                         return 0u;
                       });
                 }, 0, serial, false});
  }
  c.push_back({"SetLED", 7, Cat(int32_t(1), int32_t(2), int32_t(3)), [](MockHidManager& m) {
                 // The signed values of the request arrive as unsigned parameters.
                 EXPECT_CALL(m, SetLED(kSel, 1u, 2u, 3u)).WillOnce(Return(20));
               }, 20, {}, false});
  c.push_back({"AssignButtonToEvent", 8, Cat(uint32_t(5), uint32_t(9)), [](MockHidManager& m) {
                 EXPECT_CALL(m, AssignButtonToEvent(kSel, ConfigButtons(5), ConfigEvents(9)))
                     .WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"GetButtonEvent", 9, Cat(uint32_t(5)), [](MockHidManager& m) {
                 EXPECT_CALL(m, GetButtonEvent(kSel, ConfigButtons(5), _))
                     .WillOnce(DoAll(SetArgPointee<2>(ConfigEvents(77)), Return(0)));
               }, 0, Cat(uint32_t(77)), false});
  c.push_back({"SetBarcodeTriggerButton", 10, Cat(uint32_t(2), int32_t(1)), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetBarcodeTriggerButton(kSel, ConfigButtons(2), 1))
                     .WillOnce(Return(22));
               }, 22, {}, false});
  c.push_back({"GetBarcodeTriggerButton", 11, Cat(uint32_t(2)), [](MockHidManager& m) {
                 EXPECT_CALL(m, GetBarcodeTriggerButton(kSel, ConfigButtons(2), _))
                     .WillOnce(DoAll(SetArgPointee<2>(int32_t(1)), Return(0)));
               }, 0, Cat(int32_t(1)), false});
  c.push_back({"SetDeviceConfigurationValue", 12, Cat(uint32_t(0x55)), [](MockHidManager& m) {
                 // The operation is overloaded for a plain value and for a whole record; the
                 // explicit Matcher type selects the one for the value.
                 EXPECT_CALL(m, SetDeviceConfiguration(kSel, Matcher<uint32_t>(0x55u)))
                     .WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"GetDeviceConfigurationValue", 13, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetDeviceConfiguration(kSel, An<uint32_t*>()))
                     .WillOnce(DoAll(SetArgPointee<1>(uint32_t(0x66)), Return(0)));
               }, 0, Cat(uint32_t(0x66)), false});
  // The first version: 72 bytes in, the manager sees 104 with the rest zero.
  c.push_back({"SetDeviceConfiguration01", 14, Pattern(72, 9), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetDeviceConfiguration(kSel, ConfigurationWithLeading(72)))
                     .WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"GetDeviceConfiguration01", 15, {}, [](MockHidManager& m) {
                 // The manager fills the current record of 104 bytes, but this first version of
                 // the answer carries only its leading 72.
                 EXPECT_CALL(m, GetDeviceConfiguration(kSel, An<_KVXUSB_DeviceConfiguration*>()))
                     .WillOnce(DoAll(SetArgPointee<1>(FullConfiguration()), Return(0)));
               }, 0, First(RecordBytes(FullConfiguration()), 72), false});
  {
    // Sixteen bytes come from the manager and the first twelve are answered; method 404 further
    // down sends all sixteen.
    auto status = RecordFrom<_KVXUSB_DeviceStatus>(Pattern(16, 2));
    c.push_back({"GetDeviceStatus01", 16, {}, [status](MockHidManager& m) {
                   EXPECT_CALL(m, GetDeviceStatus(kSel, _))
                       .WillOnce(DoAll(SetArgPointee<1>(status), Return(0)));
                 }, 0, First(RecordBytes(status), 12), false});
  }
  c.push_back({"SetTrackballSensitivity", 17, Cat(uint32_t(2)), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetTrackballSensitivity(kSel, TrackballSensitivity(2)))
                     .WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"GetTrackballSensitivity", 18, {}, [](MockHidManager& m) {
                 // The enumeration value is answered as four bytes holding 255.
                 EXPECT_CALL(m, GetTrackballSensitivity(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(TRACKBALL_SENSITIVITY_DEFAULT), Return(0)));
               }, 0, Cat(uint32_t(255)), false});
  // The arguments are packed without padding: 2 + 2 + 1 = 5 bytes.
  c.push_back({"WriteCodepage", 19, Cat(uint16_t(0x0102), uint16_t(0x0304), uint8_t(5)),
               [](MockHidManager& m) {
                 EXPECT_CALL(m, WriteCodepage(kSel, uint16_t(0x0102), uint16_t(0x0304), uint8_t(5)))
                     .WillOnce(Return(0));
               }, 0, {}, false});
  // The request's values are the starting values of the in-out arguments.
  c.push_back({"ReadCodepage", 20, Cat(uint16_t(1), uint16_t(2), uint8_t(3)),
               [](MockHidManager& m) {
                 EXPECT_CALL(m, ReadCodepage(kSel, _, _, _))
                     .WillOnce([](uint32_t, uint16_t* a, uint16_t* b, uint8_t* c) {
                       // Checks the values on entry, before they are overwritten. A handler that
                       // passed fresh zeros would still produce the right answer and be noticed
                       // only here.
                       EXPECT_EQ(*a, 1);
                       EXPECT_EQ(*b, 2);
                       EXPECT_EQ(*c, 3);
                       *a = 7;
                       *b = 8;
                       *c = 9;
                       return 0u;
                     });
               }, 0, Cat(uint16_t(7), uint16_t(8), uint8_t(9)), false});
  // The count of 3 takes the place of the status, so in this method a non-zero result is no error.
  c.push_back({"GetNumHidDevicesIsTheResult", 21, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetNumHidDevices(kSel)).WillOnce(Return(3));
               }, 3, {}, false});
  c.push_back({"DisplayState", 22, Cat(uint32_t(104)), [](MockHidManager& m) {
                 EXPECT_CALL(m, DisplayState(kSel, 104u)).WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"SetCommandMode", 23, Cat(uint32_t(203)), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetCommandMode(kSel, 203u)).WillOnce(Return(12));
               }, 12, {}, false});
  c.push_back({"GetDeviceInfo01", 24, {}, [](MockHidManager& m) {
                 // The drive text the manager delivers is of no use on the other side; the handler
                 // replaces it with the server path, then cuts the record to the first version's
                 // size.
                 EXPECT_CALL(m, GetDeviceInfo(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(LocalDeviceInfo()), Return(0)));
               }, 0, Leading<KVXUSB_DeviceInfo_01>(RemoteDeviceInfo(LocalDeviceInfo())), false});
  {
    // A position beyond the devices: the manager's status, a zero record but for the path.
    _KVXUSB_DeviceInfo empty;
    // The mock fills nothing in, so the expected zeros show that the handler clears the record
    // before asking the manager. The path is written even though the status is 30.
    std::memset(&empty, 0, sizeof(empty));
    c.push_back({"GetDeviceInfo01BeyondTheDevices", 24, {}, [](MockHidManager& m) {
                   EXPECT_CALL(m, GetDeviceInfo(kSel, _)).WillOnce(Return(30));
                 }, 30, Leading<KVXUSB_DeviceInfo_01>(RemoteDeviceInfo(empty)), false});
  }
  c.push_back({"GetDeviceInfoFromId01", 25, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetDeviceInfoFromId(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(LocalDeviceInfo()), Return(0)));
               }, 0, Leading<KVXUSB_DeviceInfo_01>(RemoteDeviceInfo(LocalDeviceInfo())), false});
  c.push_back({"SetDirectMode", 26, Cat(int32_t(1)), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetDirectMode(kSel, 1u)).WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"GetDirectMode", 27, {}, [](MockHidManager& m) {
                 // The operation takes no selector, so the one in the request is not passed on.
                 EXPECT_CALL(m, GetDirectMode(_))
                     .WillOnce(DoAll(SetArgPointee<0>(1u), Return(0)));
               }, 0, Cat(int32_t(1)), false});
  c.push_back({"SetLedMode", 28, Cat(uint32_t(110)), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetLedMode(kSel, 110u)).WillOnce(Return(0));
               }, 0, {}, false});
  {
    Bytes product = Zeros(40);
    // Fifteen characters without a terminator; the zeros already in the 40-byte field end the
    // text.
    std::memcpy(product.data(), "Hand microphone", 15);
    c.push_back({"GetProductString", 29, {}, [](MockHidManager& m) {
                   EXPECT_CALL(m, GetProductString(kSel, _, 40u))
                       .WillOnce([](uint32_t, char* text, uint32_t) {
                         std::strcpy(text, "Hand microphone");
                         return 0u;
                       });
                 }, 0, product, false});
    c.push_back({"GetProductStringFailed", 29, {}, [](MockHidManager& m) {
                   EXPECT_CALL(m, GetProductString(kSel, _, 40u))
                       .WillOnce([](uint32_t, char* text, uint32_t) {
                         // Five bytes are left in the buffer together with status 13, and none of
                         // them may reach the answer.
                         std::strcpy(text, "junk");
                         return 13u;
                       });
                 }, 13, Zeros(40), false});
  }
  c.push_back({"GetFeatureIdentifier", 30, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetFeatureIdentifier(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(uint16_t(0xBEEF)), Return(0)));
               }, 0, Cat(uint16_t(0xBEEF)), false});
  // The block goes to the device and comes back as the device left it; the code is 0.
  c.push_back({"TransferSettings", 31, Cat(uint32_t(2114), Pattern(64, 1)), [](MockHidManager& m) {
                 // The arguments are a four-byte number, 2114, and a block of 64 bytes that is
                 // changed in place.
                 EXPECT_CALL(m, TransferSettings(kSel, 2114u, _))
                     .WillOnce([](uint32_t, uint32_t, uint8_t* block) {
                       EXPECT_EQ(Bytes(block, block + 64), Pattern(64, 1));
                       // A different seed from the block that was sent, so an answer that merely
                       // echoed the request would fail.
                       Bytes answer = Pattern(64, 40);
                       std::memcpy(block, answer.data(), 64);
                       return 0u;
                     });
               }, 0, Cat(uint32_t(0), Pattern(64, 40)), false});
  {
    HidManagerRemote_SetCommandModeEx sent = {};
    Bytes d1 = Pattern(64, 2), d2 = Pattern(20, 3);
    std::memcpy(sent.Data1, d1.data(), 64);
    std::memcpy(sent.Data2, d2.data(), 20);
    sent.Mode = 1105;
    // The sizes say 16, yet the manager must see all 64 bytes of Data1 and all 20 of Data2: the
    // handler passes them along as fields of the record and does not cut the blocks by them.
    sent.Data1Size = 16;
    sent.Data2Size = 16;
    // The answer is the request's own record with the manager's changes in it, so Mode and both
    // sizes come back as sent.
    HidManagerRemote_SetCommandModeEx back = sent;
    // One change at the start of the first block and one at the end of the second show that both
    // blocks are copied back in full.
    back.Data1[0] = 0xD1;
    back.Data2[19] = 0xD2;
    // The blocks are captured by value because the lambda runs after this scope has ended.
    c.push_back({"SetCommandModeEx", 32, RecordBytes(sent), [d1, d2](MockHidManager& m) {
                   EXPECT_CALL(m, SetCommandModeEx(kSel, 1105u, _, _))
                       .WillOnce([d1, d2](uint32_t, uint32_t, uint8_t* b1, uint8_t* b2) {
                         EXPECT_EQ(Bytes(b1, b1 + 64), d1);
                         EXPECT_EQ(Bytes(b2, b2 + 20), d2);
                         b1[0] = 0xD1;
                         b2[19] = 0xD2;
                         return 0u;
                       });
                 }, 0, RecordBytes(back), false});
  }
  c.push_back({"AssignButtonToMessage", 33, Cat(uint32_t(4), uint32_t(6)), [](MockHidManager& m) {
                 // Two arguments come from the request; the last parameter is a 0 added by the
                 // handler.
                 EXPECT_CALL(m, AssignButtonToMessage(kSel, 4u, 6u, 0u)).WillOnce(Return(0));
               }, 0, {}, false});
  c.push_back({"GetButtonMessage", 34, Cat(uint32_t(4)), [](MockHidManager& m) {
                 // The operation delivers two values, but the answer has room for one: 6 is sent
                 // and 99 dropped.
                 EXPECT_CALL(m, GetButtonMessage(kSel, 4u, _, _))
                     .WillOnce(DoAll(SetArgPointee<2>(6u), SetArgPointee<3>(99u), Return(0)));
               }, 0, Cat(uint32_t(6)), false});
  c.push_back({"GetLastButtonEvents", 37, {}, [](MockHidManager& m) {
                 // Two 16-bit values in the order of the parameters, four bytes together.
                 EXPECT_CALL(m, GetLastButtonEvents(kSel, _, _))
                     .WillOnce(DoAll(SetArgPointee<1>(uint16_t(11)), SetArgPointee<2>(uint16_t(12)),
                                     Return(0)));
               }, 0, Cat(uint16_t(11), uint16_t(12)), false});
  c.push_back({"GetLastButtonEventsUnset", 37, {}, [](MockHidManager& m) {
                 // The mock sets neither output, so the zeros show that the handler starts both
                 // variables at 0 and does not send whatever was in memory.
                 EXPECT_CALL(m, GetLastButtonEvents(kSel, _, _)).WillOnce(Return(12));
               }, 12, Zeros(4), false});
  // Answered by the table alone. With nullptr the strict manager gets no expectation, so any call
  // to it fails; the status 0 is the whole answer. The same holds for the next case.
  c.push_back({"BasicFileOperationsSupported", 42, {}, nullptr, 0, {}, false});
  c.push_back({"GetFileListWithHeadersSupported", 44, {}, nullptr, 0, {}, false});
  return c;
}

std::vector<RoundTrip> LaterGeneration() {
  std::vector<RoundTrip> c;
  c.push_back({"SetEventMode", 401, Cat(uint32_t(2)), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetEventMode(kSel, EventMode(2))).WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetEventMode", 402, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetEventMode(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(EventMode(3)), Return(0)));
               }, 0, Cat(uint32_t(3)), true});
  c.push_back({"ResetToFactoryDefaults", 403, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, ResetToFactoryDefaults(kSel)).WillOnce(Return(21));
               }, 21, {}, true});
  {
    auto status = RecordFrom<_KVXUSB_DeviceStatus>(Pattern(16, 2));
    // The whole 16-byte record, in contrast to the twelve bytes of method 16.
    c.push_back({"GetDeviceStatusVariableLength", 404, {}, [status](MockHidManager& m) {
                   EXPECT_CALL(m, GetDeviceStatus(kSel, _))
                       .WillOnce(DoAll(SetArgPointee<1>(status), Return(0)));
                 }, 0, RecordBytes(status), true});
  }
  // Four bytes more than the first version; the manager sees bytes 76 to 103 as zero.
  c.push_back({"SetDeviceConfiguration02", 405, Pattern(76, 9), [](MockHidManager& m) {
                 EXPECT_CALL(m, SetDeviceConfiguration(kSel, ConfigurationWithLeading(76)))
                     .WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetDeviceConfiguration02", 406, {}, [](MockHidManager& m) {
                 // The same full record as for method 15, cut at 76 bytes instead of 72.
                 EXPECT_CALL(m, GetDeviceConfiguration(kSel, An<_KVXUSB_DeviceConfiguration*>()))
                     .WillOnce(DoAll(SetArgPointee<1>(FullConfiguration()), Return(0)));
               }, 0, First(RecordBytes(FullConfiguration()), 76), true});
  c.push_back({"GetClientProtocolVersion", 407, {}, nullptr, 0, Cat(uint32_t(5)), true});
  c.push_back({"GetDeviceInfo02", 408, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetDeviceInfo(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(LocalDeviceInfo()), Return(0)));
               }, 0, Leading<KVXUSB_DeviceInfo_02>(RemoteDeviceInfo(LocalDeviceInfo())), true});
  c.push_back({"GetDeviceInfoFromId02", 409, {}, [](MockHidManager& m) {
                 // The manager returns 16 and still fills the record. The record is answered in
                 // full, so a non-zero status clears the texts of methods 6 and 29 but not a
                 // device record.
                 EXPECT_CALL(m, GetDeviceInfoFromId(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(LocalDeviceInfo()), Return(16)));
               }, 16, Leading<KVXUSB_DeviceInfo_02>(RemoteDeviceInfo(LocalDeviceInfo())), true});

  // The keyboard-like assignments: 4 trailing bytes of the record are not read.
  Bytes keyArgs = Cat(uint32_t(3), uint16_t(0x11), uint16_t(0x22), uint32_t(0x33), Pattern(4));
  // Twelve bytes without the button: two 16-bit values, one 32-bit value and four bytes that must
  // be zero. The four get methods below share this answer.
  Bytes keyAnswer = Cat(uint16_t(0x11), uint16_t(0x22), uint32_t(0x33), Zeros(4));
  c.push_back({"AssignButtonToKeyboardEvent", 410, keyArgs, [](MockHidManager& m) {
                 // The third value has 32 bits on the wire and is narrowed to 16 for the
                 // operation.
                 EXPECT_CALL(m, AssignButtonToKeyboardEvent(kSel, ConfigButtons(3), uint16_t(0x11),
                                                            uint16_t(0x22), uint16_t(0x33)))
                     .WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetButtonKeyboardEvent", 411, Cat(uint32_t(3)), [](MockHidManager& m) {
                 // Here the third value is a 32-bit output, so it fills its field in the answer
                 // without narrowing.
                 EXPECT_CALL(m, GetButtonKeyboardEvent(kSel, ConfigButtons(3), _, _, _))
                     .WillOnce(DoAll(SetArgPointee<2>(uint16_t(0x11)), SetArgPointee<3>(uint16_t(0x22)),
                                     SetArgPointee<4>(0x33u), Return(0)));
               }, 0, keyAnswer, true});
  c.push_back({"AssignButtonToBrowserEvent", 412, keyArgs, [](MockHidManager& m) {
                 // The operation has one more parameter than the keyboard variant; the handler
                 // sets it to 0 and does not take it from the record's trailing bytes, which hold
                 // a non-zero pattern.
                 EXPECT_CALL(m, AssignButtonToBrowserEvent(kSel, ConfigButtons(3), uint16_t(0x11),
                                                           uint16_t(0x22), uint16_t(0x33), 0u))
                     .WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetButtonBrowserEvent", 413, Cat(uint32_t(3)), [](MockHidManager& m) {
                 // The extra output, 0x44, must not appear in the answer: the last four bytes of
                 // keyAnswer stay zero.
                 EXPECT_CALL(m, GetButtonBrowserEvent(kSel, ConfigButtons(3), _, _, _, _))
                     .WillOnce(DoAll(SetArgPointee<2>(uint16_t(0x11)), SetArgPointee<3>(uint16_t(0x22)),
                                     SetArgPointee<4>(0x33u), SetArgPointee<5>(0x44u), Return(0)));
               }, 0, keyAnswer, true});
  c.push_back({"AssignButtonToWindowsSREvent", 414, keyArgs, [](MockHidManager& m) {
                 // Same decoding as for the browser event, with the last parameter again 0 and not
                 // read from the request.
                 EXPECT_CALL(m, AssignButtonToWindowsSREvent(kSel, ConfigButtons(3), uint16_t(0x11),
                                                             uint16_t(0x22), uint16_t(0x33), 0u))
                     .WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetButtonWindowsSREvent", 415, Cat(uint32_t(3)), [](MockHidManager& m) {
                 // The fourth output is not set here; the answer is the same as when it is.
                 EXPECT_CALL(m, GetButtonWindowsSREvent(kSel, ConfigButtons(3), _, _, _, _))
                     .WillOnce(DoAll(SetArgPointee<2>(uint16_t(0x11)), SetArgPointee<3>(uint16_t(0x22)),
                                     SetArgPointee<4>(0x33u), Return(0)));
               }, 0, keyAnswer, true});
  c.push_back({"AssignButtonToDragonForWindowsEvent", 416, keyArgs, [](MockHidManager& m) {
                 // The last of the four assignments that share keyArgs; a change to that record's
                 // layout affects all of them.
                 EXPECT_CALL(m, AssignButtonToDragonForWindowsEvent(kSel, ConfigButtons(3),
                                                                    uint16_t(0x11), uint16_t(0x22),
                                                                    uint16_t(0x33), 0u))
                     .WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetButtonDragonForWindowsEvent", 417, Cat(uint32_t(3)), [](MockHidManager& m) {
                 EXPECT_CALL(m, GetButtonDragonForWindowsEvent(kSel, ConfigButtons(3), _, _, _, _))
                     .WillOnce(DoAll(SetArgPointee<2>(uint16_t(0x11)), SetArgPointee<3>(uint16_t(0x22)),
                                     SetArgPointee<4>(0x33u), Return(0)));
               }, 0, keyAnswer, true});
  c.push_back({"SetGQTConfiguration", 418, Cat(uint32_t(7)), [](MockHidManager& m) {
                 // This setting belongs to the manager as a whole: neither the set nor the get
                 // operation receives the selector.
                 EXPECT_CALL(m, SetGQTConfiguration(7u)).WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetGQTConfiguration", 419, {}, [](MockHidManager& m) {
                 EXPECT_CALL(m, GetGQTConfiguration(_))
                     .WillOnce(DoAll(SetArgPointee<0>(9u), Return(0)));
               }, 0, Cat(uint32_t(9)), true});
  // A record of any length: zero-filled when short, cut when long; the answer is {id, status}.
  c.push_back({"SetDeviceConfigurationVariableLengthShort", 423, Pattern(50, 9),
               [](MockHidManager& m) {
                 // Bytes 50 to 103 are filled with zeros. The status 24 is answered without
                 // content, so the message inside the container has six bytes.
                 EXPECT_CALL(m, SetDeviceConfiguration(kSel, ConfigurationWithLeading(50)))
                     .WillOnce(Return(24));
               }, 24, {}, true});
  c.push_back({"SetDeviceConfigurationVariableLengthLong", 423, Pattern(200, 9),
               [](MockHidManager& m) {
                 // Of 200 bytes the first 104 are used and the other 96 ignored.
                 EXPECT_CALL(m, SetDeviceConfiguration(kSel, ConfigurationWithLeading(104)))
                     .WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"SetDeviceConfigurationVariableLengthEmpty", 423, {}, [](MockHidManager& m) {
                 // An empty record is no error: the manager is called with a configuration that is
                 // zero throughout.
                 EXPECT_CALL(m, SetDeviceConfiguration(kSel, ConfigurationWithLeading(0)))
                     .WillOnce(Return(0));
               }, 0, {}, true});
  c.push_back({"GetDeviceConfigurationVariableLength", 424, {}, [](MockHidManager& m) {
                 // The full 104 bytes, where methods 15 and 406 stop at 72 and 76.
                 EXPECT_CALL(m, GetDeviceConfiguration(kSel, An<_KVXUSB_DeviceConfiguration*>()))
                     .WillOnce(DoAll(SetArgPointee<1>(FullConfiguration()), Return(0)));
               }, 0, RecordBytes(FullConfiguration()), true});
  c.push_back({"GetDeviceConnectedWithDeviceInfoEnabled", 426, {}, [](MockHidManager& m) {
                 // Another setting without a selector, answered as a signed 32-bit number.
                 EXPECT_CALL(m, GetDeviceConnectedWithDeviceInfoEnabled(_))
                     .WillOnce(DoAll(SetArgPointee<0>(1), Return(0)));
               }, 0, Cat(int32_t(1)), true});
  {
    std::vector<_KVXUSB_DeviceDescription> three;
    Bytes records;
    for (uint8_t i = 0; i < 3; ++i) {
      // The seeds are 1, 11 and 21, so the records differ and a wrong order would be noticed.
      three.push_back(RecordFrom<_KVXUSB_DeviceDescription>(Pattern(20, 10 * i + 1)));
      Append(records, RecordBytes(three.back()));
    }
    // The list is copied into the closure, since the local vector is gone when the test runs.
    c.push_back({"GetAllDeviceDescriptionsThree", 427, {}, [three](MockHidManager& m) {
                   EXPECT_CALL(m, GetAllDeviceDescriptions(_))
                       .WillOnce([three](std::vector<_KVXUSB_DeviceDescription>& out) {
                         out = three;
                         return 0u;
                       });
                 }, 0, Cat(uint32_t(3), records), true});
    // The list stays empty and the operation fails with 13. The answer still contains a count, 0,
    // so a reader finds the same layout as in the successful case.
    c.push_back({"GetAllDeviceDescriptionsNone", 427, {}, [](MockHidManager& m) {
                   EXPECT_CALL(m, GetAllDeviceDescriptions(_)).WillOnce(Return(13));
                 }, 13, Cat(uint32_t(0)), true});
  }
  // The table answers this without the manager. The content has a fixed size of 4 + 8 + 92 = 104
  // bytes and starts with the same 5 that method 407 answers; the 92 bytes at the end must be
  // zero.
  c.push_back({"GetProtocolFeatures", 436, {}, nullptr, 0,
               Cat(uint32_t(5), uint64_t(0x3F), Zeros(92)), true});
  {
    std::vector<KVXUSB_3rdPartyDevice> two;
    Bytes records;
    for (uint8_t i = 0; i < 2; ++i) {
      // Seeds 1 and 51 keep the two records apart.
      two.push_back(RecordFrom<KVXUSB_3rdPartyDevice>(Pattern(260, 50 * i + 1)));
      Append(records, RecordBytes(two.back()));
    }
    // Same form as the descriptions: a four-byte count, then the records one after another.
    c.push_back({"GetAll3rdPartyDevices", 438, {}, [two](MockHidManager& m) {
                   EXPECT_CALL(m, GetAll3rdPartyDevices(_))
                       .WillOnce([two](std::vector<KVXUSB_3rdPartyDevice>& out) {
                         out = two;
                         return 0u;
                       });
                 }, 0, Cat(uint32_t(2), records), true});
  }
  c.push_back({"GetDeviceInfoVariableLength", 439, {}, [](MockHidManager& m) {
                 // The complete device record, uncut, but with the server path in place of the
                 // drive text as in the two older versions.
                 EXPECT_CALL(m, GetDeviceInfo(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(LocalDeviceInfo()), Return(0)));
               }, 0, RecordBytes(RemoteDeviceInfo(LocalDeviceInfo())), true});
  c.push_back({"GetDeviceInfoFromIdVariableLength", 440, {}, [](MockHidManager& m) {
                 // Differs from the case above in the lookup alone: here the selector goes to
                 // GetDeviceInfoFromId.
                 EXPECT_CALL(m, GetDeviceInfoFromId(kSel, _))
                     .WillOnce(DoAll(SetArgPointee<1>(LocalDeviceInfo()), Return(0)));
               }, 0, RecordBytes(RemoteDeviceInfo(LocalDeviceInfo())), true});
  return c;
}

std::vector<RoundTrip> AllCases() {
  std::vector<RoundTrip> all = FirstGeneration();
  // The temporary vector lives until the loop ends, so its elements can be moved out.
  for (RoundTrip& c : LaterGeneration()) all.push_back(std::move(c));
  return all;
}

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

// Builds the expected message once, from the case alone, and compares it with the answers to a
// plain and to a wrapped request. An answer whose form followed the request's would fail in one of
// the two passes.
TEST_P(RoundTrips, ReachTheOperationAndAnswerItsResults) {
  const RoundTrip& c = GetParam();
  Bytes expected = Response(c.id, c.result, c.content);
  if (c.answeredInContainer) expected = Wrapped(expected);
  for (bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "request in a container" : "plain request");
    // Created anew in each pass: the expectations are good for one call and are verified when the
    // mock is destroyed at the end of the pass.
    StrictMock<MockHidManager> manager;
    // Nice, not strict, because only the device record methods ask for the server path; for the
    // others the missing call must not matter, and nor must an additional one.
    NiceMock<MockRemoteMethodClient> client;
    ON_CALL(client, DriveRedirectionServerPath(kClientId)).WillByDefault(Return(kServerPath));
    // An empty std::function would throw when called.
    if (c.expect) c.expect(manager);
    EXPECT_TRUE(Dispatch(client, manager, Request(c.id, kSel, c.arguments), wrapped));
    // Has to stop the test on failure, since the lines below index the first message.
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sentClientIds[0], kClientId);
    // Compared before the bytes, so that a wrong record size appears as two numbers and not only
    // as a long dump.
    EXPECT_EQ(client.sent[0].size(), expected.size());
    EXPECT_EQ(client.sent[0], expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, RoundTrips, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.name; });

// The by-struct answers log the content and message sizes.
TEST(RoundTrips, StructAnswerLogsItsSizes) {
  StrictMock<MockHidManager> manager;
  NiceMock<MockRemoteMethodClient> client;
  // The mock leaves the record alone, as the logged sizes do not depend on its content.
  EXPECT_CALL(manager, GetDeviceConfiguration(kSel, An<_KVXUSB_DeviceConfiguration*>()))
      .WillOnce(Return(0));
  // Earlier round trips may have logged the same sizes; without this the checks could pass on
  // their records.
  kvxtest::ClearLogRecords();
  Dispatch(client, manager, Request(424, kSel), true);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "ContentSize=104"));
  // 104 bytes of content plus two of method id and four of status. The container's own six bytes
  // are not counted, although method 424 answers in one.
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "message.GetBufferSize()=110"));
}

}  // namespace
