# Shared pieces of the players' scripts: print them from play() (a heredoc
# of the scenario's own lines around them, or alone).

# From the start to a ball in play: the title, the serve screen, the launch
# with its tone (520 Hz). The key poll is then known to work.
script_launch() {
    cat <<'SCRIPT'
wait-line active=0 first-back=1080
tap MIDDLE              # title -> serve
wait-frames 10
tap MIDDLE              # launch
wait-tone 520
SCRIPT
}

# The game paused (no game tone comes any more) and PLAY held: the exit
# hold's tone (400 Hz rising) sounds from here until something ends the
# game (3 s of it would end it with status 0).
script_pause_and_hold() {
    cat <<'SCRIPT'
wait-frames 10
tap BACK                # pause: no game tone comes between the hold tone and what follows
wait-frames 5
press PLAY              # the exit hold: its tone sounds until the end
wait-tone 400
wait-frames 5
SCRIPT
}

# The end of a scenario that checks silence: the game's end, then a second
# of watching that nothing reaches the devices any more.
script_end_and_watch() {
    cat <<'SCRIPT'
wait-exit
linger 1000
SCRIPT
}
