// The command-channel microphones' OS-free parts: the model-change table and its commands, the
// second generation's configuration record, button bits, barcode assembly, status changes and
// the readiness gate, short reports, and the third generation's families, types and feature
// gates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogRecords.h"
#include "device/command/CommandAnswer.h"
#include "families/handmicrophones/BarcodeAssembler.h"
#include "families/handmicrophones/DeviceStatusDiff.h"
#include "families/handmicrophones/MicrophoneReports.h"
#include "families/handmicrophones/ModelChangeTable.h"
#include "families/handmicrophones/Tessaline2ConfigurationRecord.h"
#include "families/handmicrophones/Tessaline3Models.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the payload into a vector so that whole commands can be compared in one EXPECT_EQ, which
// prints both sides when they differ.
Bytes BytesOf(const kvxusb::CommandPayload& payload) {
  return Bytes(payload.AllBytes().begin(), payload.AllBytes().end());
}

// A 10-byte input report of a kind with bytes 2..9.
Bytes Report(uint8_t kind, const Bytes& data = {}) {
  // Byte 0 is the report id and byte 1 the kind, which leaves eight bytes for `data`. Shorter data
  // is padded with zeros, and anything after the eighth byte is left out by the loop's second
  // condition.
  Bytes report(10, 0);
  report[1] = kind;
  for (size_t i = 0; i < data.size() && i + 2 < report.size(); ++i) report[i + 2] = data[i];
  return report;
}

// ---- Model change ---------------------------------------------------------------------------

TEST(CommandMicrophoneModelChange, OnlyTheTableModelsCanBeChosen) {
  const uint32_t models[] = {3500, 3510, 3520, 3600, 3610, 3700, 3710, 3720, 3800,
                             3810, 3820, 4000, 4010, 4020, 6001, 6010, 6020};
  for (const uint32_t model : models) {
    const auto* row = kvxusb::FindModelChangeRow(model);
    ASSERT_NE(row, nullptr) << model;
    EXPECT_EQ(row->model, model);
  }
  // Near misses: 3620 and 6000 lie between or beside listed models, and 3100 and 5000 are models
  // of other kinds. 0x10000 + 3500 has 3500 in its low 16 bits, so a lookup that cut the number to
  // a word would wrongly find it.
  for (const uint32_t model : {0u, 5000u, 3100u, 3620u, 6000u, 0x10000u + 3500u}) {
    EXPECT_EQ(kvxusb::FindModelChangeRow(model), nullptr) << model;
  }
}

TEST(CommandMicrophoneModelChange, SwitchCommandsCarryTheRowsWords) {
  const auto& row = *kvxusb::FindModelChangeRow(6001);  // a 6001, b 4000, c 3700, d 3500, e 3200
  // The number command takes word e of the row, 0x0C80 = 3200, although the chosen model is 6001.
  EXPECT_EQ(BytesOf(kvxusb::ModelNumberCommand(row)), (Bytes{0x07, 0, 0, 0, 0, 0, 0, 0x0C, 0x80}));
  const auto info = *kvxusb::CommandAnswer::From(Bytes{0x8B, 1, 2, 3, 4, 5, 6, 7, 8}.data(), 9);
  // Words b, c and d replace bytes 2 to 7: 0x0FA0 = 4000, 0x0E74 = 3700, 0x0DAC = 3500. Bytes 1
  // and 8 keep the 1 and 8 of the device's answer, which is why the record has to be read before
  // it can be written.
  EXPECT_EQ(BytesOf(kvxusb::ModelInfoCommand(row, info)),
            (Bytes{0x0B, 1, 0x0F, 0xA0, 0x0E, 0x74, 0x0D, 0xAC, 8}));
  const auto config96 = *kvxusb::CommandAnswer::From(Bytes{0x96, 9, 8, 7, 6, 5, 4, 3, 2}.data(), 9);
  // Only the last two bytes change, to word a: 0x1771 = 6001. The six bytes before them are
  // carried over from the answer.
  EXPECT_EQ(BytesOf(kvxusb::Configuration96Command(row, config96)),
            (Bytes{0x16, 9, 8, 7, 6, 5, 4, 0x17, 0x71}));
}

