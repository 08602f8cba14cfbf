# SIGTERM in the middle of a game: the loop ends, the buzzer is silenced, the
# display pans home, status 0.
ARFB="panel=720"

play() {
    cat <<'SCRIPT'
wait-line active=0 first-back=1080
tap MIDDLE              # title -> serve
wait-frames 10
tap MIDDLE              # launch
wait-tone 520
wait-frames 30
signal TERM
wait-exit
SCRIPT
}

check() {
    expect_status 0
    expect_lines "nrxbrikfall v1.5.4 start" "active=0 first-back=1080"
    expect_line_count 1 '^nrxbrikfall: exit after [0-9]* ms$'
    expect_flips 40
    expect_run_time
    expect_tone 520 30
    expect_buzzer_silent
}
