// The "Loader" dialog: its controls, their first states, the layout, and what Run, Exit,
// Check IP.BIN and Browse do.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/qt/dialog_builder.h"
#include "platform/qt/loader_dialog.h"
#include "qt/qt_test_support.h"
#include "resources/loader_dialog.h"

namespace talvo {

namespace {

// QPushButton and QCheckBox both come through the QAbstractButton branch. A widget of another kind
// reads as an empty string, just like an edit with nothing in it, so a match on empty text does
// not tell the two apart.
QString text_of(const QWidget* widget)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    return QString();
}

// The dialog's control with exactly this text (labels have no number to find them by).
QWidget* control_with_text(const QDialog& dialog, const QString& text)
{
    // Returns nullptr when nothing matches, and callers assert on that. A second match fails the
    // test without stopping it, and the later widget is returned.
    QWidget* found = nullptr;
    // Only direct children are searched, so a widget that Qt nests inside a control can't be
    // mistaken for a control of the dialog.
    for (QWidget* widget : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (text_of(widget) == text) {
            EXPECT_EQ(found, nullptr) << "two controls read " << text.toStdString();
            found = widget;
        }
    }
    return found;
}

// GoogleTest builds a new fixture for each test, so ticks, typed text and files in the scratch
// directory never carry over between tests. The dialog starts hidden, and each test calls show()
// itself before it uses the controls.
class LoaderDialogTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on with a scratch
    // directory that could not be created.
    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }

    // Shows the dialog without running an event loop of its own, so the test goes on at once and
    // reads result() and choice() after its clicks.
    void show() { dialog.show(); }
    QLineEdit* path() { return dialog_control<QLineEdit>(&dialog, LOADER_IP_BIN_PATH); }
    QLineEdit* program_file() { return dialog_control<QLineEdit>(&dialog, LOADER_PROGRAM_FILE); }
    QCheckBox* scrambled() { return dialog_control<QCheckBox>(&dialog, LOADER_SCRAMBLED); }
    QCheckBox* debugger() { return dialog_control<QCheckBox>(&dialog, LOADER_DEBUGGER); }
    QPushButton* button(int id) { return dialog_control<QPushButton>(&dialog, id); }
    // The click is delivered synchronously: the button's handler has finished when this returns.
    // For Browse that includes the whole life of the modal picker, so whatever answers the picker
    // must be set up before the click.
    void click(int id) { QTest::mouseClick(button(id), Qt::LeftButton); }
    QString scratch_file(const QString& name) { return QDir(scratch.path()).filePath(name); }

    QTemporaryDir scratch;
    LoaderDialog dialog;
};

// One row per direct child of the dialog. A row with id 0 is looked up by its text, so that text
// must be unique among the controls.
struct ExpectedControl {
    int id;  // 0: a label found by its text
    const char* widget_class;
    const char* text;
    bool enabled;
};

// The program file edit is the one control that starts disabled: Check fills it and the user does
// not type there.
const ExpectedControl expected_controls[] = {
    {LOADER_RUN, "QPushButton", "Run", true},
    {LOADER_EXIT, "QPushButton", "Exit", true},
    {0, "QLabel", "IP.BIN File", true},
    {LOADER_IP_BIN_PATH, "QLineEdit", "", true},
    {LOADER_BROWSE, "QPushButton", "Browse", true},
    {0, "QLabel", "Program File", true},
    {LOADER_PROGRAM_FILE, "QLineEdit", "", false},
    {LOADER_SCRAMBLED, "QCheckBox", "Scrambled", true},
    {LOADER_DEBUGGER, "QCheckBox", "Debugger", true},
    {LOADER_CHECK_IP_BIN, "QPushButton", "Check IP.BIN", true},
    {0, "QLabel", "Press X to exit emulation", true},
    {0, "QLabel", "CPU Core", true},
    {LOADER_CPU_CORE_NAME, "QLabel", "Dynamic Interpreter", true},
};

