// Remote file operations through the hop, against the real plug-in: this program stands in the
// middle layer's place (the native session stand-in as wtsapi32) and opens a WTS server, whose
// dispatcher stand-in carries the requests to the simulated-bus plug-in in an engine host's
// far end. The far end's "drive" command attaches a recorder whose drive letter is mapped onto a
// folder of this test. Method ids and sizes are read back from the stand-in's record.
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "support/FileOperationOutcome.h"
#include "CommonLib/SHA256.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "ServerLib/RemoteFileOperationServer.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "kvxusblb/testing/WineDriveLetter.h"
#include "support/DispatcherClientSupport.h"
#include "support/HopFixture.h"

namespace {

using FileInfoTesting::DictationFileBuilder;
using Bytes = std::vector<uint8_t>;

constexpr DWORD kAnswerMs = 20000;
// A letter no other test maps (their drive fixtures take M, N and R to Y).
constexpr char kLetter = 'K';
// The Open switch that lets smart recorders in, with their drives.
const OrvelloSupport kEveryDeviceKind{2};

// The plug-in tells when the recorder's drive is ready (message 5, after its arrival).
constexpr uint32_t kDriveReadyMessage = 5;
std::atomic<uint32_t> g_readyInstance{0};

uint64_t DriveReadyCallback(uint32_t devInstance, uint32_t, uint32_t uMsg, uint64_t, uint64_t,
                            uint64_t) {
  if (uMsg == kDriveReadyMessage) g_readyInstance = devInstance;
  return 0;
}

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
  return bytes;
}

std::string HexDigest(const Bytes& bytes) {
  SHA256 hash;
  uint8_t digest[SHA256::kDigestSize];
  hash.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  hash.Finish(digest);
  return kvxtest::HexOf(Bytes(digest, digest + sizeof(digest)));
}

using Outcome = servertest::FileOperationOutcome;

