// The debugger's four windows of the Qt backend, driven as the emulation thread drives them
// (from a worker thread) while the GUI thread serves events: their captions, places and sizes,
// the views' pixels, the Data scroll bar, the command box, key-ups by window, the message list
// and the wait for input.
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/qt/debugger_dialog.h"
#include "platform/qt/debugger_windows.h"
#include "platform/qt/dialog_builder.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/view_widget.h"
#include "platform/qt/window_state.h"
#include "qt/child_process.h"
#include "qt/qt_test_support.h"
#include "resources/debugger_dialogs.h"

namespace talvo {

namespace {

constexpr WindowId all_windows[] = {WindowId::registers, WindowId::debugger, WindowId::data, WindowId::messages};
constexpr WindowId queued_windows[] = {WindowId::emulator, WindowId::debugger, WindowId::data, WindowId::messages};

class DebuggerWindowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        qt_backend_start();
        window_state_reset();
        run_beside_gui([&] {
            backend->windows.create_emulator_window();
            backend->debugger.open();
        });
        qt_debugger_windows_reset();
        emulator = qt_emulator_window();
        ASSERT_NE(emulator, nullptr);
        for (WindowId id : all_windows) {
            ASSERT_NE(qt_debugger_window(id), nullptr);
        }
    }

    void TearDown() override { qt_debugger_windows_reset(); }

    QDialog* window(WindowId id) const { return qt_debugger_window(id); }

    void show(WindowId id)
    {
        run_beside_gui([&] { backend->debugger.set_shown(id, true); });
        ASSERT_TRUE(window(id)->isVisible());
    }

    // Every key-up waiting in the window's queue, taken as the command loop takes them.
    std::vector<uint32_t> take_keys(WindowId id)
    {
        std::vector<uint32_t> keys;
        run_beside_gui([&] {
            for (uint32_t key = 0; backend->windows.next_key_up(id, &key);) {
                keys.push_back(key);
            }
        });
        return keys;
    }

    std::vector<int> take_scrolls()
    {
        std::vector<int> codes;
        run_beside_gui([&] {
            for (int code = 0; backend->debugger.next_scroll(&code);) {
                codes.push_back(code);
            }
        });
        return codes;
    }

    QImage view_image(WindowId id) const
    {
        QWidget* view = window(id)->findChild<QWidget*>("view");
        return view != nullptr ? view->grab().toImage() : QImage();
    }

    const Platform* backend = qt_backend();
    QWidget* emulator = nullptr;
};

// Rounded units * base / per: dialog units in pixels at a font's scale.
int font_pixels(int units, int base, int per) { return (units * base + per / 2) / per; }

// Each window holds its view at the view's pixel size, and what the layout puts beyond the view
// (the command box below the code view, the scroll bar right of the data view) at the font's
// scale from the view's edge.
struct WindowCase {
    WindowId id;
    const char* caption;
    int x, y;  // dialog units, relative to the emulator window
    QSize view;
    int beyond_width, beyond_height;  // dialog units of the layout right of and below the view
    bool fixed_pitch;
};

const WindowCase window_cases[] = {
    {WindowId::registers, "Registers", 0, 0, {300, 350}, 0, 0, true},
    {WindowId::debugger, "Debugger", 202, 0, {310, 275}, 208 - 207, 182 - 169, false},
    {WindowId::data, "Data", 240, 250, {360, 155}, 249 - 240, 0, false},
    {WindowId::messages, "Messages", 0, 250, {0, 0}, 229, 95, false},
};

