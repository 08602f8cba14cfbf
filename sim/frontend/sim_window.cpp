// The simulator's window (SDL2): the page the stand-in framebuffer shows,
// scaled to the window; the keyboard as the goggle keys; a gamepad relayed
// through the controller bridge; the buzzer through the sound card.
//
// SDL wants its video on the main thread, so the game runs on a thread of its
// own (as the real clock's driving thread: the frames and the bridge are
// taken between its turns, see sim.h), and the main thread only shows frames
// and passes input on.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sim/fake_pwm.h"
#include "sim/frontend/sim.h"
#include "sim/frontend/sim_audio.h"
#include "sim/frontend/sim_keys.h"
#include "sim/standin_clock.h"
#include "src/input/keys.h"
#include "src/os/quit.h"
#include "tools/bridge/bridge_proto.h"

namespace {

constexpr const char *SIM_TITLE =
    "brikfall  |  Left/Right paddle  Space/Enter MIDDLE  F key 4  Esc/Backspace BACK  P PLAY (hold 3 s: quit)  "
    "1, 5 spare";
constexpr int SIM_AUDIO_RATE = 48000;

std::atomic<bool> game_done{false};

// Standard error shut for the lifetime of the object. The libraries under
// SDL write their own complaints there while SDL probes for a display or a
// sound card (the Wayland client about $XDG_RUNTIME_DIR, ALSA eight lines
// about a missing card); SDL reports the failure that matters through
// SDL_GetError, which the simulator says in its own one line. Only the main
// thread runs then: the game's thread has not started.
class StderrMuted {
public:
    StderrMuted() {
        fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, 2);
        if (null >= 0) close(null);
    }
    ~StderrMuted() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
    }
    StderrMuted(const StderrMuted &) = delete;
    StderrMuted &operator=(const StderrMuted &) = delete;

private:
    int saved_ = -1;
};
bool window_quiet = false; // --quiet: only the lines about what went wrong
Uint32 wake_event = 0;

// The goggle key of a keyboard key; -1 for none.
int key_for(SDL_Keycode k) {
    switch (k) {
    case SDLK_LEFT:
        return KEY_LEFT;
    case SDLK_RIGHT:
        return KEY_RIGHT;
    case SDLK_SPACE:
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 0; // MIDDLE
    case SDLK_f:
        return 4;
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
        return KEY_BACK;
    case SDLK_p:
        return KEY_PLAY;
    case SDLK_1:
        return 1;
    case SDLK_5:
        return 5;
    default:
        return -1;
    }
}

// ---- gamepad -----------------------------------------------------------------

SDL_GameController *pad = nullptr;
SDL_JoystickID pad_id = -1;
bool pad_rc = false;

struct PadChange {
    enum { CONNECT, GONE, BUTTON, AXIS } what;
    int index;
    int value;
};

int pad_button_bit(int b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
        return BRIDGE_BTN_A;
    case SDL_CONTROLLER_BUTTON_B:
        return BRIDGE_BTN_B;
    case SDL_CONTROLLER_BUTTON_X:
        return BRIDGE_BTN_X;
    case SDL_CONTROLLER_BUTTON_Y:
        return BRIDGE_BTN_Y;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return BRIDGE_BTN_L1;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return BRIDGE_BTN_R1;
    case SDL_CONTROLLER_BUTTON_BACK:
        return BRIDGE_BTN_SELECT;
    case SDL_CONTROLLER_BUTTON_START:
        return BRIDGE_BTN_START;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return BRIDGE_BTN_L3;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return BRIDGE_BTN_R3;
    case SDL_CONTROLLER_BUTTON_GUIDE:
        return BRIDGE_BTN_MODE;
    default:
        return -1;
    }
}

// The d-pad steers like the left stick, at full deflection.
int dpad_x = 0;
int stick_x = 0;

