// What a job tells of its progress: never more often than its interval, never going back, files
// not converted counted whole, the end always told; and the report and title a window makes of it.
#include "engine/job_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/job_report.h"
#include "app/main_window_view.h"
#include "common/system_texts.h"
#include "platform/encoding.h"
#include "platform/system_error.h"
#include "support/fake_front_end.h"

namespace qerith {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

FileReport Outcome(const Text& path, FileOutcome outcome, FileProblem problem = FileProblem::None) {
  FileReport report;
  report.path = path;
  report.outcome = outcome;
  report.problem = problem;
  return report;
}

class JobProgressTest : public ::testing::Test {
 protected:
  test::FakeFrontEnd frontEnd;
  Time now{};
  JobProgressMeter meter{frontEnd, 250ms, [this] { return now; }};
};

TEST_F(JobProgressTest, TellsAtMostOncePerIntervalAndAlwaysAtTheEnd) {
  meter.AddFile("a", 4000);
  meter.AddFile("b", 6000);
  meter.Begin();
  ASSERT_EQ(frontEnd.progress.size(), 1u);
  EXPECT_EQ(frontEnd.progress[0], (JobProgress{0, 10000, 0, 2}));

  // A piece every 10 ms for a second: told at 250, 500, 750 and 1000 ms, not at every piece.
  for (int n = 1; n <= 100; ++n) {
    now += 10ms;
    meter.Streamed(50);
  }
  ASSERT_EQ(frontEnd.progress.size(), 5u);
  EXPECT_EQ(frontEnd.progress[1].bytesDone, 1250u);
  EXPECT_EQ(frontEnd.progress[4].bytesDone, 5000u);

  // The end is told at once, as all done.
  meter.Settled(Outcome("a", FileOutcome::Encrypted));
  meter.End(/*stopped=*/false);
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{10000, 10000, 2, 2}));
}

TEST_F(JobProgressTest, AFileNotConvertedCountsWholeAndAStoppedJobEndsWhereItWas) {
  meter.AddFile("read", 1000);
  meter.AddFile("skipped", 3000);
  meter.AddFile("never", 6000);
  meter.Begin();
  now += 1s;
  meter.Streamed(1000);
  meter.Settled(Outcome("read", FileOutcome::Encrypted));
  now += 1s;
  meter.Settled(Outcome("skipped", FileOutcome::Skipped, FileProblem::NoNameRecord));
  // A folder passed over is none of the files counted.
  meter.Settled(Outcome("a folder", FileOutcome::Skipped, FileProblem::FolderNotRead));
  meter.End(/*stopped=*/true);
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{4000, 10000, 2, 3}));
}

// A file counts once it is converted, not only once its group of outputs is settled, and only
// once however it is told (converted again for a second output, settled later).
TEST_F(JobProgressTest, AFileCountsOnceFromWhenItIsConverted) {
  for (const char* path : {"a", "b", "c"}) meter.AddFile(path, 1000);
  meter.Begin();
  now += 1s;
  meter.Streamed(1000);
  now += 1s;
  meter.Converted("a");
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{1000, 3000, 1, 3}));
  now += 1s;
  meter.Converted("a");
  meter.Converted("not one of the job's");
  meter.Streamed(1000);
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{2000, 3000, 1, 3}));
  now += 1s;
  meter.Converted("b");
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{2000, 3000, 2, 3}));
  meter.Settled(Outcome("a", FileOutcome::Encrypted));
  meter.Settled(Outcome("b", FileOutcome::Encrypted));
  meter.Settled(Outcome("c", FileOutcome::Skipped, FileProblem::Missing));
  now += 1s;
  meter.Streamed(0);
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{3000, 3000, 3, 3}));
}

TEST_F(JobProgressTest, TheShareNeverGoesBackNorBeyondTheTotal) {
  meter.AddFile("a", 100);
  meter.Begin();
  for (int n = 0; n < 5; ++n) {
    now += 1s;
    meter.Streamed(60);  // a file compared with an output already there is read twice
  }
  for (std::size_t n = 1; n < frontEnd.progress.size(); ++n) {
    EXPECT_GE(frontEnd.progress[n].bytesDone, frontEnd.progress[n - 1].bytesDone);
    EXPECT_LE(frontEnd.progress[n].bytesDone, 100u);
  }
}

TEST(ProgressTitleTest, OneFileShowsItsShareAndMoreFilesTheirCountToo) {
  struct Case {
    JobProgress progress;
    Utf8 title;
    int percent;
  };
  const Case cases[] = {
      {{0, 2000, 0, 1}, u8"正在处理中..... 0%", 0},
      {{740, 2000, 0, 1}, u8"正在处理中..... 37%", 37},
      {{1999, 2000, 0, 1}, u8"正在处理中..... 99%", 99},  // 100 only once it is done
      {{2000, 2000, 1, 1}, u8"正在处理中..... 100%", 100},
      {{500, 1000, 3, 10}, u8"当前进度: 3:10 50%", 50},
      {{0, 0, 1, 4}, u8"当前进度: 1:4 25%", 25},  // empty files: by files
      {{0, 0, 0, 0}, u8"正在处理中..... 100%", 100},
      {{(1ull << 62) + 1, 1ull << 63, 1, 2}, u8"当前进度: 1:2 50%", 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressTitle(c.progress), c.title);
    EXPECT_EQ(PercentDone(c.progress), c.percent);
  }
}

