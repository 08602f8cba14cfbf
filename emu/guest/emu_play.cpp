// brikfall-emu-play: the scenario player inside the emulated goggles.
//
//   emu-play SCRIPT OUTDIR -- PROGRAM [ARGS...]
//
// Starts PROGRAM (the game) with its standard error on a pipe, copies each
// line it writes to the console and to OUTDIR/game.log, and plays SCRIPT
// against it: goggle keys as voltages on the key line of the converter
// model (goggle_adc), the ARM bridge, signals, frame captures, and waits for
// what the game does, seen through its own lines and the devices' records
// (pans of the framebuffer, states of the buzzer). Nothing waits for a
// guessed time: a key is held for a number of frames the game has finished,
// and every wait ends with a failure after a generous limit. The game's exit
// status goes to OUTDIR/status, the first failure's reason to
// OUTDIR/play-failure, and the moments that the checks compare with the
// drivers' records (each signal sent, the end of the game, ...) to
// OUTDIR/marks as "T NAME [WHAT]" lines, T in CLOCK_MONOTONIC nanoseconds as
// the drivers stamp theirs.
//
// Script lines (one command each, '#' starts a comment):
//   limit SECONDS          limit of every following wait (default 180)
//   press KEY | release    hold a goggle key down / let go (KEY: MIDDLE LEFT RIGHT
//                          FIRE PLAY BACK KEY1 KEY5 or the code 0..7): its
//                          nominal voltage on the key line, 0 V for none
//   press-mv MV            any voltage on the key line
//   tap KEY [FRAMES]       press, FRAMES frames (default 6), release, FRAMES frames
//   adc-fail on|off        every conversion of the key line fails from now on / none
//   adc-unsettled COUNTS   the converter's unsettled reading is COUNTS whenever the
//                          line is above 0 V (0: 70 % of the line again)
//   buzzer-stall MS PERIOD DUTY ENABLED before|after   the next buzzer state that
//                          matches (each field a number or *) sleeps MS ms in the
//                          driver before it takes effect / after it took effect
//   wait-stall             a buzzer state is sleeping in the driver now
//   wait-line TEXT         a game line after the last one matched contains TEXT
//   fail-on-line TEXT      from now on a game line containing TEXT fails the script
//                          at once (a gate that lets the game start, ...)
//   wait-frames N          the game has finished N more frames (pans asked for,
//                          refused ones included)
//   wait-tone HZ           the buzzer starts sounding HZ, after the last tone matched
//   bridge FILE | bridge-stop   start the ARM bridge on a script / stop it
//   signal NAME|NUMBER     send the game a signal (TERM, INT, HUP, QUIT, SEGV, BUS,
//                          ILL, FPE, ABRT, PIPE, USR1, USR2, ALRM, TRAP, ...)
//   signal-twice NAME US   the same signal twice, US microseconds apart (0..1000000)
//   closed-at-start FD...  start the game with these of descriptors 0, 1, 2 closed
//                          (read before the game starts, wherever it stands; with 2
//                          closed the game's lines reach nobody: game.log stays empty)
//   close-stderr           close the reading end of the game's standard error:
//                          its next line meets a pipe without a reader
//   shot NAME              the page of the next flip into OUTDIR/NAME.raw (+ .meta)
//   wait-exit              the game has ended (also implied at the end of the script)
//   linger MS              go on watching for MS ms (after the end: nothing may
//                          change any more)
//   sleep MS               let MS ms pass, to spread a signal over a period
//                          (never a wait for something the game does)
//   mark NAME              a mark of that name
//
// Exit status: 0 when the script ran to its end and the game ended; 3 when a
// command failed or a wait ran out (the game is then killed); 2 for a bad
// script or command line.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *ARFB_PANS = "/sys/kernel/debug/arfb/pans";
constexpr const char *ARFB_CAPTURE = "/sys/kernel/debug/arfb/capture";
constexpr const char *ARFB_SNAPSHOT = "/sys/kernel/debug/arfb/snapshot";
constexpr const char *BUZZER_STATES = "/sys/kernel/debug/buzzer_pwm/states";
constexpr const char *ADC_LINE = "/sys/kernel/debug/goggle_adc/line_mv";
constexpr const char *ADC_FAIL = "/sys/kernel/debug/goggle_adc/fail";
constexpr const char *ADC_UNSETTLED = "/sys/kernel/debug/goggle_adc/unsettled_counts";
constexpr const char *BUZZER_STALL = "/sys/kernel/debug/buzzer_pwm/stall";
constexpr const char *BUZZER_STALLING = "/sys/kernel/debug/buzzer_pwm/stalling";
// goggle_adc's watcher runs on this CPU; the game's key poll is pinned beside it.
constexpr int ADC_WATCH_CPU = 0;
constexpr const char *BRIDGE_PROGRAM = "/bin/brikfall-bridge";
constexpr unsigned BUZZER_CHANNEL = 7;