void apply_pad(BridgeInput *in, const void *arg) {
    const PadChange &c = *static_cast<const PadChange *>(arg);
    switch (c.what) {
    case PadChange::CONNECT:
        bridge_input_reset(in, pad_rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD);
        in->live = true;
        dpad_x = stick_x = 0;
        break;
    case PadChange::GONE:
        in->live = false;
        in->buttons = 0;
        for (int16_t &a : in->axes) a = 0;
        break;
    case PadChange::BUTTON:
        if (c.index == SDL_CONTROLLER_BUTTON_DPAD_LEFT || c.index == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
            const int dir = c.index == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? -1 : 1;
            if (c.value) dpad_x = dir;
            else if (dpad_x == dir) dpad_x = 0;
            bridge_input_axis(in, BRIDGE_AXIS_LEFT_X, dpad_x != 0 ? dpad_x * BRIDGE_AXIS_MAX : stick_x);
        } else {
            bridge_input_button(in, pad_button_bit(c.index), c.value != 0);
        }
        break;
    case PadChange::AXIS: {
        const int v = bridge_scale_axis(c.value, -32768, 32767);
        switch (c.index) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            stick_x = v;
            if (dpad_x == 0) bridge_input_axis(in, BRIDGE_AXIS_LEFT_X, v);
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:
            bridge_input_axis(in, BRIDGE_AXIS_LEFT_Y, -v); // SDL: down is positive
            break;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            bridge_input_axis(in, BRIDGE_AXIS_RIGHT_X, v);
            break;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            bridge_input_axis(in, BRIDGE_AXIS_RIGHT_Y, -v);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
            const int axis = c.index == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? BRIDGE_AXIS_LEFT_TRIGGER
                                                                        : BRIDGE_AXIS_RIGHT_TRIGGER;
            const int bit = c.index == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? BRIDGE_BTN_L2 : BRIDGE_BTN_R2;
            bridge_input_axis(in, axis, c.value * BRIDGE_AXIS_MAX / 32767);
            bridge_input_button(in, bit, c.value > 16384);
            break;
        }
        default:
            break;
        }
        break;
    }
    }
}

void pad_change(int what, int index, int value) {
    const PadChange c{static_cast<decltype(PadChange::what)>(what), index, value};
    sim_controller_update(apply_pad, &c);
}

void open_pad(int device_index) {
    if (pad != nullptr || !SDL_IsGameController(device_index)) return;
    pad = SDL_GameControllerOpen(device_index);
    if (pad == nullptr) {
        fprintf(stderr, "sim: cannot open gamepad %d: %s\n", device_index, SDL_GetError());
        return;
    }
    pad_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    if (!window_quiet)
        fprintf(stderr, "sim: gamepad '%s' connected, relayed as %s%s\n", SDL_GameControllerName(pad),
                pad_rc ? "an RC transmitter" : "a gamepad",
                sim_bridge_running() ? "" : " (but no bridge runs: the game will not see it)");
    pad_change(PadChange::CONNECT, 0, 0);
}

void close_pad(SDL_JoystickID id) {
    if (pad == nullptr || id != pad_id) return;
    if (!window_quiet) fprintf(stderr, "sim: gamepad '%s' gone\n", SDL_GameControllerName(pad));
    SDL_GameControllerClose(pad);
    pad = nullptr;
    pad_id = -1;
    pad_change(PadChange::GONE, 0, 0);
    // Another one may still be plugged in.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open_pad(i);
}

// ---- sound -------------------------------------------------------------------

SimSquare voice{0.0};

void audio_callback(void *, Uint8 *stream, int len) {
    sim_square_fill(&voice, sim_buzzer.period_ns.load(), sim_buzzer.duty_ns.load(), sim_buzzer.enabled.load(),
                    SIM_AUDIO_RATE, reinterpret_cast<float *>(stream), len / static_cast<int>(sizeof(float)));
}

SDL_AudioDeviceID open_audio() {
    SDL_AudioSpec want {}, have {};
    want.freq = SIM_AUDIO_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512; // about 10 ms: a 30 ms beep is heard as one
    want.callback = audio_callback;
    bool started = false;
    SDL_AudioDeviceID dev = 0;
    {
        const StderrMuted muted;
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (started) dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!started) {
        fprintf(stderr, "sim: no sound: %s\n", SDL_GetError());
        return 0;
    }
    if (dev == 0) {
        fprintf(stderr, "sim: no sound: %s\n", SDL_GetError());
        return 0;
    }
    fakepwm_set_listener(sim_audio_listener);
    SDL_PauseAudioDevice(dev, 0);
    return dev;
}

