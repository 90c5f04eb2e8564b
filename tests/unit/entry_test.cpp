// The entry points as a host calls them: records, errors, ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "container/file_io.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {
namespace {

// Calls the module's exported functions the way a host does and checks the global memory records,
// the error triples and the stub counters they leave behind. A file test writes a temporary file,
// asks for its record, reads that record as raw bytes or as a struct, and then releases it, since
// the record belongs to the caller. Failing calls are checked twice, by their return value and by
// LastError(), because some calls return the same value on success and failure. The last tests
// cover the property dialog, the stubs and the file skip helper.
class EntryTest : public ::k32psp::test::LeakCheckedTest {};

TEST_F(EntryTest, FormatInfoIsTheSameOnEveryCall) {
  EXPECT_EQ(kfDLLGetFileFmtNum(), 1);
  for (int call = 0; call < 2; ++call) {
    HGLOBAL h = kFioGetFormatInfo();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WinStubLockCount(h), 0u) << "record must be unlocked";
    EXPECT_EQ(GlobalSize(h), sizeof(FioFormatInfo));
    uint8_t raw[sizeof(FioFormatInfo)];
    std::memcpy(raw, GlobalLock(h), sizeof raw);
    GlobalUnlock(h);
    GlobalFree(h);
    uint8_t want[sizeof(FioFormatInfo)] = {};
    // The number is stored low byte first: 1583 is 0x062F, so byte 0 is 0x2F and byte 1 is 0x06.
    want[0] = 1583 & 0xFF;
    want[1] = 1583 >> 8;
    std::memcpy(want + 28, "PSP", 4);
    // The text has 20 characters, and the count of 21 includes its NUL. Bytes not filled in here
    // must be zero, because the whole record is compared.
    std::memcpy(want + 32, "Image Paint Shop Pro", 21);
    EXPECT_EQ(0, std::memcmp(raw, want, sizeof raw));
  }
  EXPECT_EQ(LastError(), ReportedError{});
  // A lower bound, so that checks counted before this test do not matter.
  EXPECT_GE(kFioUtilVersionChecks(), 2u);
}

TEST_F(EntryTest, FormatInfoAllocationFailure) {
  WinStubFailAllocationAt(1);
  EXPECT_EQ(kFioGetFormatInfo(), nullptr);
  EXPECT_EQ(LastError(), (ReportedError{1011, 66, 1004}));
}

TEST_F(EntryTest, HeaderOnlyFilesGiveARecordWithFixedValues) {
  for (uint16_t major : {3, 5, 6}) {
    PspWriter w(major, 7);
    TempFile file(w.bytes());
    HGLOBAL h = GetFileDataAt(file.path());
    ASSERT_NE(h, FailedRecord());
    EXPECT_EQ(WinStubLockCount(h), 0u);
    EXPECT_EQ(GlobalSize(h), sizeof(FioFileData));
    FioFileData d = ReadRecord(h);
    ReleaseRecord(h);

    // The comparison covers the whole struct, so a field not set below must still have its
    // value-initialized content.
    FioFileData want{};
    std::memcpy(want.fileName, file.path().c_str(), file.path().size() + 1);
    want.fileSize = 36;
    want.majorVersion = major;
    want.minorVersion = 7;
    want.fixed560 = want.fixed562 = 1;
    want.fixed572 = 1;
    want.fixed684 = 36;
    want.fixed692 = 0xFFFFFFFFu;
    want.fixed725 = 4;
    std::memcpy(want.formatTag, "PSPF", 4);
    want.fixed734 = 100;
    EXPECT_EQ(0, std::memcmp(&d, &want, sizeof d)) << "major version " << major;
  }
  EXPECT_EQ(LastError(), ReportedError{});
}

TEST_F(EntryTest, RefusedFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ReportedError error;
  };
  std::vector<uint8_t> header = PspWriter(5).bytes();
  // Copies the valid header and changes one byte, so a refusal can only come from that byte.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = header;
    b[at] = value;
    return b;
  };
  std::vector<uint8_t> shortFile(header.begin(), header.begin() + 20);
  // One byte short of the 36 that a header-only file has, the closest length that is still
  // refused.
  std::vector<uint8_t> almost(header.begin(), header.begin() + 35);
  Case cases[] = {
      {"empty file", {}, {1012, 69, 4020}},
      {"20 bytes", shortFile, {1012, 69, 4020}},
      {"35 bytes", almost, {1012, 69, 4020}},
      {"first byte differs", with(0, 'p'), {1012, 73, 4006}},
      {"0x1A missing", with(26, 0), {1012, 73, 4006}},
      {"byte 27 not zero", with(27, 1), {1012, 73, 4006}},
  };
  for (const Case& c : cases) {
    // Without the reset, an error left by the previous case could pass for this one's.
    ResetHostState();
    uint32_t before = WinStubLiveBlocks();
    EXPECT_EQ(GetFileData(c.bytes), FailedRecord()) << c.what;
    EXPECT_EQ(LastError(), c.error) << c.what;
    EXPECT_EQ(WinStubLiveBlocks(), before) << c.what;
  }
}

TEST_F(EntryTest, SignatureIgnoresBytes28To31) {
  std::vector<uint8_t> b = PspWriter(5).bytes();
  for (int i = 28; i < 32; ++i) b[i] = 0xEE;
  HGLOBAL h = GetFileData(b);
  ASSERT_NE(h, FailedRecord());
  ReleaseRecord(h);
}