TEST_F(DebuggerWindowsTest, FourHiddenModelessWindowsWithTheirCaptionsPlacesAndSizes)
{
    for (const WindowCase& c : window_cases) {
        SCOPED_TRACE(c.caption);
        QDialog* dialog = window(c.id);
        EXPECT_EQ(dialog->windowTitle(), c.caption);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), emulator) << "owned by the emulator window";
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_FALSE(flags & Qt::WindowCloseButtonHint) << "no close box";
        EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
        EXPECT_EQ(QFontInfo(dialog->font()).fixedPitch(), c.fixed_pitch);

        const DialogUnits font = dialog_units_for(dialog->font());
        EXPECT_EQ(dialog->pos(), emulator->pos() + QPoint(font_pixels(c.x, font.base_x, 4), font_pixels(c.y, font.base_y, 8)));
        const QSize expected = c.view + QSize(font_pixels(c.beyond_width, font.base_x, 4), font_pixels(c.beyond_height, font.base_y, 8));
        EXPECT_EQ(dialog->size(), expected);
        EXPECT_EQ(dialog->minimumSize(), expected) << "not resizable";
        EXPECT_EQ(dialog->maximumSize(), expected) << "not resizable";
    }
}

TEST_F(DebuggerWindowsTest, ControlsStandWhereTheirLayoutsPutThemBesideTheViews)
{
    const DialogUnits debugger = dialog_units_for(window(WindowId::debugger)->font());
    const DialogUnits data = dialog_units_for(window(WindowId::data)->font());
    const DialogUnits messages = dialog_units_for(window(WindowId::messages)->font());
    const struct {
        WindowId id;
        int control;
        QRect place;
    } cases[] = {
        // Right below the 310 x 275 code view, as wide as it, 13 units high.
        {WindowId::debugger, DEBUGGER_COMMAND_BOX, QRect(0, 275, 310, font_pixels(13, debugger.base_y, 8))},
        // Right of the 360 x 155 data view, as high as it, 9 units wide.
        {WindowId::data, DATA_SCROLL_BAR, QRect(360, 0, font_pixels(9, data.base_x, 4), 155)},
        // No view: dialog units all the way, from 1,1 to 229,95.
        {WindowId::messages, MESSAGES_LIST,
         QRect(QPoint(font_pixels(1, messages.base_x, 4), font_pixels(1, messages.base_y, 8)),
               QPoint(font_pixels(229, messages.base_x, 4) - 1, font_pixels(95, messages.base_y, 8) - 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = dialog_control(window(c.id), c.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), c.place);
    }
    EXPECT_NE(dialog_control<QLineEdit>(window(WindowId::debugger), DEBUGGER_COMMAND_BOX), nullptr);
    const auto* bar = dialog_control<QScrollBar>(window(WindowId::data), DATA_SCROLL_BAR);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 5);
    const auto* list = dialog_control<QListWidget>(window(WindowId::messages), MESSAGES_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isSortingEnabled());
}

// Whatever face stands in for the layout's font, and at whatever size, a window holds its whole
// view at (0, 0) and its controls meet the view's edges: no cut rows, no strip between the view
// and its controls.
TEST(DebuggerWindowLayout, ViewsAreWholeAndControlsMeetThemWhateverTheFont)
{
    const struct {
        const char* family;
        int points;
    } fonts[] = {{"Courier New", 10}, {"DejaVu Sans Mono", 10}, {"DejaVu Sans", 8}, {"DejaVu Sans", 20}, {"Liberation Mono", 5}};
    const DebuggerDialogLayout* layouts[] = {&registers_window_layout, &debugger_window_layout, &data_window_layout};
    ViewText text;
    for (const DebuggerDialogLayout* layout : layouts) {
        for (const auto& font : fonts) {
            SCOPED_TRACE(testing::Message() << layout->dialog.title << " in " << font.family << " " << font.points);
            DebuggerDialogLayout variant = *layout;
            variant.font_family = font.family;
            variant.font_points = font.points;
            DebuggerDialog dialog(WindowId::data, variant, &text, nullptr);
            const QWidget* view = dialog.findChild<QWidget*>("view");
            ASSERT_NE(view, nullptr);
            const QRect view_place(0, 0, layout->view_width, layout->view_height);
            EXPECT_EQ(view->geometry(), view_place);
            EXPECT_TRUE(dialog.rect().contains(view_place)) << dialog.width() << " x " << dialog.height();
            if (layout == &registers_window_layout) {
                EXPECT_EQ(dialog.size(), view_place.size()) << "the view is the whole window";
            }
            if (const QWidget* box = dialog_control(&dialog, DEBUGGER_COMMAND_BOX)) {
                EXPECT_EQ(box->geometry().topLeft(), view_place.bottomLeft() + QPoint(0, 1));
                EXPECT_EQ(box->width(), view_place.width());
                EXPECT_EQ(box->geometry().bottom(), dialog.height() - 1);
                EXPECT_LE(dialog.width() - view_place.width(), 2 * dialog_units_for(dialog.font()).base_x / 4 + 1)
                    << "the layout's one unit right of the view, no more";
            }
            if (const QWidget* bar = dialog_control(&dialog, DATA_SCROLL_BAR)) {
                EXPECT_EQ(bar->geometry().topLeft(), view_place.topRight() + QPoint(1, 0)) << "right beside the view";
                EXPECT_EQ(bar->height(), view_place.height());
                EXPECT_EQ(bar->geometry().right(), dialog.width() - 1);
                EXPECT_EQ(dialog.height(), view_place.height());
            }
        }
    }
}

TEST_F(DebuggerWindowsTest, SetShownShowsAndHidesAndEscOrCloseLeavesAWindowOpen)
{
    for (WindowId id : all_windows) {
        SCOPED_TRACE(window(id)->windowTitle().toStdString());
        show(id);
        run_beside_gui([&] { backend->debugger.activate(id); });
        QTest::keyClick(window(id), Qt::Key_Escape);
        EXPECT_FALSE(window(id)->close());
        QApplication::processEvents();
        EXPECT_TRUE(window(id)->isVisible());
        run_beside_gui([&] { backend->debugger.set_shown(id, false); });
        EXPECT_FALSE(window(id)->isVisible());
    }
}

// Counts of pure white and pure black pixels, and of any other colour, in a rectangle.
struct PixelCount {
    int white = 0;
    int black = 0;
    int other = 0;
};

PixelCount count_pixels(const QImage& image, const QRect& area)
{
    PixelCount count;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y++) {
        for (int x = inside.left(); x <= inside.right(); x++) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            pixel == 0xFFFFFF ? count.white++ : pixel == 0 ? count.black++ : count.other++;
        }
    }
    return count;
}

