// The Qt backend's Platform routines, called from a worker thread as the emulation thread calls
// them, while the GUI thread serves events: the emulator window, its key-ups and closing,
// surfaces and presentation, message boxes and the Loader dialog.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/qt/dialog_builder.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/window_state.h"
#include "qt/qt_test_support.h"
#include "resources/loader_dialog.h"

namespace talvo {

namespace {

// Each test starts from a reset window state and an emulator window that already exists, then
// drives the backend through its Platform table and checks the captured picture, the widget or the
// queue of key-ups. Calls meant to come from the emulation thread go through run_beside_gui, and
// their results are read once it has returned. The picture tests share one path: fill_surface
// creates and writes a surface, present scales it into the window's picture, and capture_window
// reads that picture back. Tests of modal dialogs register a when_modal_shown callback before
// opening the dialog, because the opening call returns only after the dialog is closed.
class QtBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        qt_backend_start();
        window_state_reset();
        run_beside_gui([&] { backend->windows.create_emulator_window(); });
        window = qt_emulator_window();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // window.
        ASSERT_NE(window, nullptr);
    }

    void release_key(int key, bool auto_repeat = false)
    {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), auto_repeat);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and has been handled when this returns.
        QApplication::sendEvent(window, &event);
    }

    // Takes key-ups until next_key_up returns false. The queue is then empty, so a second call
    // returns only what arrived in between.
    std::vector<uint32_t> waiting_keys()
    {
        std::vector<uint32_t> keys;
        run_beside_gui([&] {
            uint32_t key = 0;
            while (backend->windows.next_key_up(WindowId::emulator, &key)) {
                keys.push_back(key);
            }
        });
        return keys;
    }

    // A surface of width x height in `format`, each pixel set by `pixel(x, y)` (bytes little-endian).
    void fill_surface(int width, int height, SurfaceFormat format, const std::function<uint32_t(int, int)>& pixel)
    {
        // The format is passed in here, whereas the table's create_surface reports the one it
        // chose. That lets the tests cover formats the screen does not have. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_TRUE(window_create_surface(width, height, format));
        const SurfaceGuard lock = backend->presentation.lock_surface();
        ASSERT_TRUE(lock);
        const int bytes = format.bits_per_pixel / 8;
        // Rows may be padded, so they are addressed by pitch and not by width: three 24-bit pixels
        // take 9 bytes, but the next row can start later.
        ASSERT_GE(lock.pitch(), width * bytes);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const uint32_t value = pixel(x, y);
                // Copies the low bytes of the value, which on a little-endian host are its first
                // ones: 0xFF0000 in a 24-bit surface is stored as 00 00 FF. memcpy also copes with
                // 24-bit pixels that are not aligned for a uint32_t.
                std::memcpy(lock.pixels() + y * lock.pitch() + x * bytes, &value, bytes);
            }
        }
    }

    static uint32_t at(const WindowImage& image, int x, int y)
    {
        // The picture has no row padding: in a 640-wide image, (10, 20) is index 20 * 640 + 10 =
        // 12810. There is no range check, so x and y must lie inside the image.
        return image.pixels[static_cast<size_t>(y) * image.width + x];
    }

    // Fetched while the fixture is constructed, which is before SetUp calls qt_backend_start.
    const Platform* backend = qt_backend();
    QWidget* window = nullptr;
};

TEST_F(QtBackendTest, CreatesTheBorderlessEmulatorWindowAtTheCorner)
{
    EXPECT_EQ(window->windowTitle(), "Emulator Window");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), QRect(0, 0, 640, 480));
    const WindowImage image = backend->presentation.capture_window();
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0u), 640 * 480);
}

