# The video-mode gate refusing: the chip's register line(s) and the gate's
# refusal $REFUSAL, status 2, nothing else on standard error; the framebuffer
# never opened and the buzzer never touched. $READINGS register lines
# $REGISTERS (1 unless the mode cannot be read), each reading the bank
# select and then B7, AD, AC, 600 ms apart and at most $READING_MAX_MS
# (checks.sh); $VALUES, when set, the bytes the chip's model answered to the
# reads in order.
#
# A gate that lets the game start fails the scenario at once, with the start
# line as its reason, and a refusal must come within 20 s.
READINGS=${READINGS:-1}

play() {
    cat <<'SCRIPT'
limit 20
fail-on-line nrxbrikfall v
wait-exit
SCRIPT
}

check() {
    expect_status 2
    if [ -n "${REGISTERS:-}" ]; then
        expect_line_count "$READINGS" "^$REGISTERS\$"
    fi
    expect_lines "$REFUSAL"
    expect_line_count $((READINGS + 1)) ''
    [ "$READINGS" -gt 0 ] && expect_readings "$READINGS" 600 "$READING_MAX_MS"
    if [ -n "${VALUES:-}" ]; then
        got=$(i2c_read_values)
        [ "$got" = "$VALUES" ] && check_ok "the register reads answered $got" ||
            check_fail "the register reads answered '$got', not '$VALUES'"
    fi
    expect_fb_untouched
    expect_buzzer_untouched
}