// The code view as the debugger hands it over: 26 lines, then the current line again, inverted.
std::vector<ViewLine> code_view_lines()
{
    std::vector<ViewLine> lines;
    for (int i = 0; i < 26; i++) {
        lines.push_back({2, 10 * i, "8C0082E4     MOV R1,R2", false});
    }
    lines.push_back({2, 140, "8C008300     MOV R1,R2", true});
    return lines;
}

TEST_F(DebuggerWindowsTest, CodeViewIsWhiteOnBlackWithTheCurrentLineInvertedAtRow14)
{
    show(WindowId::debugger);
    run_beside_gui([&] { backend->debugger.show_view(WindowId::debugger, code_view_lines()); });
    const QImage image = view_image(WindowId::debugger);
    ASSERT_EQ(image.size(), QSize(310, 275));
    const int text_width = QFontMetrics(view_font()).horizontalAdvance("8C008300     MOV R1,R2");
    ASSERT_GT(text_width, 100);
    ASSERT_LT(2 + text_width, 300) << "the text fits the view";

    const PixelCount whole = count_pixels(image, image.rect());
    EXPECT_EQ(whole.other, 0) << "white and black only";

    const PixelCount row3 = count_pixels(image, QRect(2, 30, text_width, 10));
    EXPECT_GT(row3.white, 20) << "white text";
    EXPECT_GT(row3.black, row3.white) << "on black";

    const PixelCount row14 = count_pixels(image, QRect(2, 140, text_width, 10));
    EXPECT_GT(row14.black, 20) << "black text";
    EXPECT_GT(row14.white, row14.black) << "on white";

    // Beside the text and left of it, the view is black, on the inverted row too.
    EXPECT_EQ(count_pixels(image, QRect(0, 0, 2, 275)).white, 0);
    // (The inverted box may reach a few columns past the text's advance, where its glyphs ink.)
    EXPECT_EQ(count_pixels(image, QRect(2 + text_width + 4, 0, 300 - text_width, 275)).white, 0);
}