TEST_F(QtBackendTest, SetWindowGeometryMovesAndSizesTheWindowAndItsPicture)
{
    run_beside_gui([&] { backend->windows.set_window_geometry(0, 0, 320, 480); });
    const WindowImage image = backend->presentation.capture_window();
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 480);
    // The picture must have its new size as soon as the call returns, but the widget may follow
    // later through the event loop, so its geometry is given up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(0, 0, 320, 480); }, 10000))
        << window->geometry().width() << "x" << window->geometry().height();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(QtBackendTest, QueuesKeyUpsWithTheirVirtualKeysUntilAsked)
{
    release_key(Qt::Key_F7);
    release_key(Qt::Key_F8);
    release_key(Qt::Key_F5);
    release_key(Qt::Key_Return);
    release_key(Qt::Key_Enter);
    release_key(Qt::Key_A);
    release_key(Qt::Key_X);
    release_key(Qt::Key_X, true);  // the release half of a key repeat: no key-up
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
    QApplication::sendEvent(window, &press);  // presses are not key-ups
    release_key(Qt::Key_Menu);                // no code of its own, but still a key-up
    // Nine releases give eight entries in the order sent, since the repeat is dropped. Return and
    // Enter share one code, and the Menu key arrives as 0xFF.
    const std::vector<uint32_t> expected = {virtual_key::f7, virtual_key::f8, virtual_key::f5, virtual_key::enter, virtual_key::enter, 0x41, virtual_key::x, 0xFF};
    EXPECT_EQ(waiting_keys(), expected);
    EXPECT_TRUE(waiting_keys().empty());
}

TEST_F(QtBackendTest, ClosingTheWindowCountsAsKeyUpOfXAndKeepsIt)
{
    EXPECT_FALSE(window->close());
    // Runs events still pending, so a hide put off until later would show in the next check.
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(waiting_keys(), std::vector<uint32_t>{virtual_key::x});
}

TEST(SurfaceFormat, FollowsTheScreenDepth)
{
    // Pairs of screen depth and expected format. Depth 15 still uses 16 bits per pixel, but with a
    // five-bit green mask, and depth 24 is widened to 32 bits.
    const std::pair<int, SurfaceFormat> cases[] = {
        {16, {16, 0x7E0}}, {15, {16, 0x3E0}}, {24, {32, 0xFF00}}, {32, {32, 0xFF00}},
    };
    for (const auto& [depth, format] : cases) {
        const SurfaceFormat chosen = surface_format_for_depth(depth);
        EXPECT_EQ(chosen.bits_per_pixel, format.bits_per_pixel) << depth;
        EXPECT_EQ(chosen.green_mask, format.green_mask) << depth;
    }
}

TEST_F(QtBackendTest, CreateSurfaceReportsTheScreenFormatAndRefusesBadSizes)
{
    const SurfaceFormat screen = surface_format_for_depth(QGuiApplication::primaryScreen()->depth());
    SurfaceFormat format{0, 0};
    // The odd width tests row padding: at 16 bits a row is 1282 bytes, so a pitch divisible by 4
    // must be at least 1284.
    run_beside_gui([&] { ASSERT_TRUE(backend->presentation.create_surface(641, 3, &format)); });
    EXPECT_EQ(format.bits_per_pixel, screen.bits_per_pixel);
    EXPECT_EQ(format.green_mask, screen.green_mask);
    {
        // The enclosing braces end the guard's life before the loop below creates surfaces again.
        const SurfaceGuard lock = backend->presentation.lock_surface();
        ASSERT_TRUE(lock);
        EXPECT_GE(lock.pitch(), 641 * format.bits_per_pixel / 8);
        EXPECT_EQ(lock.pitch() % 4, 0);
    }

    // The 641 x 3 surface still exists before the first round, so the failed lock also shows that
    // a refused request drops the earlier surface.
    for (const auto& [width, height] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, MAX_WINDOW_SIDE + 1}}) {
        EXPECT_FALSE(backend->presentation.create_surface(width, height, &format)) << width << "x" << height;
        EXPECT_FALSE(backend->presentation.lock_surface()) << "a refused surface leaves none behind";
    }
    // No surface is left at this point, so this checks that releasing nothing is accepted.
    backend->presentation.release_surface();
    EXPECT_FALSE(backend->presentation.lock_surface());
}

struct FormatCase {
    const char* name;
    SurfaceFormat format;
    uint32_t red, green, blue;  // the surface pixels of pure red, green and blue
};