constexpr int POLL_MS = 10;
constexpr int TAP_FRAMES = 6;

struct Key {
    const char *name;
    int code;
    unsigned nominal_mv;
};
constexpr Key KEYS[] = {
    {"MIDDLE", 0, 800}, {"KEY1", 1, 1600}, {"LEFT", 2, 1000}, {"RIGHT", 3, 1200},
    {"FIRE", 4, 1400},  {"KEY5", 5, 1800}, {"PLAY", 6, 400},  {"BACK", 7, 600},
};

struct Player {
    std::string outdir;
    pid_t game = -1;
    int game_status = -1; // waitpid status once ended
    int err_fd = -1;      // read end of the game's standard error
    FILE *log = nullptr;
    std::string partial;
    std::vector<std::string> lines;
    size_t line_cursor = 0;
    size_t tone_cursor = 0;
    pid_t bridge = -1;
    int limit_s = 180;
    int script_line = 0;
    std::vector<std::string> forbidden; // fail-on-line texts
    std::string forbidden_hit;          // the first game line that matched one
    std::string failure;                // the first failure's reason
    FILE *marks = nullptr;
    bool poll_pinned = false;
    bool closed_at_start[3] = {false, false, false};
};

Player P;

void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("emu-play: ", stdout);
    vprintf(fmt, ap);
    fputc('\n', stdout);
    fflush(stdout);
    va_end(ap);
}

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A failure of the script: said on the console, the first one kept for the
// host's report.
void failed(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    say("line %d: %s", P.script_line, text);
    if (P.failure.empty()) P.failure = "script line " + std::to_string(P.script_line) + ": " + text;
}

void mark(const char *name, const char *what = "") {
    if (!P.marks) return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    fprintf(P.marks, "%lld %s%s%s\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec, name,
            *what ? " " : "", what);
    fflush(P.marks);
}