TEST_F(DebuggerWindowsTest, EachViewPaintsTheLinesItWasLastHanded)
{
    const struct {
        WindowId id;
        QSize size;
    } views[] = {
        {WindowId::registers, {300, 350}},
        {WindowId::debugger, {310, 275}},
        {WindowId::data, {360, 155}},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(window(view.id)->windowTitle().toStdString());
        show(view.id);
        run_beside_gui([&] {
            backend->debugger.show_view(view.id, {{2, 0, "OLD LINE"}});
            backend->debugger.show_view(view.id, {{40, 100, "R01: 0x8C0100A0"}});
        });
        const QImage image = view_image(view.id);
        EXPECT_EQ(image.size(), view.size);
        EXPECT_EQ(count_pixels(image, QRect(0, 0, image.width(), 100)).white, 0) << "the older lines are gone";
        EXPECT_EQ(count_pixels(image, QRect(0, 100, 40, 15)).white, 0) << "text starts at its x";
        EXPECT_GT(count_pixels(image, QRect(40, 100, 120, 10)).white, 20);
        // The other views stay empty.
        for (const auto& other : views) {
            if (other.id != view.id) {
                EXPECT_EQ(count_pixels(view_image(other.id), QRect(0, 0, 400, 400)).white, 0);
            }
        }
        run_beside_gui([&] { backend->debugger.show_view(view.id, {}); });
    }
}

// The register view's bottom rows (FR15 and FR31 at y = 320) are drawn in the window itself,
// not only in a view that the window would cut.
TEST_F(DebuggerWindowsTest, TheRegistersWindowShowsItsLastFloatingPointRow)
{
    show(WindowId::registers);
    std::vector<ViewLine> lines;
    for (int i = 0; i < 16; i++) {
        lines.push_back({2, 170 + 10 * i, "FR" + std::to_string(10 + i) + ": 0x3F800000"});
        lines.push_back({150, 170 + 10 * i, "FR" + std::to_string(40 + i) + ": 0x3F800000"});
    }
    run_beside_gui([&] { backend->debugger.show_view(WindowId::registers, lines); });
    QApplication::processEvents();
    const QImage image = window(WindowId::registers)->grab().toImage();
    ASSERT_GE(image.height(), 350);
    EXPECT_GT(count_pixels(image, QRect(2, 320, 140, 15)).white, 40) << "FR15";
    EXPECT_GT(count_pixels(image, QRect(150, 320, 140, 15)).white, 40) << "FR31";
    EXPECT_EQ(count_pixels(image, QRect(0, 335, 300, 15)).other, 0) << "black below the last row, not the window's grey";
}