// In 5-6-5, full red is 0x1F << 11 = 0xF800; in 5-5-5 it is 0x1F << 10 = 0x7C00, because green has
// one bit less.
const FormatCase format_cases[] = {
    {"16-bit 5-6-5", {16, 0x7E0}, 0xF800, 0x07E0, 0x001F},
    {"16-bit 5-5-5", {16, 0x3E0}, 0x7C00, 0x03E0, 0x001F},
    {"24-bit", {24, 0}, 0xFF0000, 0x00FF00, 0x0000FF},
    {"32-bit", {32, 0xFF00}, 0xFF0000, 0x00FF00, 0x0000FF},
};

TEST_F(QtBackendTest, PresentsEverySurfaceFormatInItsColours)
{
    for (const FormatCase& test : format_cases) {
        SCOPED_TRACE(test.name);
        // Blackens the picture each round, so pixels of the previous format cannot satisfy the
        // checks.
        window_reset_picture(640, 480);
        fill_surface(3, 1, test.format, [&](int x, int) { return x == 0 ? test.red : x == 1 ? test.green : test.blue; });
        run_beside_gui([&] { backend->presentation.present(HostRect{0, 0, 3, 1}); });
        const WindowImage image = backend->presentation.capture_window();
        // A full five-bit channel must widen to 0xFF, not stop at 0xF8.
        EXPECT_EQ(at(image, 0, 0), 0xFF0000u);
        EXPECT_EQ(at(image, 1, 0), 0x00FF00u);
        EXPECT_EQ(at(image, 2, 0), 0x0000FFu);
        EXPECT_EQ(at(image, 3, 0), 0u);
    }
}

TEST_F(QtBackendTest, PresentStretchesIntoTheDestinationAndKeepsTheRest)
{
    const uint32_t colours[2][2] = {{0x112233, 0x445566}, {0x778899, 0xAABBCC}};
    fill_surface(2, 2, SurfaceFormat{32, 0xFF00}, [&](int x, int y) { return colours[y][x]; });
    // The right and bottom edges are exclusive: 16 - 10 = 6 columns for 2 pixels, and 24 - 20 = 4
    // rows for 2.
    run_beside_gui([&] { backend->presentation.present(HostRect{10, 20, 16, 24}); });  // 3x wide, 2x high
    const WindowImage image = backend->presentation.capture_window();
    for (int y = 20; y < 24; y++) {
        for (int x = 10; x < 16; x++) {
            // For example, (14, 21) maps to row (21 - 20) / 2 = 0 and column (14 - 10) / 3 = 1,
            // which is 0x445566.
            EXPECT_EQ(at(image, x, y), colours[(y - 20) / 2][(x - 10) / 3]) << x << "," << y;
        }
    }
    EXPECT_EQ(at(image, 9, 20), 0u);
    EXPECT_EQ(at(image, 16, 20), 0u);
    EXPECT_EQ(at(image, 10, 19), 0u);
    EXPECT_EQ(at(image, 10, 24), 0u);

    // The window shows what was presented.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->grab().toImage().pixel(15, 23) == 0xFFAABBCC; }, 10000));
    // QImage::pixel includes alpha in the top byte, so opaque 0x112233 reads as 0xFF112233.
    EXPECT_EQ(window->grab().toImage().pixel(10, 20), 0xFF112233);
}

TEST_F(QtBackendTest, PresentClipsToTheWindowAndIgnoresEmptyRectangles)
{
    fill_surface(4, 4, SurfaceFormat{32, 0xFF00}, [](int, int) { return 0xFFFFFF; });
    run_beside_gui([&] {
        backend->presentation.present(HostRect{0, 0, 0, 0});
        // The right edge, 40, lies left of the left edge, 50, so this rectangle counts as empty
        // too.
        backend->presentation.present(HostRect{50, 50, 40, 60});
    });
    WindowImage image = backend->presentation.capture_window();
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0u), 640 * 480) << "nothing drawn";

    // Clipped to 640 x 480, this covers columns 0 to 639 and rows 470 to 479; row 469 must stay
    // black.
    run_beside_gui([&] { backend->presentation.present(HostRect{-100, 470, 1000, 900}); });
    image = backend->presentation.capture_window();
    EXPECT_EQ(at(image, 0, 470), 0xFFFFFFu);
    EXPECT_EQ(at(image, 639, 479), 0xFFFFFFu);
    EXPECT_EQ(at(image, 639, 469), 0u);

    backend->presentation.release_surface();
    // Clears the white band drawn above, so that the count below can reach the full 640 * 480.
    window_reset_picture(640, 480);
    run_beside_gui([&] { backend->presentation.present(HostRect{0, 0, 640, 480}); });
    image = backend->presentation.capture_window();
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0u), 640 * 480) << "no surface, no frame";
}

