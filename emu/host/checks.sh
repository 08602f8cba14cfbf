# The checks a scenario's check() makes on what the guest left in $SHARE
# (sourced by run.sh). Each failed check prints one line and counts in
# CHECK_FAILED; the scenario fails when any did.
#
# The records:
#   game.log        the game's standard error, line by line
#   status          "exit N" or "signal N"
#   fb-events       "T open|release|mmap len=..|set_par ..|set_par_pan Y|pan Y"
#   fb-home-intact  "1" while page 0 (the goggles' own) was never written
#   buzzer-states   "T request CH|free CH|apply CH PERIOD DUTY ENABLED"
#   i2c-transfers   "T open flags=..|release|xfer op=.. bus=.. addr=.. length=.. result=.."
# Times are the guest's CLOCK_MONOTONIC in nanoseconds.

check_fail() {
    printf 'emu: %s: check failed: %s\n' "$NAME" "$*"
    CHECK_FAILED=$((CHECK_FAILED + 1))
}

check_ok() {
    printf 'emu: %s: %s\n' "$NAME" "$*"
}

expect_status() { # N
    got=$(cat "$SHARE/status" 2>/dev/null || echo none)
    [ "$got" = "exit $1" ] || check_fail "the game ended with '$got', not exit $1"
}

# Every argument is a whole line of the game's log, in this order; other
# lines may come between them.
expect_lines() {
    rest=$(cat "$SHARE/game.log")
    for want in "$@"; do
        n=$(printf '%s\n' "$rest" | grep -nxF -- "$want" | head -n1 | cut -d: -f1)
        if [ -z "$n" ]; then
            check_fail "no line '$want' (in this order) in the game's log"
            return
        fi
        rest=$(printf '%s\n' "$rest" | tail -n +$((n + 1)))
    done
}

# The game's log has exactly COUNT lines matching the basic regular expression.
expect_line_count() { # COUNT REGEX
    got=$(grep -c -- "$2" "$SHARE/game.log" || true)
    [ "$got" -eq "$1" ] || check_fail "$got lines match '$2' in the game's log, not $1"
}

# The framebuffer was never opened (the game stopped before it).
expect_fb_untouched() {
    if grep -q ' open$' "$SHARE/fb-events"; then check_fail "the framebuffer was opened"; fi
}

# A probe: opened, read, closed; nothing set, mapped or panned.
expect_fb_probed() {
    events=$(awk '{print $2}' "$SHARE/fb-events" | tr '\n' ' ')
    [ "$events" = "open release " ] || check_fail "the framebuffer saw '$events', not one open and release"
}

# The bring-up: the virtual height set to three pages through set_par, the
# whole memory mapped, then at least MIN_FLIPS flips alternating between the
# two back pages (the first at FIRST), the last pan home to line 0, and page 0
# never written.
expect_flips() { # MIN_FLIPS [FIRST]
    grep -q ' set_par xres=[0-9]* yres=[0-9]* yvirt=3240$' "$SHARE/fb-events" ||
        check_fail "no set_par to a virtual height of 3240"
    grep -q ' mmap len=24883200 pgoff=0$' "$SHARE/fb-events" || check_fail "the 24883200 bytes were not mapped"
    result=$(awk -v min="$1" -v first="${2:-1080}" '
        $2 == "pan" { n++; p[n] = $3 }
        END {
            if (n < 2) { print "only " n " pans"; exit }
            if (p[n] != 0) { print "the last pan is to line " p[n] ", not home"; exit }
            want = first
            for (i = 1; i < n; i++) {
                if (p[i] != want) { print "pan " i " is to line " p[i] ", not " want; exit }
                want = want == 1080 ? 2160 : 1080
            }
            if (n - 1 < min) { print "only " n - 1 " flips, fewer than " min; exit }
            print "ok " n - 1
        }' "$SHARE/fb-events")
    case $result in
        ok*) check_ok "${result#ok } flips between lines 1080 and 2160, then the pan home" ;;
        *) check_fail "$result" ;;
    esac
    [ "$(cat "$SHARE/fb-home-intact")" = 1 ] || check_fail "page 0 (the goggles' own) was written"
}

# No pan home: the display was never moved (every flip failed or none came).
expect_no_pans() {
    if grep -q ' pan ' "$SHARE/fb-events"; then check_fail "the display was panned"; fi
}

# The buzzer's states on channel 7, one "T PERIOD DUTY ENABLED" line each.
buzzer_states() {
    awk '$2 == "apply" && $3 == 7 { print $1, $4, $5, $6 }' "$SHARE/buzzer-states"
}

