# --probe on the panel in $PANEL: the gate passes, the start line and the
# framebuffer's line, status 0; the framebuffer opened, read and closed and
# nothing else (no virtual height set, no mapping, no pan), the buzzer
# exported and silenced.
ARFB="panel=$PANEL"
GAME_ARGS="--probe"

play() {
    echo "wait-exit"
}

check() {
    expect_status 0
    expect_lines \
        "mode: LT8668 B7=0x01 AD=0x00 AC=0x00" \
        "nrxbrikfall v1.5.4 start" \
        "fb0: stride=7680 smem=24883200 yres=$PANEL yvirt=2160 yoff=0"
    expect_line_count 3 ''
    expect_fb_probed
    expect_readings 1 0
    expect_buzzer_exported
}
