// "强加密" in the window: the menu item and its setting, the key made the first time, drops that
// give and open ".age" files, the key's passphrase asked once per run, and a wrong one.
#include <QAction>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/own_age_key.h"
#include "common/system_texts.h"
#include "platform/encoding.h"
#include "qt_test_support.h"

using qerith::test::AsQString;
using qerith::test::BoxAnswerer;
using qerith::test::ProgramInProcess;
using Answer = qerith::test::BoxAnswerer::Answer;
namespace fs = std::filesystem;
namespace texts = qerith::texts;

namespace {

// Keeps key making short in the tests that only need a key to be there; the first test goes
// through the program's own default instead and allows it two minutes.
constexpr int kQuickWorkFactor = 10;
// The first line of an age file, its line feed included. It serves both ways: to recognise what
// the program wrote and to build a file of another program.
constexpr std::string_view kAgeHeader = "age-encryption.org/v1\n";

// Program texts may hold CRLF where the box's text has bare line feeds, so "a\r\nb" is compared as
// "a\nb". Without this a comparison would fail on line ends alone.
QString Shown(const qerith::Utf8& utf8) {
  return AsQString(utf8).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The item belongs to the window, so look it up again after Restart(): the pointer found before
// then refers to a window that is gone. The result is null when no action has that object name.
QAction* StrongModeItem(ProgramInProcess& program) {
  return program.window().findChild<QAction*>(QStringLiteral("actionStrongMode"));
}

// Reads what the program stored, not what the menu shows, so that a test can check the mark and
// the setting separately.
std::string Setting(ProgramInProcess& program) {
  return program.program().ReadSetting(qerith::platform::SystemTextFromUtf8(texts::kKeyStrongMode));
}

// A file that can't be opened reads as an empty string, so a comparison with non-empty content
// fails for a missing file too.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so a drop that
// follows finds the full content on the disk.
void Write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Built on the program's own crypto object and key paths, so a key created through it lies where
// the program looks for one.
qerith::OwnAgeKey OwnKey(ProgramInProcess& program) {
  auto& p = program.program();
  return qerith::OwnAgeKey(p.Crypto(), p.AgeKeyFilePath(), p.AgeRecipientFilePath());
}

// Drops the paths and waits for the job's end title.
bool DropAndWait(ProgramInProcess& program, std::vector<fs::path> paths, qerith::Utf8View endTitle) {
  // The window's titles pile up, so an earlier job may already have shown the same end title. With
  // one "done" counted here, the wait is for the second; waiting for the first would return before
  // this job had ended.
  const int before = static_cast<int>(program.titles().count(AsQString(endTitle)));
  std::vector<qerith::Text> texts;
  for (const auto& path : paths) texts.push_back(path.string());
  program.handlers().OnDroppedPaths(std::move(texts));
  return program.WaitForTitle(AsQString(endTitle), before + 1);
}

// The boxes of one title seen so far.
int Seen(const BoxAnswerer& answerer, qerith::Utf8View title) {
  // Counts by title, which the prompts for a new key and the prompt for an existing one share. The
  // report and the notices have other titles and stay out of the count.
  int seen = 0;
  for (const auto& box : answerer.seen()) seen += box.title == AsQString(title) ? 1 : 0;
  return seen;
}

// The mode turned on with a key made here (quick to open), without a question.
void TurnOnWithQuickKey(ProgramInProcess& program, std::string_view passphrase) {
  // The key has to exist before the item is triggered: without it the trigger would begin the
  // questions for a new key.
  QVERIFY(OwnKey(program).Create(passphrase, kQuickWorkFactor).ok());
  // No answer is planned, so a box that did appear would be closed with Esc and recorded; an empty
  // seen() therefore proves that nothing was asked.
  BoxAnswerer answerer;
  StrongModeItem(program)->trigger();
  QVERIFY(StrongModeItem(program)->isChecked());
  QCOMPARE(answerer.seen().size(), 0u);
}

}  // namespace

// The test slots build their own ProgramInProcess, with its own temporary home, so keys, settings
// and files don't pass from one test to another. A slot ending in _data gives the rows for the
// slot of the same name without it.
class StrongModeTest : public QObject {
  Q_OBJECT

 private slots:
  // One continuous run over one home: the steps after the key is made need its files and
  // passphrase, and the numbers of boxes checked at the end add up over the whole test.
  void theFirstTurnMakesTheKeyAndItsFilesComeBack() {
    ProgramInProcess program;
    program.CreateAndShow();
    QAction* item = StrongModeItem(program);
    QVERIFY(item);
    QCOMPARE(item->text(), AsQString(texts::kMenuStrongMode));
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());