# The channel sounded HZ (period 1e9/HZ, half duty) for at least MS ms.
expect_tone() { # HZ MS
    period=$((1000000000 / $1))
    result=$(buzzer_states | awk -v p="$period" -v ms="$2" '
        on { if ((($1 - t) / 1000000) >= ms) { print "ok"; exit } on = 0 }
        $2 == p && $3 == int(p / 2) && $4 == 1 { on = 1; t = $1 }')
    [ "$result" = ok ] && check_ok "the buzzer sounded $1 Hz for $2 ms or more" ||
        check_fail "the buzzer never sounded $1 Hz for $2 ms"
}

# The exit hold: the pitch rising from 400 Hz to 1500 Hz in steps, then the
# channel silenced, the 1700 Hz beep for 100 ms or more, and silence at the end.
expect_exit_tone() {
    result=$(buzzer_states | awk '
        { t[NR] = $1; p[NR] = $2; d[NR] = $3; e[NR] = $4 }
        END {
            for (i = NR; i >= 1; i--) if (p[i] == 588235 && d[i] == 294117 && e[i] == 1) break
            if (i < 1) { print "no 1700 Hz beep"; exit }
            beep = i
            if (beep == NR || (t[beep + 1] - t[beep]) < 100000000) { print "the 1700 Hz beep is shorter than 100 ms"; exit }
            if (e[NR] != 0 || d[NR] != 0) { print "the buzzer is not silent at the end"; exit }
            for (i = beep - 1; i >= 1; i--) if (p[i] == 2500000 && d[i] == 1250000 && e[i] == 1) break
            if (i < 1) { print "no 400 Hz start of the hold tone"; exit }
            steps = 0; last = 2500000
            for (j = i + 1; j < beep; j++) {
                if (e[j] != 1 || d[j] != int(p[j] / 2)) continue
                if (p[j] > last) { print "the hold tone falls from period " last " to " p[j]; exit }
                if (p[j] < last) steps++
                last = p[j]
            }
            if (last != 666666) { print "the hold tone ends at period " last ", not 666666 (1500 Hz)"; exit }
            print "ok " steps
        }')
    case $result in
        ok*) check_ok "the exit hold rose from 400 Hz to 1500 Hz in ${result#ok } steps, then the 1700 Hz beep" ;;
        *) check_fail "exit tone: $result" ;;
    esac
}

# Compares a captured page of the title or serve screen with the host's
# drawing of the same frame (brikfall-emu-frame title|serve).
expect_frame() { # title|serve SHOT PANEL
    if [ -z "$EMU_FRAME" ]; then
        check_fail "no brikfall-emu-frame to compare $2 with"
        return
    fi
    if line=$("$EMU_FRAME" "$1" "$SHARE/$2.raw" "$SHARE/$2.meta" "$3" "$OUT/$2-host.png"); then
        check_ok "$2: $line"
    else
        check_fail "$2: $line"
    fi
}

# Writes a captured page as $OUT/SHOT.png.
frame_png() { # SHOT PANEL
    [ -n "$EMU_FRAME" ] || return 0
    "$EMU_FRAME" png "$SHARE/$1.raw" "$2" "$OUT/$1.png" || check_fail "cannot write $OUT/$1.png"
}

# The buzzer channel was exported (the core asked the driver for channel 7).
expect_buzzer_exported() {
    grep -q ' request 7$' "$SHARE/buzzer-states" || check_fail "channel 7 of the PWM controller was never exported"
}

# Nobody touched the PWM controller.
expect_buzzer_untouched() {
    [ ! -s "$SHARE/buzzer-states" ] || check_fail "the PWM controller was used: $(head -n1 "$SHARE/buzzer-states")"
}

# The last state of channel 7 is silent: duty cycle 0 and disabled.
expect_buzzer_silent() {
    last=$(buzzer_states | tail -n1)
    case $last in
        *" 0 0") ;;
        *) check_fail "the buzzer's last state is '$last', not silent" ;;
    esac
}

# The game's exit line against the kernel's clock: the run time it reports
# (from just before the loop to just after the pan home) covers the time from
# its first flip to the pan home, and not by much more (one frame interval
# before the first flip, the shutdown after the last, scheduling on a loaded
# machine).
expect_run_time() {
    ms=$(sed -n 's/^nrxbrikfall: exit after \([0-9]*\) ms$/\1/p' "$SHARE/game.log")
    if [ -z "$ms" ]; then
        check_fail "no exit line"
        return
    fi
    span=$(awk '$2 == "pan" { if (first == "") first = $1; last = $1 } END { printf "%d", (last - first) / 1000000 }' \
        "$SHARE/fb-events")
    if [ "$ms" -lt "$span" ] || [ "$ms" -gt $((span + 2000)) ]; then
        check_fail "the exit line says $ms ms, the flips took $span ms by the kernel's clock"
    else
        check_ok "the exit line's $ms ms against $span ms from the first flip to the pan home"
    fi
}

# The gate made COUNT readings of the video chip (each starts with a target
# announcement), at least GAP ms apart by the kernel's clock.
expect_readings() { # COUNT GAP
    result=$(awk -v count="$1" -v gap="$2" '
        $2 == "xfer" && $3 == "op=1" { n++; t[n] = $1 }
        END {
            if (n != count) { print n " readings, not " count; exit }
            for (i = 2; i <= n; i++)
                if ((t[i] - t[i - 1]) / 1000000 < gap) { print "readings " i - 1 " and " i " only " int((t[i] - t[i - 1]) / 1000000) " ms apart"; exit }
            print "ok"
        }' "$SHARE/i2c-transfers")
    if [ "$result" != ok ]; then
        check_fail "$result"
    elif [ "$1" -eq 1 ]; then
        check_ok "one reading of the video chip"
    else
        check_ok "$1 readings of the video chip, $2 ms or more apart"
    fi
}