bool read_file(const char *path, std::string *out) {
    out->clear();
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool write_file(const std::string &path, const void *data, size_t len) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

// Takes what the game has written so far; waits up to `wait_ms` for more.
void pump_game(int wait_ms) {
    if (P.err_fd < 0) {
        if (wait_ms > 0) usleep(static_cast<useconds_t>(wait_ms) * 1000);
        return;
    }
    pollfd pfd{P.err_fd, POLLIN, 0};
    if (poll(&pfd, 1, wait_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(P.err_fd, buf, sizeof buf);
    if (n <= 0) {
        if (n == 0 || errno != EINTR) {
            close(P.err_fd);
            P.err_fd = -1;
            if (!P.partial.empty()) {
                P.lines.push_back(P.partial);
                P.partial.clear();
            }
        }
        return;
    }
    fwrite(buf, 1, static_cast<size_t>(n), stdout);
    fflush(stdout);
    if (P.log) {
        fwrite(buf, 1, static_cast<size_t>(n), P.log);
        fflush(P.log);
    }
    P.partial.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = P.partial.find('\n')) != std::string::npos) {
        P.lines.push_back(P.partial.substr(0, nl));
        P.partial.erase(0, nl + 1);
        for (const std::string &f : P.forbidden)
            if (P.forbidden_hit.empty() && P.lines.back().find(f) != std::string::npos) P.forbidden_hit = P.lines.back();
    }
}

// The reading end of the game's standard error closed by the script.
void close_stderr() {
    while (P.err_fd >= 0) {
        pollfd pfd{P.err_fd, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0) break;
        pump_game(0); // what the game wrote before still counts
    }
    if (P.err_fd >= 0) close(P.err_fd);
    P.err_fd = -1;
    if (!P.partial.empty()) {
        P.lines.push_back(P.partial);
        P.partial.clear();
    }
    mark("stderr-closed");
}

// True once the game has ended (its status is then in game_status).
bool game_ended() {
    if (P.game < 0) return true;
    int status = 0;
    const pid_t r = waitpid(P.game, &status, WNOHANG);
    if (r == P.game) {
        P.game_status = status;
        P.game = -1;
        mark("exit", WIFEXITED(status) ? ("status " + std::to_string(WEXITSTATUS(status))).c_str()
                                       : ("signal " + std::to_string(WTERMSIG(status))).c_str());
        while (P.err_fd >= 0) pump_game(0);
        return true;
    }
    return false;
}

long read_pans() {
    std::string text;
    if (!read_file(ARFB_PANS, &text)) return -1;
    return strtol(text.c_str(), nullptr, 10);
}

// Waits until `done` is true, the game's output flowing meanwhile.
// Unless the wait is for the end itself, a game that ends first fails it.
template <typename F> bool wait_for(const char *what, F done, bool for_the_end = false) {
    const int64_t deadline = now_ms() + static_cast<int64_t>(P.limit_s) * 1000;
    for (;;) {
        if (!P.forbidden_hit.empty()) {
            failed("the game wrote '%s', which this scenario does not allow", P.forbidden_hit.c_str());
            return false;
        }
        if (done()) return true;
        if (!for_the_end && game_ended()) {
            if (done()) return true;
            failed("the game ended while waiting for %s", what);
            return false;
        }
        if (now_ms() > deadline) {
            failed("no %s within %d s", what, P.limit_s);
            return false;
        }
        pump_game(POLL_MS);
    }
}

bool wait_frames(long n) {
    const long start = read_pans();
    if (start < 0) {
        failed("cannot read %s", ARFB_PANS);
        return false;
    }
    char what[64];
    snprintf(what, sizeof what, "%ld more frames", n);
    return wait_for(what, [&] { return read_pans() >= start + n; });
}

// The key line's voltage, through the converter model.
// The game's main thread, which polls the keys, onto the converter model's
// CPU (goggle_adc.c says why): a busy host then stalls both alike. Only that
// thread: the sound thread keeps both CPUs, so the races between the two
// threads stay what they are on the goggles.
void pin_key_poll() {
    if (P.poll_pinned || P.game <= 0 || game_ended()) return;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(ADC_WATCH_CPU, &cpus);
    if (sched_setaffinity(P.game, sizeof cpus, &cpus) != 0)
        say("cannot pin the game's key poll to CPU %d: %s", ADC_WATCH_CPU, strerror(errno));
    P.poll_pinned = true;
}

bool line_set(unsigned mv) {
    pin_key_poll();
    const std::string text = std::to_string(mv);
    if (!write_file(ADC_LINE, text.data(), text.size())) {
        failed("cannot set the key line through %s: %s", ADC_LINE, strerror(errno));
        return false;
    }
    return true;
}

bool key_set(int code) {
    unsigned mv = 0; // no key: the line rests at 0 V
    for (const Key &k : KEYS)
        if (k.code == code) mv = k.nominal_mv;
    return line_set(mv);
}

bool adc_fail(bool on) {
    if (!write_file(ADC_FAIL, on ? "1" : "0", 1)) {
        failed("cannot write %s: %s", ADC_FAIL, strerror(errno));
        return false;
    }
    mark("adc-fail", on ? "on" : "off");
    return true;
}

bool adc_unsettled(long counts) {
    const std::string text = std::to_string(counts);
    if (!write_file(ADC_UNSETTLED, text.data(), text.size())) {
        failed("cannot write %s: %s", ADC_UNSETTLED, strerror(errno));
        return false;
    }
    mark("adc-unsettled", text.c_str());
    return true;
}

bool buzzer_stall(const std::vector<std::string> &w) {
    std::string text = w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5];
    if (!write_file(BUZZER_STALL, text.data(), text.size())) {
        failed("cannot arm a stall through %s: %s", BUZZER_STALL, strerror(errno));
        return false;
    }
    return true;
}

