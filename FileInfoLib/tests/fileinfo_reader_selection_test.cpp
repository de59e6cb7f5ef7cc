/*
 * Checks the way from a file name to its headers: the extension picks a reader, the reader works
 * on the file's bytes, and the caller gets headers, a null result or an exception. The first tests
 * need no disk, since they hand DictationFile::Create an empty MemoryFile or build exceptions
 * directly. Those on DictationFileEntryTest write real files and read them back through
 * DictationFile::ReadHeaders or WindowsFile. Tests that look for a log record clear the log first,
 * so a record left by an earlier test cannot satisfy them.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>

#include "FileInfoLib/DSSDictationFile.h"
#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/FileInfoExceptions.h"
#include "FileInfoLib/MP3DictationFile.h"
#include "FileInfoLib/OSException.h"
#include "FileInfoLib/WAVDictationFile.h"
#include "FileInfoLib/WindowsFile.h"
#include "LogRecords.h"
#include "support/ReaderHarness.h"
#include "support/TempFolder.h"

namespace {

using namespace FileInfoTesting;
using B = DictationFileBuilder;
using Kind = DictationFileBuilder::Kind;

enum class Reader { None, Dss, Wav, Mp3 };

// The file is empty, so nothing but the extension can decide. A null reader and a reader of
// another class both come back as None.
Reader ReaderFor(const std::wstring& extension) {
  auto reader = DictationFile::Create(MemoryFile::Create({}, extension));
  if (!reader) return Reader::None;
  if (dynamic_cast<DSSDictationFile*>(reader.get())) return Reader::Dss;
  if (dynamic_cast<WAVDictationFile*>(reader.get())) return Reader::Wav;
  if (dynamic_cast<MP3DictationFile*>(reader.get())) return Reader::Mp3;
  return Reader::None;
}

TEST(ReaderSelection, ExtensionChoosesTheReaderInAnyCase) {
  const struct {
    const wchar_t* Extension;
    Reader Expected;
  } cases[] = {
      {L".dss", Reader::Dss}, {L".DSS", Reader::Dss}, {L".Ds2", Reader::Dss},
      {L".ds2", Reader::Dss}, {L".WAV", Reader::Wav}, {L".wav", Reader::Wav},
      {L".mp3", Reader::Mp3}, {L".Mp3", Reader::Mp3}, {L".dss2", Reader::None},
      {L".wma", Reader::None}, {L"", Reader::None},    {L"dss", Reader::None},
      {L".ds", Reader::None}, {L".d\x017Fs", Reader::None},  // long s: no Unicode folding
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReaderFor(c.Extension), c.Expected) << static_cast<int>(c.Expected);
  }
}

TEST(ReaderSelection, UnsupportedExtensionIsLogged) {
  kvxtest::ClearLogRecords();
  EXPECT_EQ(ReaderFor(L".wma"), Reader::None);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "Not supported extension=.wma"));
}

TEST(ExceptionTexts, AreTheLibrarysOwn) {
  EXPECT_STREQ(NotEnoughDataException().what(), "Not enough data available");
  EXPECT_STREQ(InvalidDSSHeaderSelfIdentifierException().what(),
               "Invalid DSS header self identifier found");
  EXPECT_STREQ(InvalidWAVHeaderException().what(), "Invalid WAV header");
  EXPECT_STREQ(InvalidMP3HeaderException().what(), "Invalid MP3 header");
  const OSException os(5, L"Access denied.");
  EXPECT_STREQ(os.what(), "Use GetMessage for error message");
  EXPECT_EQ(os.GetErrorCode(), 5u);
  EXPECT_STREQ(os.GetMessage(), L"Access denied.");
}

TEST(ExceptionTexts, OSExceptionCutsItsMessageToFit) {
  // MessageLength counts the terminator, so a cut text has MessageLength - 1 characters. The 800
  // must stay at or above MessageLength, or nothing is cut and the test proves nothing.
  const std::wstring longText(800, L'x');
  const OSException os(1, longText.c_str());
  EXPECT_EQ(std::wcslen(os.GetMessage()), OSException::MessageLength - 1);
  EXPECT_STREQ(OSException(1, nullptr).GetMessage(), L"");
}

class DictationFileEntryTest : public ::testing::Test {
 protected:
  // Returns the full path for the readers. The check is an EXPECT because the fatal ASSERT macros
  // return without a value and do not compile in a function that returns one.
  std::wstring Write(const std::wstring& name, const Bytes& bytes) {
    const auto path = m_folder / name;
    EXPECT_TRUE(B::WriteFile(path, bytes));
    return path.wstring();
  }
  TempFolder m_folder{"entry"};
};

TEST_F(DictationFileEntryTest, ReadsEachKindFromDisk) {
  const struct {
    const wchar_t* Name;
    Kind FileKind;
    bool HasMode;
  } cases[] = {{L"a.dss", Kind::Dss, true},
               {L"b.Ds2", Kind::Ds2, true},
               {L"c.WAV", Kind::Wav, false},
               {L"d.mp3", Kind::Mp3, false}};
  for (const auto& c : cases) {
    const std::wstring path = Write(c.Name, B::SampleFile(c.FileKind, 7));
    const auto headers = DictationFile::ReadHeaders(path, false);
    ASSERT_TRUE(headers) << static_cast<int>(c.FileKind);
    EXPECT_TRUE(headers->Header1 && headers->Header2 && headers->Header3);
    EXPECT_EQ(static_cast<bool>(headers->CompressionMode), c.HasMode);
  }
}

TEST_F(DictationFileEntryTest, OtherExtensionsGiveNoResultAndNoException) {
  // The content is a DSS sample each time, so the name alone causes the empty result; in d.dss.txt
  // the last dot decides.
  for (const wchar_t* name : {L"a.dss2", L"b.wma", L"noextension", L"d.dss.txt"}) {
    const std::wstring path = Write(name, B::SampleFile(Kind::Dss, 1));
    std::shared_ptr<DSSHeaders> headers;
    EXPECT_NO_THROW(headers = DictationFile::ReadHeaders(path, true));
    EXPECT_FALSE(headers);
  }
}

TEST_F(DictationFileEntryTest, MissingFileThrowsTheSystemError) {
  const std::wstring path = (m_folder / L"missing.dss").wstring();
  kvxtest::ClearLogRecords();
  // A try block and not EXPECT_THROW, because the contents of the exception are checked as well.
  // The folder exists and just the file is missing, which gives error 2 and not
  // ERROR_PATH_NOT_FOUND; the log record starts with the same 2.
  try {
    DictationFile::ReadHeaders(path, false);
    FAIL() << "no exception";
  } catch (const OSException& e) {
    EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_GT(std::wcslen(e.GetMessage()), 0u);
  }
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "2 CreateFile failed in WindowsFile::Open"));
}

TEST_F(DictationFileEntryTest, ShortFileThrowsNotEnoughData) {
  const std::wstring path = Write(L"short.dss", B::Truncated(B::SampleFile(Kind::Dss, 1), 300));
  EXPECT_THROW(DictationFile::ReadHeaders(path, false), NotEnoughDataException);
}

TEST_F(DictationFileEntryTest, FileIsClosedAlsoAfterAnException) {
  const std::wstring path = Write(L"bad.wav", B::Wav({}, 2));
  EXPECT_THROW(DictationFile::ReadHeaders(path, false), InvalidWAVHeaderException);
  // DeleteFileW fails while a handle opened without FILE_SHARE_DELETE exists, which is how a
  // forgotten handle shows. The check would lose its force if WindowsFile opened files with that
  // flag.
  EXPECT_TRUE(DeleteFileW(path.c_str())) << "the file is still open";
  const std::wstring good = Write(L"good.mp3", B::SampleFile(Kind::Mp3, 2));
  EXPECT_TRUE(DictationFile::ReadHeaders(good, false));
  EXPECT_TRUE(DeleteFileW(good.c_str())) << "the file is still open";
}

TEST(WindowsFileExtension, IsFoundLikeThePathFunctionsDo) {
  // A dot counts only in the last path component and only when no space follows it: "a.b\file" and
  // "b. dss" have no extension, while a lone final dot is one.
  const struct {
    const wchar_t* Path;
    const wchar_t* Extension;
  } cases[] = {
      {L"C:\\a\\b.dss", L".dss"},   {L"C:\\a.b\\file", L""},      {L"C:\\a\\b.tar.WAV", L".WAV"},
      {L"file.", L"."},             {L"C:\\a\\b. dss", L""},      {L"\\\\srv\\share\\x.Mp3", L".Mp3"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsFile(c.Path).GetExtension(), c.Extension) << c.Path;
  }
}

TEST_F(DictationFileEntryTest, WindowsFileReadsSeeksAndReopens) {
  Bytes bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  const std::wstring path = Write(L"plain.bin", bytes);
  WindowsFile file(path);
  file.Open();
  uint8_t buffer[16];
  ASSERT_TRUE(file.TryReadBuffer(buffer, 4));
  EXPECT_EQ(buffer[3], 3);
  file.SeekForward(6);
  ASSERT_TRUE(file.TryReadBuffer(buffer, 1));
  EXPECT_EQ(buffer[0], 10);
  file.SeekTo(996);
  // A short read returns false but still delivers what there was: buffer[3] holds byte 999, stored
  // as 999 - 3 * 256 = 231.
  EXPECT_FALSE(file.TryReadBuffer(buffer, 16)) << "only four bytes remain";
  EXPECT_EQ(buffer[3], static_cast<uint8_t>(999));
  // Seeking past the end is allowed and shows at the next read, where TryReadBuffer returns false
  // and ReadBuffer throws. A position before the start throws at once.
  file.SeekTo(5000);
  EXPECT_FALSE(file.TryReadBuffer(buffer, 1));
  EXPECT_THROW(file.ReadBuffer(buffer, 1), NotEnoughDataException);
  EXPECT_THROW(file.SeekTo(-1), OSException);

  file.Open();  // replaces the first handle, which is closed
  ASSERT_TRUE(file.TryReadBuffer(buffer, 2));
  EXPECT_EQ(buffer[1], 1);
}

// WindowsFile answers from its read-ahead block; every sequence of seeks and reads must give
// what a plain file gives (MemoryFile is the model).
TEST_F(DictationFileEntryTest, WindowsFileReadAheadMatchesAPlainFile) {
  // The steps below fit blocks of 4096 bytes: the file then has 3 * 4096 + 1000 = 13288 bytes, and
  // the reads cross block borders and run into the part-filled last block. With another
  // ReadAheadSize they need new numbers to reach the same spots.
  Bytes bytes(3 * WindowsFile::ReadAheadSize + 1000);
  // i * 7 repeats every 256 bytes; i / 256 makes the blocks differ, so bytes 0 and 4096 are 0 and
  // 16 and data from a wrong block is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  const std::wstring path = Write(L"blocks.bin", bytes);
  enum Op { To, Forward, Read };
  const struct {
    Op Kind;
    int64_t Value;
  } steps[] = {
      {Read, 12},     {Read, 4090},  {Read, 8},     {Forward, 5000}, {Read, 512},
      {To, 100},      {Read, 5000},  {Read, 1},     {To, 4095},      {Read, 2},
      {Forward, -3},  {Read, 16},    {To, 13000},   {Read, 512},     {Read, 512},
      {Read, 1},      {To, 4096},    {Read, 4096},  {To, 20000},     {Read, 4},
      {To, 0},        {Read, 13288}, {Read, 1},     {To, 13287},     {Read, 1},
      {Forward, -13288}, {Read, 3},
  };
  WindowsFile file(path);
  file.Open();
  MemoryFile model(bytes, L".bin");
  int index = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << index++);
    if (step.Kind == To) {
      file.SeekTo(step.Value);
      model.SeekTo(step.Value);
    } else if (step.Kind == Forward) {
      file.SeekForward(step.Value);
      model.SeekForward(step.Value);
    } else {
      const auto size = static_cast<uint32_t>(step.Value);
      // Both buffers start with the same filler, so after a short read the comparison also covers
      // what lies behind the delivered bytes. At 13000 a read of 512 finds 288 bytes, which leaves
      // 224 behind them.
      std::vector<uint8_t> got(size, 0xEE), expected(size, 0xEE);
      ASSERT_EQ(file.TryReadBuffer(got.data(), size), model.TryReadBuffer(expected.data(), size));
      ASSERT_EQ(got, expected);
    }
  }
  // The last steps leave the position at 3, so the target would lie before the start.
  EXPECT_THROW(file.SeekForward(-20000), OSException);
}

TEST(WindowsFileErrors, UnopenedFileThrowsTheSystemError) {
  WindowsFile file(L"C:\\never-opened.dss");
  uint8_t buffer[4];
  kvxtest::ClearLogRecords();
  // A system error throws even from TryReadBuffer; false is kept for too few bytes.
  EXPECT_THROW(file.TryReadBuffer(buffer, 4), OSException);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "ReadFile failed in WindowsFile::TryReadBuffer"));
  EXPECT_THROW(file.SeekForward(1), OSException);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "SetFilePointerEx failed in WindowsFile::SeekForward"));
  EXPECT_THROW(file.SeekTo(0), OSException);
}

}  // namespace
