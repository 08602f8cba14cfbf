// The overlay framebuffer against the stand-in /dev/fb0: every refusal line,
// the stretch to three pages, the first page, flipping and the way home.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "sim/fake_fb.h"
#include "sim/standin.h"
#include "src/display/fb.h"

namespace {

// Both the fake device and fb_state are global, so a case begins with SetUp, then changes the fake
// device, then calls open_fb and looks at result, fb_state and the call counts. Tests with several
// cases call SetUp again themselves, since gtest runs it only once per test.
class FbTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        // Written out in full because the state outlives a test: a descriptor or page left from
        // the case before would otherwise carry over. The negative descriptor means nothing is
        // open, and 1080 and 2160 are the first lines of the two pages the flips use.
        fb_state = FbState{-1, nullptr, {}, {}, {}, {1080, 2160}, 1, 1080, false, 0};
        canvas = Canvas{};
    }

    // Runs fb_overlay_open and returns what it wrote to standard error.
    std::string open_fb(bool probe = false) {
        // The capture has to surround the open alone. gtest allows one capture at a time, and a
        // failure message printed in between would end up in the text being compared.
        testing::internal::CaptureStderr();
        result = fb_overlay_open(probe, &canvas);
        return testing::internal::GetCapturedStderr();
    }

    // Kept in the fixture because fb_overlay_open fills it and the later page calls work on the
    // same canvas.
    Canvas canvas{};
    FbOpenResult result = FB_FAILED;
};

// What a fresh fake device reports. 7680 is 1920 pixels of four bytes, and 24883200 is 3240 such
// lines, three pages of 1080.
const char kInfo720[] = "fb0: stride=7680 smem=24883200 yres=720 yvirt=3240 yoff=0\n";

TEST_F(FbTest, OpensTheGogglesLayoutAndSetsTheCanvas) {
    for (int panel : {720, 1080}) {
        // Gives the second panel a fresh device and an empty canvas, so that no value set for 720
        // can satisfy the checks for 1080.
        SetUp();
        fakefb_set_panel(panel);
        const std::string err = open_fb();
        EXPECT_EQ(result, FB_OPENED);
        EXPECT_EQ(err, "fb0: stride=7680 smem=24883200 yres=" + std::to_string(panel) + " yvirt=3240 yoff=0\n");
        EXPECT_EQ(canvas.stride, 1920);
        EXPECT_EQ(canvas.width, panel == 720 ? 1280 : 1920);
        EXPECT_EQ(canvas.height, panel);
        EXPECT_EQ(canvas.scale, panel == 720 ? 1.0 : 1.5);
        EXPECT_GE(fb_state.fb_fd, 0);
        EXPECT_EQ(fakefb_count(FBIOPUT_VSCREENINFO), 0) << "height already 3240: no change";
        // A successful open keeps the descriptor, since the later pans need it.
        EXPECT_EQ(fakefb().close_count, 0);
        EXPECT_EQ(fb_state.restore_var.yres_virtual, 3240u);
    }
}

// One way to break an accepted layout. The function gets both device records, as some checks read
// the fixed one and others the variable one.
struct LayoutCase {
    const char *name;
    std::function<void(fb_fix_screeninfo &, fb_var_screeninfo &)> spoil;
};

