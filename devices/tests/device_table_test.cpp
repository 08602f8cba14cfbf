// One table of device calls, run through the seam against every backend that
// models the goggles' devices: the stand-in backend (sim/) on the PC and the
// goggles' processor, the page's (web/os_web.cpp) under node. Each row is a
// call as the program makes it and what the goggles' kernel answers and
// leaves (the kernel drivers of emu/kernel and the kernel's own cores).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "devices/tests/table_backend.h"
#include "src/modegate/remote_i2c.h"
#include "src/os/os.h"

namespace {

// Drives the framebuffer, the PWM files, the converter's page, the I2C transport and the loopback
// through the os_ calls, and compares each result and errno with what a table row or a fixed
// sequence expects. Small helpers fold a call into 0 or an errno, so that success and failure fit
// one column. State is then read back through the device itself, not taken from the caller's copy.
// The fixture resets the backend around each test; framebuffer rows also reset and load anew for
// themselves, while PWM and I2C rows build on the rows before them.
class DeviceTable : public ::testing::Test {
  protected:
    void SetUp() override { table_reset(); }
    void TearDown() override { table_reset(); }
};

// ---- the framebuffer ------------------------------------------------------------

constexpr uint32_t MEM = 3u * 1080u * 7680u;

// The three arguments of table_fb_load, in its order: the state a row starts from.
struct FbStart {
    uint32_t panel, yres_virtual, yoffset;
};

// What a test wants to see of the device's record.
struct FbSeen {
    uint32_t xres, yres, xres_virtual, yres_virtual, yoffset, bits_per_pixel;
};

FbSeen seen(const fb_var_screeninfo &v) {
    return FbSeen{v.xres, v.yres, v.xres_virtual, v.yres_virtual, v.yoffset, v.bits_per_pixel};
}

// Records are compared as text, so a failed expectation prints all six fields at once instead of
// the first that differs.
std::string text(const FbSeen &s) {
    return std::to_string(s.xres) + "x" + std::to_string(s.yres) + " virt " + std::to_string(s.xres_virtual) + "x" +
           std::to_string(s.yres_virtual) + " yoff " + std::to_string(s.yoffset) + " bpp " +
           std::to_string(s.bits_per_pixel);
}

int open_fb() {
    const int fd = os_open("/dev/fb0", O_RDWR);
    EXPECT_GE(fd, 0) << table_backend();
    return fd;
}

fb_var_screeninfo get_var(int fd) {
    fb_var_screeninfo v{};
    EXPECT_EQ(os_ioctl(fd, FBIOGET_VSCREENINFO, &v), 0) << table_backend();
    return v;
}

// One ioctl: 0 or the errno.
int call(int fd, unsigned long request, void *arg) {
    // Cleared first, so that an errno left by an earlier call cannot pass for this one's.
    errno = 0;
    return os_ioctl(fd, request, arg) == 0 ? 0 : errno;
}

TEST_F(DeviceTable, TheFramebufferComesUpAsTheDriverLoads) {
    for (const uint32_t panel : {720u, 1080u}) {
        // The fixture resets once per test, so the second panel needs its own reset before it
        // loads.
        table_reset();
        ASSERT_TRUE(table_fb_load(panel, 2160, 0)) << table_backend();
        const int fd = open_fb();
        const fb_var_screeninfo v = get_var(fd);
        // The visible width follows the panel (1280 for 720 lines, 1920 for 1080), but the virtual
        // width is 1920 for both. At 32 bits a pixel that makes the line length of 7680 bytes
        // checked below.
        const FbSeen want{panel == 720 ? 1280u : 1920u, panel, 1920, 2160, 0, 32};
        EXPECT_EQ(text(seen(v)), text(want)) << table_backend();
        EXPECT_EQ(v.transp.offset, 24u);
        EXPECT_EQ(v.red.offset, 16u);
        EXPECT_EQ(v.blue.offset, 0u);
        EXPECT_EQ(v.vmode, static_cast<uint32_t>(FB_VMODE_NONINTERLACED));
        EXPECT_EQ(v.activate, static_cast<uint32_t>(FB_ACTIVATE_NOW));
        fb_fix_screeninfo f{};
        ASSERT_EQ(call(fd, FBIOGET_FSCREENINFO, &f), 0);
        // Compares the first four characters only; whatever follows them in the id field is left
        // open.
        EXPECT_EQ(std::string(f.id, 4), "arfb");
        EXPECT_EQ(f.smem_len, MEM);
        EXPECT_EQ(f.line_length, 7680u);
        EXPECT_EQ(f.xpanstep, 0);
        EXPECT_EQ(f.ypanstep, 1);
        EXPECT_EQ(f.ywrapstep, 0);
        os_close(fd);
    }
    // Parameters the driver refuses to load with.
    EXPECT_FALSE(table_fb_load(900, 2160, 0));
    // One line more than the memory holds: MEM is 3 * 1080 = 3240 lines of 7680 bytes.
    EXPECT_FALSE(table_fb_load(720, 3241, 0));
    // One line fewer than the panel shows.
    EXPECT_FALSE(table_fb_load(1080, 1079, 0));
    // The start line must leave a whole panel below it: 1441 + 720 = 2161, one more than the 2160
    // virtual lines.
    EXPECT_FALSE(table_fb_load(720, 2160, 1441));
}

struct PutRow {
    const char *name;
    FbStart start;
    // Rows edit the record the device has just returned, so each names only the fields it means to
    // change. The lambdas must capture nothing, or they would not convert to a plain function
    // pointer.
    void (*edit)(fb_var_screeninfo &); // from the record GET returned
    int error;
    FbSeen after;   // the device's record afterwards
    FbSeen answer;  // what the call hands back in the caller's record (on success)
};

TEST_F(DeviceTable, PutVarTakesWhatTheDriverTakes) {
    const FbSeen k720_2160{1280, 720, 1920, 2160, 0, 32};
    const FbSeen k720_3240{1280, 720, 1920, 3240, 0, 32};
    // Limits sit in pairs or one step off. A start line of 1080 on a 720 panel ends at 1800,
    // inside 3240; 1081 on a 1080 panel ends at 2161, outside 2160. The overflow row multiplies
    // 0x80000000 by 2160, which is 0 in 32 bits, so a check on the wrapped product alone would let
    // it pass. The test-only row is the one success where answer and device differ: the caller
    // sees 3240 lines, the device keeps 2160.
    const PutRow rows[] = {
        {"three pages", {720, 2160, 0}, [](auto &v) { v.yres_virtual = 3240; }, 0, k720_3240, k720_3240},
        {"the panel's own height", {720, 2160, 0}, [](auto &v) { v.yres_virtual = 720; }, 0,
         {1280, 720, 1920, 720, 0, 32}, {1280, 720, 1920, 720, 0, 32}},
        {"a 16-bit request", {720, 2160, 0}, [](auto &v) { v.bits_per_pixel = 16; }, EINVAL, k720_2160, {}},
        {"yres 1080 on a 720 panel", {720, 2160, 0}, [](auto &v) { v.yres = 1080; v.xres = 1920; }, EINVAL,
         k720_2160, {}},
        {"xres of another panel", {1080, 2160, 0}, [](auto &v) { v.xres = 1280; }, EINVAL,
         {1920, 1080, 1920, 2160, 0, 32}, {}},
        {"a start line of 1080 in the request", {720, 2160, 0}, [](auto &v) { v.yres_virtual = 3240; v.yoffset = 1080; },
         0, {1280, 720, 1920, 3240, 1080, 32}, {1280, 720, 1920, 3240, 1080, 32}},
        {"a start line beyond the new height", {1080, 3240, 0}, [](auto &v) { v.yres_virtual = 2160; v.yoffset = 1081; },
         EINVAL, {1920, 1080, 1920, 3240, 0, 32}, {}},
        {"more lines than the memory", {720, 2160, 0}, [](auto &v) { v.yres_virtual = 3241; }, EINVAL, k720_2160, {}},
        {"fewer lines than the panel", {720, 2160, 0}, [](auto &v) { v.yres_virtual = 719; }, EINVAL, k720_2160, {}},
        {"a wrapping display", {720, 2160, 0}, [](auto &v) { v.vmode = FB_VMODE_YWRAP; }, EINVAL, k720_2160, {}},
        {"the hardware's fields are the hardware's", {720, 2160, 0},
         [](auto &v) { v.xres_virtual = 2048; v.xoffset = 8; v.transp.length = 0; v.yres_virtual = 3240; }, 0,
         k720_3240, k720_3240},
        {"a virtual size whose product overflows", {720, 2160, 0}, [](auto &v) { v.xres_virtual = 0x80000000u; },
         EINVAL, k720_2160, {}},
        {"a panel below eight lines", {720, 2160, 0}, [](auto &v) { v.yres = 7; }, EINVAL, k720_2160, {}},
        {"only a test", {720, 2160, 0}, [](auto &v) { v.yres_virtual = 3240; v.activate = FB_ACTIVATE_TEST; }, 0,
         k720_2160, k720_3240},
        {"the record it has", {720, 2160, 540}, [](auto &) {}, 0, {1280, 720, 1920, 2160, 540, 32},
         {1280, 720, 1920, 2160, 540, 32}},
        {"forgetting the mode in use", {720, 2160, 0}, [](auto &v) { v.activate = FB_ACTIVATE_INV_MODE; }, EINVAL,
         k720_2160, {}},
    };
    for (const PutRow &r : rows) {
        // Each row loads the driver afresh, so rows can be added, removed or reordered freely.
        table_reset();
        ASSERT_TRUE(table_fb_load(r.start.panel, r.start.yres_virtual, r.start.yoffset)) << r.name;
        const int fd = open_fb();
        fb_var_screeninfo want = get_var(fd);
        r.edit(want);
        EXPECT_EQ(call(fd, FBIOPUT_VSCREENINFO, &want), r.error) << table_backend() << ": " << r.name;
        // A refused call promises nothing about the caller's record, so those rows leave their
        // answer empty and it is not compared.
        if (r.error == 0) {
            EXPECT_EQ(text(seen(want)), text(r.answer)) << table_backend() << ": " << r.name;
        }
        // Asks the device again instead of looking at want, which holds the request. For a refused
        // row this shows that nothing was changed halfway.
        EXPECT_EQ(text(seen(get_var(fd))), text(r.after)) << table_backend() << ": " << r.name;
        os_close(fd);
    }
}

struct PanRow {
    const char *name;
    FbStart start;
    void (*edit)(fb_var_screeninfo &);
    int error;
    // Read only for rows that succeed; after a refusal the test expects the start line the row
    // began with.
    uint32_t yoffset_after;
};

TEST_F(DeviceTable, PanMovesTheStartLineInsideTheDevicesOwnHeight) {
    const PanRow rows[] = {
        {"the second page", {720, 2160, 0}, [](auto &v) { v.yoffset = 1080; }, 0, 1080},
        {"the last line that fits", {720, 2160, 0}, [](auto &v) { v.yoffset = 1440; }, 0, 1440},
        {"one line further", {720, 2160, 0}, [](auto &v) { v.yoffset = 1441; }, EINVAL, 0},
        {"back home", {1080, 3240, 2160}, [](auto &v) { v.yoffset = 0; }, 0, 0},
        {"the caller's height is not looked at", {720, 2160, 0},
         [](auto &v) { v.yres_virtual = 3240; v.yoffset = 2160; }, EINVAL, 0},
        {"sideways", {720, 2160, 0}, [](auto &v) { v.xoffset = 1; }, EINVAL, 0},
        {"a wrap with nowhere to wrap", {720, 2160, 0}, [](auto &v) { v.vmode = FB_VMODE_YWRAP; v.yoffset = 10; },
         EINVAL, 0},
    };
    for (const PanRow &r : rows) {
        table_reset();
        ASSERT_TRUE(table_fb_load(r.start.panel, r.start.yres_virtual, r.start.yoffset)) << r.name;
        const int fd = open_fb();
        fb_var_screeninfo want = get_var(fd);
        r.edit(want);
        EXPECT_EQ(call(fd, FBIOPAN_DISPLAY, &want), r.error) << table_backend() << ": " << r.name;
        const fb_var_screeninfo after = get_var(fd);
        EXPECT_EQ(after.yoffset, r.error == 0 ? r.yoffset_after : r.start.yoffset) << table_backend() << ": " << r.name;
        // A pan moves the start line only, so the device's height must stay as loaded even when
        // the caller's record carries another.
        EXPECT_EQ(after.yres_virtual, r.start.yres_virtual) << r.name;
        os_close(fd);
    }
}

TEST_F(DeviceTable, AWrapPanToLineZeroMarksTheRecord) {
    // The core takes a wrap to line 0 (there is nothing to check) and keeps
    // the flag in the device's record; a pan without it clears it again.
    ASSERT_TRUE(table_fb_load(720, 2160, 1080));
    const int fd = open_fb();
    fb_var_screeninfo want = get_var(fd);
    want.yoffset = 0;
    want.vmode = FB_VMODE_YWRAP;
    ASSERT_EQ(call(fd, FBIOPAN_DISPLAY, &want), 0) << table_backend();
    // Read from a fresh record, since want still carries the flag the test set itself.
    EXPECT_EQ(get_var(fd).vmode & FB_VMODE_YWRAP, static_cast<uint32_t>(FB_VMODE_YWRAP));
    // The start line stays 0, so the flag is the only difference between the two pans.
    want.vmode = 0;
    ASSERT_EQ(call(fd, FBIOPAN_DISPLAY, &want), 0);
    EXPECT_EQ(get_var(fd).vmode & FB_VMODE_YWRAP, 0u);
    os_close(fd);
}

TEST_F(DeviceTable, TheMemoryMapsWholeAndAPageAtATime) {
    // MEM is exactly 6075 pages of 4096 bytes, so one byte more would need a page that is not
    // there; the same holds for 4097 bytes from the last page on. Offset 100 fails for not being
    // the start of a page. A length of 1 is accepted, but a length of 0 is not.
    const struct {
        size_t len;
        int64_t offset;
        int error;
    } rows[] = {
        {MEM, 0, 0},           {MEM + 1, 0, EINVAL},  {MEM - 4096, 4096, 0}, {4096, MEM - 4096, 0},
        {4097, MEM - 4096, EINVAL}, {4096, 100, EINVAL}, {0, 0, EINVAL},     {1, 0, 0},
    };
    // No table_fb_load here: the test uses the framebuffer as table_reset leaves it.
    const int fd = open_fb();
    for (const auto &r : rows) {
        errno = 0;
        void *p = os_mmap(nullptr, r.len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, r.offset);
        // errno counts only when the mapping failed; a successful call need not leave it at 0.
        EXPECT_EQ(p == MAP_FAILED ? errno : 0, r.error) << table_backend() << ": " << r.len << " at " << r.offset;
    }
    // A page further in is the same memory as the whole mapping there.
    auto *whole = static_cast<uint8_t *>(os_mmap(nullptr, MEM, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    auto *last = static_cast<uint8_t *>(os_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, MEM - 4096));
    ASSERT_NE(whole, MAP_FAILED);
    ASSERT_NE(last, MAP_FAILED);
    // Written through one mapping and read through the other. Byte 7 of the last page must be byte
    // MEM - 4096 + 7 of the whole, which fails if a backend gives each mapping its own copy or
    // ignores the offset.
    last[7] = 0x5A;
    EXPECT_EQ(whole[MEM - 4096 + 7], 0x5A) << table_backend();
    // An unknown request must be told apart from a bad argument: ENOTTY, not EINVAL.
    EXPECT_EQ(call(fd, 0x46FF /* no call of the driver's */, &last), ENOTTY);
    os_close(fd);
}

// ---- the PWM controller -------------------------------------------------------------

struct PwmRow {
    const char *file; // within pwmchip0/
    std::string text; // may hold a NUL
    int error;        // of the open or the write
};

// Writes text to a file of the chip: the write's result, or -errno.
long write_pwm(const char *file, const std::string &text) {
    const std::string path = std::string("/sys/class/pwm/pwmchip0/") + file;
    const int fd = os_open(path.c_str(), O_WRONLY);
    if (fd < 0) return -errno;
    errno = 0;
    const ssize_t n = os_write(fd, text.data(), text.size());
    // Taken before os_close, which may change errno.
    const long result = n < 0 ? -errno : static_cast<long>(n);
    os_close(fd);
    return result;
}

std::string read_pwm(const char *file) {
    const std::string path = std::string("/sys/class/pwm/pwmchip0/") + file;
    const int fd = os_open(path.c_str(), O_RDONLY);
    // A failure comes back as text that names the step, so a test can expect it in the same way as
    // a value, and it cannot be mistaken for an attribute's content.
    if (fd < 0) return "open: " + std::to_string(errno);
    char buf[64] = {};
    const ssize_t n = os_read(fd, buf, sizeof buf - 1);
    os_close(fd);
    return n < 0 ? "read: " + std::to_string(errno) : std::string(buf, static_cast<size_t>(n));
}

TEST_F(DeviceTable, ThePwmCoreTakesWritesByItsRules) {
    using namespace std::string_literals;
    // The rows run in order on one chip and depend on each other. "07" exports channel 7, which
    // makes the next export EBUSY. The period of 1000 refuses a duty cycle of 1001 and takes 500,
    // and that 500 then refuses a period of 400. 5000000000 is EINVAL because it fits 64 bits but
    // not the driver's 32, while twenty nines do not fit 64 bits and are ERANGE. Moving or
    // removing a row can change what later ones must answer.
    const PwmRow rows[] = {
        {"pwm7/period", "1000", ENOENT},             // not exported: no channel folder
        {"unexport", "7", ENODEV},                   // nothing to unexport
        {"export", "8", ENODEV},                     // the chip has eight channels
        {"export", "seven", EINVAL},
        {"export", "99999999999", ERANGE},           // beyond an unsigned int
        {"export", " 7", EINVAL},
        {"export", "07", 0},                         // octal, as the kernel reads a leading 0
        {"export", "7", EBUSY},                      // exported already
        {"pwm7/enable", "0", EINVAL},                // a state with period 0, even to switch off
        {"pwm7/duty_cycle", "10", EINVAL},
        {"pwm7/period", "0", EINVAL},
        {"pwm7/period", "0x3e8\n", 0},               // 1000, hexadecimal, one newline
        {"pwm7/duty_cycle", "1001", EINVAL},         // above the period
        {"pwm7/duty_cycle", "+500", 0},
        {"pwm7/period", "400", EINVAL},              // below the duty cycle
        {"pwm7/period", "5000000000", EINVAL},       // the driver's periods fit 32 bits
        {"pwm7/period", "99999999999999999999", ERANGE},
        {"pwm7/period", "1000\n\n", EINVAL},         // one newline only
        {"pwm7/enable", "2", EINVAL},
        {"pwm7/enable", "-1", EINVAL},
        {"pwm7/enable", "1", 0},
        {"pwm7/enable", "1", 0},                     // no change: taken all the same
        {"pwm3/period", "100", ENOENT},              // another channel, not exported
        {"export", "3", 0},
        {"pwm3/period", "100", 0},
        {"pwm7/period", "2000\0junk"s, 0},          // the text ends at a NUL
        {"unexport", "7", 0},
        {"pwm7/enable", "0", ENOENT},                // its folder is gone
        {"export", "0x7", 0},
    };
    for (const PwmRow &r : rows) {
        const long n = write_pwm(r.file, r.text);
        EXPECT_EQ(n < 0 ? static_cast<int>(-n) : 0, r.error) << table_backend() << ": " << r.file << " <- \""
                                                               << r.text << "\"";
        if (r.error == 0) {
            // An accepted write takes the whole text, including what the number did not use:
            // "2000\0junk" is 9 bytes and returns 9. The s suffix on that literal keeps the NUL
            // inside the string, which a plain literal would end there.
            EXPECT_EQ(n, static_cast<long>(r.text.size())) << r.file << " <- " << r.text;
        }
    }
    // Unexporting did not stop the channel: it still sounds at 2 us.
    EXPECT_EQ(read_pwm("pwm7/period"), "2000\n") << table_backend();
    // Still the 500 written before the unexport; the last row exported channel 7 again, and
    // without that these files could not be opened.
    EXPECT_EQ(read_pwm("pwm7/duty_cycle"), "500\n");
    EXPECT_EQ(read_pwm("pwm7/enable"), "1\n");
    // Channel 3 kept its own period through all the writes to channel 7.
    EXPECT_EQ(read_pwm("pwm3/period"), "100\n");
    // Export and unexport cannot be read.
    EXPECT_EQ(read_pwm("export"), "open: " + std::to_string(EACCES));
    // An empty write takes nothing and changes nothing.
    EXPECT_EQ(write_pwm("pwm7/period", ""), 0);
}

// ---- the converter's page ----------------------------------------------------------

TEST_F(DeviceTable, TheConverterPageMapsByMmapsRules) {
    constexpr int64_t PHYS = 0x60632000;
    // The access mode of the open and the protection asked for are checked together, so every row
    // opens for itself. A length of 100 is accepted though it is no whole page, but the offset
    // must be the start of one. -4096 is a multiple of the page size and is still refused, so
    // alignment alone does not let an offset through.
    const struct {
        int open_flags;
        size_t len;
        int prot;
        int64_t offset;
        int error;
    } rows[] = {
        {O_RDWR | O_SYNC, 4096, PROT_READ | PROT_WRITE, PHYS, 0},
        {O_RDWR, 100, PROT_READ | PROT_WRITE, PHYS, 0},
        {O_RDONLY, 4096, PROT_READ, PHYS, 0},
        {O_RDONLY, 4096, PROT_READ | PROT_WRITE, PHYS, EACCES}, // writable and shared needs a writable descriptor
        {O_WRONLY, 4096, PROT_WRITE, PHYS, EACCES},             // any mapping needs a readable one
        {O_RDWR, 0, PROT_READ, PHYS, EINVAL},
        {O_RDWR, 4096, PROT_READ, PHYS + 16, EINVAL},           // not a page's start
        {O_RDWR, 4096, PROT_READ, -4096, EINVAL},
    };
    for (const auto &r : rows) {
        const int fd = os_open("/dev/mem", r.open_flags);
        ASSERT_GE(fd, 0) << table_backend();
        errno = 0;
        void *p = os_mmap(nullptr, r.len, r.prot, MAP_SHARED, fd, r.offset);
        EXPECT_EQ(p == MAP_FAILED ? errno : 0, r.error)
            << table_backend() << ": flags " << r.open_flags << " len " << r.len << " at " << r.offset;
        os_close(fd);
    }
    // The registers keep what the program writes (the mapping outlives the
    // descriptor); the result register holds the last conversion.
    const int fd = os_open("/dev/mem", O_RDWR | O_SYNC);
    // Volatile, so that each read below really goes to the mapping; otherwise the compiler could
    // answer it with the value just stored.
    auto *page = static_cast<volatile uint32_t *>(
        os_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PHYS));
    ASSERT_NE(page, MAP_FAILED);
    // Closed before the first access on purpose: the mapping must keep working without its
    // descriptor.
    os_close(fd);
    // Register offsets are in bytes and the pointer steps in 32-bit words, hence the division:
    // 0x018 is word 6 and 0x810 is word 516.
    page[0x018 / 4] = 6;
    page[0x800 / 4] = 6;
    EXPECT_EQ(page[0x018 / 4], 6u);
    EXPECT_EQ(page[0x810 / 4], 0u) << table_backend() << ": no key down";
}

// ---- the remote I2C transport ---------------------------------------------------------

// A payload of 32-bit words, then bytes.
std::vector<uint8_t> payload(std::initializer_list<uint32_t> words, std::initializer_list<uint8_t> bytes = {}) {
    std::vector<uint8_t> p;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(w >> (8 * i)));
    p.insert(p.end(), bytes);
    return p;
}

