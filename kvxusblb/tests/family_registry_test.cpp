// The per-user button assignments of the report-level families: what AssignButtonToMessage
// stores under "ButtonAssignment", what a device reads back when it starts, the record-sequence
// switch "SequenceEnabled", assignments made while the device is not connected, and damaged
// or missing settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogRecords.h"
#include "family_bench.h"
#include "device/ButtonAssignmentRegistry.h"

namespace familytest {
namespace {

// One model and where its buttons are stored. The registry value names run from firstButton to
// firstButton + buttons - 1; for product 9490 that is 2 to 8 for its seven buttons.
struct ModelCase {
  USHORT vendor;
  USHORT product;
  const char* typeName;
  uint32_t firstButton;  // the usage of button 1 (the name of its registry value)
  uint32_t buttons;      // saved buttons
  bool keepsSequence;    // also "SequenceEnabled"
  bool recorder;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.typeName; }

// The type name is the registry key and need not match the product: 9490 stores under 6274, and
// products 6212 and 6220 share the key 6220.
const ModelCase kModels[] = {
    {kMaker, 9490, "6274", 2, 7, false, false},
    {kMaker, 6275, "6284", 2, 7, false, false},
    {kMaker, 6212, "6220", 1, 3, false, false},
    {kMaker, 2320, "2320", 1, 3, false, false},
    {kMaker, 2330, "2330", 1, 4, false, false},
    {kMaker, 6220, "6220", 1, 3, false, false},
    {kOtherFootSwitchMaker, 255, "VEC_USB", 1, 4, false, false},
    {kOtherFootSwitchMaker, 254, "DVI_USB", 1, 4, false, false},
    {kMaker, 6264, "6264", 1, 9, true, false},
    {kMaker, 6265, "6264_52", 1, 9, true, false},
    {kMaker, 6294, "6294", 1, 9, true, false},
    {kMaker, 6295, "6294_52", 1, 9, true, false},
    {kMaker, 9220, "KRT9220", 1, 12, true, true},
    {kMaker, 9400, "KRT9400_00", 1, 12, true, true},
    {kMaker, 9401, "KRT9400_52", 1, 12, true, true},
    {kMaker, 9450, "KRT9450_00", 1, 12, true, true},
    {kMaker, 9451, "KRT9450_52", 1, 12, true, true},
};

// A recorder is attached by its button collection alone, since storing assignments doesn't involve
// the command collection.
simbus::SimDeviceSpec SpecOf(const ModelCase& c) {
  if (c.recorder) return RecorderButtonSpec(c.product, L"K0100");
  return ButtonSpec(c.vendor, c.product, 9);
}

class ButtonAssignments : public FamilyBench, public ::testing::WithParamInterface<ModelCase> {};

// A started device stores its defaults; an assignment is stored at once and read back by the
// next device of the model; only the buttons of the range are kept.
TEST_P(ButtonAssignments, RoundTripThroughTheRegistry) {
  const ModelCase& c = GetParam();
  // Indexed by button number from 1, so entry 0 stays unused; the largest model needs entry 12.
  uint32_t defaults[20] = {};
  {
    Attached device = Attach(SpecOf(c));
    ASSERT_TRUE(device.device);
    ASSERT_STREQ(device.device->GetDeviceTypeName(), c.typeName);
    for (uint32_t button = 1; button <= c.buttons; ++button) {
      uint32_t alternate = 0;
      ASSERT_EQ(device.device->GetButtonMessage(button, &defaults[button], &alternate), ERR_NONE);
      // Turns the button number into the value name. For product 9490, button 1 is stored as 2 and
      // button 7 as 8.
      std::string name = std::to_string(c.firstButton + button - 1);
      // Nothing has been assigned yet, so the values found here were written by the start of the
      // device.
      EXPECT_EQ(m_registry.Value(c.typeName, "ButtonAssignment", name), defaults[button])
          << "default of button " << button;
    }
    // Value gives -1 for a value that isn't there. This name is the first one after the range, 9
    // for product 9490.
    EXPECT_EQ(m_registry.Value(c.typeName, "ButtonAssignment",
                               std::to_string(c.firstButton + c.buttons)),
              -1)
        << "a value past the range";
    EXPECT_EQ(m_registry.Value(c.typeName, "ButtonAssignment", "0"), -1);
    EXPECT_EQ(m_registry.Value(c.typeName, "", "SequenceEnabled"), c.keepsSequence ? 1 : -1);

    // The first and the last button get different messages, so an assignment stored under the
    // wrong end of the range is noticed.
    ASSERT_EQ(m_list->AssignButtonToMessage(0, 1, 30, 0), ERR_NONE);
    ASSERT_EQ(m_list->AssignButtonToMessage(0, c.buttons, 32, 0), ERR_NONE);
    // One button past the model's range is refused, although the table has room for it.
    EXPECT_EQ(m_list->AssignButtonToMessage(0, c.buttons + 1, 34, 0), ERR_INVALID_PARAMETER);
    // Checked before the device is closed, which proves that the assignment itself writes to the
    // registry and not the closing.
    EXPECT_EQ(m_registry.Value(c.typeName, "ButtonAssignment", std::to_string(c.firstButton)), 30);
    EXPECT_EQ(m_registry.Value(c.typeName, "ButtonAssignment",
                               std::to_string(c.firstButton + c.buttons - 1)),
              32);
    // The device has to be gone before the next one is attached, so that the second object can
    // know the assignments only from the registry.
    EXPECT_EQ(m_list->Close(0), ERR_NONE);
  }
  Attached again = Attach(SpecOf(c));
  ASSERT_TRUE(again.device);
  for (uint32_t button = 1; button <= c.buttons; ++button) {
    uint32_t message = 0, alternate = 0;
    ASSERT_EQ(again.device->GetButtonMessage(button, &message, &alternate), ERR_NONE);
    // Buttons 1 and last carry the new messages and those between keep their defaults. On a
    // recorder that is 30 for button 1, 32 for button 12 and the default 14 for button 2.
    uint32_t expected = button == 1 ? 30 : button == c.buttons ? 32 : defaults[button];
    EXPECT_EQ(message, expected) << "button " << button;
  }
}

// A button assignment made while no such device is connected goes to the registry through a
// temporary object of the model, and the device uses it once connected.
TEST_P(ButtonAssignments, AssignmentWithoutTheDeviceIsUsedWhenItArrives) {
  const ModelCase& c = GetParam();
  // With nothing connected, the model has to be named by its vendor and product; selector 0 would
  // give the list no model to store for.
  uint32_t devId = MakeDevId(c.vendor, c.product);
  ASSERT_EQ(m_list->AssignButtonToMessage(devId, 1, 26, 0), ERR_NONE);
  EXPECT_EQ(m_registry.Value(c.typeName, "ButtonAssignment", std::to_string(c.firstButton)), 26);
  uint32_t message = 0, alternate = 0;
  // Reading works without the device too and has to return what was just stored.
  ASSERT_EQ(m_list->GetButtonMessage(devId, 1, &message, &alternate), ERR_NONE);
  EXPECT_EQ(message, 26u);

  Attached device = Attach(SpecOf(c));
  ASSERT_TRUE(device.device);
  // The start of the device writes defaults only where nothing is stored, so 26 must survive it.
  ASSERT_EQ(device.device->GetButtonMessage(1, &message, &alternate), ERR_NONE);
  EXPECT_EQ(message, 26u);
}

INSTANTIATE_TEST_SUITE_P(Families, ButtonAssignments, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           // The product is part of the name because two rows have the type name
                           // 6220, and GoogleTest requires unique names.
                           return std::string(info.param.typeName) + "_" +
                                  std::to_string(info.param.product);
                         });

// What a user stored before is what the buttons send.
TEST_F(FamilyBench, StoredAssignmentsDriveTheButtons) {
  // Stored before the attach, because the device reads its assignments when it starts.
  m_registry.SetValue("6220", "ButtonAssignment", "1", 20);
  Attached pedal = Attach(ButtonSpec(kMaker, 6212, 3));
  ASSERT_TRUE(pedal.device);
  EXPECT_EQ(Report(pedal, Usages({1})), Messages{20});
  // The release message is the stored press message plus one.
  EXPECT_EQ(Report(pedal, 0), Messages{21});
  // The other buttons kept their defaults (written when the device found its key).
  EXPECT_EQ(Report(pedal, Usages({2})), (Messages{3, 4}));
}

TEST_F(FamilyBench, StoredSequenceSwitchIsUsed) {
  struct Case {
    USHORT product;
    const char* typeName;
    DWORD sequenceEnabled;
    Messages recordPress;
  };
  // Any value but 0 counts as on: 5 gives the same kind of sequence as 1. With the switch off, the
  // record button sends its bare message 6.
  const Case cases[] = {
      {6264, "6264", 0, {6}},
      {6264, "6264", 1, {3, 6, 2}},
      {6265, "6264_52", 0, {6}},
      {6265, "6264_52", 5, {5, 6, 7, 4, 5}},
  };
  for (const Case& c : cases) {
    m_registry.SetValue(c.typeName, "ButtonAssignment", "6", 6);
    // The switch is read at the start of the device, so each row sets it before the attach and
    // closes the device at the end.
    m_registry.SetValue(c.typeName, "", "SequenceEnabled", c.sequenceEnabled);
    Attached microphone = Attach(ButtonSpec(kMaker, c.product, 9));
    ASSERT_TRUE(microphone.device);
    EXPECT_EQ(Report(microphone, Usages({6})), c.recordPress) << c.typeName << " "
                                                              << c.sequenceEnabled;
    Report(microphone, 0);
    EXPECT_EQ(m_list->Close(0), ERR_NONE);
  }
}

// ---- The store itself, on a key of the test's own ----------------------------------------------

class AssignmentStore : public ::testing::Test {
 protected:
  AssignmentStore() { m_key = m_registry.DeviceKey("store"); }
  // The members are destroyed only after this body has run, so the key is closed while the private
  // registry still exists.
  ~AssignmentStore() override { RegCloseKey(m_key); }

