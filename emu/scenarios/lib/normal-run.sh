# The play and the checks of a whole run, for the panel in $PANEL: the goggle
# keys start a game and launch, the ARM bridge plays a gamepad until a life is
# lost, PLAY held for 3 s ends the program with status 0.

play() {
    cat <<'SCRIPT'
wait-line active=0 first-back=1080
wait-frames 30
shot title
tap MIDDLE              # title -> serve
wait-frames 10
shot serve
tap MIDDLE              # launch
wait-tone 520
bridge bridge.script
wait-line controller: ACTIVE gamepad
wait-frames 20
shot play
wait-tone 140           # the last of the three life-lost tones
bridge-stop
wait-frames 20          # the tones have ended; the ball waits on the paddle
tap BACK                # pause: no falling capsule can be caught and beep into the hold tone
wait-frames 10
press PLAY
wait-exit
SCRIPT
}

# The stick right for a while, then hard left until the ball is lost.
bridge_script() {
    cat <<'SCRIPT'
0      controller gamepad
300    stick 0 8000
1500   stick 0 -10000
SCRIPT
}

check() {
    expect_status 0
    expect_lines \
        "mode: LT8668 B7=0x01 AD=0x00 AC=0x00" \
        "nrxbrikfall v1.5.4 start" \
        "fb0: stride=7680 smem=24883200 yres=$PANEL yvirt=2160 yoff=0" \
        "active=0 first-back=1080" \
        "controller: IDLE" \
        "controller: ACTIVE gamepad" \
        "controller: IDLE (signal lost)"
    expect_line_count 0 '^sfx:'
    expect_line_count 1 '^nrxbrikfall: exit after [0-9]* ms$'
    expect_flips 60
    expect_home_shown
    expect_readings 1 0
    expect_adc_conversions 100
    expect_tone 520 30
    expect_tone 140 220
    expect_exit_tone
    expect_frame title title $PANEL
    expect_frame serve serve $PANEL
    expect_drawing title title $PANEL
    expect_drawing serve serve $PANEL
    frame_png title $PANEL
    frame_png serve $PANEL
    frame_png play $PANEL
}
