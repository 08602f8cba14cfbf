// brikfall-sim with a real window on an X server (run under xvfb-run): keys
// pressed through the X server with xdotool reach the game, screenshots of
// the window show it, the buzzer is heard (through SDL's file audio driver),
// and closing the window ends the game the way SIGTERM does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "sim/frontend/png_writer.h"
#include "sim/frontend/tests/sim_test_support.h"
#include "tests/support/bridge_port_lock.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using simtest::Image;

const std::string SIM = SIM_PROGRAM;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// xdotool, with its output.
std::string xdotool(const std::vector<std::string> &args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const simtest::Result r = simtest::run(argv, "");
    return r.status == 0 ? r.output : "";
}

struct Window {
    Display *display = nullptr;
    ::Window id = 0;
};

// Deadlines of the waits below: they only catch a hang (a loaded two-core
// machine takes seconds to start a window).
constexpr int HANG_MS = 120000;

bool past(std::chrono::steady_clock::time_point until) { return std::chrono::steady_clock::now() >= until; }
std::chrono::steady_clock::time_point in_ms(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// The simulator's window, once it is mapped; id 0 when none shows up.
Window find_window(int timeout_ms) {
    Window w;
    w.display = XOpenDisplay(nullptr);
    if (w.display == nullptr) return w;
    for (const auto until = in_ms(timeout_ms); !past(until); pause_ms(100)) {
        const std::string out = xdotool({"search", "--onlyvisible", "--name", "^brikfall"});
        if (!out.empty()) {
            w.id = static_cast<::Window>(std::stoul(out));
            return w;
        }
    }
    return w;
}

// A screenshot of the window's inside, as the X server has it.
Image screenshot(const Window &w) {
    Image img;
    XWindowAttributes at {};
    if (!XGetWindowAttributes(w.display, w.id, &at)) return img;
    XImage *xi = XGetImage(w.display, w.id, 0, 0, static_cast<unsigned>(at.width), static_cast<unsigned>(at.height),
                           AllPlanes, ZPixmap);
    if (xi == nullptr) return img;
    img.width = at.width;
    img.height = at.height;
    img.pixels.resize(static_cast<size_t>(at.width) * static_cast<size_t>(at.height));
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x)
            img.pixels[static_cast<size_t>(y) * static_cast<size_t>(at.width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(XGetPixel(xi, x, y)) & 0x00FFFFFFu;
    XDestroyImage(xi);
    return img;
}

// Waits until the window shows more than `share` of lit pixels.
Image screenshot_when_lit(const Window &w, double share, int timeout_ms) {
    Image img;
    for (const auto until = in_ms(timeout_ms); !past(until); pause_ms(100)) {
        img = screenshot(w);
        if (simtest::lit(img) > share) break;
    }
    return img;
}

// Waits until the window's picture differs from `before` in more than
// `share` of its pixels (the window shows the frame after the game's).
Image screenshot_when_changed(const Window &w, const Image &before, double share, int timeout_ms) {
    Image img;
    for (const auto until = in_ms(timeout_ms); !past(until); pause_ms(100)) {
        img = screenshot(w);
        if (simtest::difference(before, img) > share) break;
    }
    return img;
}

void save(const Image &img, const std::string &path) {
    if (!img.pixels.empty()) png_write_page(path.c_str(), img.pixels.data(), img.width, img.width, img.height);
}

// Holds a key down through the X server's test extension, as a person at
// the keyboard would (the window has the input focus), until `held` says the
// game has taken it.
template <class Held> void hold_key(const Window &w, const char *key, Held held) {
    xdotool({"windowfocus", "--sync", std::to_string(w.id)});
    xdotool({"keydown", key});
    held();
    xdotool({"keyup", key});
}

// The dominant frequency of stretches of sound, in windows of 50 ms:
// rising edges per second of every window that is not silent.
std::vector<double> tone_frequencies(const std::string &raw, int rate) {
    const float *s = reinterpret_cast<const float *>(raw.data());
    const size_t n = raw.size() / sizeof(float);
    const size_t win = static_cast<size_t>(rate / 20);
    std::vector<double> f;
    for (size_t at = 0; at + win <= n; at += win) {
        int edges = 0;
        bool sound = false;
        for (size_t i = at + 1; i < at + win; ++i) {
            sound = sound || s[i] != 0.0f;
            edges += s[i - 1] < 0.0f && s[i] > 0.0f ? 1 : 0;
        }
        if (sound && edges > 0) f.push_back(edges * 20.0);
    }
    return f;
}

class SimWindow : public ::testing::Test {
protected:
    // The window's bridge is on the real port: this run's turn on it, and
    // another checkout's run waits (tests/support/bridge_port_lock.h).
    const BridgePortLock port_turn;
    std::string dir;
    simtest::Child child;
    std::string seen; // what the simulator has printed so far
    Window window;

    void SetUp() override {
        if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server: run this test under xvfb-run";
        ASSERT_TRUE(port_turn.held()) << port_turn.error();
        dir = simtest::fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(dir.empty());
        child = simtest::start({SIM, "--data", dir + "/data", "--record", "played.script", "--", "--seconds", "60"}, dir,
                               // In a sanitizer build: the desktop libraries behind SDL (D-Bus,
                               // the GL driver) keep memory to the end; the headless runs check
                               // the simulator's own for leaks.
                               {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir + "/audio.raw",
                                "ASAN_OPTIONS=detect_leaks=0"});
        // SDL makes the window again for its renderer (an OpenGL one): the
        // first window on the X server can go away. The key line comes once
        // the window and its renderer are set up.
        ASSERT_TRUE(simtest::wait_for_output(child, &seen, "sim: keys: ")) << seen;
        window = find_window(HANG_MS);
        ASSERT_NE(window.id, 0u) << "no simulator window appeared";
    }

    simtest::Result stop() {
        const simtest::Result r = simtest::finish(child, seen);
        if (window.display != nullptr) XCloseDisplay(window.display);
        window.display = nullptr;
        return r;
    }

    void TearDown() override {
        if (window.display != nullptr) {
            kill(child.pid, SIGKILL);
            stop();
        }
    }
};

TEST_F(SimWindow, KeysPressedOnTheXServerPlayTheGameAndPlayHeldQuits) {
    const Image title = screenshot_when_lit(window, 0.01, HANG_MS);
    save(title, dir + "/window-title.png");
    ASSERT_GT(simtest::lit(title), 0.01) << "the window shows nothing";
    EXPECT_GE(title.width, 320);

    // MIDDLE, held until the game has left the title: start a game.
    hold_key(window, "space", [&] { simtest::wait_for_output(child, &seen, "TITLE -> SERVE"); });
    ASSERT_NE(seen.find("TITLE -> SERVE"), std::string::npos) << "the game did not start\n" << seen;
    const Image serve = screenshot_when_changed(window, title, 0.05, HANG_MS);
    save(serve, dir + "/window-serve.png");
    EXPECT_GT(simtest::difference(title, serve), 0.05) << "the title screen did not give way to the game";

    // PLAY held until the game says it leaves: however late the X server
    // hands over the key, the game holds it its full 3 s.
    hold_key(window, "p", [&] { simtest::wait_for_output(child, &seen, "nrxbrikfall: exit after "); });
    const simtest::Result r = stop();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(simtest::in_order(r.output, {"nrxbrikfall v1.5.4 start\n", "controller: IDLE\n",
                                           "nrxbrikfall: exit after "}),
              "")
        << r.output;

    // What was played is in the recording, at the game's frames and polls, to
    // the end.
    const std::string played = simtest::read_file(dir + "/played.script");
    EXPECT_EQ(simtest::in_order(played, {" press MIDDLE ", " release MIDDLE ", " press PLAY ", " quit\n"}), "")
        << played;

    // The exit-hold tone rises from 400 Hz towards 1500 Hz and ends in a
    // 1700 Hz beep: all of it came out of the sound card.
    const std::vector<double> f = tone_frequencies(simtest::read_file(dir + "/audio.raw"), 48000);
    ASSERT_FALSE(f.empty()) << "no sound was played";
    const double lowest = *std::min_element(f.begin(), f.end()), highest = *std::max_element(f.begin(), f.end());
    // The margins, for a run on a busy machine (the sound card's thread is
    // the one that may fall behind).
    printf("exit tone: %zu stretches of 50 ms with sound, from %.0f Hz (below 700 wanted) to %.0f Hz (above 1300)\n",
           f.size(), lowest, highest);
    EXPECT_LT(lowest, 700.0);
    EXPECT_GT(highest, 1300.0);
}

// `xdotool key` presses and lets go within a millisecond, long before the
// game's second poll: the simulator holds the key until two polls read it,
// so the tap starts a game (the recording shows MIDDLE down across them).
TEST_F(SimWindow, AnXdotoolKeyTapStartsTheGame) {
    const Image title = screenshot_when_lit(window, 0.01, HANG_MS);
    ASSERT_GT(simtest::lit(title), 0.01) << "the window shows nothing";
    xdotool({"windowfocus", "--sync", std::to_string(window.id)});
    xdotool({"key", "space"});
    ASSERT_TRUE(simtest::wait_for_output(child, &seen, "TITLE -> SERVE")) << "the tap did not start a game\n" << seen;
    const Image serve = screenshot_when_changed(window, title, 0.05, HANG_MS);
    save(serve, dir + "/window-after-tap.png");
    EXPECT_GT(simtest::difference(title, serve), 0.05) << "the tap did not start a game";
    kill(child.pid, SIGTERM);
    const simtest::Result r = stop();
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string played = simtest::read_file(dir + "/played.script");
    EXPECT_EQ(simtest::in_order(played, {" press MIDDLE ", " release MIDDLE "}), "") << played;
}

TEST_F(SimWindow, ClosingTheWindowEndsTheGameAsSigtermDoes) {
    ASSERT_GT(simtest::lit(screenshot_when_lit(window, 0.01, HANG_MS)), 0.01);
    const Atom protocols = XInternAtom(window.display, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(window.display, "WM_DELETE_WINDOW", False);
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window.id;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(del);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(window.display, window.id, False, NoEventMask, &ev);
    XFlush(window.display);
    const simtest::Result r = stop();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(simtest::in_order(r.output, {"sim: window closed\n", "nrxbrikfall: exit after "}), "") << r.output;
}

TEST(SimDisplay, AWorkingDisplayIsFoundAndNamed) {
    const char *display = getenv("DISPLAY");
    if (display == nullptr) GTEST_SKIP() << "no X server: run this test under xvfb-run";
    // Its own line only, whatever the libraries under SDL think of the
    // environment (no $XDG_RUNTIME_DIR here).
    const simtest::Result r =
        simtest::run({SIM, "--check-display"}, "", {}, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, std::string("sim: display: SDL's x11 driver on $DISPLAY=\"") + display + "\"\n");
}

// No sound card (ALSA asked for card 9, which no machine has): one line says
// so, in place of the eight that ALSA itself writes, and the game plays on.
TEST(SimDisplay, NoSoundCardIsOneLine) {
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server: run this test under xvfb-run";
    const std::string dir = simtest::fresh_dir("no-sound");
    const simtest::Result r =
        simtest::run({SIM, "--no-bridge", "--data", dir + "/data", "--", "--seconds", "1"}, dir,
                     {"SDL_AUDIODRIVER=alsa", "ALSA_CARD=9", "ASAN_OPTIONS=detect_leaks=0"}, {"AUDIODEV"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("sim: no sound: ", 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("\nsim: no sound"), std::string::npos) << "said twice: " << r.output;
    EXPECT_EQ(r.output.find("ALSA lib"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("nrxbrikfall: exit after "), std::string::npos) << r.output;
}

} // namespace