TEST_F(FbTest, RefusesEveryOtherLayoutWithTheReportLine) {
    // Each case starts from the 1080 layout the previous test opens, so the one spoiled property
    // must be what causes the refusal. Several sit right beside the accepted value: 2159 is one
    // line short of the minimum of 2160, and the mixed panel joins a valid width to a valid
    // height.
    const LayoutCase cases[] = {
        {"id only begins with arfb", [](auto &f, auto &) { memcpy(f.id, "arfb0", 6); }},
        {"id in capitals", [](auto &f, auto &) { memcpy(f.id, "ARFB", 4); }},
        {"other panel", [](auto &, auto &v) { v.xres = 800; v.yres = 600; }},
        {"mixed panel", [](auto &, auto &v) { v.xres = 1920; v.yres = 720; }},
        {"planar", [](auto &f, auto &) { f.type = 1; }},
        {"16 bpp", [](auto &, auto &v) { v.bits_per_pixel = 16; }},
        {"x offset", [](auto &, auto &v) { v.xoffset = 8; }},
        {"y wrap", [](auto &, auto &v) { v.vmode |= FB_VMODE_YWRAP; }},
        {"virtual width 2048", [](auto &, auto &v) { v.xres_virtual = 2048; }},
        {"virtual width below panel", [](auto &, auto &v) { v.xres_virtual = 1000; }},
        {"virtual height 2159", [](auto &, auto &v) { v.yres_virtual = 2159; }},
        {"line length", [](auto &f, auto &) { f.line_length = 5120; }},
        {"red offset", [](auto &, auto &v) { v.red.offset = 0; }},
        {"blue offset", [](auto &, auto &v) { v.blue.offset = 16; }},
        {"alpha offset", [](auto &, auto &v) { v.transp.offset = 0; }},
        {"green length", [](auto &, auto &v) { v.green.length = 6; }},
        {"alpha length", [](auto &, auto &v) { v.transp.length = 0; }},
        {"msb right", [](auto &, auto &v) { v.blue.msb_right = 1; }},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fakefb_set_panel(1080);
        c.spoil(fakefb().fix, fakefb().var);
        const std::string err = open_fb();
        EXPECT_EQ(result, FB_FAILED);
        // Only the start and the end of the line are compared, because the middle repeats the
        // spoiled values and differs from case to case.
        const auto line = err.find("unsupported fb0 layout: id=");
        ASSERT_NE(line, std::string::npos) << err;
        EXPECT_NE(err.find("(need arfb, 1280x720 or 1920x1080, stride=7680, yvirt>=2160, ARGB8888)\n"), std::string::npos);
        EXPECT_EQ(fakefb().close_count, 1);
        // Refusal must come before anything is changed or mapped, leaving the display as it was
        // found.
        EXPECT_EQ(fakefb_count(FBIOPUT_VSCREENINFO), 0);
        EXPECT_EQ(fakefb().calls[FAKEFB_MMAP], 0);
        EXPECT_LT(fb_state.fb_fd, 0);
    }
}

// Two properties are wrong at once, yet one report line is expected, showing the values as read.
// Comparing the whole text also fixes the order: the information line first, then the refusal.
TEST_F(FbTest, ReportLineNamesTheLayoutFound) {
    fakefb_set_panel(1080);
    fakefb().var.yres_virtual = 2159;
    fakefb().var.bits_per_pixel = 24;
    const std::string err = open_fb();
    EXPECT_EQ(err, "fb0: stride=7680 smem=24883200 yres=1080 yvirt=2159 yoff=0\n"
                   "unsupported fb0 layout: id=arfb 1920x1080 virt=1920x2159 bpp=24 stride=7680 smem=24883200 "
                   "(need arfb, 1280x720 or 1920x1080, stride=7680, yvirt>=2160, ARGB8888)\n");
}

TEST_F(FbTest, NeedsMemoryForThreePages) {
    // One byte less than 3240 lines of 7680 bytes. The second half of the test shows that exactly
    // 24883200 is enough.
    fakefb().fix.smem_len = 24883199;
    std::string err = open_fb();
    EXPECT_EQ(result, FB_FAILED);
    EXPECT_NE(err.find("refusing: fb0 too small for two overlay pages (smem=24883199)\n"), std::string::npos);
    EXPECT_EQ(fakefb().close_count, 1);

    SetUp();
    fakefb().fix.smem_len = 24883200;
    err = open_fb();
    EXPECT_EQ(result, FB_OPENED);
}

TEST_F(FbTest, RefusesAnUnknownPanOffset) {
    // The known offsets are the page starts 0, 1080 and 2160; 540 lies in the middle of a page.
    fakefb().var.yoffset = 540;
    const std::string err = open_fb();
    EXPECT_EQ(result, FB_FAILED);
    EXPECT_NE(err.find("refusing: unknown pan offset (yoffset=540)\n"), std::string::npos);
    EXPECT_EQ(fakefb().close_count, 1);
}

TEST_F(FbTest, WarnsAboutAnotherOverlayButCarriesOn) {
    // Both are starts of overlay pages, so they draw a warning but no refusal, unlike 540 in the
    // test above.
    for (unsigned offset : {1080u, 2160u}) {
        SetUp();
        fakefb().var.yoffset = offset;
        const std::string err = open_fb();
        EXPECT_EQ(result, FB_OPENED);
        EXPECT_NE(err.find("WARNING: yoffset=" + std::to_string(offset) + " at start (another overlay running?)\n"),
                  std::string::npos);
    }
}

