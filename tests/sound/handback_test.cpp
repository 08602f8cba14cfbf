// The fatal-signal handler's silencing of the buzzer is the buzzer's last
// write, whatever the other thread was doing. First the gate both threads'
// writes pass through (src/os/exit_gate.h), then the race it closes, made to
// happen every time: the sound thread has decided to write (its check is
// behind it) and is held just before the write reaches the chip (the
// stand-in's write hook) while the handler's silencing runs on the main
// thread. Without the gate the held write lands after the silencing and the
// tone sounds on after the game has died.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "src/os/exit_gate.h"
#include "src/os/quit.h"
#include "src/sound/buzzer.h"
#include "src/sound/sfx_queue.h"
#include "src/sound/sfx_thread.h"
#include "tests/support/child.h"

namespace {

void sleep_ms(long ms) {
    const struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// ---- the gate -----------------------------------------------------------------

struct Inside {
    ExitGate *gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> leave{false};
};

void *stay_inside(void *arg) {
    Inside *in = static_cast<Inside *>(arg);
    int slot = 0;
    if (!exit_gate_enter(in->gate, &slot)) return nullptr;
    in->entered.store(true);
    while (!in->leave.load()) sleep_ms(1);
    exit_gate_leave(in->gate, slot);
    return nullptr;
}

struct Shutter {
    ExitGate *gate;
    std::atomic<int> result{-1}; // -1 still waiting; else 0 or 1
};

void *shut_it(void *arg) {
    Shutter *s = static_cast<Shutter *>(arg);
    s->result.store(exit_gate_shut(s->gate, 5u * 1000000u) ? 1 : 0);
    return nullptr;
}

// A writer inside on another thread: the shut waits until it comes out,
// however long that takes within the bound; later writers are refused.
TEST(ExitGate, TheShutWaitsForAWriterOnAnotherThreadAndRefusesLaterOnes) {
    ExitGate gate{};
    Inside in{&gate};
    pthread_t writer, shutter;
    ASSERT_EQ(pthread_create(&writer, nullptr, stay_inside, &in), 0);
    while (!in.entered.load()) sleep_ms(1);
    Shutter s{&gate};
    ASSERT_EQ(pthread_create(&shutter, nullptr, shut_it, &s), 0);
    sleep_ms(50);
    EXPECT_EQ(s.result.load(), -1) << "the shut came back with a writer still inside";
    in.leave.store(true);
    pthread_join(writer, nullptr);
    pthread_join(shutter, nullptr);
    EXPECT_EQ(s.result.load(), 1);
    int slot = 0;
    EXPECT_FALSE(exit_gate_enter(&gate, &slot)) << "shut for good";
}

// A handler that interrupted a write on its own thread: that write never
// resumes, so the shut does not wait for it (it would wait out its whole
// bound, a second, and report the writer as stuck).
TEST(ExitGate, TheShutDoesNotWaitForItsOwnThread) {
    ExitGate gate{};
    int slot = 0;
    ASSERT_TRUE(exit_gate_enter(&gate, &slot));
    EXPECT_TRUE(exit_gate_shut(&gate, 5u * 1000000u));
    exit_gate_leave(&gate, slot);
}

// A writer that never comes out: the shut gives up after its bound.
TEST(ExitGate, AWriterThatNeverComesOutHoldsTheShutOnlyForItsBound) {
    ExitGate gate{};
    Inside in{&gate};
    pthread_t writer;
    ASSERT_EQ(pthread_create(&writer, nullptr, stay_inside, &in), 0);
    while (!in.entered.load()) sleep_ms(1);
    EXPECT_FALSE(exit_gate_shut(&gate, 1000));
    in.leave.store(true);
    pthread_join(writer, nullptr);
}

// ---- the race with the sound thread ----------------------------------------------

std::atomic<bool> write_held{false};
std::atomic<size_t> writes_when_held{0};
pthread_t handler_thread;

// On the sound thread, at the tone's enable "1": it has passed the program's
// check. The write is held until the silencing shows up in the record
// (which is what a write without the gate would then be overtaken by), or
// 300 ms have gone by (the handler is waiting for it, as it must).
void hold_the_tone_write(FakePwmFile file, const char *text, size_t len) {
    if (pthread_equal(pthread_self(), handler_thread)) return;
    if (file != FAKEPWM_ENABLE || len != 1 || text[0] != '1' || write_held.exchange(true)) return;
    writes_when_held.store(fakepwm_write_count());
    for (int i = 0; i < 300; ++i) {
        const std::vector<FakePwmWrite> w = fakepwm_writes();
        bool silenced = false;
        for (size_t k = writes_when_held.load(); k < w.size(); ++k)
            silenced = silenced || (w[k].file == FAKEPWM_DUTY_CYCLE && w[k].text == "0");
        if (silenced) return;
        sleep_ms(1);
    }
}

// In a forked child: the gate, once shut, stays shut for the process.
TEST(BuzzerHandBack, TheSilencingIsTheLastWriteWhileTheSoundThreadWrites) {
    child::Child c = child::start(
        [](int report_fd) {
            alarm(60);
            standin_reset();
            handler_thread = pthread_self();
            buzzer_init();
            fakepwm_set_write_hook(hold_the_tone_write);
            sfx_push(140, 220);
            pthread_t sound;
            if (pthread_create(&sound, nullptr, sfx_thread, nullptr) != 0) return 3;
            while (!write_held.load()) sleep_ms(1);
            buzzer_emergency_off(); // what the handler does, here on the main thread
            const size_t at_handback = fakepwm_write_count();
            quit_requested.store(1);
            pthread_join(sound, nullptr);
            std::string report = "after=" + std::to_string(fakepwm_write_count() - at_handback) + "\n";
            for (const std::string &l : fakepwm_trace()) report += l + "\n";
            const FakePwmOutput o = fakepwm_output();
            report += std::string("output=") + (o.enabled || o.duty_ns != 0 ? "sounding" : "silent") + "\n";
            if (write(report_fd, report.data(), report.size()) < 0) return 4;
            return 0;
        },
        {.merge = true, .extra = true});
    ASSERT_GE(c.pid, 0);
    child::Output out;
    const int status = child::finish(c, &out);
    const std::string &report = out.extra;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out.out << report;

    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.substr(start, end - start));
    ASSERT_GE(lines.size(), 5u) << report;
    EXPECT_EQ(lines.front(), "after=0") << "nothing reached the chip after the hand-back\n" << report;
    EXPECT_EQ(lines.back(), "output=silent") << report;
    const size_t n = lines.size() - 1; // the trace is lines[1 .. n-1]
    EXPECT_EQ(lines[n - 2], "duty_cycle=0") << report;
    EXPECT_EQ(lines[n - 1], "enable=0") << report;
    EXPECT_EQ(lines[n - 3], "enable=1") << "the held write landed before the silencing\n" << report;
}

// The bound itself, the one buzzer_emergency_off passes (EXIT_GATE_WAIT_US,
// a second), through the product's own call: a tone write held 400 ms on the
// sound thread is waited for (it lands before the silencing), one held until
// the silencing shows up is given up on (the silencing comes while it is
// still held, so the handler did not wait for ever). A bound cut to 0.1 s
// fails the first; one that never ends hangs the second until its deadline.
// The margin on a machine whose cores are all busy: the handler counts its
// wait in pauses of 100 us, each of which takes at least that long, so it
// waits at least a second of real time; the held writer may oversleep its
// 400 ms by 600 ms before the first case could fail.
std::atomic<long> hold_ms{0}; // 0: until the silencing shows up (10 s at most)

void hold_the_tone_write_for(FakePwmFile file, const char *text, size_t len) {
    if (pthread_equal(pthread_self(), handler_thread)) return;
    if (file != FAKEPWM_ENABLE || len != 1 || text[0] != '1' || write_held.exchange(true)) return;
    writes_when_held.store(fakepwm_write_count());
    if (hold_ms.load() > 0) {
        sleep_ms(hold_ms.load());
        return;
    }
    for (int i = 0; i < 10000; ++i) {
        const std::vector<FakePwmWrite> w = fakepwm_writes();
        for (size_t k = writes_when_held.load(); k < w.size(); ++k)
            if (w[k].file == FAKEPWM_ENABLE && w[k].text == "0") return;
        sleep_ms(1);
    }
}

TEST(BuzzerHandBack, TheHandlerWaitsASecondForTheOtherThreadsWriteAndNoLonger) {
    for (const long hold : {400L, 0L}) {
        SCOPED_TRACE(hold > 0 ? "held 400 ms" : "held until the silencing");
        fflush(nullptr);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(out[0]);
            alarm(60);
            standin_reset();
            handler_thread = pthread_self();
            hold_ms.store(hold);
            buzzer_init();
            fakepwm_set_write_hook(hold_the_tone_write_for);
            sfx_push(140, 220);
            pthread_t sound;
            if (pthread_create(&sound, nullptr, sfx_thread, nullptr) != 0) _exit(3);
            while (!write_held.load()) sleep_ms(1);
            buzzer_emergency_off();
            quit_requested.store(1);
            pthread_join(sound, nullptr);
            std::string report;
            for (const std::string &l : fakepwm_trace()) report += l + "\n";
            if (write(out[1], report.data(), report.size()) < 0) _exit(4);
            _exit(0);
        }
        close(out[1]);
        std::string report;
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << report;
        const size_t held = report.find("enable=1\n");
        const size_t silenced = report.rfind("duty_cycle=0\nenable=0\n");
        ASSERT_NE(held, std::string::npos) << report;
        ASSERT_NE(silenced, std::string::npos) << report;
        if (hold > 0) {
            EXPECT_LT(held, silenced) << "the handler did not wait for the write under way\n" << report;
        } else {
            EXPECT_GT(held, silenced) << "the handler waited for a writer that was not coming\n" << report;
        }
    }
}

} // namespace