// The inverted line's white box reaches one column past the last column that its text inks: a
// black stroke in the box's last column, or outside it, would merge into the black view. Tried in
// the view's own font and in one whose hinted glyphs reach the end of their advance.
TEST_F(DebuggerWindowsTest, TheInvertedBoxShowsEveryColumnItsTextInks)
{
    show(WindowId::debugger);
    QWidget* view = window(WindowId::debugger)->findChild<QWidget*>("view");
    ASSERT_NE(view, nullptr);
    QFont narrow("DejaVu Sans Mono");
    narrow.setPixelSize(13);
    narrow.setStyleStrategy(QFont::NoAntialias);
    for (const QFont& font : {view_font(), narrow}) {
        view->setFont(font);
        // Runs of 'T' and 'W' ink the last column of their advance in some faces and sizes.
        for (const char* text : {"8C008300     MOV.L @(0x1,PC),R0", "8C008300     MOV R1,R2", "8C008300     ????", "TTT",
                                 "WWW"}) {
            SCOPED_TRACE(testing::Message() << text << " in " << QFontInfo(font).family().toStdString());
            // The text white on black at row 3, for its ink, and inverted at row 14.
            run_beside_gui([&] { backend->debugger.show_view(WindowId::debugger, {{2, 30, text}, {2, 140, text, true}}); });
            const QImage image = view_image(WindowId::debugger);
            int first_ink = -1;
            int last_ink = -1;
            for (int x = 0; x < image.width(); x++) {
                if (count_pixels(image, QRect(x, 25, 1, 20)).white > 0) {
                    first_ink = first_ink < 0 ? x : first_ink;
                    last_ink = x;
                }
            }
            ASSERT_GE(first_ink, 2);
            for (int x = first_ink; x <= last_ink + 1; x++) {
                EXPECT_GT(count_pixels(image, QRect(x, 140, 1, 10)).white, 0) << "column " << x;
            }
            const int cell_end = 2 + QFontMetrics(font).horizontalAdvance(text) - 1;
            EXPECT_EQ(count_pixels(image, QRect(std::max(cell_end, last_ink) + 4, 140, 20, 10)).white, 0)
                << "a few columns past the cell at most";
        }
    }
    view->setFont(view_font());
}

// A report keeps its line end; the list shows each report as one row of one line.
TEST_F(DebuggerWindowsTest, AReportWithALineEndIsOneRowOfTheList)
{
    show(WindowId::messages);
    auto* list = dialog_control<QListWidget>(window(WindowId::messages), MESSAGES_LIST);
    run_beside_gui([&] {
        backend->debugger.append_message("8C010002: Read of unmapped address D000000\n");
        backend->debugger.append_message("8C010000: Illegal instruction 0xFFFF");
        backend->debugger.append_message("8C010004: Write 1 to unmapped address D000000\r\n");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 3; }, 10000)) << list->count();
    const int one_line = list->visualItemRect(list->item(1)).height();
    for (int i : {0, 2}) {
        EXPECT_FALSE(list->item(i)->text().contains('\n'));
        EXPECT_FALSE(list->item(i)->text().contains('\r'));
        EXPECT_EQ(list->visualItemRect(list->item(i)).height(), one_line) << i;
    }
    EXPECT_EQ(list->item(0)->text(), "8C010002: Read of unmapped address D000000");
    EXPECT_EQ(list->item(2)->text(), "8C010004: Write 1 to unmapped address D000000");
}