  // Opens a second handle to the same key without write access, so that writing through it fails.
  // The caller closes it.
  HKEY ReadOnly() {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(m_key, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
    return key;
  }

  PrivateCurrentUser m_registry;
  HKEY m_key = nullptr;
};

TEST_F(AssignmentStore, KeepsOnlyTheRangeAndIgnoresMalformedValues) {
  ButtonAssignmentRegistry::ButtonTable table = {};
  // Each entry carries its own index, 102 for button 2, so a shifted value can be recognised.
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = 100 + i;
  // Both ends of the range belong to it: 2 and 8 are written, 1 and 9 are not.
  ASSERT_TRUE(ButtonAssignmentRegistry::SaveButtons(m_key, 2, 8, table));
  EXPECT_EQ(m_registry.Value("store", "ButtonAssignment", "1"), -1);
  EXPECT_EQ(m_registry.Value("store", "ButtonAssignment", "2"), 102);
  EXPECT_EQ(m_registry.Value("store", "ButtonAssignment", "8"), 108);
  EXPECT_EQ(m_registry.Value("store", "ButtonAssignment", "9"), -1);

  // Damaged values: a text, a short binary and a 64-bit value keep the entries they name.
  HKEY buttons = nullptr;
  ASSERT_EQ(RegOpenKeyExA(m_key, "ButtonAssignment", 0, KEY_SET_VALUE, &buttons), ERROR_SUCCESS);
  RegSetValueExA(buttons, "3", 0, REG_SZ, reinterpret_cast<const BYTE*>("12"), 3);
  const BYTE shortValue[2] = {7, 0};
  RegSetValueExA(buttons, "4", 0, REG_BINARY, shortValue, sizeof shortValue);
  // The low half is 7, so a loader that cut the value to 32 bits would put a plausible 7 into the
  // table.
  const uint64_t wide = 0x100000007ull;
  RegSetValueExA(buttons, "5", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide), sizeof wide);
  // A missing value also keeps its entry but isn't malformed, which is why three log records are
  // expected below and not four.
  RegDeleteValueA(buttons, "6");
  RegCloseKey(buttons);