TEST_F(FbTest, StretchesTheVirtualHeightToThreePages) {
    // One height below 3240 and one above it: both must end at exactly 3240, so a larger virtual
    // height is changed as well.
    for (unsigned height : {2160u, 4320u}) {
        SCOPED_TRACE(height);
        SetUp();
        fakefb().var.yres_virtual = height;
        // Enough memory for 4320 lines, so that the size check cannot be what decides the taller
        // case.
        fakefb().fix.smem_len = 4320u * 7680u;
        const std::string err = open_fb();
        EXPECT_EQ(result, FB_OPENED) << err;
        ASSERT_EQ(fakefb_count(FBIOPUT_VSCREENINFO), 1);
        // Only the height changes in the record written.
        fb_var_screeninfo expected = fakefb().log[0].var;
        // The first logged call holds the variable record as the open read it. With the height
        // replaced it must match the written record byte for byte, so any other field altered on
        // the way would fail the comparison.
        expected.yres_virtual = 3240;
        const FakeFbIoctl *put = nullptr;
        // The count of one was asserted above, so this finds the only write. The pointer stays
        // valid because nothing is added to the log afterwards.
        for (const FakeFbIoctl &e : fakefb().log)
            if (e.request == FBIOPUT_VSCREENINFO) put = &e;
        ASSERT_NE(put, nullptr);
        EXPECT_EQ(memcmp(&put->var, &expected, sizeof expected), 0);
        // Both records are read again after the change.
        EXPECT_EQ(fakefb().calls[FAKEFB_GET_VAR], 2);
        EXPECT_EQ(fakefb().calls[FAKEFB_GET_FIX], 2);
        // The saved record is the one read back after the change, so the pan home asks with the
        // height now in force and not the old one.
        EXPECT_EQ(fb_state.restore_var.yres_virtual, 3240u);
    }
}

TEST_F(FbTest, RefusalsAfterTheHeightChange) {
    // The cases follow the order of the open: the write, the two reads after it, the height read
    // back, and then the first checks once more on the new values. ok_calls sets how many calls
    // succeed before they fail, so 1 lets the first read through and breaks the second, while 0
    // fails at once.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *line;
    } cases[] = {
        {"put fails", [] { fakefb().ok_calls[FAKEFB_PUT_VAR] = 0; }, "FBIOPUT yvirt=3240 failed errno=22\n"},
        {"re-read of var fails", [] { fakefb().ok_calls[FAKEFB_GET_VAR] = 1; },
         "post-PUT re-GET failed \u2014 refusing\n"},
        {"re-read of fix fails", [] { fakefb().ok_calls[FAKEFB_GET_FIX] = 1; },
         "post-PUT re-GET failed \u2014 refusing\n"},
        {"driver keeps its height", [] { fakefb().put_ignores_yres_virtual = true; },
         "post-PUT yvirt!=3240 \u2014 refusing\n"},
        {"recheck: pan offset moved", [] { fakefb().on_put = [](fb_var_screeninfo &v) { v.yoffset = 540; }; },
         "refusing: unknown pan offset (yoffset=540)\n"},
        {"recheck: layout changed", [] { fakefb().on_put = [](fb_var_screeninfo &v) { v.bits_per_pixel = 16; }; },
         "unsupported fb0 layout: id=arfb 1280x720 virt=1920x3240 bpp=16"},
        {"recheck: memory shrank", [] {
             // The hook is handed only the variable record, so the fixed one is reached through
             // the global device. 16588800 is 2160 lines of 7680 bytes, one page too few.
             fakefb().on_put = [](fb_var_screeninfo &) { fakefb().fix.smem_len = 16588800; };
         },
         "refusing: fb0 too small for two overlay pages (smem=16588800)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Without a height other than 3240 the open writes nothing, and none of these failures
        // could occur.
        fakefb().var.yres_virtual = 2160;
        c.arrange();
        const std::string err = open_fb();
        EXPECT_EQ(result, FB_FAILED);
        // A search and not an equality, because the information line comes first and the layout
        // case lists only the beginning of its line.
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(fakefb().close_count, 1);
        EXPECT_EQ(fakefb().calls[FAKEFB_MMAP], 0);
        EXPECT_LT(fb_state.fb_fd, 0);
    }
}