TEST_F(LoaderDialogTest, HasEveryControlWithItsTextKindAndFirstState)
{
    show();
    EXPECT_EQ(dialog.windowTitle(), "Loader");
    // The count catches a control that the table lacks, and the loop below catches a row that has
    // no control. Adding a control to the dialog therefore needs a row here too.
    EXPECT_EQ(dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
              static_cast<qsizetype>(std::size(expected_controls)));
    for (const ExpectedControl& expected : expected_controls) {
        SCOPED_TRACE(expected.text);
        QWidget* widget = expected.id != 0 ? dialog_control(&dialog, expected.id)
                                           : control_with_text(dialog, expected.text);
        // Fatal, because the lines below dereference the widget.
        ASSERT_NE(widget, nullptr);
        // inherits() also accepts a subclass, so a control may be a specialised edit or button and
        // still pass.
        EXPECT_TRUE(widget->inherits(expected.widget_class)) << widget->metaObject()->className();
        EXPECT_EQ(text_of(widget), expected.text);
        EXPECT_EQ(widget->isEnabled(), expected.enabled);
        // A child counts as visible only while its window is shown, which is why show() comes
        // first.
        EXPECT_TRUE(widget->isVisible());
    }
    EXPECT_TRUE(button(LOADER_RUN)->isDefault());
    EXPECT_FALSE(button(LOADER_EXIT)->isDefault());
    EXPECT_TRUE(scrambled()->isChecked());
    EXPECT_FALSE(debugger()->isChecked());
}

// The controls keep the table's arrangement at any font: none overlaps another or leaves the
// dialog, and their order across and down the dialog is the table's.
TEST_F(LoaderDialogTest, LaysOutTheControlsInProportionWithoutOverlap)
{
    show();
    // A child's geometry is relative to its parent, so the dialog's own area starts at 0, 0
    // wherever the window stands on the screen.
    const QRect inside(QPoint(0, 0), dialog.size());
    // Holds pointers into loader_controls, so the loop below can tell a control from itself by
    // address even where two share a text.
    std::vector<std::pair<const DialogControl*, QRect>> placed;
    for (const DialogControl& control : loader_controls) {
        QWidget* widget = control.id != 0 ? dialog_control(&dialog, control.id) : control_with_text(dialog, control.text);
        ASSERT_NE(widget, nullptr) << control.text;
        placed.emplace_back(&control, widget->geometry());
    }
    for (const auto& [control, rect] : placed) {
        EXPECT_TRUE(inside.contains(rect)) << control->text;
        // Each pair is met in both orders, so testing only "less than" covers both directions.
        // Controls with equal x or equal y in the table are not compared on that axis, which
        // leaves the layout free to shift them slightly against each other.
        for (const auto& [other, other_rect] : placed) {
            if (other == control) {
                continue;
            }
            // QRect counts whole pixels: a control covering columns 0 to 9 does not intersect one
            // that begins at column 10, so touching neighbours pass.
            EXPECT_FALSE(rect.intersects(other_rect)) << control->text << " overlaps " << other->text;
            if (control->x < other->x) {
                EXPECT_LT(rect.left(), other_rect.left()) << control->text << " / " << other->text;
            }
            if (control->y < other->y) {
                EXPECT_LT(rect.top(), other_rect.top()) << control->text << " / " << other->text;
            }
        }
    }
    // The dialog's own proportions stay those of its 255 x 154 units, give or take a grown control.
    const DialogUnits units = dialog_units_for(dialog.font());
    // Dialog units scale with the font, so the expected pixel size is computed from the dialog's
    // actual font instead of being fixed.
    const QRect nominal = units.to_pixels(0, 0, 255, 154);
    EXPECT_GE(dialog.width(), nominal.width());
    EXPECT_GE(dialog.height(), nominal.height());
    // Multiplying before dividing matters, since 5 / 4 alone is 1 in integers. A nominal width of
    // 510 gives 2550 / 4 = 637, so widths from 510 to 636 pass.
    EXPECT_LT(dialog.width(), nominal.width() * 5 / 4);
    EXPECT_LT(dialog.height(), nominal.height() * 5 / 4);
}

TEST_F(LoaderDialogTest, TicksScrambledAgainEachTimeItIsShown)
{
    show();
    // Both boxes are moved away from their first states, so after the second show() a reset of one
    // can be told from a reset of both.
    scrambled()->setChecked(false);
    debugger()->setChecked(true);
    dialog.hide();
    show();
    EXPECT_TRUE(scrambled()->isChecked());
    EXPECT_TRUE(debugger()->isChecked()) << "only Scrambled is reset on showing";
}

