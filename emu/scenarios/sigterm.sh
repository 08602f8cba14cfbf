# SIGTERM in the middle of a game while the exit-hold tone sounds: the loop
# ends, the buzzer is silenced, the display pans home, status 0, the exit
# line (checked against the kernel's clock by run.sh).
ARFB="panel=720"

play() {
    cat <<'SCRIPT'
wait-line active=0 first-back=1080
tap MIDDLE              # title -> serve
wait-frames 10
tap MIDDLE              # launch
wait-tone 520
wait-frames 10
tap BACK                # pause: no game tone comes between the hold tone and the signal
wait-frames 5
press PLAY              # the exit hold: its tone sounds until the signal
wait-tone 400
wait-frames 5
signal TERM
wait-exit
linger 1000
SCRIPT
}

check() {
    expect_status 0
    expect_lines "nrxbrikfall v1.5.4 start" "active=0 first-back=1080"
    expect_line_count 1 '^nrxbrikfall: exit after [0-9]* ms$'
    expect_flips 40
    expect_home_shown
    expect_tone 520 30
    expect_buzzer_silent signal
}