  ButtonAssignmentRegistry::ButtonTable loaded = {};
  // The table is filled with 1 so that entries the loader leaves alone can be told from loaded
  // ones.
  loaded.fill(1);
  kvxtest::ClearLogRecords();
  ASSERT_TRUE(ButtonAssignmentRegistry::LoadButtons(m_key, 2, 8, loaded));
  // Only 2, 7 and 8 are loaded. Entries 3 to 6 were damaged or deleted, and the others lie outside
  // the range.
  const uint32_t expected[20] = {1, 1, 102, 1, 1, 1, 1, 107, 108, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (uint32_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i], expected[i]) << i;
  EXPECT_EQ(kvxtest::CountLogRecords("VALUE", "malformed button assignment ignored"), 3);
}

TEST_F(AssignmentStore, RangesPastTheTableStopAtItsEnd) {
  ButtonAssignmentRegistry::ButtonTable table = {};
  // The table has 20 entries, so 19 is the last. The range 18 to 400 must end there when saving
  // and when loading, or the access would run past the array.
  table[19] = 44;
  ASSERT_TRUE(ButtonAssignmentRegistry::SaveButtons(m_key, 18, 400, table));
  EXPECT_EQ(m_registry.Value("store", "ButtonAssignment", "19"), 44);
  EXPECT_EQ(m_registry.Value("store", "ButtonAssignment", "20"), -1);
  ButtonAssignmentRegistry::ButtonTable loaded = {};
  ASSERT_TRUE(ButtonAssignmentRegistry::LoadButtons(m_key, 18, 400, loaded));
  EXPECT_EQ(loaded[19], 44u);
}

TEST_F(AssignmentStore, FailuresAreLoggedAndReported) {
  // Neither 0 nor 1, so the check after the failed load shows that the variable wasn't touched.
  uint32_t sequence = 9;
  kvxtest::ClearLogRecords();
  ButtonAssignmentRegistry::ButtonTable table = {};
  // The key is new and has no ButtonAssignment subkey yet, which is a failure to open and not an
  // empty result.
  EXPECT_FALSE(ButtonAssignmentRegistry::LoadButtons(m_key, 1, 3, table));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "failed to open Registry Path"));
  EXPECT_FALSE(ButtonAssignmentRegistry::LoadSequenceEnabled(m_key, sequence));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "failed to Query Value from Registry"));
  EXPECT_EQ(sequence, 9u);

  EXPECT_FALSE(ButtonAssignmentRegistry::SaveButtons(nullptr, 1, 3, table));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "failed to create Registry Path"));
  HKEY readOnly = ReadOnly();
  EXPECT_FALSE(ButtonAssignmentRegistry::SaveSequenceEnabled(readOnly, 1));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "failed to Set Value from Registry"));
  RegCloseKey(readOnly);

  ASSERT_TRUE(ButtonAssignmentRegistry::SaveSequenceEnabled(m_key, 0));
  EXPECT_TRUE(ButtonAssignmentRegistry::LoadSequenceEnabled(m_key, sequence));
  EXPECT_EQ(sequence, 0u);
}

