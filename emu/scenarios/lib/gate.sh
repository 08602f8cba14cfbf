# The video-mode gate refusing: the chip's register line(s) and the gate's
# refusal $REFUSAL, status 2, nothing else on standard error; the framebuffer
# never opened and the buzzer never touched. $READINGS register lines
# $REGISTERS (1 unless the mode cannot be read).
READINGS=${READINGS:-1}

play() {
    echo "wait-exit"
}

check() {
    expect_status 2
    if [ -n "${REGISTERS:-}" ]; then
        expect_line_count "$READINGS" "^$REGISTERS\$"
    fi
    expect_lines "$REFUSAL"
    expect_line_count $((READINGS + 1)) ''
    [ "$READINGS" -gt 0 ] && expect_readings "$READINGS" 600
    expect_fb_untouched
    expect_buzzer_untouched
}