// Signals by name, as kill -l names them.
struct SignalName {
    const char *name;
    int signo;
};
constexpr SignalName SIGNALS[] = {
    {"HUP", SIGHUP},       {"INT", SIGINT},       {"QUIT", SIGQUIT},   {"ILL", SIGILL},       {"TRAP", SIGTRAP},
    {"ABRT", SIGABRT},     {"BUS", SIGBUS},       {"FPE", SIGFPE},     {"KILL", SIGKILL},     {"USR1", SIGUSR1},
    {"SEGV", SIGSEGV},     {"USR2", SIGUSR2},     {"PIPE", SIGPIPE},   {"ALRM", SIGALRM},     {"TERM", SIGTERM},
    {"STKFLT", SIGSTKFLT}, {"XCPU", SIGXCPU},     {"XFSZ", SIGXFSZ},   {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
    {"IO", SIGIO},         {"PWR", SIGPWR},       {"SYS", SIGSYS},
};

int signal_number(const std::string &name) {
    for (const SignalName &s : SIGNALS)
        if (name == s.name || name == std::string("SIG") + s.name) return s.signo;
    char *end = nullptr;
    const long n = strtol(name.c_str(), &end, 10);
    return end != name.c_str() && *end == '\0' && n >= 1 && n < NSIG ? static_cast<int>(n) : -1;
}

int key_code(const std::string &name) {
    for (const Key &k : KEYS)
        if (name == k.name || name == std::to_string(k.code)) return k.code;
    return -1;
}

// The buzzer's states so far: "T apply CH PERIOD DUTY ENABLED" lines.
struct PwmState {
    unsigned period, duty, enabled;
};
std::vector<PwmState> buzzer_states() {
    std::vector<PwmState> out;
    std::string text;
    if (!read_file(BUZZER_STATES, &text)) return out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        unsigned long long t = 0;
        unsigned ch = 0, period = 0, duty = 0, enabled = 0;
        if (sscanf(line.c_str(), "%llu apply %u %u %u %u", &t, &ch, &period, &duty, &enabled) == 5 &&
            ch == BUZZER_CHANNEL)
            out.push_back({period, duty, enabled});
    }
    return out;
}

bool wait_tone(unsigned hz) {
    const unsigned period = 1000000000u / hz;
    char what[64];
    snprintf(what, sizeof what, "%u Hz tone", hz);
    return wait_for(what, [&] {
        const std::vector<PwmState> s = buzzer_states();
        for (size_t i = P.tone_cursor; i < s.size(); ++i) {
            if (s[i].enabled && s[i].period == period) {
                P.tone_cursor = i + 1;
                return true;
            }
        }
        return false;
    });
}

bool wait_line(const std::string &text) {
    std::string what = "game line with '" + text + "'";
    return wait_for(what.c_str(), [&] {
        for (size_t i = P.line_cursor; i < P.lines.size(); ++i) {
            if (P.lines[i].find(text) != std::string::npos) {
                P.line_cursor = i + 1;
                return true;
            }
        }
        return false;
    });
}