// The two flags are clicks to make, not final states. Scrambled starts ticked and Debugger
// unticked, so a click on either reverses it.
struct RunCase {
    const char* name;
    const char* typed_path;
    bool untick_scrambled;
    bool tick_debugger;
};

const RunCase run_cases[] = {
    {"empty path, defaults", "", false, false},
    {"path with options off", "/games/disc/IP.BIN", true, false},
    {"debugger", "IP.BIN", false, true},
    {"both changed", "relative/dir/IP.BIN", true, true},
};

TEST_F(LoaderDialogTest, RunReturnsThePathAndTheTicks)
{
    for (const RunCase& test : run_cases) {
        SCOPED_TRACE(test.name);
        // Each case needs its own dialog: in a shared one the keys would be added to the previous
        // path, and the clicks would toggle boxes that were already changed.
        LoaderDialog fresh;
        fresh.show();
        QTest::keyClicks(dialog_control<QLineEdit>(&fresh, LOADER_IP_BIN_PATH), test.typed_path);
        if (test.untick_scrambled) {
            QTest::mouseClick(dialog_control<QCheckBox>(&fresh, LOADER_SCRAMBLED), Qt::LeftButton);
        }
        if (test.tick_debugger) {
            QTest::mouseClick(dialog_control<QCheckBox>(&fresh, LOADER_DEBUGGER), Qt::LeftButton);
        }
        QTest::mouseClick(dialog_control<QPushButton>(&fresh, LOADER_RUN), Qt::LeftButton);
        EXPECT_EQ(fresh.result(), QDialog::Accepted);
        EXPECT_FALSE(fresh.isVisible());
        const LoaderChoice choice = fresh.choice();
        EXPECT_TRUE(choice.run);
        EXPECT_EQ(choice.ip_bin_path, test.typed_path);
        // Inverted because the flag says that the box was unticked: the first case makes no click
        // and expects true.
        EXPECT_EQ(choice.scrambled, !test.untick_scrambled);
        EXPECT_EQ(choice.debugger, test.tick_debugger);
    }
}