TEST(JobReportTest, CountsEachReasonAndNamesTheFirstTenFiles) {
  JobReport report;
  report.Add(Outcome("/box/fine.txt", FileOutcome::Encrypted));
  report.Add(Outcome("/box/stopped.txt", FileOutcome::Stopped));
  EXPECT_TRUE(report.Empty());

  report.Add(Outcome("/box/x.dlx", FileOutcome::Skipped, FileProblem::WrongPassword));
  report.Add(Outcome("/box/locked.txt", FileOutcome::Failed, FileProblem::Unreadable));
  report.Add(Outcome("/box/kept.txt", FileOutcome::Encrypted, FileProblem::SourceKeptInUse));
  for (int n = 0; n < 9; ++n) {
    report.Add(Outcome("/box/y" + std::to_string(n) + ".dlx", FileOutcome::Skipped, FileProblem::WrongPassword));
  }
  ASSERT_FALSE(report.Empty());
  const Utf8 message = report.Message();
  EXPECT_EQ(message,
            u8"部分文件未能正常处理:\r\n"
            u8"密码错误: 10 个\r\n"
            u8"无法读取文件: 1 个\r\n"
            u8"源文件正被其他程序使用,已保留: 1 个\r\n"
            u8"\r\n"
            u8"其中:\r\n"
            u8"/box/x.dlx (密码错误)\r\n"
            u8"/box/locked.txt (无法读取文件)\r\n"
            u8"/box/kept.txt (源文件正被其他程序使用,已保留)\r\n"
            u8"/box/y0.dlx (密码错误)\r\n"
            u8"/box/y1.dlx (密码错误)\r\n"
            u8"/box/y2.dlx (密码错误)\r\n"
            u8"/box/y3.dlx (密码错误)\r\n"
            u8"/box/y4.dlx (密码错误)\r\n"
            u8"/box/y5.dlx (密码错误)\r\n"
            u8"/box/y6.dlx (密码错误)\r\n"
            u8"另有 2 个文件未列出\r\n");
}

TEST(JobReportTest, AFileTheSystemRefusedCarriesTheSystemsWords) {
  const platform::SystemError refused{5};  // any code the system has words for
  const Utf8 words = platform::Utf8FromSystemText(platform::SystemErrorText(refused));
  ASSERT_FALSE(words.empty());
  FileReport locked = Outcome("/box/locked.txt", FileOutcome::Skipped, FileProblem::Unreadable);
  locked.error = refused;
  JobReport report;
  report.Add(locked);
  report.Add(Outcome("/box/gone.txt", FileOutcome::Skipped, FileProblem::Missing));
  const Utf8 message = report.Message();
  EXPECT_NE(message.find(u8"\r\n/box/locked.txt (无法读取文件: " + words + u8")\r\n"), Utf8::npos)
      << Utf8Bytes(message);
  EXPECT_NE(message.find(u8"\r\n/box/gone.txt (文件不存在)\r\n"), Utf8::npos) << Utf8Bytes(message);
  // The count of a reason stays one line, whatever the system said for each file.
  EXPECT_NE(message.find(u8"\r\n无法读取文件: 1 个\r\n"), Utf8::npos) << Utf8Bytes(message);
}

// A password check refused a file: the report names the checks file and what deleting it does.
TEST(JobReportTest, ARefusedPasswordNamesTheChecksFile) {
  JobReport report;
  report.Add(Outcome("/box/kept.txt", FileOutcome::Encrypted, FileProblem::SourceKeptInUse));
  EXPECT_EQ(report.Message("/log/checks").find(u8"/log/checks"), Utf8::npos);
  report.Add(Outcome("/box/y.dlx", FileOutcome::Failed, FileProblem::WrongPassword));
  const Utf8 message = report.Message("/log/checks");
  EXPECT_NE(message.find(Utf8(texts::kReportChecksFile) + u8"/log/checks\r\n" + Utf8(texts::kReportChecksFileHint)),
            Utf8::npos)
      << Utf8Bytes(message);
}

TEST(JobReportTest, EveryProblemHasAReasonOfItsOwn) {
  std::vector<Utf8View> seen;
  for (int n = static_cast<int>(FileProblem::Missing); n <= static_cast<int>(FileProblem::ProgramFolderBlocked); ++n) {
    const Utf8View reason = ReasonText(static_cast<FileProblem>(n));
    EXPECT_NE(reason, texts::kReasonOther) << n;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), reason), 0) << n;
    seen.push_back(reason);
  }
}

}  // namespace
}  // namespace qerith