TEST_F(DebuggerWindowsTest, ScrollBarQueuesEachMoveAndStaysWhereItIs)
{
    show(WindowId::data);
    auto* bar = dialog_control<QScrollBar>(window(WindowId::data), DATA_SCROLL_BAR);
    ASSERT_NE(bar, nullptr);
    const std::pair<QAbstractSlider::SliderAction, int> actions[] = {
        {QAbstractSlider::SliderSingleStepSub, 0}, {QAbstractSlider::SliderSingleStepAdd, 1},
        {QAbstractSlider::SliderPageStepSub, 2},   {QAbstractSlider::SliderPageStepAdd, 3},
        {QAbstractSlider::SliderToMinimum, -1},    {QAbstractSlider::SliderToMaximum, -1},
        {QAbstractSlider::SliderSingleStepAdd, 1},
    };
    std::vector<int> expected;
    for (const auto& [action, code] : actions) {
        bar->triggerAction(action);
        EXPECT_EQ(bar->value(), 5) << action;
        if (code >= 0) {
            expected.push_back(code);
        }
    }
    EXPECT_EQ(take_scrolls(), expected);

    // Clicks on the arrows at the ends of the bar, and in the page area below its handle.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 2));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() * 3 / 4));
    EXPECT_EQ(take_scrolls(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(bar->value(), 5);
    EXPECT_TRUE(take_scrolls().empty());
}

TEST_F(DebuggerWindowsTest, EnterInTheCommandBoxReachesTheDebuggerQueueWithItsText)
{
    show(WindowId::debugger);
    auto* box = dialog_control<QLineEdit>(window(WindowId::debugger), DEBUGGER_COMMAND_BOX);
    QTest::keyClicks(box, "d 8c000000");
    QTest::keyClick(box, Qt::Key_Return);

    // As the command loop does: wait, take the key-ups, and on Enter read the box and empty it.
    std::string text_at_enter;
    std::vector<uint32_t> keys;
    run_beside_gui([&] {
        backend->debugger.wait_for_input();
        for (uint32_t key = 0; backend->windows.next_key_up(WindowId::debugger, &key);) {
            keys.push_back(key);
            if (key == virtual_key::enter) {
                text_at_enter = backend->debugger.command_text();
                backend->debugger.clear_command();
            }
        }
    });
    ASSERT_EQ(keys.size(), 11u);
    EXPECT_EQ(keys.front(), uint32_t{'D'});
    EXPECT_EQ(keys.back(), virtual_key::enter);
    EXPECT_EQ(text_at_enter, "d 8c000000");
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(backend->debugger.command_text(), "");
    for (WindowId other : {WindowId::emulator, WindowId::data, WindowId::messages}) {
        EXPECT_TRUE(take_keys(other).empty());
    }
}

TEST_F(DebuggerWindowsTest, CommandTextIsAtMost99Characters)
{
    show(WindowId::debugger);
    auto* box = dialog_control<QLineEdit>(window(WindowId::debugger), DEBUGGER_COMMAND_BOX);
    box->setText(QString(120, 'E'));
    EXPECT_EQ(backend->debugger.command_text(), std::string(99, 'E'));
}

TEST_F(DebuggerWindowsTest, KeyUpsGoToTheQueueOfTheirWindow)
{
    struct KeyCase {
        const char* where;
        WindowId window;
        int control;  // 0: the window itself
        Qt::Key key;
        uint32_t virtual_key;
    };
    const KeyCase cases[] = {
        {"F7 in the Data window", WindowId::data, 0, Qt::Key_F7, virtual_key::f7},
        {"F8 on the Data scroll bar", WindowId::data, DATA_SCROLL_BAR, Qt::Key_F8, virtual_key::f8},
        {"F5 in the Messages list", WindowId::messages, MESSAGES_LIST, Qt::Key_F5, virtual_key::f5},
        {"Enter in the Messages window", WindowId::messages, 0, Qt::Key_Enter, virtual_key::enter},
        {"F7 in the command box", WindowId::debugger, DEBUGGER_COMMAND_BOX, Qt::Key_F7, virtual_key::f7},
        {"X in the Debugger window", WindowId::debugger, 0, Qt::Key_X, virtual_key::x},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.where);
        show(c.window);
        QWidget* target = c.control != 0 ? dialog_control(window(c.window), c.control) : window(c.window);
        QTest::keyClick(target, c.key);
        QKeyEvent repeat(QEvent::KeyRelease, c.key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(target, &repeat);  // the release half of a key repeat: no key-up
        for (WindowId id : queued_windows) {
            const std::vector<uint32_t> expected = id == c.window ? std::vector<uint32_t>{c.virtual_key} : std::vector<uint32_t>{};
            EXPECT_EQ(take_keys(id), expected) << static_cast<int>(id);
        }
    }
}

TEST_F(DebuggerWindowsTest, TheRegistersWindowsKeyUpsAreNotTaken)
{
    show(WindowId::registers);
    for (Qt::Key key : {Qt::Key_F5, Qt::Key_F7, Qt::Key_F8, Qt::Key_Return, Qt::Key_A}) {
        QTest::keyClick(window(WindowId::registers), key);
    }
    for (WindowId id : {WindowId::registers, WindowId::emulator, WindowId::debugger, WindowId::data, WindowId::messages}) {
        EXPECT_TRUE(take_keys(id).empty()) << static_cast<int>(id);
    }
}

TEST_F(DebuggerWindowsTest, MessagesAreAppendedInTheOrderTheyCameAndCapped)
{
    auto* list = dialog_control<QListWidget>(window(WindowId::messages), MESSAGES_LIST);
    const std::vector<std::string> lines = {"8C010002: Read of unmapped address 4", "8C010000: Illegal instruction 0xFFFF",
                                            "0: FPU EXCEPTION!"};
    run_beside_gui([&] {
        for (const std::string& line : lines) {
            backend->debugger.append_message(line.c_str());
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 3; }, 10000)) << list->count();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(list->item(i)->text().toStdString(), lines[i]);
    }

    run_beside_gui([&] {
        for (int i = 0; i < MAX_MESSAGE_LINES; i++) {
            backend->debugger.append_message(std::to_string(i).c_str());
        }
    });
    // The list fills in batches: its last row exists only once the batches have arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QListWidgetItem* last = list->item(MAX_MESSAGE_LINES - 1);
            return last != nullptr && last->text() == QString::number(MAX_MESSAGE_LINES - 1);
        },
        30000));
    EXPECT_EQ(list->count(), MAX_MESSAGE_LINES) << "the oldest lines are dropped";
    EXPECT_EQ(list->item(0)->text(), "0");
}