// One transfer: 0 or the errno; the payload as the caller has it afterwards.
int xfer(int fd, uint32_t op, std::vector<uint8_t> *p) {
    RemoteI2cRequest req{op, static_cast<uint32_t>(p->size()), p->data()};
    return call(fd, REMOTE_I2C_IOC_XFER, &req);
}

struct I2cRow {
    const char *name;
    uint32_t op;
    std::vector<uint8_t> payload;
    int error;
    // The answer without the bytes before it, to be compared with the tail of the payload.
    std::vector<uint8_t> read; // a write-read's answer
};

TEST_F(DeviceTable, TheTransportCarriesTransfersToTheChipAndItsRegisters) {
    constexpr uint32_t BUS = 1, CHIP = 0x43;
    // A write carries bus, address and count, then that many bytes. A write-read carries two
    // counts, then the bytes to write and room for those to read. The counts must match the bytes:
    // 1 + 2 with only two bytes is EINVAL, and so is a count of 3 with two. Rows share the chip's
    // state: writing E0 to FF picks the bank in which B7 reads 01, and bank 0 gives 00 for the
    // same register. The read with a write count of 0 works only because the row before it left
    // the pointer at 0x10.
    const I2cRow rows[] = {
        {"announce the chip", RI2C_OP_TARGET, payload({BUS, 0, CHIP, 0}), 0, {}},
        {"announce nobody", RI2C_OP_TARGET, payload({BUS, 0, 0x44, 0}), ENXIO, {}},
        {"an announcement of 12 bytes", RI2C_OP_TARGET, payload({BUS, 0, CHIP}), EINVAL, {}},
        {"the mode bank", RI2C_OP_WRITE, payload({BUS, CHIP, 2}, {0xFF, 0xE0}), 0, {}},
        {"the normal mode", RI2C_OP_WRITE_READ, payload({BUS, CHIP, 1, 3}, {0xB7, 0, 0, 0}), 0, {0x01, 0x00, 0x00}},
        {"the mode registers", RI2C_OP_WRITE_READ, payload({BUS, CHIP, 1, 2}, {0xAC, 0, 0}), 0, {0x00, 0x00}},
        {"the bank register", RI2C_OP_WRITE_READ, payload({BUS, CHIP, 1, 1}, {0xFF, 0}), 0, {0xE0}},
        {"two registers written", RI2C_OP_WRITE, payload({BUS, CHIP, 3}, {0x10, 0x5A, 0x5B}), 0, {}},
        {"the pointer set", RI2C_OP_WRITE, payload({BUS, CHIP, 1}, {0x10}), 0, {}},
        {"read on from the pointer", RI2C_OP_WRITE_READ, payload({BUS, CHIP, 0, 2}, {0, 0}), 0, {0x5A, 0x5B}},
        {"a count beyond the payload", RI2C_OP_WRITE, payload({BUS, CHIP, 3}, {0x10, 0x00}), EINVAL, {}},
        {"counts that do not add up", RI2C_OP_WRITE_READ, payload({BUS, CHIP, 1, 2}, {0xB7, 0}), EINVAL, {}},
        {"another address", RI2C_OP_WRITE, payload({BUS, 0x50, 2}, {0xFF, 0x00}), ENXIO, {}},
        {"another bus", RI2C_OP_WRITE_READ, payload({2, CHIP, 1, 1}, {0xB7, 0}), ENXIO, {}},
        {"an unknown op", 9, payload({BUS, CHIP, 0, 0}), EINVAL, {}},
        {"bank 0 again", RI2C_OP_WRITE, payload({BUS, CHIP, 2}, {0xFF, 0x00}), 0, {}},
        {"B7 of bank 0", RI2C_OP_WRITE_READ, payload({BUS, CHIP, 1, 1}, {0xB7, 0}), 0, {0x00}},
    };
    const int fd = os_open(REMOTE_I2C_PATH, O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0) << table_backend();
    for (const I2cRow &r : rows) {
        // A copy, because a transfer may write into it and the row's own payload is needed for the
        // comparison below.
        std::vector<uint8_t> p = r.payload;
        EXPECT_EQ(xfer(fd, r.op, &p), r.error) << table_backend() << ": " << r.name;
        if (r.error == 0 && r.op == RI2C_OP_WRITE_READ) {
            // The answer is the end of the payload. For the normal mode that is 20 bytes, four
            // words and four bytes, of which the last three are compared; the one before them is
            // the register number that was sent.
            const std::vector<uint8_t> answer(p.end() - static_cast<std::ptrdiff_t>(r.read.size()), p.end());
            EXPECT_EQ(answer, r.read) << table_backend() << ": " << r.name;
        } else {
            // Plain writes, announcements and refused transfers must leave the caller's bytes as
            // they were, so a backend may not use the buffer as scratch space.
            EXPECT_EQ(p, r.payload) << table_backend() << ": " << r.name << " hands nothing back";
        }
    }
    // The record's own faults.
    uint8_t bytes[16] = {};
    // The pointer is good here, so the length of 0 is what is refused.
    RemoteI2cRequest empty{RI2C_OP_TARGET, 0, bytes};
    EXPECT_EQ(call(fd, REMOTE_I2C_IOC_XFER, &empty), EINVAL) << table_backend();
    std::vector<uint8_t> big(4097);
    // One byte more than 4096. The vector really is that long, so a backend that reads the payload
    // first stays inside it.
    RemoteI2cRequest too_big{RI2C_OP_WRITE, 4097, big.data()};
    EXPECT_EQ(call(fd, REMOTE_I2C_IOC_XFER, &too_big), EINVAL);
    // Sixteen bytes is the length an announcement must have, so the null pointer is what remains
    // to refuse, and it has an errno of its own.
    RemoteI2cRequest nowhere{RI2C_OP_TARGET, 16, nullptr};
    EXPECT_EQ(call(fd, REMOTE_I2C_IOC_XFER, &nowhere), EFAULT);
    EXPECT_EQ(call(fd, REMOTE_I2C_IOC_XFER + 1, &empty), ENOTTY);
    os_close(fd);
}

} // namespace