TEST_F(LoaderDialogTest, EnterInThePathPressesRun)
{
    show();
    QTest::keyClicks(path(), "IP.BIN");
    // The line edit leaves Return unhandled, so the key travels up to the QDialog, which clicks
    // its default button. This works only as long as Run is that default.
    QTest::keyClick(path(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.choice().run);
    EXPECT_EQ(dialog.choice().ip_bin_path, "IP.BIN");
}

TEST_F(LoaderDialogTest, ExitEscapeAndTheCloseBoxAnswerDoNotRun)
{
    // Each entry leaves the dialog it is given, so one loop can hold every way out to the same
    // result.
    const std::pair<const char*, std::function<void(LoaderDialog&)>> ways[] = {
        {"Exit", [](LoaderDialog& d) { QTest::mouseClick(dialog_control<QPushButton>(&d, LOADER_EXIT), Qt::LeftButton); }},
        {"Esc", [](LoaderDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](LoaderDialog& d) { d.close(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        LoaderDialog fresh;
        fresh.show();
        // A path is typed so that the answer not to run comes from the way out and not from an
        // empty edit.
        QTest::keyClicks(dialog_control<QLineEdit>(&fresh, LOADER_IP_BIN_PATH), "IP.BIN");
        leave(fresh);
        // Rejected is also the result a QDialog starts with, so it is this line that shows the
        // dialog really closed.
        EXPECT_FALSE(fresh.isVisible());
        EXPECT_EQ(fresh.result(), QDialog::Rejected);
        EXPECT_FALSE(fresh.choice().run);
    }
}

TEST_F(LoaderDialogTest, RunKeepsAtMost99CharactersOfThePath)
{
    show();
    // 1 + 150 + 7 = 158 characters. The 99 that are kept are the slash and 98 letters, so the file
    // name is lost entirely.
    const std::string long_path = "/" + std::string(150, 'd') + "/IP.BIN";
    path()->setText(QString::fromStdString(long_path));
    click(LOADER_RUN);
    EXPECT_EQ(dialog.choice().ip_bin_path, long_path.substr(0, 99));
}

// Both strings are QString, so the cases can be written in characters. The test converts the kept
// one to UTF-8 before comparing.
struct PathCase {
    const char* name;
    QString text;
    QString kept;
};

// The loader takes at most 99 characters, whatever their size in bytes, and opens them as UTF-8.
TEST(LoaderPath, KeepsAtMost99CharactersAsUtf8)
{
    // QString counts UTF-16 units, so this single character has size 2 and 99 of them have size
    // 198. It tells a limit in characters from one in units.
    const QString clef = QString::fromUcs4(U"\U0001D11E");  // two UTF-16 units, four UTF-8 bytes
    // The fifth case has 98 letters, the clef and a "b": the clef is character 99 but fills units
    // 99 and 100, so a cut at 99 units would split it. In the last case the clef is character 100
    // and goes as a whole.
    const PathCase cases[] = {
        {"ASCII beyond the limit", QString(120, 'a'), QString(99, 'a')},
        {"99 two-byte letters, 198 bytes", QString(99, QChar(0xE9)), QString(99, QChar(0xE9))},
        {"100 two-byte letters", QString(100, QChar(0xE9)), QString(99, QChar(0xE9))},
        {"99 characters beyond 16 bits", clef.repeated(99), clef.repeated(99)},
        {"a character beyond 16 bits is the 99th, whole", QString(98, 'a') + clef + "b", QString(98, 'a') + clef},
        {"a character beyond 16 bits is the 100th", QString(99, 'a') + clef, QString(99, 'a')},
    };
    for (const PathCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(loader_path_from_text(test.text), test.kept.toUtf8().toStdString());
    }
}

// Typing stops at 99 characters, however many bytes or UTF-16 units each takes.
TEST_F(LoaderDialogTest, ThePathEditTakes99Characters)
{
    const std::pair<const char*, QString> characters[] = {
        {"letter", "a"},
        {"two-byte letter", QString(QChar(0xDC))},
        {"three-byte letter", QString(QChar(0x30C7))},
        {"character beyond 16 bits", QString::fromUcs4(U"\U0001D11E")},
    };
    show();
    for (const auto& [name, character] : characters) {
        SCOPED_TRACE(name);
        // Without this the edit would still be full from the previous character and take nothing
        // more.
        path()->clear();
        type_text(path(), character.repeated(120));
        // For the character beyond 16 bits, 240 UTF-16 units are typed and 198 must remain.
        EXPECT_EQ(path()->text().toStdString(), character.repeated(99).toStdString());
    }
}

// A directory of a non-ASCII name in a path of 95 characters that takes far more than 99 bytes.
QString non_ascii_ip_bin(const QTemporaryDir& scratch)
{
    const QString base = scratch.path() + "/";
    QString directory = QString::fromUtf8("Ünïcødé-ディレクトリ");
    // The 7 is the length of "/IP.BIN". With a base of 30 and the 14 characters of the name above,
    // 44 letters are added to reach 95. A base longer than 74 gets no padding and the result
    // exceeds 95, which the callers' assertion on the size reports.
    while (base.size() + directory.size() + 7 < 95) {
        directory += QString::fromUtf8("ö");
    }
    return base + directory + "/IP.BIN";
}

TEST_F(LoaderDialogTest, CheckAndRunOpenANonAsciiPathUnder99CharactersWhole)
{
    const QString ip_bin = non_ascii_ip_bin(scratch);
    ASSERT_EQ(ip_bin.size(), 95) << "the scratch directory's own path is too long for this test";
    // Well past 99 bytes while under 99 characters, so a limit counted in bytes would cut this
    // path and the file would not be found.
    ASSERT_GT(ip_bin.toUtf8().size(), 120);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ip_bin).path()));
    write_file(ip_bin, ip_bin_with_name("PROGRAM.BIN"));
    show();
    type_text(path(), ip_bin);
    // Stops here if the edit dropped a character, so that the steps below test the opening of the
    // file and not the typing.
    ASSERT_EQ(path()->text().toStdString(), ip_bin.toStdString());
    click(LOADER_CHECK_IP_BIN);
    EXPECT_EQ(program_file()->text().toStdString(), "PROGRAM.BIN");
    click(LOADER_RUN);
    EXPECT_EQ(dialog.choice().ip_bin_path, ip_bin.toUtf8().toStdString());
}

struct CheckCase {
    const char* name;
    std::string contents;  // empty name: no file at all
    // Decides whether contents is written. When false, the path names a file that does not exist.
    bool make_file;
    QString shown;
};

TEST_F(LoaderDialogTest, CheckShowsTheSixteenNameBytesOrError)
{
    // The NUL case passes the length 16 explicitly (11 letters, the NUL and 4 more), since a plain
    // literal would end at the NUL. The short header expects SHORT from SHORT.BIN: what the file
    // still holds of the name is shown, and it is not an error. Trailing spaces are kept.
    const CheckCase cases[] = {
        {"name with trailing spaces", ip_bin_with_name("PROGRAM.BIN     "), true, "PROGRAM.BIN     "},
        {"sixteen letters", ip_bin_with_name("ABCDEFGHIJKLMNOP"), true, "ABCDEFGHIJKLMNOP"},
        {"NUL ends the name", ip_bin_with_name(std::string("PROGRAM.BIN\0XYZW", 16)), true, "PROGRAM.BIN"},
        {"header shorter than the name field", ip_bin_with_name("SHORT.BIN", 0x65), true, "SHORT"},
        {"missing file", "", false, "Error!"},
    };
    show();
    for (const CheckCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The pointer difference is the index of the case, giving check_0.bin, check_1.bin and so
        // on. With a name of its own, the case without a file can't find one left by an earlier
        // case.
        const QString file = scratch_file(QString("check_%1.bin").arg(&test - cases));
        if (test.make_file) {
            write_file(file, test.contents);
        }
        path()->setText(file);
        click(LOADER_CHECK_IP_BIN);
        EXPECT_EQ(program_file()->text(), test.shown);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    }
}

// Clicks `button`. Should the click hang opening the named pipe `fifo`, a writer comes
// after a few seconds and leaves at once, so that the open returns and the test fails rather
// than hangs. True when the writer had to come.
bool click_freeing_fifo(QPushButton* button, const QString& fifo)
{
    // open() needs the name as bytes in the file system's encoding. The thread reads this and the
    // two flags by reference, so it must be joined before they go out of scope.
    const QByteArray fifo_name = QFile::encodeName(fifo);
    // Shared by two threads, hence atomic: the clicking thread sets done, the writer sets freed,
    // and either one ends the writer's loop.
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    // The rescue runs on a second thread because a click stuck in open() blocks the test's own
    // thread, where no timer could fire.
    std::thread writer([&] {
        // A click that does not wait returns long before this, and the writer then leaves without
        // touching the pipe.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && !freed) {
            if (std::chrono::steady_clock::now() > deadline) {
                // Succeeds only while a reader waits on the pipe.
                const int end = ::open(fifo_name.constData(), O_WRONLY | O_NONBLOCK);
                if (end >= 0) {
                    ::close(end);
                    freed = true;
                }
            }
            // Before the deadline this is the pause between looks at done; after it, the pause
            // between attempts to open the pipe.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // Must come before join(): when no reader ever waits, this flag is the only thing that ends
    // the writer's loop.
    done = true;
    writer.join();
    return freed;
}

// A named pipe, a directory or a device is no IP.BIN: Check says so at once.
TEST_F(LoaderDialogTest, CheckShowsErrorForWhatIsNotARegularFileWithoutWaiting)
{
    const QString fifo = scratch_file("IP.BIN");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::pair<const char*, QString> cases[] = {
        {"named pipe", fifo},
        {"directory", scratch.path()},
        {"device", "/dev/zero"},
    };
    show();
    for (const auto& [name, target] : cases) {
        SCOPED_TRACE(name);
        if (!QFileInfo::exists(target)) {
            continue;  // a host without /dev/zero
        }
        // Clears the "Error!" of the previous case, so the text checked below must come from this
        // click.
        program_file()->setText("before");
        path()->setText(target);
        EXPECT_FALSE(click_freeing_fifo(button(LOADER_CHECK_IP_BIN), fifo)) << "Check waited for a writer";
        EXPECT_EQ(program_file()->text().toStdString(), "Error!");
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(LoaderDialogTest, CheckDoesNotChangeWhatRunReturns)
{
    const QString ip_bin = scratch_file("IP.BIN");
    write_file(ip_bin, ip_bin_with_name("OTHER.BIN"));
    show();
    path()->setText(ip_bin);
    // Debugger is moved off its first state, so a Check that reset the options would show in the
    // assertions below.
    QTest::mouseClick(debugger(), Qt::LeftButton);
    click(LOADER_CHECK_IP_BIN);
    // Makes sure Check really read the file and showed another name before testing that Run still
    // returns the typed path.
    ASSERT_EQ(program_file()->text(), "OTHER.BIN");
    EXPECT_TRUE(scrambled()->isChecked());
    EXPECT_TRUE(debugger()->isChecked());
    click(LOADER_RUN);
    const LoaderChoice choice = dialog.choice();
    EXPECT_TRUE(choice.run);
    EXPECT_EQ(choice.ip_bin_path, ip_bin.toStdString());
    EXPECT_TRUE(choice.scrambled);
    EXPECT_TRUE(choice.debugger);
}

// Types `path` into the picker's file name box, as a user would, and accepts.
void pick(QFileDialog* picker, const QString& path)
{
    // This is the object name inside Qt's own widget-based file dialog. A native system dialog has
    // no such child, and the assertion then fails.
    auto* name_box = picker->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name_box, nullptr);
    name_box->setText(path);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // still runs the file dialog's own handling of the name typed above.
    static_cast<QDialog*>(picker)->accept();
}

// The file names the picker lists in its current directory, directories left out.
QStringList listed_files(QFileDialog* picker)
{
    auto* view = picker->findChild<QListView*>("listView");
    QStringList names;
    if (view == nullptr) {
        return names;
    }
    // The view's root is the picker's current directory, so only the rows under it are listed.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); row++) {
        const QModelIndex index = view->model()->index(row, 0, root);
        // A file that the filter excludes may be hidden or merely greyed out, so a row counts only
        // when it is both shown and enabled.
        if (!view->isRowHidden(row) && (view->model()->flags(index) & Qt::ItemIsEnabled)) {
            const QString name = index.data().toString();
            // The model gives a bare name, which is joined to the picker's directory before the
            // file system is asked.
            if (!QFileInfo(QDir(picker->directory()).filePath(name)).isDir()) {
                names << name;
            }
        }
    }
    return names;
}

// Browse offers boot headers first (only files named IP.BIN), then ELF executables and all files.
TEST_F(LoaderDialogTest, BrowseOffersBootHeadersElfExecutablesAndAllFilesAndPutsThePickedPathInTheEdit)
{
    const QString ip_bin = scratch_file("IP.BIN");
    write_file(ip_bin, ip_bin_with_name("PROGRAM.BIN"));
    // The neighbours are chosen to catch a loose filter: PROGRAM.BIN would pass one that matches
    // the extension, and IP.BIN.bak one that matches the beginning of the name.
    write_file(scratch_file("PROGRAM.BIN"), "x");
    write_file(scratch_file("IP.BIN.bak"), "x");
    write_file(scratch_file("game.elf"), "x");
    write_file(scratch_file("notes.txt"), "x");
    show();
    path()->setText("typed before");

    QStringList filters;
    QString first_filter;
    std::vector<QStringList> listed;  // per filter, in the order offered
    bool must_exist = false;
    // Set up before the click, because click() returns only after the picker has closed. The
    // results are copied into the locals above and checked once it is gone.
    when_modal_shown("QFileDialog", [&](QWidget* modal) {
        auto* picker = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(picker, nullptr);
        filters = picker->nameFilters();
        // Read before the loop below selects other filters, so it is the filter the picker opened
        // with.
        first_filter = picker->selectedNameFilter();
        must_exist = picker->fileMode() == QFileDialog::ExistingFile;
        picker->setDirectory(scratch.path());
        for (const QString& filter : filters) {
            picker->selectNameFilter(filter);
            QStringList names;
            // The listing is filled in the background; wait until it settles on this filter.
            QTest::qWait(50);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !listed_files(picker).isEmpty(); }, 10000));
            // Ends when two readings 50 ms apart agree, after at most 20 rounds. As names starts
            // empty, a listing with files in it is read at least twice.
            for (int settle = 0; settle < 20 && names != listed_files(picker); settle++) {
                names = listed_files(picker);
                QTest::qWait(50);
            }
            // The order of rows in the view is not under test. Sorting is by character code, so
            // capitals come before small letters, as in the list expected for all files.
            names.sort();
            listed.push_back(names);
        }
        picker->selectNameFilter(filters.value(0));
        pick(picker, ip_bin);
    });
    click(LOADER_BROWSE);

    EXPECT_EQ(filters, (QStringList{"Boot header (IP.BIN)", "ELF executable (*.elf)", "All files (*)"}));
    EXPECT_EQ(first_filter, "Boot header (IP.BIN)");
    EXPECT_TRUE(must_exist);
    // Fatal, because the lines below index the vector.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], QStringList{"IP.BIN"});
    EXPECT_EQ(listed[1], QStringList{"game.elf"});
    EXPECT_EQ(listed[2], (QStringList{"IP.BIN", "IP.BIN.bak", "PROGRAM.BIN", "game.elf", "notes.txt"}));
    EXPECT_EQ(path()->text(), ip_bin);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(LoaderDialogTest, BrowseCancelledLeavesThePathAlone)
{
    show();
    path()->setText("typed before");
    when_modal_shown("QFileDialog", [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    click(LOADER_BROWSE);
    EXPECT_EQ(path()->text(), "typed before");
}

TEST_F(LoaderDialogTest, BrowseTakesANonAsciiPathUnder99Characters)
{
    const QString ip_bin = non_ascii_ip_bin(scratch);
    ASSERT_EQ(ip_bin.size(), 95) << "the scratch directory's own path is too long for this test";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ip_bin).path()));
    write_file(ip_bin, ip_bin_with_name("PROGRAM.BIN"));
    show();
    QString warning;
    // Clears itself if the timer is deleted elsewhere, so the delete after the click never meets a
    // dangling pointer.
    QPointer<QTimer> warning_watch;
    when_modal_shown("QFileDialog", [&](QWidget* picker) {
        // Armed from inside the picker's callback because a message box would come up only after
        // the pick. Accepting it keeps an unexpected warning from blocking the click, and its text
        // then fails the test.
        warning_watch = when_modal_shown("QMessageBox", [&](QWidget* box) {
            warning = qobject_cast<QMessageBox*>(box)->text();
            qobject_cast<QMessageBox*>(box)->accept();
        });
        pick(qobject_cast<QFileDialog*>(picker), ip_bin);
    });
    click(LOADER_BROWSE);
    // No box is expected, so the watch may still be waiting. It holds a reference to the local
    // warning and must not outlive this test.
    delete warning_watch.data();
    EXPECT_EQ(warning.toStdString(), "");
    EXPECT_EQ(path()->text().toStdString(), ip_bin.toStdString());
    // Reading the file through the edit's text proves that the picked path arrived whole.
    click(LOADER_CHECK_IP_BIN);
    EXPECT_EQ(program_file()->text().toStdString(), "PROGRAM.BIN");
}

TEST_F(LoaderDialogTest, BrowseRefusesAPathTheLoaderWouldCutShort)
{
    // The directory name alone has 100 characters, so the path passes the limit wherever the
    // scratch directory lies.
    const QString deep = scratch_file(QString(100, 'd'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString ip_bin = QDir(deep).filePath("IP.BIN");
    write_file(ip_bin, ip_bin_with_name("PROGRAM.BIN"));
    show();
    path()->setText("typed before");
    QString warning;
    when_modal_shown("QFileDialog", [&](QWidget* picker) {
        // The box must be answered from here: it is modal, and click() would not return while it
        // is open.
        when_modal_shown("QMessageBox", [&](QWidget* box) {
            warning = qobject_cast<QMessageBox*>(box)->text();
            qobject_cast<QMessageBox*>(box)->accept();
        });
        pick(qobject_cast<QFileDialog*>(picker), ip_bin);
    });
    click(LOADER_BROWSE);
    EXPECT_TRUE(warning.contains("longer than 99")) << warning.toStdString();
    // A refused pick leaves the earlier text as it was, rather than putting in a shortened path
    // that names another file.
    EXPECT_EQ(path()->text(), "typed before");
}

}  // namespace

}  // namespace talvo