    BoxAnswerer answerer;
    // Planned before the trigger, in the order the boxes come: the passphrase, the passphrase
    // again, then OK for the message that names the key file.
    answerer.Then(Answer::Ok, QStringLiteral("long key pass"));
    answerer.Then(Answer::Ok, QStringLiteral("long key pass"));
    answerer.Then(Answer::Ok);
    item->trigger();
    // Made off the window's thread, at the default work factor: it takes a while.
    QVERIFY(QTest::qWaitFor([&] { return answerer.seen().size() == 3; }, 120000));
    QCOMPARE(answerer.seen()[0].title, AsQString(texts::kAgeKeyDialogTitle));
    QCOMPARE(answerer.seen()[0].text, AsQString(texts::kAgeKeyNewPrompt));
    QVERIFY(answerer.seen()[0].masked);
    QCOMPARE(answerer.seen()[1].text, AsQString(texts::kAgeKeyAgainPrompt));
    const qerith::Text keyFile = program.program().AgeKeyFilePath();
    QCOMPARE(answerer.seen()[2].title, AsQString(texts::kImportantTitle));
    QCOMPARE(answerer.seen()[2].text,
             Shown(qerith::Utf8(texts::kAgeKeyMade) + qerith::platform::Utf8FromSystemText(keyFile) +
                   qerith::Utf8(texts::kAgeKeyMadeEnd)));
    // Checked only after the last box, because the key is made in the background and the mark
    // depends on its success.
    QVERIFY(item->isChecked());
    QCOMPARE(Setting(program), qerith::platform::SystemTextFromUtf8(texts::kTrue));
    QVERIFY(fs::is_regular_file(keyFile));
    QVERIFY(fs::is_regular_file(program.program().AgeRecipientFilePath()));

    // A plain file becomes "<name>.age", a standard age file; the name travels inside.
    const fs::path folder = program.home().Folder("files");
    Write(folder / "notes.txt", "secret words");
    QVERIFY(DropAndWait(program, {folder / "notes.txt"}, texts::kTitleDone));
    // The source goes because the window's check box for deleting it is ticked from the start.
    QVERIFY(!fs::exists(folder / "notes.txt"));
    QVERIFY(!fs::exists(folder / "notes.txt.dlx"));
    QVERIFY(Read(folder / "notes.txt.age").starts_with(kAgeHeader));
    // The new name shares nothing with the old one, so "notes.txt" can come back below only if the
    // name was read from inside the file.
    fs::rename(folder / "notes.txt.age", folder / "renamed.age");

    // The next run keeps the mark and asks nothing until a ".age" file is opened; then the
    // key's passphrase once for the whole run.
    program.Restart();
    QVERIFY(StrongModeItem(program)->isChecked());
    // The answerer outlives the restart and its record goes on, so this question becomes
    // seen()[3].
    answerer.Then(Answer::Ok, QStringLiteral("long key pass"));
    QVERIFY(DropAndWait(program, {folder / "renamed.age"}, texts::kTitleDone));
    QCOMPARE(Read(folder / "notes.txt"), std::string("secret words"));
    QVERIFY(!fs::exists(folder / "renamed.age"));
    Write(folder / "more.txt", "more");
    // Nothing is planned for this drop or the next. If either asked for the passphrase again, the
    // box would be closed with Esc and show up in unexpected().
    QVERIFY(DropAndWait(program, {folder / "more.txt"}, texts::kTitleDone));
    QVERIFY(DropAndWait(program, {folder / "more.txt.age"}, texts::kTitleDone));
    QCOMPARE(Read(folder / "more.txt"), std::string("more"));
    // The two questions of the new key, and one for the whole next run.
    QCOMPARE(Seen(answerer, texts::kAgeKeyDialogTitle), 3);
    // Three boxes while the key was made and one after the restart. The message about the key file
    // has another title, which is why the count by title above is one less.
    QCOMPARE(answerer.seen().size(), 4u);
    QCOMPARE(answerer.seen()[3].text, AsQString(texts::kAgeKeyPrompt));
    QVERIFY(answerer.seen()[3].masked);
    QCOMPARE(answerer.unexpected(), 0);
  }