// ---- Second generation's record -------------------------------------------------------------

TEST(CommandMicrophoneTl2Record, FlagsWordFillsTheMaskedFieldsAndComesBack) {
  // 0xFF7F sets all bits except bit 7. The seven flag fields take bits 0 to 6, and the high byte
  // has no field, so the word comes back as 0x7F.
  const auto record = kvxusb::RecordFromFlagsWord(0xFF7F, 2);
  EXPECT_EQ(record.dwTrackballSensitivity, 2u);
  EXPECT_EQ(record.dwFlagBit0, 1u);
  // Each field holds its bit in place, not 0 or 1: bit 1 gives 2, bit 6 gives 64. Code that
  // compares such a field with 1 would be right for bit 0 only.
  EXPECT_EQ(record.dwFlagBit1, 2u);
  EXPECT_EQ(record.dwFlagBit2, 4u);
  EXPECT_EQ(record.dwFlagBit3, 8u);
  EXPECT_EQ(record.dwFlagBit4, 16u);
  EXPECT_EQ(record.dwFlagBit5, 32u);
  EXPECT_EQ(record.dwFlagBit6, 64u);
  EXPECT_EQ(record.dwConfigByte4 + record.dwOptionFlag + record.dwModelInfoByte8, 0u);
  EXPECT_EQ(kvxusb::FlagsWordOf(record), 0x7F);
  // Words within the seven bits must survive the round trip unchanged; 0x65 for instance sets bits
  // 0, 2, 5 and 6 and is put together again from 1 + 4 + 32 + 64.
  for (uint16_t word : {0x00, 0x01, 0x12, 0x40, 0x65}) {
    EXPECT_EQ(kvxusb::FlagsWordOf(kvxusb::RecordFromFlagsWord(word, 0)), word) << word;
  }
  auto full = kvxusb::RecordFromFlagsWord(0x7F, 1);
  full.dwConfigA5Byte5 = 9;
  // Applying a word replaces all flag fields, so bits missing from it are cleared: after 0x02 bit
  // 0 is gone although 0x7F had set it.
  kvxusb::ApplyFlagsWord(0x02, full);
  EXPECT_EQ(full.dwFlagBit0, 0u);
  EXPECT_EQ(full.dwFlagBit1, 2u);
  EXPECT_EQ(full.dwConfigA5Byte5, 9u);  // the other fields stay
  EXPECT_EQ(full.dwTrackballSensitivity, 1u);
}

// ---- Reports --------------------------------------------------------------------------------

TEST(CommandMicrophoneReports, ByteNineGivesButtons1To8AndByteEightButtons11To18) {
  for (unsigned bit = 0; bit < 8; ++bit) {
    // The first member is byte 9 and the second byte 8, the reverse of their order in the report.
    // Bit 3 gives button 4 from byte 9 and button 14 from byte 8.
    const auto fromByte9 = kvxusb::HeldButtons({static_cast<uint8_t>(1u << bit), 0});
    const auto fromByte8 = kvxusb::HeldButtons({0, static_cast<uint8_t>(1u << bit)});
    for (size_t button = 0; button < kvxusb::kMicrophoneButtons; ++button) {
      EXPECT_EQ(fromByte9[button], button == 1 + bit ? 1 : 0) << bit << "/" << button;
      EXPECT_EQ(fromByte8[button], button == 11 + bit ? 1 : 0) << bit << "/" << button;
    }
  }
  const auto all = kvxusb::HeldButtons({0xFF, 0xFF});
  // With all sixteen bits set these indexes still stay 0: no bit leads to them, so the array has
  // gaps at 0, 9, 10 and 19.
  for (size_t button : {0u, 9u, 10u, 19u}) EXPECT_EQ(all[button], 0) << button;
}