// ---- display -----------------------------------------------------------------

std::string quoted_env(const char *name) {
    const char *v = getenv(name);
    return v == nullptr ? std::string() : std::string("$") + name + "=\"" + v + "\"";
}

// SDL's video is up: whether it found a display, with the line that says
// which one, or why there is none. Without a display SDL 2 quietly takes its
// offscreen driver, which shows nothing; a window there would be a game
// nobody sees.
std::string found_line(const char *driver, const std::string &display, const std::string &wayland) {
    std::string line = std::string("display: SDL's ") + driver + " driver";
    if (strcmp(driver, "x11") == 0 && !display.empty()) line += " on " + display;
    if (strcmp(driver, "wayland") == 0 && !wayland.empty()) line += " on " + wayland;
    return line;
}

bool display_found(std::string *line) {
    const char *driver = SDL_GetCurrentVideoDriver();
    const std::string display = quoted_env("DISPLAY"), wayland = quoted_env("WAYLAND_DISPLAY");
    if (driver != nullptr && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0) {
        *line = found_line(driver, display, wayland);
        return true;
    }
    const std::string fallback = std::string("SDL fell back to its ") + (driver != nullptr ? driver : "?") +
                                 " driver, which shows nothing";
    const char *asked = getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && asked[0] != '\0') {
        *line = std::string("no display: $SDL_VIDEODRIVER=\"") + asked + "\" shows no window";
        return false;
    }
    // Ask the drivers for a display again, one by one, for their reasons. A
    // display that opens now is used: an X server that has just lost its
    // last client (Xvfb under xvfb-run, after `make sim`'s --check-display)
    // resets and turns connections away for that moment, and SDL then took
    // its offscreen driver for want of one.
    SDL_VideoQuit();
    std::string reasons;
    for (const char *d : {"x11", "wayland"}) {
        if ((strcmp(d, "x11") == 0 ? display : wayland).empty()) continue;
        if (SDL_VideoInit(d) == 0) {
            *line = found_line(d, display, wayland);
            return true;
        }
        if (!reasons.empty()) reasons += "; ";
        reasons += std::string("its ") + d + " driver says \"" + SDL_GetError() + "\"";
    }
    if (display.empty() && wayland.empty())
        *line = "no display: neither $DISPLAY nor $WAYLAND_DISPLAY is set (" + fallback + ")";
    else
        *line = "no display: SDL could not open " + (display.empty() ? wayland : display) + " (" + reasons + "; " +
                "it fell back to its " + (driver != nullptr ? driver : "?") + " driver)";
    return false;
}

// SDL with its video, or a line that says why not. True: SDL is up.
bool open_video(Uint32 subsystems, std::string *line) {
    const StderrMuted muted;
    if (SDL_Init(subsystems) != 0) {
        const std::string display = quoted_env("DISPLAY"), wayland = quoted_env("WAYLAND_DISPLAY");
        std::string where = display.empty() ? wayland : display;
        *line = std::string("no display: SDL could not start its video") + (where.empty() ? "" : " on " + where) +
                " (" + SDL_GetError() + ")";
        return false;
    }
    if (display_found(line)) return true;
    SDL_Quit();
    return false;
}

// ---- window ------------------------------------------------------------------

void window_size(int panel_w, int panel_h, int *w, int *h) {
    *w = panel_w;
    *h = panel_h;
    SDL_Rect usable {};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    const double fit = std::min({1.0, 0.9 * usable.w / panel_w, 0.9 * usable.h / panel_h});
    *w = static_cast<int>(panel_w * fit);
    *h = static_cast<int>(panel_h * fit);
}

void handle_key(const SDL_KeyboardEvent &k) {
    if (k.repeat) return;
    const int code = key_for(k.keysym.sym);
    if (code < 0) return;
    if (k.type == SDL_KEYDOWN) sim_keys_down(code);
    else sim_keys_up(code);
}

} // namespace