bool shot(const std::string &name) {
    if (!write_file(ARFB_CAPTURE, "1", 1)) {
        failed("cannot arm %s", ARFB_CAPTURE);
        return false;
    }
    std::string state;
    if (!wait_for("captured frame", [&] { return read_file(ARFB_CAPTURE, &state) && state.rfind("done", 0) == 0; }))
        return false;
    std::string pixels;
    if (!read_file(ARFB_SNAPSHOT, &pixels) || pixels.empty()) {
        failed("cannot read %s", ARFB_SNAPSHOT);
        return false;
    }
    const std::string base = P.outdir + "/" + name;
    if (!write_file(base + ".raw", pixels.data(), pixels.size()) ||
        !write_file(base + ".meta", state.data(), state.size())) {
        failed("cannot write %s.raw", base.c_str());
        return false;
    }
    while (!state.empty() && state.back() == '\n') state.pop_back();
    say("shot %s: %s", name.c_str(), state.c_str());
    return true;
}

pid_t spawn(char *const argv[], int err_fd, const bool *closed = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        // As a shell starts a program: every signal at its default action
        // (the player itself ignores SIGPIPE, which exec would pass on) and
        // none blocked.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (err_fd >= 0) {
            dup2(err_fd, 2);
            close(err_fd);
        }
        // A launcher that closed some of 0..2 (`nrxbrikfall 2>&-`); the
        // player's own failure below then goes nowhere, as it would there.
        for (int fd = 0; closed && fd < 3; ++fd)
            if (closed[fd]) close(fd);
        execv(argv[0], argv);
        fprintf(stderr, "emu-play: cannot run %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    return pid;
}

bool bridge_stop() {
    if (P.bridge < 0) return true;
    kill(P.bridge, SIGTERM);
    int status = 0;
    waitpid(P.bridge, &status, 0);
    P.bridge = -1;
    return true;
}

bool bridge_start(const std::string &file) {
    bridge_stop();
    std::string path = file[0] == '/' ? file : P.outdir + "/" + file;
    char *argv[] = {const_cast<char *>(BRIDGE_PROGRAM), const_cast<char *>("--script"), path.data(), nullptr};
    P.bridge = spawn(argv, -1);
    if (P.bridge < 0) {
        failed("cannot start the bridge: %s", strerror(errno));
        return false;
    }
    return true;
}

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

