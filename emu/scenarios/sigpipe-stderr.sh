# Whatever reads the game's standard error goes away in the middle of a game
# (a log pipe, an ssh session that drops): the game's next lines meet a pipe
# without a reader, and a SIGPIPE sent from outside comes too. The game goes
# on (its lines are lost, nothing else), for 150 frames and more, until the
# PLAY hold ends it with status 0; page 0 on show untouched, the buzzer
# silent after the hold's tones.
ARFB="panel=720"
. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    cat <<'SCRIPT'
close-stderr
wait-frames 150         # five seconds: the cost line every 60 frames meets the closed pipe
signal PIPE
wait-frames 20
SCRIPT
    script_pause_and_hold
    echo "mark holding"
    script_end_and_watch
}

check() {
    expect_status 0
    expect_flips 180
    after=$(awk -v at="$(mark_time stderr-closed)" '$2 == "pan" && $1 > at' "$SHARE/fb-events" | wc -l)
    [ "$after" -ge 180 ] && check_ok "$after frames after the standard error was closed" ||
        check_fail "only $after frames after the standard error was closed"
    expect_home_shown
    expect_exit_tone
    expect_buzzer_silent holding
}
