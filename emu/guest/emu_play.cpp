// brikfall-emu-play: the scenario player inside the emulated goggles.
//
//   emu-play SCRIPT OUTDIR -- PROGRAM [ARGS...]
//
// Starts PROGRAM (the game) with its standard error on a pipe, copies each
// line it writes to the console and to OUTDIR/game.log, and plays SCRIPT
// against it: goggle keys through the ADC page in /dev/mem, the ARM bridge,
// signals, frame captures, and waits for what the game does, seen through
// its own lines and the devices' records (pans of the framebuffer, states of
// the buzzer). Nothing waits for a guessed time: a key is held for a number
// of frames the game has shown, and every wait ends with a failure after a
// generous limit. The game's exit status goes to OUTDIR/status.
//
// Script lines (one command each, '#' starts a comment):
//   limit SECONDS          limit of every following wait (default 180)
//   press KEY | release    hold a goggle key down / let go (KEY: MIDDLE LEFT RIGHT
//                          FIRE PLAY BACK KEY1 KEY5 or the code 0..7)
//   tap KEY [FRAMES]       press, FRAMES frames (default 6), release, FRAMES frames
//   wait-line TEXT         a game line after the last one matched contains TEXT
//   wait-frames N          the game has shown N more frames
//   wait-tone HZ           the buzzer starts sounding HZ, after the last tone matched
//   bridge FILE | bridge-stop   start the ARM bridge on a script / stop it
//   signal TERM|INT        send the game a signal
//   shot NAME              the page of the next flip into OUTDIR/NAME.raw (+ .meta)
//   wait-exit              the game has ended (also implied at the end of the script)
//
// Exit status: 0 when the script ran to its end and the game ended; 3 when a
// command failed or a wait ran out (the game is then killed); 2 for a bad
// script or command line.
#include <fcntl.h>
#include <poll.h>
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
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *ARFB_PANS = "/sys/kernel/debug/arfb/pans";
constexpr const char *ARFB_CAPTURE = "/sys/kernel/debug/arfb/capture";
constexpr const char *ARFB_SNAPSHOT = "/sys/kernel/debug/arfb/snapshot";
constexpr const char *BUZZER_STATES = "/sys/kernel/debug/buzzer_pwm/states";
constexpr const char *BRIDGE_PROGRAM = "/bin/brikfall-bridge";
constexpr unsigned BUZZER_CHANNEL = 7;

// The goggles' ADC: one 4096-byte register page; the conversion result
// register holds raw counts, 1020 of them for 1800 mV.
constexpr off_t ADC_PAGE = 0x60632000;
constexpr size_t ADC_SAMPLE = 0x810;
constexpr unsigned ADC_FULL_COUNTS = 1020;
constexpr unsigned ADC_FULL_MV = 1800;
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
    volatile uint32_t *adc = nullptr;
    int limit_s = 180;
    int script_line = 0;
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
    }
}

// True once the game has ended (its status is then in game_status).
bool game_ended() {
    if (P.game < 0) return true;
    int status = 0;
    const pid_t r = waitpid(P.game, &status, WNOHANG);
    if (r == P.game) {
        P.game_status = status;
        P.game = -1;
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
        if (done()) return true;
        if (!for_the_end && game_ended()) {
            if (done()) return true;
            say("line %d: the game ended while waiting for %s", P.script_line, what);
            return false;
        }
        if (now_ms() > deadline) {
            say("line %d: no %s within %d s", P.script_line, what, P.limit_s);
            return false;
        }
        pump_game(POLL_MS);
    }
}

bool wait_frames(long n) {
    const long start = read_pans();
    if (start < 0) {
        say("line %d: cannot read %s", P.script_line, ARFB_PANS);
        return false;
    }
    char what[64];
    snprintf(what, sizeof what, "%ld more frames", n);
    return wait_for(what, [&] { return read_pans() >= start + n; });
}

bool key_set(int code) {
    if (!P.adc) {
        const int fd = open("/dev/mem", O_RDWR | O_SYNC);
        if (fd < 0) {
            say("line %d: /dev/mem: %s", P.script_line, strerror(errno));
            return false;
        }
        void *map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, ADC_PAGE);
        close(fd);
        if (map == MAP_FAILED) {
            say("line %d: mapping the ADC page: %s", P.script_line, strerror(errno));
            return false;
        }
        P.adc = static_cast<volatile uint32_t *>(map);
    }
    unsigned counts = 0; // no key: the line rests near 0 V
    for (const Key &k : KEYS)
        if (k.code == code) counts = (k.nominal_mv * ADC_FULL_COUNTS + ADC_FULL_MV / 2) / ADC_FULL_MV;
    P.adc[ADC_SAMPLE / 4] = counts;
    return true;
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
        say("line %d: cannot arm %s", P.script_line, ARFB_CAPTURE);
        return false;
    }
    std::string state;
    if (!wait_for("captured frame", [&] { return read_file(ARFB_CAPTURE, &state) && state.rfind("done", 0) == 0; }))
        return false;
    std::string pixels;
    if (!read_file(ARFB_SNAPSHOT, &pixels) || pixels.empty()) {
        say("line %d: cannot read %s", P.script_line, ARFB_SNAPSHOT);
        return false;
    }
    const std::string base = P.outdir + "/" + name;
    if (!write_file(base + ".raw", pixels.data(), pixels.size()) ||
        !write_file(base + ".meta", state.data(), state.size())) {
        say("line %d: cannot write %s.raw", P.script_line, base.c_str());
        return false;
    }
    while (!state.empty() && state.back() == '\n') state.pop_back();
    say("shot %s: %s", name.c_str(), state.c_str());
    return true;
}

pid_t spawn(char *const argv[], int err_fd) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (err_fd >= 0) {
            dup2(err_fd, 2);
            close(err_fd);
        }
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
        say("line %d: cannot start the bridge: %s", P.script_line, strerror(errno));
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
    if (c == "signal" && w.size() == 2 && (w[1] == "TERM" || w[1] == "INT")) {
        if (P.game < 0) {
            say("line %d: the game has ended already", P.script_line);
            return 0;
        }
        kill(P.game, w[1] == "TERM" ? SIGTERM : SIGINT);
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
    signal(SIGPIPE, SIG_IGN);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        perror("emu-play: pipe");
        return 3;
    }
    fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    P.game = spawn(argv + 4, pipe_fds[1]);
    close(pipe_fds[1]);
    P.err_fd = pipe_fds[0];
    if (P.game < 0) {
        perror("emu-play: fork");
        return 3;
    }

    int result = 0;
    for (size_t i = 0; i < script_lines.size() && result == 0; ++i) {
        P.script_line = static_cast<int>(i + 1);
        const int r = run_command(script_lines[i]);
        if (r < 0) {
            say("%s:%d: cannot read '%s'", argv[1], P.script_line, script_lines[i].c_str());
            result = 2;
        } else if (r == 0) {
            result = 3;
        }
    }
    if (result == 0) {
        P.script_line = static_cast<int>(script_lines.size());
        if (!wait_for("end of the game", [] { return game_ended(); }, true)) result = 3;
    }
    if (P.game >= 0) {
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
    return result;
}