  // In a row, `answers` and `typed` must have the same length, since the test reads them by one
  // index. `boxes` counts a closing message as well as the questions.
  void aNewKeyNeedsTheSamePassphraseTwice_data() {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("message");  // the last box's, when it is a message
    QTest::newRow("cancelled") << QList<int>{int(Answer::Cancel)} << QStringList{QString()} << 1 << QString();
    QTest::newRow("cancelled the second time") << QList<int>{int(Answer::Ok), int(Answer::Escape)}
                                               << QStringList{QStringLiteral("one"), QString()} << 2 << QString();
    // The empty passphrase is refused after the first question: one prompt and one message make
    // two boxes, and the second prompt never comes.
    QTest::newRow("empty") << QList<int>{int(Answer::Ok), int(Answer::Ok)} << QStringList{QString(), QString()} << 2
                           << AsQString(texts::kAgeKeyEmpty);
    // Two prompts with "one" and "two", then the message, whose answer types nothing: three boxes.
    QTest::newRow("different") << QList<int>{int(Answer::Ok), int(Answer::Ok), int(Answer::Ok)}
                               << QStringList{QStringLiteral("one"), QStringLiteral("two"), QString()} << 3
                               << AsQString(texts::kAgeKeyDiffer);
  }

  void aNewKeyNeedsTheSamePassphraseTwice() {
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, typed);
    QFETCH(int, boxes);
    QFETCH(QString, message);
    ProgramInProcess program;
    program.CreateAndShow();
    BoxAnswerer answerer;
    for (int n = 0; n < answers.size(); ++n) answerer.Then(static_cast<Answer>(answers[n]), typed[n]);

    // No row gets as far as making a key, so nothing runs in the background and the boxes can be
    // counted as soon as the trigger returns.
    StrongModeItem(program)->trigger();