TEST(CommandMicrophoneReports, ShortReportsAreDroppedWithALog) {
  const Bytes full = {0, 0x9D, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
  // The gap status is made of the last two bytes, high byte first: 0x12 and 0x34 give 0x1234.
  // Motion reads only the 0x34.
  EXPECT_EQ(kvxusb::GapStatusOf(full.data(), full.size()), 0x1234u);
  EXPECT_EQ(kvxusb::MotionOf(full.data(), full.size()), 0x34u);
  EXPECT_EQ(kvxusb::ReportKindOf(full.data(), full.size()), 0x9D);
  const auto buttons = kvxusb::ButtonBytesOf(full.data(), full.size());
  ASSERT_TRUE(buttons);
  EXPECT_EQ(buttons->byte9, 0x34);
  EXPECT_EQ(buttons->byte8, 0x12);

  kvxtest::ClearLogRecords();
  // The buffer is ten bytes long throughout and only the stated length shrinks, so the functions
  // must go by the length they are given. 9 is the closest miss, as byte 9 is the last one read.
  for (size_t length : {0u, 1u, 9u}) {
    EXPECT_FALSE(kvxusb::GapStatusOf(full.data(), length)) << length;
    EXPECT_FALSE(kvxusb::MotionOf(full.data(), length)) << length;
    EXPECT_FALSE(kvxusb::ButtonBytesOf(full.data(), length)) << length;
  }
  // Three functions with three lengths each give nine records. The kind and null checks come after
  // the count, so they don't enter into it.
  EXPECT_EQ(kvxtest::CountLogRecords("", "Report too short for its kind, dropped"), 9);
  // The kind is at index 1, so two bytes are needed for it; one byte is only the report id.
  EXPECT_FALSE(kvxusb::ReportKindOf(full.data(), 1));
  EXPECT_FALSE(kvxusb::GapStatusOf(nullptr, 10));
}

// ---- Barcodes -------------------------------------------------------------------------------

TEST(CommandMicrophoneBarcode, TwentyCharactersInThreeReportsGiveOneText) {
  kvxusb::BarcodeAssembler assembler;
  const std::string text = "ABCDEFGHIJKLMNOPQRST";
  const auto part = [&](size_t from, size_t count) {
    // The third part has four characters, so its other four bytes stay zero. The first zero ends
    // the text; a report with eight characters and no zero leaves the assembler waiting for more.
    Bytes data(8, 0);
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(text[from + i]);
    return Report(0x85, data);
  };
  const Bytes reports[] = {part(0, 8), part(8, 8), part(16, 4)};
  EXPECT_FALSE(assembler.Add(reports[0].data(), 10));
  EXPECT_FALSE(assembler.Add(reports[1].data(), 10));
  kvxtest::ClearLogRecords();
  const auto done = assembler.Add(reports[2].data(), 10);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, text);
  EXPECT_EQ(done->size(), 20u);  // dwParam2
  EXPECT_TRUE(kvxtest::LogContains("", "ABCDEFGHIJKLMNOPQRST"));
  // A finished text empties the buffer, otherwise the next barcode would be appended to these
  // twenty characters.
  EXPECT_EQ(assembler.FillLength(), 0u);
  // The next barcode starts afresh.
  const auto next = assembler.Add(Report(0x85, {'X', 'Y', 0}).data(), 10);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "XY");
}

