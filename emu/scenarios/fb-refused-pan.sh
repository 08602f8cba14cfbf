# The display engine refuses three pans in a row in the middle of the run
# (the 60th to the 62nd asked for): after each the game draws the same page
# again and asks for it again, the page on show stays the one it was, never
# a page being drawn; then the flips go on alternating, and the pan home at
# the --seconds limit leaves page 0 on show untouched.
ARFB="panel=720 refuse_from=60 refuse_count=3"
GAME_ARGS="--seconds 4"

play() {
    echo "wait-exit"
}

check() {
    expect_status 0
    expect_refused_pans 3
    expect_flips 70
    expect_home_shown
}