class RemoteFileOperationHop : public kvxtest::HopFixture {
 protected:
  // This program stands in the middle layer's place with the native session stand-in.
  RemoteFileOperationHop() : HopFixture({L"wtsapi32", L"wtsapi32.dll", L""}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HopFixture::SetUp());
    g_readyInstance = 0;
    // A far end that ended without unmapping its drive (a crashed run) leaves the letter taken.
    if (::GetLogicalDrives() & (1u << (kLetter - 'A'))) {
      kvxtest::DefineWineDriveLetter(static_cast<wchar_t>(kLetter), nullptr);
    }
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    m_folder = std::filesystem::path(temp) /
               (L"kvx_remote_files_" + std::to_wstring(::GetCurrentProcessId()));
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    std::filesystem::create_directories(Local(L"here"));
    std::filesystem::create_directories(m_folder / L"drive");
  }

  void TearDown() override {
    HopFixture::TearDown();
    m_driveAttached = false;
    // The far end ends at once when told, which may leave its letter mapped: free it for the
    // tests that come later.
    if (::GetLogicalDrives() & (1u << (kLetter - 'A'))) {
      kvxtest::DefineWineDriveLetter(static_cast<wchar_t>(kLetter), nullptr);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  void ReleaseHopUsers() override {
    m_engine.reset();
    m_server.reset();
  }

  void BeforeTheFarEndEnds(enginehosttest::FarEndHost& farEnd) override {
    if (m_driveAttached) farEnd.Control(std::string("undrive ") + kLetter);
  }

  // The far end with its recorder drive, the server opened through the hop, and the engine.
  void StartHop(const std::wstring& switches = L"", HidManagerError opened = ERR_NONE) {
    ASSERT_NO_FATAL_FAILURE(HopFixture::StartHop(switches));
    m_server = std::make_shared<HidManagerRemoteServer>(HidManagerMode::WTS2,
                                                        kvxtest::ExpansionFor(), kAnswerMs);
    ASSERT_EQ(m_server->Open(0, HidDeviceCallbackToValue(&DriveReadyCallback), nullptr, 0, 0, kEveryDeviceKind, QUENMARK_SUPPORT_NONE,
                             DOLVANE4_SUPPORT_NONE),
              opened);
    if (opened == ERR_NONE) {
      ASSERT_NO_FATAL_FAILURE(FindRecorder());
    }
    m_engine = std::make_unique<RemoteFileOperationServer>(m_server);
    m_outcome.Attach(*m_engine);
    ASSERT_TRUE(m_engine->Start());
  }

  // The far end's recorder, once the plug-in said its drive is ready.
  void FindRecorder() {
    ASSERT_EQ(m_server->Activate(0, 0), ERR_NONE);
    const std::string folder = (m_folder / L"drive").string();
    ASSERT_EQ("ok", m_farEnd->Control(std::string("drive ") + kLetter + " " + folder));
    m_driveAttached = true;
    for (int waited = 0; waited < 200 && g_readyInstance == 0; ++waited) ::Sleep(100);
    ASSERT_NE(g_readyInstance.load(), 0u) << "the far end's recorder drive did not get ready";
    m_recorder = g_readyInstance;
  }

  std::filesystem::path OnDrive(const std::wstring& relative) const {
    return m_folder / L"drive" / relative;
  }
  std::wstring Local(const std::wstring& relative) const {
    return (m_folder / relative).wstring();
  }

  static void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(DictationFileBuilder::WriteFile(path, bytes));
  }
  static Bytes Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // A request as the stand-in recorded it: its bytes as hex (the first 512 of a longer one) and
  // its size.
  struct Recorded {
    std::string hex;
    size_t size = 0;
    bool operator==(const Recorded& o) const { return hex == o.hex && size == o.size; }
  };

  // The requests the stand-in received, from the index `from` on.
  std::vector<Recorded> Requests(size_t from = 0) const {
    std::vector<Recorded> requests;
    const std::vector<std::string> lines = RequestLines();
    for (size_t i = from; i < lines.size(); ++i) {
      // "request CLIENT HEX" or "request CLIENT HEX... (N bytes)".
      const std::string& line = lines[i];
      const size_t start = line.find(' ', line.find(' ') + 1) + 1;
      const size_t cut = line.find("... (", start);
      Recorded request;
      request.hex = line.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
      request.size = cut == std::string::npos ? request.hex.size() / 2
                                              : std::stoul(line.substr(cut + 5));
      requests.push_back(request);
    }
    return requests;
  }

  // The method id of a request (hex), inside its container when it has one.
  static uint16_t MethodOf(const std::string& hex) {
    const Bytes bytes = kvxtest::Hex(hex.substr(0, 24));
    const uint16_t outer = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (outer != 400) return outer;
    return static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
  }

  std::vector<uint16_t> Methods(size_t from) const {
    std::vector<uint16_t> ids;
    for (const Recorded& r : Requests(from)) ids.push_back(MethodOf(r.hex));
    return ids;
  }

  void Run(const std::function<void()>& begin) {
    m_outcome.Clear();
    begin();
    ASSERT_TRUE(m_outcome.WaitForEnd(std::chrono::seconds(60)));
    ASSERT_TRUE(m_outcome.errors.empty())
        << m_outcome.errors[0].code << " " << std::string(m_outcome.errors[0].message.begin(),
                                                          m_outcome.errors[0].message.end());
  }

  std::shared_ptr<std::vector<DeviceFileInfo>> Files(const std::wstring& name) {
    auto files = std::make_shared<std::vector<DeviceFileInfo>>(1);
    (*files)[0].FileName = name;
    return files;
  }

  std::filesystem::path m_folder;
  std::shared_ptr<HidManagerRemoteServer> m_server;
  std::unique_ptr<RemoteFileOperationServer> m_engine;
  uint32_t m_recorder = 256;
  bool m_driveAttached = false;  // the selector of the far end's recorder
  Outcome m_outcome;
};

// The plug-in offers every listing; 250 files with headers come in eleven requests of one
// transfer, and only the dictation files carry their information.
TEST_F(RemoteFileOperationHop, ListsWithHeadersInChunksOfOneTransfer) {
  for (int i = 0; i < 250; ++i) {
    const std::wstring name = L"rec" + std::to_wstring(1000 + i);
    if (i % 2 == 0) {
      Write(OnDrive(name + L".dss"), DictationFileBuilder::SampleFile(DictationFileBuilder::Kind::Dss, i));
    } else {
      Write(OnDrive(name + L".txt"), Pattern(64));
    }
  }
  ASSERT_NO_FATAL_FAILURE(StartHop());
  EXPECT_EQ(m_engine->GetSupportedOperations(), 15u);
  const size_t before = Requests().size();
  Run([&] { m_engine->BeginGetFileList(m_recorder, false); });
  const std::vector<Recorded> sent = Requests(before);
  ASSERT_EQ(sent.size(), 11u);
  for (const Recorded& request : sent) {
    EXPECT_EQ(MethodOf(request.hex), 434);
    EXPECT_EQ(request, sent[0]);  // the same transfer id throughout
  }
  ASSERT_EQ(m_outcome.list.size(), 250u);
  for (const DeviceFileInfo& file : m_outcome.list) {
    const bool dictation = file.FileName.size() > 4 &&
                           file.FileName.substr(file.FileName.size() - 4) == L".dss";
    EXPECT_EQ(file.HasFileInfo, dictation) << std::string(file.FileName.begin(), file.FileName.end());
  }
}