bool number(const std::string &s, long lo, long hi, long *out) {
    char *end = nullptr;
    errno = 0;
    const long v = strtol(s.c_str(), &end, 10);
    if (errno || end == s.c_str() || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The rest of the line after its first word (a text may hold blanks).
std::string rest_of(const std::string &line, const std::string &first) {
    size_t at = line.find(first) + first.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string r = line.substr(at);
    while (!r.empty() && (r.back() == ' ' || r.back() == '\t' || r.back() == '\r')) r.pop_back();
    return r;
}

// -1: bad line; 0: failed; 1: done.
int run_command(const std::string &line) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) return 1;
    const std::string &c = w[0];
    long n = 0;
    if (c == "limit" && w.size() == 2 && number(w[1], 1, 3600, &n)) {
        P.limit_s = static_cast<int>(n);
        return 1;
    }
    if (c == "press" && w.size() == 2 && key_code(w[1]) >= 0) return key_set(key_code(w[1])) ? 1 : 0;
    if (c == "release" && w.size() == 1) return key_set(-1) ? 1 : 0;
    if (c == "press-mv" && w.size() == 2 && number(w[1], 0, 3300, &n)) return line_set(static_cast<unsigned>(n)) ? 1 : 0;
    if (c == "adc-unsettled" && w.size() == 2 && number(w[1], 0, 1020, &n)) return adc_unsettled(n) ? 1 : 0;
    if (c == "buzzer-stall" && w.size() == 6 && number(w[1], 1, 5000, &n)) return buzzer_stall(w) ? 1 : 0;
    if (c == "wait-stall" && w.size() == 1) {
        std::string state;
        const bool ok = wait_for("buzzer store stalled in the driver",
                                 [&] { return read_file(BUZZER_STALLING, &state) && state.rfind("1", 0) == 0; });
        if (ok) mark("stalling");
        return ok ? 1 : 0;
    }
    if (c == "closed-at-start") return 1; // read before the game started
    if (c == "adc-fail" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) return adc_fail(w[1] == "on") ? 1 : 0;
    if (c == "fail-on-line" && w.size() >= 2) {
        P.forbidden.push_back(rest_of(line, c));
        for (const std::string &l : P.lines) // a line that came already counts too
            if (P.forbidden_hit.empty() && l.find(P.forbidden.back()) != std::string::npos) P.forbidden_hit = l;
        return 1;
    }
    if (c == "close-stderr" && w.size() == 1) {
        close_stderr();
        return 1;
    }
    if ((c == "linger" || c == "sleep") && w.size() == 2 && number(w[1], 0, 600000, &n)) {
        const int64_t until = now_ms() + n;
        while (now_ms() < until) {
            if (c == "sleep") {
                usleep(static_cast<useconds_t>(std::min<int64_t>(until - now_ms(), POLL_MS) * 1000));
            } else {
                pump_game(static_cast<int>(std::min<int64_t>(until - now_ms(), POLL_MS)));
                game_ended();
            }
        }
        if (c == "linger") mark("lingered", w[1].c_str());
        return 1;
    }
    if (c == "mark" && w.size() == 2) {
        mark(w[1].c_str());
        return 1;
    }
    if (c == "tap" && (w.size() == 2 || w.size() == 3) && key_code(w[1]) >= 0) {
        long frames = TAP_FRAMES;
        if (w.size() == 3 && !number(w[2], 1, 1000, &frames)) return -1;
        return key_set(key_code(w[1])) && wait_frames(frames) && key_set(-1) && wait_frames(frames) ? 1 : 0;
    }
    if (c == "wait-line" && w.size() >= 2) return wait_line(rest_of(line, c)) ? 1 : 0;
    if (c == "wait-frames" && w.size() == 2 && number(w[1], 1, 1000000, &n)) return wait_frames(n) ? 1 : 0;
    if (c == "wait-tone" && w.size() == 2 && number(w[1], 1, 100000, &n))
        return wait_tone(static_cast<unsigned>(n)) ? 1 : 0;
    if (c == "bridge" && w.size() == 2) return bridge_start(w[1]) ? 1 : 0;
    if (c == "bridge-stop" && w.size() == 1) return bridge_stop() ? 1 : 0;
    if (c == "signal" && w.size() == 2 && signal_number(w[1]) > 0) {
        if (game_ended()) {
            failed("the game has ended already");
            return 0;
        }
        const std::string what = w[1] + " " + std::to_string(signal_number(w[1]));
        mark("signal", what.c_str());
        kill(P.game, signal_number(w[1]));
        return 1;
    }
    if (c == "signal-twice" && w.size() == 3 && signal_number(w[1]) > 0 && number(w[2], 0, 1000000, &n)) {
        if (game_ended()) {
            failed("the game has ended already");
            return 0;
        }
        const int signo = signal_number(w[1]);
        const std::string what = w[1] + " " + std::to_string(signo);
        timespec first{}, second{};
        mark("signal", what.c_str());
        kill(P.game, signo);
        clock_gettime(CLOCK_MONOTONIC, &first);
        // A spin, not a sleep: a sleep of some microseconds ends a scheduler
        // tick late on a busy machine.
        do {
            clock_gettime(CLOCK_MONOTONIC, &second);
        } while ((second.tv_sec - first.tv_sec) * 1000000000LL + (second.tv_nsec - first.tv_nsec) < n * 1000LL);
        kill(P.game, signo);
        const long long gap_us = ((second.tv_sec - first.tv_sec) * 1000000000LL + (second.tv_nsec - first.tv_nsec)) / 1000;
        const std::string again = what + " " + std::to_string(gap_us);
        mark("signal-again", again.c_str());
        return 1;
    }
    if (c == "shot" && w.size() == 2) return shot(w[1]) ? 1 : 0;
    if (c == "wait-exit" && w.size() == 1) return wait_for("end of the game", [] { return game_ended(); }, true) ? 1 : 0;
    return -1;
}

