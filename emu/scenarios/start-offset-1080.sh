# The overlay already panned to line 1080 at start (another overlay ran): the
# warning, the first frame drawn at line 2160 and flipped there, the pans
# alternating from 2160, the pan home at the end (--seconds 2).
ARFB="panel=720 yoffset=1080"
GAME_ARGS="--seconds 2"

play() {
    echo "wait-exit"
}

check() {
    expect_status 0
    expect_lines \
        "fb0: stride=7680 smem=24883200 yres=720 yvirt=2160 yoff=1080" \
        "WARNING: yoffset=1080 at start (another overlay running?)" \
        "active=1080 first-back=2160"
    expect_flips 20 2160
    expect_home_shown
}