    QCOMPARE(static_cast<int>(answerer.seen().size()), boxes);
    QCOMPARE(answerer.unexpected(), 0);
    if (!message.isEmpty()) QCOMPARE(answerer.seen().back().text, message);
    QVERIFY(!StrongModeItem(program)->isChecked());
    QVERIFY(!fs::exists(program.program().AgeKeyFilePath()));
    // Compared as "not true" rather than "false", so a setting that was never written passes as
    // well.
    QVERIFY(Setting(program) != qerith::platform::SystemTextFromUtf8(texts::kTrue));
    // Without the mode a plain file still becomes a ".dlx" file.
    const fs::path folder = program.home().Folder("files");
    Write(folder / "plain.txt", "plain");
    QVERIFY(DropAndWait(program, {folder / "plain.txt"}, texts::kTitleDone));
    QVERIFY(fs::exists(folder / "plain.txt.dlx"));
  }

  // The two rows must give different reasons in the report: a passphrase that was tried and
  // refused, and one that was never given.
  void aLockedKeyEndsTheJobWithNothingChanged_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong passphrase") << int(Answer::Ok) << QStringLiteral("wrong")
                                      << AsQString(texts::kReasonAgeKeyRefused);
    QTest::newRow("no passphrase") << int(Answer::Cancel) << QString() << AsQString(texts::kReasonAgeKeyNotUnlocked);
  }

  void aLockedKeyEndsTheJobWithNothingChanged() {
    QFETCH(int, answer);
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    ProgramInProcess program;
    program.CreateAndShow();
    TurnOnWithQuickKey(program, "right");
    const fs::path folder = program.home().Folder("files");
    Write(folder / "a.txt", "first");
    QVERIFY(DropAndWait(program, {folder / "a.txt"}, texts::kTitleDone));
    // Kept byte for byte, to show later that the failed job didn't touch the file.
    const std::string sealed = Read(folder / "a.txt.age");
    QVERIFY(sealed.starts_with(kAgeHeader));
    // Makes the program forget what it held in memory, so the next ".age" file has to ask for the
    // passphrase.
    program.Restart();

    // The plain file after the ".age" one is left alone too: the key is asked for first.
    Write(folder / "b.txt", "second");
    BoxAnswerer answerer;
    answerer.Then(static_cast<Answer>(answer), typed);
    answerer.Then(Answer::Ok);  // the report
    QVERIFY(DropAndWait(program, {folder / "a.txt.age", folder / "b.txt"}, texts::kTitleDoneWithFilesAmiss));
    // The end title can show before the report box has been seen, so the box gets a wait of its
    // own.
    QVERIFY(QTest::qWaitFor([&] { return answerer.seen().size() == 2; }, 20000));
    QCOMPARE(answerer.seen()[0].title, AsQString(texts::kAgeKeyDialogTitle));
    QCOMPARE(answerer.seen()[1].title, AsQString(texts::kReportTitle));
    QVERIFY2(answerer.seen()[1].text.contains(reason), qPrintable(answerer.seen()[1].text));
    QCOMPARE(Read(folder / "a.txt.age"), sealed);
    QCOMPARE(Read(folder / "b.txt"), std::string("second"));
    QVERIFY(!fs::exists(folder / "a.txt"));
    QVERIFY(!fs::exists(folder / "b.txt.age"));

    // What failed is not kept: the next drop asks again.
    answerer.Then(Answer::Ok, QStringLiteral("right"));
    QVERIFY(DropAndWait(program, {folder / "a.txt.age"}, texts::kTitleDone));
    // One question for the failed drop and one for this. The count would stay at one if the
    // refusal, or a locked key, were remembered.
    QCOMPARE(Seen(answerer, texts::kAgeKeyDialogTitle), 2);
    QCOMPARE(answerer.unexpected(), 0);
    QCOMPARE(Read(folder / "a.txt"), std::string("first"));
  }

  void turnedOffPlainFilesGiveDlxAndAgeFilesStillOpen() {
    ProgramInProcess program;
    program.CreateAndShow();
    TurnOnWithQuickKey(program, "right");
    const fs::path folder = program.home().Folder("files");
    Write(folder / "a.txt", "first");
    QVERIFY(DropAndWait(program, {folder / "a.txt"}, texts::kTitleDone));

    // Turning the mode off asks nothing and leaves the key files in place; the ".age" file below
    // is opened with them.
    StrongModeItem(program)->trigger();
    QVERIFY(!StrongModeItem(program)->isChecked());
    QCOMPARE(Setting(program), qerith::platform::SystemTextFromUtf8(texts::kFalse));
    program.Restart();
    QVERIFY(!StrongModeItem(program)->isChecked());

    Write(folder / "c.txt", "third");
    BoxAnswerer answerer;
    answerer.Then(Answer::Ok, QStringLiteral("right"));
    // Both kinds in one drop: the mark decides only what a plain file becomes, while a ".age" file
    // is opened either way.
    QVERIFY(DropAndWait(program, {folder / "c.txt", folder / "a.txt.age"}, texts::kTitleDone));
    QVERIFY(fs::exists(folder / "c.txt.dlx"));
    QVERIFY(!fs::exists(folder / "c.txt.age"));
    // This name would appear if the ".age" file were taken for a plain one and encrypted again.
    QVERIFY(!fs::exists(folder / "a.txt.age.dlx"));
    QCOMPARE(Read(folder / "a.txt"), std::string("first"));
    QCOMPARE(Seen(answerer, texts::kAgeKeyDialogTitle), 1);
  }

  void withoutAKeyAnAgeFileIsReportedAndKept() {
    ProgramInProcess program;
    program.CreateAndShow();
    const fs::path folder = program.home().Folder("files");
    // For a key of another program: a header as such a file has, then a payload.
    const std::string zeros(43, 'A');
    // Laid out as an age header: the version line, a recipient stanza with its body, and the line
    // that begins with "---". The contents are filler, for this home has no key to try on them.
    Write(folder / "other.age", std::string(kAgeHeader) + "-> X25519 " + zeros + "\n" + zeros + "\n--- " + zeros +
                                    "\n" + std::string(48, '\x01'));
    BoxAnswerer answerer;
    answerer.Then(Answer::Ok);  // the report
    QVERIFY(DropAndWait(program, {folder / "other.age"}, texts::kTitleDoneWithFilesAmiss));
    // Exactly one box, the report: with no key there is no passphrase to ask for.
    QVERIFY(QTest::qWaitFor([&] { return answerer.seen().size() == 1; }, 20000));
    QVERIFY(answerer.seen()[0].text.contains(AsQString(texts::kReasonAgeKeyUnavailable)));
    QVERIFY(fs::exists(folder / "other.age"));
    QVERIFY(!fs::exists(folder / "other.age.dlx"));
  }

  void helpDescribesTheMode() {
    ProgramInProcess program;
    program.CreateAndShow();
    BoxAnswerer answerer;
    answerer.Then(Answer::Ok);
    // Returns once the help box has been answered, so the answer must be planned beforehand and
    // the check needs no wait.
    program.handlers().OnShowHelp();
    QCOMPARE(answerer.seen().size(), 1u);
    QVERIFY(answerer.seen()[0].text.contains(
        Shown(qerith::Utf8(texts::kHelpStrongMode) +
              qerith::platform::Utf8FromSystemText(program.program().AgeKeyFilePath()) +
              qerith::Utf8(texts::kHelpStrongModeEnd))));
  }
};

QTEST_MAIN(StrongModeTest)
#include "strong_mode_test.moc"