// The families' own load and save: the Classic models read their switch even without stored
// buttons, the recorders don't.
TEST_F(AssignmentStore, FamiliesLoadTheirSwitchAsTheyShould) {
  HKEY key = m_registry.DeviceKey("switch-only");
  DWORD off = 0;
  ASSERT_EQ(RegSetValueExA(key, "SequenceEnabled", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&off), sizeof off),
            ERROR_SUCCESS);
  UsbTessalineClassicHidDevice classic;
  // The key holds only the switch. The Classic model reports success and takes the 0.
  EXPECT_TRUE(classic.LoadDeviceData(key));
  EXPECT_EQ(classic.GetSequenceEnabled(), 0u);
  KRTHidDevice recorder;
  // Without stored buttons the recorder reports failure and keeps its switch at 1, although the
  // key says 0.
  EXPECT_FALSE(recorder.LoadDeviceData(key));
  EXPECT_EQ(recorder.GetSequenceEnabled(), 1u);
  UsbFootSwitchHidDevice pedal;
  EXPECT_FALSE(pedal.LoadDeviceData(key));

  // Saving creates the missing buttons and writes the recorder's own 1 over the stored 0. That is
  // what lets the load at the end succeed.
  EXPECT_TRUE(recorder.SaveDeviceData(key));
  EXPECT_EQ(m_registry.Value("switch-only", "", "SequenceEnabled"), 1);
  EXPECT_EQ(m_registry.Value("switch-only", "ButtonAssignment", "12"), 38);
  // Button 16 has a message, but only buttons 1 to 12 are saved.
  EXPECT_EQ(m_registry.Value("switch-only", "ButtonAssignment", "16"), -1);
  EXPECT_TRUE(recorder.LoadDeviceData(key));
  RegCloseKey(key);
}

}  // namespace
}  // namespace familytest