// While a message box holds the GUI thread in its modal loop, other threads still present frames
// and take key-ups: nothing of that waits on the GUI thread.
TEST_F(QtBackendTest, MessageBoxBlocksItsCallerOnlyUntilClosed)
{
    fill_surface(1, 1, SurfaceFormat{32, 0xFF00}, [](int, int) { return 0x00FF00; });
    // Atomic because the worker thread sets it while the callback reads it on the GUI thread.
    std::atomic<bool> returned{false};
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Both flags start at the failing value, so the test also fails if the callback never runs.
    bool returned_while_open = true;
    bool presented_while_open = false;
    when_modal_shown("QMessageBox", [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        std::thread other([&] {
            backend->presentation.present(HostRect{0, 0, 1, 1});
            uint32_t key;
            backend->windows.next_key_up(WindowId::emulator, &key);
        });
        // Joining blocks the GUI thread, so if present or next_key_up waited for that thread, the
        // test would hang here.
        other.join();
        presented_while_open = backend->presentation.capture_window().pixels[0] == 0x00FF00;
        returned_while_open = returned;
        box->button(QMessageBox::Ok)->click();
    });
    run_beside_gui([&] {
        backend->dialogs.message_box("Error", "Illegal Opcode");
        returned = true;
    });
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "Illegal Opcode");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(returned_while_open);
    EXPECT_TRUE(presented_while_open);
}

// The boxes and the Loader open over the emulator window, their owner, not loose on the screen.
TEST_F(QtBackendTest, BoxesAndTheLoaderAreOwnedByTheEmulatorWindow)
{
    const std::pair<const char*, std::function<void()>> openers[] = {
        {"QMessageBox", [&] { backend->dialogs.message_box("Error", "Illegal Opcode"); }},
        {"QDialog", [&] { backend->dialogs.run_loader_dialog(); }},
    };
    for (const auto& [widget_class, open] : openers) {
        SCOPED_TRACE(widget_class);
        QWidget* owner = nullptr;
        bool seen = false;
        when_modal_shown(widget_class, [&](QWidget* modal) {
            seen = true;
            owner = modal->parentWidget();
            // Escape closes either dialog; without it the opener would never return.
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        run_beside_gui(open);
        // Tells a dialog that never appeared from one without a parent, as both leave owner null.
        EXPECT_TRUE(seen);
        EXPECT_EQ(owner, window);
    }
}

TEST_F(QtBackendTest, LoaderDialogRunsModallyForTheCallingThread)
{
    bool modal = false;
    QString title;
    when_modal_shown("QDialog", [&](QWidget* widget) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        title = dialog->windowTitle();
        modal = dialog->isModal();
        QTest::keyClicks(dialog_control<QLineEdit>(dialog, LOADER_IP_BIN_PATH), "disc/IP.BIN");
        dialog_control<QPushButton>(dialog, LOADER_RUN)->click();
    });
    LoaderChoice choice{};
    run_beside_gui([&] { choice = backend->dialogs.run_loader_dialog(); });
    EXPECT_EQ(title, "Loader");
    EXPECT_TRUE(modal);
    EXPECT_TRUE(choice.run);
    EXPECT_EQ(choice.ip_bin_path, "disc/IP.BIN");
    // The callback left these two options alone, so this and the next check cover the dialog's
    // defaults.
    EXPECT_TRUE(choice.scrambled);
    EXPECT_FALSE(choice.debugger);

    when_modal_shown("QDialog", [](QWidget* widget) { QTest::keyClick(widget, Qt::Key_Escape); });
    run_beside_gui([&] { choice = backend->dialogs.run_loader_dialog(); });
    // choice still held run = true from the first dialog, so this shows that cancelling returns a
    // fresh answer.
    EXPECT_FALSE(choice.run);
}

}  // namespace

}  // namespace talvo
