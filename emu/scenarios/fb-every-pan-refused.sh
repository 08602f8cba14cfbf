# The display engine refuses every pan: the display never leaves page 0,
# every frame is drawn into the same back page and asked for again, and the
# exit (the --seconds limit) asks for no pan home. Nothing ever sounds on
# the title, and a buzzer that never took a state counts as silent.
ARFB="panel=720 refuse_from=1 refuse_count=0"
GAME_ARGS="--seconds 3"

play() {
    echo "wait-exit"
}

check() {
    expect_status 0
    expect_lines "active=0 first-back=1080"
    expect_never_shown 40
    expect_buzzer_silent        # the title makes no sound: nothing ever reached the buzzer
}