// wait_for_input sleeps until something arrives, whichever window it comes from.
TEST_F(DebuggerWindowsTest, WaitForInputReturnsOnceAKeyUpOrScrollIsQueued)
{
    const std::pair<const char*, std::function<void()>> inputs[] = {
        {"key-up in the emulator window", [&] { QTest::keyClick(emulator, Qt::Key_F7); }},
        {"key-up in the Data window", [&] { QTest::keyClick(window(WindowId::data), Qt::Key_F5); }},
        {"key-up in the Messages window", [&] { QTest::keyClick(window(WindowId::messages), Qt::Key_A); }},
        {"scroll", [&] { dialog_control<QScrollBar>(window(WindowId::data), DATA_SCROLL_BAR)->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
    };
    for (WindowId id : all_windows) {
        show(id);
    }
    for (const auto& [what, input] : inputs) {
        SCOPED_TRACE(what);
        std::atomic<bool> sent{false};
        QTimer::singleShot(100, [&, input = input] {
            sent = true;
            input();
        });
        bool sent_before_return = false;
        run_beside_gui([&] {
            backend->debugger.wait_for_input();
            sent_before_return = sent;
        });
        EXPECT_TRUE(sent_before_return);
        qt_debugger_windows_reset();
        window_state_reset();
    }
}

#ifdef DEMO_IP_BIN
// The whole debugger in a process of its own: the demo boots under it, F7 steps, F5 runs, a key
// stops the run, and the X command ends the process with exit code 0.
TEST(DebuggerSession, StepsRunsStopsAndEndsWithXOnTheDemo)
{
    const ChildResult result = run_child(QT_PROBE, {"debugger", DEMO_IP_BIN}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const char* stages[] = {"debugger shown; PC:", "stepped; PC:", "running; frame: non-black", "run stopped; PC:"};
    size_t from = 0;
    for (const char* stage : stages) {
        from = result.output.find(stage, from);
        EXPECT_NE(from, std::string::npos) << stage << " in order in:\n" << result.output;
    }
    EXPECT_EQ(result.output.find("box:"), std::string::npos) << result.output;
}
#endif

}  // namespace

}  // namespace talvo