int sim_window_check_display(bool quiet, bool for_window) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::string line;
    if (!open_video(SDL_INIT_VIDEO, &line)) {
        fprintf(stderr, "sim: %s%s\n", line.c_str(), for_window ? "; use --headless" : "");
        return 1;
    }
    if (!quiet) fprintf(stderr, "sim: %s\n", line.c_str());
    SDL_Quit();
    return 0;
}

int sim_window_main(const SimOptions &opt) {
    // The game installs its own SIGINT/SIGTERM handler; SDL's must not take
    // the signals away from it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    std::string line;
    if (!open_video(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER, &line)) {
        fprintf(stderr, "sim: %s; use --headless\n", line.c_str());
        return 1;
    }
    pad_rc = opt.rc;
    window_quiet = opt.quiet;
    const int panel_w = opt.panel == 1080 ? 1920 : 1280;
    const int panel_h = opt.panel == 1080 ? 1080 : 720;
    int win_w = 0, win_h = 0;
    window_size(panel_w, panel_h, &win_w, &win_h);
    SDL_Window *window = SDL_CreateWindow(SIM_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win_w, win_h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        fprintf(stderr, "sim: no window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_SetWindowMinimumSize(window, 320, 180);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture *texture = renderer == nullptr ? nullptr
                                               : SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                                   SDL_TEXTUREACCESS_STREAMING, panel_w, panel_h);
    if (texture == nullptr) {
        fprintf(stderr, "sim: no window: %s\n", SDL_GetError());
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    // Letterboxed: the panel keeps its shape in any window.
    SDL_RenderSetLogicalSize(renderer, panel_w, panel_h);
    const SDL_AudioDeviceID audio = open_audio();
    wake_event = SDL_RegisterEvents(1);

    if (!window_quiet)
        fprintf(stderr,
                "sim: keys: Left/Right paddle, Space/Enter MIDDLE, F key 4, Esc/Backspace BACK, P PLAY (hold 3 s "
                "to quit), 1 and 5 spare%s\n",
                sim_bridge_running() ? "; gamepad: stick, A/R1 fire, START, SELECT pause" : "");
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open_pad(i);

    sim_frames_for_window(true);
    int status = 0;
    game_done.store(false);
    std::thread game_thread([&] {
        standin_clock_drive_real();
        status = sim_run_game(opt);
        game_done.store(true);
        SDL_Event e {};
        e.type = wake_event;
        SDL_PushEvent(&e);
    });

    SimFrame shown;
    bool closing = false;
    while (!game_done.load()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 8)) {
            do {
                switch (e.type) {
                case SDL_QUIT:
                    // As the game's SIGTERM handler does; the game shuts
                    // down in its own order and the loop ends with it.
                    if (!closing && !window_quiet) fprintf(stderr, "sim: window closed\n");
                    closing = true;
                    quit_requested.store(1);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    handle_key(e.key);
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) sim_keys_clear(); // no key stays down
                    break;
                case SDL_CONTROLLERDEVICEADDED:
                    open_pad(e.cdevice.which);
                    break;
                case SDL_CONTROLLERDEVICEREMOVED:
                    close_pad(e.cdevice.which);
                    break;
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_CONTROLLERBUTTONUP:
                    if (e.cbutton.which == pad_id)
                        pad_change(PadChange::BUTTON, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
                    break;
                case SDL_CONTROLLERAXISMOTION:
                    if (e.caxis.which == pad_id) pad_change(PadChange::AXIS, e.caxis.axis, e.caxis.value);
                    break;
                default:
                    break;
                }
            } while (SDL_PollEvent(&e));
        }
        if (sim_take_frame(shown.serial, &shown)) {
            const SDL_Rect area{0, 0, shown.width, shown.height};
            SDL_UpdateTexture(texture, &area, shown.pixels.data(), shown.width * static_cast<int>(sizeof(uint32_t)));
            SDL_RenderSetLogicalSize(renderer, shown.width, shown.height);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, &area, nullptr);
            SDL_RenderPresent(renderer);
        }
    }
    game_thread.join();
    sim_frames_for_window(false);

    if (audio != 0) {
        SDL_CloseAudioDevice(audio);
        fakepwm_set_listener(nullptr);
    }
    if (pad != nullptr) SDL_GameControllerClose(pad);
    pad = nullptr;
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