void write_status() {
    char text[64];
    if (P.game_status < 0)
        snprintf(text, sizeof text, "running\n");
    else if (WIFEXITED(P.game_status))
        snprintf(text, sizeof text, "exit %d\n", WEXITSTATUS(P.game_status));
    else
        snprintf(text, sizeof text, "signal %d\n", WTERMSIG(P.game_status));
    write_file(P.outdir + "/status", text, strlen(text));
    say("game %s", text[0] == 'r' ? "still running" : text);
    if (!P.failure.empty()) {
        const std::string f = P.failure + "\n";
        write_file(P.outdir + "/play-failure", f.data(), f.size());
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "Usage: emu-play SCRIPT OUTDIR -- PROGRAM [ARGS...]\n");
        return 2;
    }
    FILE *script = fopen(argv[1], "r");
    if (!script) {
        fprintf(stderr, "emu-play: %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    std::vector<std::string> script_lines;
    char buf[1024];
    while (fgets(buf, sizeof buf, script)) {
        std::string l = buf;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        script_lines.push_back(l);
    }
    fclose(script);
    P.outdir = argv[2];
    P.log = fopen((P.outdir + "/game.log").c_str(), "w");
    P.marks = fopen((P.outdir + "/marks").c_str(), "w");
    signal(SIGPIPE, SIG_IGN);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        perror("emu-play: pipe");
        return 3;
    }
    fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    for (const std::string &l : script_lines) {
        const std::vector<std::string> w = words(l);
        if (w.empty() || w[0] != "closed-at-start") continue;
        for (size_t i = 1; i < w.size(); ++i) {
            long fd = 0;
            if (!number(w[i], 0, 2, &fd)) {
                fprintf(stderr, "emu-play: closed-at-start takes 0, 1 or 2, not '%s'\n", w[i].c_str());
                return 2;
            }
            P.closed_at_start[fd] = true;
        }
    }
    P.game = spawn(argv + 4, pipe_fds[1], P.closed_at_start);
    close(pipe_fds[1]);
    P.err_fd = pipe_fds[0];
    if (P.closed_at_start[2]) {
        close(P.err_fd); // nothing can come: the game has no descriptor 2 of ours
        P.err_fd = -1;
    }
    if (P.game < 0) {
        perror("emu-play: fork");
        return 3;
    }

    int result = 0;
    for (size_t i = 0; i < script_lines.size() && result == 0; ++i) {
        P.script_line = static_cast<int>(i + 1);
        const int r = run_command(script_lines[i]);
        if (r < 0) {
            failed("cannot read '%s' (%s)", script_lines[i].c_str(), argv[1]);
            result = 2;
        } else if (r == 0) {
            result = 3;
        }
    }
    if (result == 0) {
        P.script_line = static_cast<int>(script_lines.size());
        if (!wait_for("end of the game", [] { return game_ended(); }, true)) result = 3;
    }
    if (P.game >= 0 && !game_ended()) {
        say("stopping the game");
        kill(P.game, SIGKILL);
        int status = 0;
        waitpid(P.game, &status, 0);
        P.game_status = status;
        P.game = -1;
    }
    while (P.err_fd >= 0) pump_game(0);
    bridge_stop();
    write_status();
    if (P.log) fclose(P.log);
    if (P.marks) fclose(P.marks);
    return result;
}