TEST_F(FbTest, DeviceAndMappingFailures) {
    fakefb().present = false;
    std::string err = open_fb();
    EXPECT_EQ(result, FB_FAILED);
    // The information line is missing here because no record could be read.
    EXPECT_EQ(err, "fb0: No such file or directory\n");
    EXPECT_EQ(fakefb().close_count, 0) << "nothing was open";

    // Either read failing gives the same single line, and the descriptor already open has to be
    // closed again.
    for (FakeFbCall call : {FAKEFB_GET_VAR, FAKEFB_GET_FIX}) {
        SetUp();
        fakefb().ok_calls[call] = 0;
        err = open_fb();
        EXPECT_EQ(result, FB_FAILED);
        EXPECT_EQ(err, "ioctl: Invalid argument\n");
        EXPECT_EQ(fakefb().close_count, 1);
    }

    SetUp();
    fakefb().ok_calls[FAKEFB_MMAP] = 0;
    // Sets the error the failing call reports, so the message is known to come from errno and not
    // from a fixed text.
    fakefb().fail_errno = ENOMEM;
    err = open_fb();
    EXPECT_EQ(result, FB_FAILED);
    // The information line comes before the mapping error: the layout had been read and accepted
    // by then.
    EXPECT_EQ(err, std::string(kInfo720) + "mmap: Cannot allocate memory\n");
    EXPECT_EQ(fakefb().close_count, 1);
    EXPECT_LT(fb_state.fb_fd, 0);
}

TEST_F(FbTest, ProbePrintsTheInformationLineEvenForARefusedLayout) {
    // Either change alone would refuse a normal open. The probe stops after the information line,
    // before the layout checks, and closes the device without mapping or changing it.
    fakefb().var.yres_virtual = 100;
    memcpy(fakefb().fix.id, "other", 6);
    const std::string err = open_fb(true);
    EXPECT_EQ(result, FB_PROBE_DONE);
    EXPECT_EQ(err, "fb0: stride=7680 smem=24883200 yres=720 yvirt=100 yoff=0\n");
    EXPECT_EQ(fakefb().close_count, 1);
    EXPECT_EQ(fakefb_count(FBIOPUT_VSCREENINFO), 0);
    EXPECT_EQ(fakefb().calls[FAKEFB_MMAP], 0);
}

TEST_F(FbTest, FirstPageIsTheOneNotOnScreen) {
    const struct {
        // The first page must not be the visible one, or drawing would show half finished.
        // Starting at 0 or 2160 gives 1080, and starting at 1080 gives 2160.
        unsigned start;
        int first_back;
    } cases[] = {{0, 1080}, {1080, 2160}, {2160, 1080}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        SetUp();
        fakefb().var.yoffset = c.start;
        open_fb();
        ASSERT_EQ(result, FB_OPENED);
        EXPECT_EQ(fb_choose_first_page(), c.first_back);
        EXPECT_EQ(canvas_set_page(&canvas), c.first_back);
        // The map is addressed in bytes, 7680 to a line, so page 1080 begins 8294400 bytes in.
        EXPECT_EQ(reinterpret_cast<uint8_t *>(canvas.pixels), fb_state.fb_map + 7680u * c.first_back);
    }
}

// From each start offset: the flips take turns between the two pages, the
// first on the one not on screen, and the way home is line 0, the goggles'
// own page, even when the display started on one of the game's pages
// (another overlay left it there).
TEST_F(FbTest, FlipsAlternateThePagesAndRestoreGoesHome) {
    const struct {
        unsigned start;
        int first;
        int second;
    } cases[] = {{0, 1080, 2160}, {1080, 2160, 1080}, {2160, 1080, 2160}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "start offset " << c.start);
        SetUp();
        fakefb().var.yoffset = c.start;
        open_fb();
        ASSERT_EQ(result, FB_OPENED);
        // Has to run after the open, which reads the start offset, and before the first
        // canvas_set_page, which points the canvas at the page chosen here.
        fb_choose_first_page();
        int rows[4];
        for (int &row : rows) {
            canvas.whole_blocks = true; // what a clear of the page before left
            row = canvas_set_page(&canvas);
            EXPECT_FALSE(canvas.whole_blocks) << "a new page is one the canvas knows nothing of";
            EXPECT_EQ(fb_flip(), 0);
            // The reference is good only until the next device call adds to the log, so it is
            // taken anew after each flip.
            const FakeFbIoctl &pan = fakefb().log.back();
            EXPECT_EQ(pan.request, static_cast<unsigned long>(FBIOPAN_DISPLAY));
            EXPECT_EQ(pan.var.yoffset, static_cast<unsigned>(row));
            EXPECT_EQ(pan.var.xoffset, 0u);
            EXPECT_EQ(pan.var.yres_virtual, 3240u);
        }
        EXPECT_EQ(rows[0], c.first);
        EXPECT_EQ(rows[1], c.second);
        EXPECT_EQ(rows[2], c.first);
        EXPECT_EQ(rows[3], c.second);
        // Comparing log sizes proves that the restore made a single call, which checking the last
        // entry alone would not.
        const size_t before = fakefb().log.size();
        fb_restore();
        ASSERT_EQ(fakefb().log.size(), before + 1) << "one pan home";
        EXPECT_EQ(fakefb().log.back().request, static_cast<unsigned long>(FBIOPAN_DISPLAY));
        EXPECT_EQ(fakefb().log.back().var.yoffset, 0u);
        EXPECT_EQ(fakefb().log.back().result, 0);
        EXPECT_EQ(fakefb().var.yoffset, 0u);
    }
}