// Sub-folders travel in 435 with their folder in the name; a client below level 3 (an older
// one) has none to offer, which gives 50 without a request.
TEST_F(RemoteFileOperationHop, ListsSubFoldersOnlyWhereTheClientOffersThem) {
  Write(OnDrive(L"root.dss"), Pattern(10));
  Write(OnDrive(L"DSS_FLDA\\x.dss"), Pattern(20));
  ASSERT_NO_FATAL_FAILURE(StartHop());
  size_t before = Requests().size();
  Run([&] { m_engine->BeginGetFileList(m_recorder, true); });
  EXPECT_EQ(Methods(before), std::vector<uint16_t>{435});
  std::vector<std::wstring> names;
  for (const DeviceFileInfo& file : m_outcome.list) names.push_back(file.FileName);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"DSS_FLDA\\x.dss", L"root.dss"}));
  TearDown();
  SetUp();

  ASSERT_NO_FATAL_FAILURE(StartHop(L"--older-client"));
  EXPECT_EQ(m_engine->GetSupportedOperations(), 3u);
  before = Requests().size();
  m_outcome.Clear();
  m_engine->BeginGetFileList(m_recorder, true);
  ASSERT_TRUE(m_outcome.WaitForEnd(std::chrono::seconds(60)));
  ASSERT_EQ(m_outcome.errors.size(), 1u);
  EXPECT_EQ(m_outcome.errors[0].code, 50u);
  EXPECT_EQ(m_outcome.errors[0].message, L"Remote client does not support requested operation");
  EXPECT_EQ(Requests(before).size(), 0u);
}

// A file of more than two chunks: copied here it equals its source; read, its chunks start at
// 0, 200000 and 400000.
TEST_F(RemoteFileOperationHop, CopiesAndReadsFromTheDeviceInChunks) {
  const Bytes source = Pattern(450000);
  Write(OnDrive(L"big.dss"), source);
  ASSERT_NO_FATAL_FAILURE(StartHop());
  auto copy = std::make_shared<std::vector<CopyFileItem>>(1);
  (*copy)[0].Source.FileName = L"big.dss";
  (*copy)[0].TargetPathWithFileName = Local(L"here\\big.dss");
  size_t before = Requests().size();
  Run([&] { m_engine->BeginCopyFileFromDevice(m_recorder, copy); });
  EXPECT_EQ(Read(Local(L"here\\big.dss")), source);
  EXPECT_EQ(Methods(before), (std::vector<uint16_t>{40, 41, 41, 41, 41}));
  EXPECT_EQ(m_outcome.progress.back(), 1.0f);

  Run([&] { m_engine->BeginReadFileFromDevice(m_recorder, Files(L"big.dss")); });
  EXPECT_EQ(m_outcome.positions, (std::vector<uint64_t>{0, 200000, 400000}));
  EXPECT_EQ(m_outcome.bytes, source);
}