// ---- the loopback --------------------------------------------------------------------

namespace {

TEST_F(DeviceTable, TheLoopbackKeepsUdpsRules) {
    // The order of the opens fixes the ports, and the test counts on the range starting afresh at
    // 32768. b must hold its port from the open on, since a sends to it before b has sent
    // anything.
    const int a = os_udp_open(), b = os_udp_open();
    ASSERT_GE(a, 0) << table_backend();
    ASSERT_GE(b, 0);
    // Ports of the system's range, in order (the private loopbacks'): a has
    // 32768, b 32769.
    uint8_t buf[16];
    uint32_t addr = 0;
    uint16_t port = 0;
    // Cleared so that the EAGAIN below can only come from this receive.
    errno = 0;
    EXPECT_EQ(os_udp_recv(a, buf, sizeof buf, &addr, &port), -1) << table_backend();
    EXPECT_EQ(errno, EAGAIN);
    // Both datagrams are queued before b receives anything; only then can the second receive show
    // whether the cut one left bytes behind.
    EXPECT_EQ(os_udp_send(a, "0123456789", 10, 32769), 10) << table_backend();
    EXPECT_EQ(os_udp_send(a, "ab", 2, 32769), 2);
    // Room for 4 of the 10 bytes. The return value is what was copied, not the datagram's full
    // length.
    EXPECT_EQ(os_udp_recv(b, buf, 4, &addr, &port), 4) << table_backend() << ": one datagram, cut to the buffer";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "0123");
    EXPECT_EQ(addr, 0x7F000001u);
    // The sender's port in host order, the one a was given at its open.
    EXPECT_EQ(port, 32768);
    // With enough room now, the answer must be the 2 bytes of the second datagram and not the 6
    // left of the first.
    EXPECT_EQ(os_udp_recv(b, buf, sizeof buf, &addr, &port), 2) << table_backend() << ": the rest of the first is lost";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 2), "ab");
    // Port 9 lies below the range the loopback picks from, so neither socket can have it.
    EXPECT_EQ(os_udp_send(b, "x", 1, 9), 1) << table_backend() << ": nobody there: lost, and sent";
    // One byte above LOOPR_DATAGRAM_MAX, 65507.
    std::vector<uint8_t> big(65508);
    errno = 0;
    // Sent to a port that a holds, so the size is the reason for the refusal and not a missing
    // receiver.
    EXPECT_EQ(os_udp_send(b, big.data(), big.size(), 32768), -1) << table_backend();
    EXPECT_EQ(errno, EMSGSIZE);
    os_close(a);
    os_close(b);
}

} // namespace
