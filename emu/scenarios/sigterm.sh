# SIGTERM in the middle of a game while the exit-hold tone sounds: the loop
# ends, the buzzer is silenced, the display pans home, status 0, the exit
# line (checked against the kernel's clock by run.sh).
ARFB="panel=720"
. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    script_pause_and_hold
    echo "signal TERM"
    script_end_and_watch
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