TEST_F(EntryTest, RecordAllocationFailure) {
  WinStubFailAllocationAt(1);
  EXPECT_EQ(GetFileData(PspWriter(5).bytes()), FailedRecord());
  EXPECT_EQ(LastError(), (ReportedError{1012, 56, 1004}));
}

TEST_F(EntryTest, FileNameThatDoesNotFitIsRefused) {
  // 263 characters fit with their NUL; 264 do not. Neither file exists:
  // the name is refused before the file is looked at.
  PspWriter w(5);
  TempFile file(w.bytes());
  HFILE f = _lopen(file.path().c_str(), OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  std::string fits(263, 'a'), tooLong(264, 'a');
  // The handle is valid though the name leads nowhere, so success shows that the contents are read
  // through the handle and the name is only stored.
  HGLOBAL h = kFioGetFileData(f, fits.c_str(), 0, 0);
  ASSERT_NE(h, FailedRecord());
  EXPECT_EQ(std::string(ReadRecord(h).fileName), fits);
  ReleaseRecord(h);
  EXPECT_EQ(kFioGetFileData(f, tooLong.c_str(), 0, 0), FailedRecord());
  EXPECT_EQ(LastError(), (ReportedError{1012, 57, 4020}));
  EXPECT_EQ(kFioGetFileData(f, nullptr, 0, 0), FailedRecord());
  // The handle stays with the caller: it serves three calls, two of them refused, and is closed
  // here.
  _lclose(f);
}

TEST_F(EntryTest, ActionOpensTheFileOnlyForAction26) {
  // Both outlive the inner block, so the record can be used after the temporary file has been
  // removed.
  std::string path;
  HGLOBAL h;
  {
    TempFile file(PspWriter(5).bytes());
    path = file.path();
    h = GetFileDataAt(path);
    ASSERT_NE(h, FailedRecord());
    EXPECT_EQ(kFioAction(h, 25, nullptr, 0, -1), 0);
    EXPECT_EQ(LastError(), ReportedError{});
  }
  // The file is gone now.
  EXPECT_EQ(kFioAction(h, 25, nullptr, 0, -1), 0);
  EXPECT_EQ(LastError(), ReportedError{});
  // The result is 0 here too, so the failed open shows only in LastError().
  EXPECT_EQ(kFioAction(h, 26, nullptr, 0, -1), 0);
  EXPECT_EQ(LastError(), (ReportedError{1015, 67, 4020}));
  EXPECT_EQ(WinStubLockCount(h), 0u);
  ReleaseRecord(h);
}

TEST_F(EntryTest, ShowDialogPassesThePropertyRecord) {
  // The call counter runs on between tests, so only its increase is checked.
  KFioUtilProperty before;
  kFioUtilGetLastProperty(&before);
  // Six different arguments show which one goes where: 22 arrives as args[0] and 33 as info.value.
  EXPECT_EQ(kFioShowDlgFileData(11, 22, 33, 44, 55, 66), 1);
  KFioUtilProperty p;
  kFioUtilGetLastProperty(&p);
  EXPECT_EQ(p.calls, before.calls + 1);
  EXPECT_EQ(p.args[0], 22u);
  EXPECT_NE(p.args[1], 0u);
  EXPECT_EQ(p.args[2], 0u);
  EXPECT_EQ(p.args[3], 0u);
  EXPECT_EQ(p.args[4], 0u);
  FioPropertyInfo info;
  std::memcpy(&info, p.info, sizeof info);
  EXPECT_EQ(info.value, 33u);
  EXPECT_STREQ(info.text, "Image Paint Shop Pro");
  // The module's own export passes calls on unchanged.
  EXPECT_EQ(kFioShowProperty(1, 0, 3, 4, 5), 1);
  kFioUtilGetLastProperty(&p);
  EXPECT_EQ(p.args[0], 1u);
  EXPECT_EQ(p.args[4], 5u);
}

TEST_F(EntryTest, Stubs) {
  // A nonzero start value shows that the stub really writes the 0.
  uint32_t value = 99;
  EXPECT_EQ(kFioGetProperty(nullptr, &value), 1);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(kFioSetProperty(1, 2), 0);
  EXPECT_EQ(kFioShowDlgSaveOption(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(kFioFileWrite(1, 2, 3, 4), 0);
}

TEST(SkipForwardTest, MovesOnlyForwardAndSurvivesHugeCounts) {
  TempFile file(std::vector<uint8_t>(100, 7));
  HFILE f = _lopen(file.path().c_str(), OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  _llseek(f, 10, FILE_BEGIN);
  // From position 10, a skip of -5 taken literally would end at 5.
  SkipForward(f, 0);
  SkipForward(f, -5);
  EXPECT_EQ(FilePosition(f), 10u);
  SkipForward(f, -4);  // consumed more than the length: no move
  EXPECT_EQ(FilePosition(f), 10u);
  SkipForward(f, 4);
  EXPECT_EQ(FilePosition(f), 14u);
  for (uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
    _llseek(f, 10, FILE_BEGIN);
    // As signed 32-bit values these lengths would be negative and cause no move; as 64-bit values
    // they stay positive. A sum wrapped to 32 bits would show as well: 10 + 0xFFFFFFFF would
    // become 9, which is not above 100.
    SkipForward(f, int64_t(length));
    EXPECT_GT(FilePosition(f), 100u) << length;
    uint8_t b;
    EXPECT_EQ(_lread(f, &b, 1), 0u) << "a read past a huge skip comes back short";
  }
  _lclose(f);
}

}  // namespace
}  // namespace k32psp::test