TEST(CommandMicrophoneBarcode, OverlongTextsStartOverAndShortReportsAreDropped) {
  kvxusb::BarcodeAssembler assembler;
  const Bytes full = Report(0x85, Bytes(8, 'A'));
  // 31 reports of eight characters make 248. The one that goes from 240 to 248 is still added,
  // because the limit is compared with the fill length before the report.
  for (int i = 0; i < 31; ++i) ASSERT_FALSE(assembler.Add(full.data(), 10)) << i;
  EXPECT_EQ(assembler.FillLength(), 248u);
  // Above 246: the next report starts a new text instead of overrunning the buffer.
  const auto text = assembler.Add(Report(0x85, {'B', 'C', 0}).data(), 10);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "BC");

  // The vector holds ten bytes but only nine are announced. The report is dropped whole, so the
  // 'Q' must not be left at the start of the next text.
  EXPECT_FALSE(assembler.Add(Report(0x85, {'Q', 0}).data(), 9));
  EXPECT_EQ(assembler.FillLength(), 0u);
  // An empty barcode (a zero byte first) is a text of length 0.
  const auto empty = assembler.Add(Report(0x85).data(), 10);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// ---- Status ---------------------------------------------------------------------------------

TEST(CommandMicrophoneStatus, EachChangedFieldGivesOneMessageInItsOrder) {
  kvxusb::DeviceStatusDiff diff;
  // The stored fields differ from the report in all four places: 1 to 2, 0 to 3, 5 to 6 and 7 to
  // 8, so each must give its own change.
  KVXUSB_DeviceStatus stored = {{1, 0, 5, 7}};
  diff.Store(stored);
  // Bytes 2, 4, 6, 7: fields 0, 1, 2, 3.
  const Bytes report = {0, 0x94, 2, 0, 3, 0, 6, 8, 0, 0};
  const auto changes = diff.Apply(report.data(), report.size());
  ASSERT_EQ(changes.size(), 4u);
  // Field 3 is reported first although it is last in the report; fields 0, 1 and 2 follow in their
  // own order. Only this change asks for the remote control version to be read again.
  EXPECT_EQ(changes[0].status, KVXUSB_STATUS_FW_VERSION_CHANGED);
  EXPECT_EQ(changes[0].value, 8u);
  EXPECT_TRUE(changes[0].rereadsRemoteControlVersion);
  EXPECT_EQ(changes[1].status, KVXUSB_STATUS_FIELD0_CHANGED);
  EXPECT_EQ(changes[1].value, 2u);
  EXPECT_EQ(changes[2].status, KVXUSB_STATUS_FIELD1_CHANGED);
  EXPECT_EQ(changes[2].value, 3u);
  EXPECT_TRUE(changes[2].sendsButtonMessages);
  EXPECT_EQ(changes[3].status, KVXUSB_STATUS_FIELD2_CHANGED);
  EXPECT_EQ(changes[3].value, 6u);
  EXPECT_EQ(diff.Stored().dwStatus[3], 8u);

  // Apply stores the new values as it compares, so the same report a second time gives no change.
  EXPECT_TRUE(diff.Apply(report.data(), report.size()).empty());  // nothing changed now
  // Byte 7 is the last one used, so eight bytes suffice. Only byte 4 differs from the stored
  // state, which gives the single change of field 1.
  const Bytes cleared = {0, 0x94, 2, 0, 0, 0, 6, 8};  // 8 bytes are enough
  const auto back = diff.Apply(cleared.data(), cleared.size());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].status, KVXUSB_STATUS_FIELD1_CHANGED);
  EXPECT_FALSE(back[0].sendsButtonMessages);  // field 1 went back to 0
  EXPECT_TRUE(diff.Apply(report.data(), 7).empty());  // short: dropped
  // The report cut to seven bytes has 3 in byte 4, but field 1 is still 0: a dropped report
  // changes nothing in the stored status.
  EXPECT_EQ(diff.Stored().dwStatus[1], 0u);
}

