# The game started with some of descriptors 0, 1, 2 closed ($CLOSED, e.g.
# "2" for `nrxbrikfall 2>&-`): the devices it opens must not take them, or
# its log lines would go into whatever took descriptor 2 (the I2C transport
# during the gate, the framebuffer's page 0 after it). Played through the
# keys from the title to a launch and ended by SIGTERM: status 0, every flip
# and the pan home, page 0 on show untouched, the gate's reading as usual,
# and nothing written into the framebuffer or the I2C transport. With 2
# closed the game's lines reach nobody, so the script waits for frames.
ARFB="panel=720"

play() {
    cat <<SCRIPT
closed-at-start $CLOSED
wait-frames 30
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
    expect_flips 40
    expect_home_shown
    expect_readings 1 0
    expect_no_device_writes
    expect_tone 520 30
    expect_buzzer_silent
}