// A copy onto the device: 46, two data chunks of 4900 bytes in requests of 4919, the end chunk
// with the SHA-256 of the file; progress 0, 0.5 and 1.
TEST_F(RemoteFileOperationHop, CopiesOntoTheDeviceInChunksWithTheDigest) {
  const Bytes source = Pattern(9800);
  Write(Local(L"here\\up.dss"), source);
  ASSERT_NO_FATAL_FAILURE(StartHop());
  const size_t before = Requests().size();
  Run([&] { m_engine->BeginCopyFileToDevice(m_recorder, Local(L"here\\up.dss"), L"up.dss"); });
  EXPECT_EQ(Read(OnDrive(L"up.dss")), source);
  EXPECT_EQ(m_outcome.progress, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  const std::vector<Recorded> sent = Requests(before);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(MethodOf(sent[0].hex), 46);
  EXPECT_EQ(sent[0].size, 538u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(MethodOf(sent[i].hex), 47);
    EXPECT_EQ(sent[i].size, 4919u);
  }
  // The data chunks: kind 0 and the file's bytes (the record keeps only the start).
  const std::string firstBytes = kvxtest::HexOf(Bytes(source.begin(), source.begin() + 64));
  EXPECT_EQ(sent[1].hex.substr(2 * (6 + 8), 2 + 128), "00" + firstBytes);
  // The end chunk: kind 1 and the digest at the start of the data.
  const std::string end = sent[3].hex.substr(2 * (6 + 8));
  EXPECT_EQ(end.substr(0, 2), "01");
  EXPECT_EQ(end.substr(2, 64), HexDigest(source));
}

// A read-only file is deleted all the same.
TEST_F(RemoteFileOperationHop, DeletesAReadOnlyFile) {
  Write(OnDrive(L"locked.dss"), Pattern(100));
  ASSERT_TRUE(::SetFileAttributesW(OnDrive(L"locked.dss").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_NO_FATAL_FAILURE(StartHop());
  const size_t before = Requests().size();
  Run([&] { m_engine->BeginDeleteFileOnDevice(m_recorder, Files(L"locked.dss")); });
  EXPECT_EQ(Methods(before), std::vector<uint16_t>{43});
  EXPECT_FALSE(std::filesystem::exists(OnDrive(L"locked.dss")));
}

// --- A canned far end: the stand-in changes the plug-in's answers on their way --------------

// Each bad answer, or a request that cannot be sent, raises one error and no completion; what
// was written here stays.
TEST_F(RemoteFileOperationHop, BadAnswersOnTheWayRaiseOneError) {
  const std::wstring communication = L"Communication error between the server and the remote client";
  const struct {
    const char* what;
    const wchar_t* switches;
    HidManagerError opened;
    uint32_t code;
    std::wstring message;  // empty: the system's text
  } rows[] = {
      {"a chunk of another transfer", L"--patch-response=41:6:63", ERR_NONE, 13,
       L"INTERNAL ERROR: Invalid transfer id"},
      {"a digest that does not match the data", L"--patch-response=41:15:ff", ERR_NONE, 13,
       L"Copy failed: hash mismatch"},
      {"a chunk of unknown kind", L"--patch-response=41:14:05", ERR_NONE, 13,
       L"invalid response type"},
      {"the connected event clear from the start", L"--no-connected", ERR_FAILURE, 1231,
       communication},
      {"the connected event cleared after the open", L"--disconnect-after=40", ERR_NONE, 1229,
       L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Write(OnDrive(L"big.dss"), Pattern(450000));
    ASSERT_NO_FATAL_FAILURE(StartHop(row.switches, row.opened));
    auto copy = std::make_shared<std::vector<CopyFileItem>>(1);
    (*copy)[0].Source.FileName = L"big.dss";
    (*copy)[0].TargetPathWithFileName = Local(L"here\\big.dss");
    m_outcome.Clear();
    m_engine->BeginCopyFileFromDevice(m_recorder, copy);
    ASSERT_TRUE(m_outcome.WaitForEnd(std::chrono::seconds(60)));
    m_engine->Stop();
    ASSERT_EQ(m_outcome.errors.size(), 1u);
    EXPECT_TRUE(m_outcome.completed.empty());
    EXPECT_EQ(m_outcome.errors[0].code, row.code);
    if (row.message.empty()) {
      EXPECT_FALSE(m_outcome.errors[0].message.empty());
      EXPECT_NE(m_outcome.errors[0].message, communication);
    } else {
      EXPECT_EQ(m_outcome.errors[0].message, row.message);
    }
    if (row.code == 13) {
      EXPECT_EQ(m_outcome.errors[0].detail, Local(L"here\\big.dss"));
      EXPECT_TRUE(std::filesystem::exists(Local(L"here\\big.dss")));
    }
    TearDown();
    SetUp();
  }
}

// An open the plug-in refuses (no such file) leaves an existing target as it was.
TEST_F(RemoteFileOperationHop, AFailedOpenLeavesAnExistingTargetUntouched) {
  const Bytes before = Pattern(300);
  Write(Local(L"here\\kept.dss"), before);
  ASSERT_NO_FATAL_FAILURE(StartHop());
  auto copy = std::make_shared<std::vector<CopyFileItem>>(1);
  (*copy)[0].Source.FileName = L"missing.dss";
  (*copy)[0].TargetPathWithFileName = Local(L"here\\kept.dss");
  m_engine->BeginCopyFileFromDevice(m_recorder, copy);
  ASSERT_TRUE(m_outcome.WaitForEnd(std::chrono::seconds(60)));
  ASSERT_EQ(m_outcome.errors.size(), 1u);
  EXPECT_EQ(m_outcome.errors[0].code, uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(m_outcome.errors[0].detail, L"missing.dss");
  EXPECT_EQ(Read(Local(L"here\\kept.dss")), before);
}

// A client of the first file-operation generation (42 answered, 436, 407 and 44 refused) offers
// the basic operations; its listing takes 100, 100 and 50 files in three 39 requests.
TEST_F(RemoteFileOperationHop, AFirstGenerationClientListsInBasicChunks) {
  for (int i = 0; i < 250; ++i) Write(OnDrive(L"f" + std::to_wstring(i) + L".dss"), Pattern(8));
  ASSERT_NO_FATAL_FAILURE(StartHop(L"--first-generation"));
  EXPECT_EQ(m_server->ClientProtocol().generation, ServerRemote::ClientProtocolGeneration::V4_0);
  EXPECT_EQ(m_engine->GetSupportedOperations(), 1u);
  const size_t before = Requests().size();
  Run([&] { m_engine->BeginGetFileList(m_recorder, false); });
  const std::vector<Recorded> sent = Requests(before);
  ASSERT_EQ(sent.size(), 3u);
  for (const Recorded& request : sent) {
    EXPECT_EQ(MethodOf(request.hex), 39);
    EXPECT_EQ(request, sent[0]);
  }
  EXPECT_EQ(m_outcome.list.size(), 250u);
}

}  // namespace
