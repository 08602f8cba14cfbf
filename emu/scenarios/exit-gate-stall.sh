# The exit gate's race made certain rather than lucky. A ball is lost, and
# while the first of the three life-lost tones (300 Hz, then 200 and 140 Hz,
# 500 ms in all) sounds, SIGHUP comes; the hand-back's last buzzer write
# (disabling the channel) takes effect at once but its store returns only
# 500 ms later, so the process lives on for the rest of the sequence. The
# sound thread must not reach the buzzer any more: the gate that the handler
# shut keeps its next notes out. A buzzer write that bypasses the gate lands
# after the hand-back (the 200 Hz note, sounding), every run; so does a gate
# that lets a writer in after it was shut. The game ends by SIGHUP with the
# pan home, page 0 on show, the buzzer silent, nothing after the hand-back.
ARFB="panel=720"
. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    cat <<'SCRIPT'
bridge bridge.script
wait-line controller: ACTIVE gamepad
wait-tone 300           # the first life-lost tone
buzzer-stall 500 * 0 0 after   # the next write that silences: the hand-back's last
signal HUP
SCRIPT
    script_end_and_watch
}

# The stick right for a while, then hard left until the ball is lost (as in
# the whole runs).
bridge_script() {
    cat <<'SCRIPT'
0      controller gamepad
300    stick 0 8000
1500   stick 0 -10000
SCRIPT
}

check() {
    expect_status_signal HUP
    expect_flips 20
    expect_home_shown
    expect_buzzer_silent signal
    result=$(awk -v at="$(mark_time signal)" '
        $1 <= at { next }
        $2 == "stall" { stalled = $1; next }
        $2 == "apply" && $3 == 7 { if (stalled) late++; if ($4 == 5000000 || $4 == 7142857) notes++ }
        END {
            if (!stalled) { print "no buzzer write of the hand-back was held up"; exit }
            if (late) { print late " buzzer state(s) after the hand-back'"'"'s last write (its store held up for 500 ms)"; exit }
            if (notes) { print "the life-lost sequence went on after the signal (" notes " state(s) of its 200 or 140 Hz notes)"; exit }
            print "ok"
        }' "$SHARE/buzzer-states")
    [ "$result" = ok ] && check_ok "nothing reached the buzzer in the 500 ms after the hand-back's last write" ||
        check_fail "$result"
}