TEST_F(FbTest, AFailedFlipRedrawsTheSamePageAndNeverGoesHome) {
    fakefb().var.yoffset = 1080;
    open_fb();
    ASSERT_EQ(result, FB_OPENED);
    fb_choose_first_page();
    // Set after the open so that only the pans fail. With the display on 1080 the back page is
    // 2160, and it must come back on each of the three tries because no flip succeeded.
    fakefb().ok_calls[FAKEFB_PAN] = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(canvas_set_page(&canvas), 2160);
        EXPECT_NE(fb_flip(), 0);
    }
    EXPECT_EQ(fakefb().var.yoffset, 1080u) << "the display stays where it was";
    const size_t before = fakefb().log.size();
    // The offset stays at 1080 and is not set to 0: the way home is owed only once a flip of our
    // own has moved the display.
    fb_restore();
    EXPECT_EQ(fakefb().log.size(), before) << "no pan home without a successful flip";
}

TEST_F(FbTest, AFlipThatSucceedsLaterMovesOn) {
    open_fb();
    fb_choose_first_page();
    fakefb().ok_calls[FAKEFB_PAN] = 0;
    EXPECT_EQ(canvas_set_page(&canvas), 1080);
    EXPECT_NE(fb_flip(), 0);
    // Lifts the limit, so pans succeed again. The page 1080 that failed is offered once more, and
    // only its successful flip leads on to 2160.
    fakefb().ok_calls[FAKEFB_PAN] = -1;
    EXPECT_EQ(canvas_set_page(&canvas), 1080);
    EXPECT_EQ(fb_flip(), 0);
    EXPECT_EQ(canvas_set_page(&canvas), 2160);
}

// The kernel checks a pan against the device's own virtual height, not the
// one the caller passes: when something else has shrunk it to two pages on
// the 1080 panel, the pan to line 2160 is refused and that page is drawn
// again until the height is back.
TEST_F(FbTest, APanOutsideTheDevicesVirtualHeightIsRefused) {
    fakefb_set_panel(1080);
    open_fb();
    ASSERT_EQ(result, FB_OPENED);
    fb_choose_first_page();
    // Shrinks the height in the device alone, after the open has saved 3240 in its own record. A
    // panel of 1080 lines at offset 1080 ends at 2160 and still fits; at offset 2160 it would end
    // at 3240.
    fakefb().var.yres_virtual = 2160;
    EXPECT_EQ(canvas_set_page(&canvas), 1080);
    EXPECT_EQ(fb_flip(), 0);
    EXPECT_EQ(canvas_set_page(&canvas), 2160);
    EXPECT_NE(fb_flip(), 0);
    // Refused calls are logged too, so the last entry is the failed pan itself.
    EXPECT_EQ(fakefb().log.back().var.yres_virtual, 3240u) << "the game asked with its own height";
    EXPECT_EQ(fakefb().var.yoffset, 1080u);
    EXPECT_EQ(canvas_set_page(&canvas), 2160);
    // With the height back the same page can be shown, with no new open or choice of page needed.
    fakefb().var.yres_virtual = 3240;
    EXPECT_EQ(fb_flip(), 0);
    EXPECT_EQ(fakefb().var.yoffset, 2160u);
}

} // namespace