TEST(CommandMicrophoneStatus, BusyWhileField0Is2Or3OrField1IsSet) {
  struct Case {
    uint32_t field0, field1;
    bool ready;
  };
  // Field 0 blocks at exactly 2 and 3; the row with 4 rules out a plain "2 or more". Any nonzero
  // field 1 blocks whatever field 0 says, as 1 and 7 show.
  const Case cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {3, 0, false},
                        {4, 0, true}, {0, 1, false}, {1, 7, false}};
  for (const auto& c : cases) {
    kvxusb::DeviceStatusDiff diff;
    // Fields 2 and 3 are set to 9 in every case, so a gate that looked at them would fail the rows
    // that expect ready.
    diff.Store(KVXUSB_DeviceStatus{{c.field0, c.field1, 9, 9}});
    EXPECT_EQ(diff.IsReady(), c.ready) << c.field0 << "/" << c.field1;
  }
}

// ---- Third generation's families and gates ----------------------------------------------

TEST(CommandMicrophoneModels, FamilyGivesTheDeviceType) {
  // Models are matched one by one, not by range: 3610 gives 6, but 3620 falls back to 5, as do
  // 6000 and 100. 5 is thus both the type of 3100 and the answer for unknown numbers.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {3100, 5}, {3300, 5}, {3500, 6}, {3610, 6}, {3700, 8}, {3820, 8}, {4000, 9},
      {4020, 9}, {6001, 10}, {6020, 10}, {5000, 13}, {100, 5}, {3620, 5}, {6000, 5}};
  for (const auto& [model, type] : cases) EXPECT_EQ(kvxusb::DeviceTypeOfModel(model), type) << model;
}

TEST(CommandMicrophoneModels, FeatureGatesByModelAndFirmwareAsBytes) {
  struct Case {
    uint32_t model, major, minor;
    kvxusb::Tessaline3Features features;  // browser, new modes, keyboard, TL2, last buttons
  };
  // The numbers at the row ends are major * 256 + minor: 2.50 is 512 + 50 = 562. Pairs of rows
  // stand on both sides of a limit, such as 561 and 562 for the keyboard event on 3500. The TL2
  // mode goes by the minor alone: 9.64 lacks it while the smaller 2.65 has it.
  const Case cases[] = {
      {3100, 9, 99, {false, false, false, true, false}},
      {3100, 9, 64, {false, false, false, false, false}},
      {3500, 2, 49, {false, false, false, false, false}},   // 561
      {3500, 2, 50, {false, false, true, false, false}},    // 562
      {3500, 2, 53, {false, false, true, false, true}},     // 565
      {3500, 2, 59, {false, true, true, false, true}},      // 571
      {3500, 2, 65, {false, true, true, true, true}},
      {3700, 3, 48, {false, false, true, false, true}},     // 816
      {3700, 3, 49, {true, true, true, false, true}},       // 817
      {4000, 4, 48, {true, false, true, false, true}},      // 1072
      {4000, 4, 49, {true, true, true, false, true}},       // 1073
      {4000, 1, 0, {true, false, false, false, false}},
      {6001, 1, 0, {true, true, false, false, false}},
      {5000, 9, 99, {true, true, true, false, true}},
      // Major and minor count as one byte each: 0x102.49 is 2.49 (561).
      {3500, 0x102, 49, {false, false, false, false, false}},
      {3500, 2, 0x100 + 50, {false, false, true, false, false}},  // 2.50
  };
  for (const auto& c : cases) {
    // The versions are passed uncut, so the reduction to bytes is up to FeaturesOf. Without it
    // minor 0x100 + 50 = 306 would make 512 + 306 = 818 and switch on features that start at 565
    // and 571.
    const auto f = kvxusb::FeaturesOf(c.model, c.major, c.minor);
    const std::string where = std::to_string(c.model) + " " + std::to_string(c.major) + "." +
                              std::to_string(c.minor);
    EXPECT_EQ(f.browserEvent, c.features.browserEvent) << where;
    EXPECT_EQ(f.newModesEvent, c.features.newModesEvent) << where;
    EXPECT_EQ(f.keyboardEvent, c.features.keyboardEvent) << where;
    EXPECT_EQ(f.tl2Mode, c.features.tl2Mode) << where;
    EXPECT_EQ(f.lastButtonEvents, c.features.lastButtonEvents) << where;
  }
}

}  // namespace
