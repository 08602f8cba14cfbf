# The checks a scenario's check() makes on what the guest left in $SHARE
# (sourced by run.sh). Each failed check prints one line and counts in
# CHECK_FAILED; the scenario fails when any did.
#
# The records:
#   game.log        the game's standard error, line by line
#   status          "exit N" or "signal N"
#   marks           the player's moments: "T signal NAME NUMBER", "T exit status N|signal N",
#                   "T stderr-closed", "T adc-fail on|off", "T lingered MS", ...
#   fb-events       "T open|release|mmap len=..|set_par ..|set_par_pan Y|pan Y from=F|
#                   pan_refused Y from=F|write len=N pos=P" (F: the line on show when the
#                   pan was asked for)
#   fb-home-intact  "1" while page 0 (the goggles' own) was never written
#   fb-shown.raw    the page on show at the end
#   buzzer-states   "T request CH|free CH|apply CH PERIOD DUTY ENABLED|stall CH MS"
#   i2c-transfers   "T open flags=..|release|write length=..|xfer op=.. bus=.. addr=.. length=..
#                   result=.. pad=W1,W3|count=N|counts=W,R [reg=0x.. value=0x..|none]"
#   adc-conversions "T start setup=.. channel=.. clock=..|result counts=.. line_mv=.. mode=..|
#                   failed ..|no_conversion ..|line mv=.."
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

# The game ended by the signal NAME (its default action), not by an exit;
# the player's mark of the signal sent carries its number.
expect_status_signal() { # NAME
    want=$(awk -v n="$1" '$2 == "signal" && $3 == n { print $4; exit }' "$SHARE/marks")
    got=$(cat "$SHARE/status" 2>/dev/null || echo none)
    [ "$got" = "signal $want" ] && check_ok "the game ended by SIG$1 ($want)" ||
        check_fail "the game ended with '$got', not by SIG$1 (signal $want)"
}

# The time of the player's first mark NAME (nanoseconds), or nothing.
mark_time() { # NAME
    awk -v n="$1" '$2 == n { print $1; exit }' "$SHARE/marks" 2>/dev/null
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
# never written. A refused pan (arfb refuse_from=) must be followed by a pan
# to the same line: the same page drawn again while the other stays on show.
# No pan may ask for the line already on show: its page would have been drawn
# while it was seen.
expect_flips() { # MIN_FLIPS [FIRST]
    grep -q ' set_par xres=[0-9]* yres=[0-9]* yvirt=3240$' "$SHARE/fb-events" ||
        check_fail "no set_par to a virtual height of 3240"
    grep -q ' mmap len=24883200 pgoff=0$' "$SHARE/fb-events" || check_fail "the 24883200 bytes were not mapped"
    result=$(awk -v min="$1" -v first="${2:-1080}" '
        $2 == "pan" || $2 == "pan_refused" { n++; p[n] = $3; ok[n] = $2 == "pan"; f[n] = substr($4, 6) }
        END {
            if (n < 2) { print "only " n " pans"; exit }
            if (p[n] != 0 || !ok[n]) { print "the last pan is " (ok[n] ? "" : "a refused one ") "to line " p[n] ", not the pan home"; exit }
            want = first; flips = 0; refused = 0
            for (i = 1; i < n; i++) {
                if (p[i] != want) {
                    if (i > 1 && !ok[i - 1]) print "pan " i " asks for line " p[i] " after the pan to " want " was refused: the page was not drawn again"
                    else print "pan " i " is to line " p[i] ", not " want
                    exit
                }
                if (ok[i] && p[i] == f[i]) { print "pan " i " asks for line " p[i] ", the line on show: its page was drawn while it was seen"; exit }
                if (ok[i]) { flips++; want = want == 1080 ? 2160 : 1080 } else refused++
            }
            if (flips < min) { print "only " flips " flips, fewer than " min; exit }
            print "ok " flips " " refused
        }' "$SHARE/fb-events")
    case $result in
        ok*)
            set -- $result
            check_ok "$2 flips between lines 1080 and 2160$([ "$3" -gt 0 ] && echo ", $3 refused and the page drawn again"), then the pan home" ;;
        *) check_fail "$result" ;;
    esac
    [ "$(cat "$SHARE/fb-home-intact")" = 1 ] || check_fail "page 0 (the goggles' own) was written"
}

# The number of pans arfb refused.
expect_refused_pans() { # COUNT
    got=$(grep -c ' pan_refused ' "$SHARE/fb-events" || true)
    [ "$got" -eq "$1" ] && check_ok "$got pan(s) refused" || check_fail "$got pans refused, not $1"
}

# Every pan refused: the display never left page 0 and the exit asked for no
# pan home (it would have been refused too, but asking for it means the game
# believed a flip had succeeded); every pan asked for the same back page,
# drawn again and again; at least MIN_FRAMES of them.
expect_never_shown() { # MIN_FRAMES
    result=$(awk -v min="$1" '
        $2 == "pan" { print "a pan to line " $3 " was accepted"; bad = 1; exit }
        $2 == "pan_refused" { n++; if ($3 == 0) { print "the game asked for the pan home"; bad = 1; exit }
                              if (first == "") first = $3; else if ($3 != first) { print "pan " n " asks for line " $3 ", not " first " again"; bad = 1; exit } }
        END { if (bad) exit; if (n < min) print "only " n " pans asked for, fewer than " min; else print "ok " n }' "$SHARE/fb-events")
    case $result in
        ok*) check_ok "${result#ok } pans refused, every one to the same page; no pan home asked for" ;;
        *) check_fail "$result" ;;
    esac
    expect_home_shown
}

# At the end the page on show is page 0 as the goggles filled it: nobody drew
# into it (every one of its words still holds arfb's fill).
expect_home_shown() {
    words=$(od -An -v -tx4 "$SHARE/fb-shown.raw" | tr -s ' ' '\n' | grep -v '^$' | sort -u | tr '\n' ' ')
    if [ "$words" = "01a0b0c0 " ] && [ "$(cat "$SHARE/fb-home-intact")" = 1 ]; then
        check_ok "page 0 on show at the end, untouched"
    else
        check_fail "the page on show at the end is not the untouched page 0 (its words: $(echo "$words" | cut -c1-60))"
    fi
}

# No pan at all: the display was never moved (the game stopped before it).
expect_no_pans() {
    if grep -q ' pan' "$SHARE/fb-events"; then check_fail "the display was panned"; fi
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

# Checks a captured page of the title or serve screen against the drawing
# rules alone (brikfall-frame-check: places and colours of the frame bars,
# bricks, paddle, ball, HUD texts' boxes, logo), without the game's renderer.
expect_drawing() { # title|serve SHOT PANEL
    if [ -z "${EMU_FRAME_CHECK:-}" ]; then
        check_fail "no brikfall-frame-check to check $2 with"
        return
    fi
    if out=$("$EMU_FRAME_CHECK" "$1" "$SHARE/$2.raw" "$3"); then
        check_ok "$2: $out"
    else
        check_fail "$2 against the drawing rules: $(printf '%s' "$out" | tail -n1)"
        printf '%s\n' "$out" | head -n 12 | sed "s/^/emu: $NAME:   /"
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

# The last state of channel 7 is silent: duty cycle 0 and disabled; a channel
# that never took a state (nothing ever sounded, every write refused while
# the period was 0) is silent too. With a MARK (the player's, e.g. "signal"):
# the buzzer was sounding at that moment, so this check could fail, and
# nothing reached the buzzer after the game's end, for as long as the player
# lingered (at least a second).
expect_buzzer_silent() { # [MARK]
    last=$(buzzer_states | tail -n1)
    case $last in
        "" | *" 0 0") ;;
        *) check_fail "the buzzer's last state is '$last', not silent"; return ;;
    esac
    [ -n "${1:-}" ] || return 0
    at=$(mark_time "$1")
    end=$(mark_time exit)
    lingered=$(awk '$2 == "lingered" { print $3; exit }' "$SHARE/marks")
    if [ -z "$at" ] || [ -z "$end" ]; then
        check_fail "no '$1' or exit mark in the player's marks"
        return
    fi
    result=$(buzzer_states | awk -v at="$at" -v end="$end" '
        $1 <= at { sounding = $3 > 0 && $4 == 1; what = $2 }
        $1 > end { late++ }
        END {
            if (!sounding) { print "the buzzer was not sounding at the mark '"'$1'"', so its silence shows nothing"; exit }
            if (late) { print late " buzzer state(s) after the game had ended"; exit }
            print "ok " int(1e9 / what + 0.5)
        }')
    case $result in
        ok*) ;;
        *) check_fail "$result"; return ;;
    esac
    if [ -z "$lingered" ] || [ "$lingered" -lt 1000 ]; then
        check_fail "the player did not watch the buzzer for a second after the end (linger 1000)"
        return
    fi
    check_ok "the buzzer sounding ${result#ok } Hz at the mark '$1', silent after the end and for $lingered ms more"
}

# The end by a fatal signal that lib/fatal-signal.sh and its relatives
# check: the game ended by SIGNAME, had started and flipped, its last pan is
# the pan home and page 0 is on show untouched, and the buzzer that sounded
# at the player's "signal" mark is silent and stays so.
expect_fatal_end() { # SIGNAME
    expect_status_signal "$1"
    expect_lines "nrxbrikfall v1.5.4 start" "active=0 first-back=1080"
    expect_flips 30
    expect_home_shown
    expect_buzzer_silent signal
}

# A buzzer store held up in the driver (buzzer-stall) began after the
# player's MARK and before the game's end.
expect_stall_after() { # MARK
    at=$(mark_time "$1")
    end=$(mark_time exit)
    stall=$(awk '$2 == "stall" { print $1; exit }' "$SHARE/buzzer-states")
    if [ -n "$stall" ] && [ -n "$at" ] && [ -n "$end" ] && [ "$stall" -gt "$at" ] && [ "$stall" -lt "$end" ]; then
        check_ok "a buzzer store of the hand-back held up $(awk '$2 == "stall" { print $4; exit }' "$SHARE/buzzer-states") ms, the game ended after it"
    else
        check_fail "no buzzer store held up between the mark '$1' and the end (stall at '${stall:-none}')"
    fi
}

# Nothing of the game's reached a device through write(): no log line into
# the framebuffer (its page 0 is checked by expect_home_shown) or into the
# I2C transport.
expect_no_device_writes() {
    fb=$(grep -c ' write ' "$SHARE/fb-events" || true)
    i2c=$(grep -c ' write ' "$SHARE/i2c-transfers" || true)
    if [ "$fb" -eq 0 ] && [ "$i2c" -eq 0 ]; then
        check_ok "no write() reached the framebuffer or the I2C transport"
    else
        check_fail "$fb write()s reached the framebuffer ($(grep ' write ' "$SHARE/fb-events" | head -n1)), $i2c the I2C transport ($(grep ' write ' "$SHARE/i2c-transfers" | head -n1))"
    fi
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
    span=$(awk '$2 == "pan" || $2 == "pan_refused" { if (first == "") first = $1; last = $1 }
        END { printf "%d", (last - first) / 1000000 }' "$SHARE/fb-events")
    if [ "$ms" -lt "$span" ] || [ "$ms" -gt $((span + 2000)) ]; then
        check_fail "the exit line says $ms ms, the flips took $span ms by the kernel's clock"
    else
        check_ok "the exit line's $ms ms against $span ms from the first flip to the pan home"
    fi
}

# The gate made COUNT readings of the video chip (each starts with a target
# announcement), at least GAP ms apart by the kernel's clock and, with MAXGAP,
# at most MAXGAP ms; and each reading is what the gate reads, in its order:
# the target announcement on bus 1 at 0x43, the bank select (register 0xFF
# set to 0xE0), the registers 0xB7, 0xAD and 0xAC one by one, nothing else.
# Every field of every transfer is the gate's: the announcement 16 bytes with
# its words 1 and 3 zero, the bank select 14 bytes with a count of 2, each
# register read 18 bytes with counts of 1 and 1; every transfer answered
# (a write-read may fail where the chip's model was told to fail it). The
# device was opened once, read and write and non-blocking, before the first
# transfer and released after the last; nothing was written to it with
# write() (log lines on a descriptor the device took).
# The gate waits 600 ms between readings; the most a reading may come after
# the one before it. A loaded host has stretched that wait to 1095 ms (the
# machine's clock runs on while qemu waits for the host), a gate that waits
# seconds (6 s planted) is far above.
READING_MAX_MS=1800

expect_readings() { # COUNT GAP [MAXGAP]
    result=$(awk -v count="$1" -v gap="$2" -v maxgap="${3:-0}" '
        function field(name,   i) { for (i = 3; i <= NF; i++) if (index($i, name "=") == 1) return substr($i, length(name) + 2); return "" }
        function fail(text) { print text; bad = 1; exit }
        $2 == "open" { opens++; if (xfers) fail("the device was opened again after " xfers " transfers")
            flags = field("flags")
            # O_RDWR|O_NONBLOCK, with the O_LARGEFILE that 32-bit opens may carry
            if (flags != "0x802" && flags != "0x20802") fail("the device was opened with flags " flags ", not O_RDWR|O_NONBLOCK (0x802)")
            next }
        $2 == "release" { releases++; next }
        $2 == "write" { fail("a write() of " field("length") " bytes reached the device (log text on its descriptor?)") }
        $2 == "xfer" {
            xfers++
            if (!opens || releases) fail("transfer " xfers " outside the open device")
            op = field("op"); len = field("length"); res = field("result")
            if (op == 1) { n++; t[n] = $1; step = 0
                if (field("bus") != 1 || field("addr") != "0x43") fail("reading " n " announces bus " field("bus") " address " field("addr"))
                if (len != 16 || field("pad") != "0,0") fail("the announcement of reading " n " is " len " bytes with words 1 and 3 " field("pad") ", not 16 bytes with 0,0")
                if (res != 0) fail("the announcement of reading " n " failed: " res)
                next }
            step++
            want = step == 1 ? "2 0xff" : step == 2 ? "3 0xb7" : step == 3 ? "3 0xad" : step == 4 ? "3 0xac" : "none"
            got = op " " field("reg")
            if (got != want) fail("transfer " step " of reading " n " is op " op " register " field("reg") ", not " (want == "none" ? "the end of the reading" : "op " want))
            if (field("bus") != 1 || field("addr") != "0x43") fail("transfer " step " of reading " n " goes to bus " field("bus") " address " field("addr"))
            if (step == 1) {
                if (field("value") != "0xe0") fail("the bank select of reading " n " writes " field("value") ", not 0xe0")
                if (len != 14 || field("count") != 2) fail("the bank select of reading " n " is " len " bytes with a count of " field("count") ", not 14 bytes with 2")
                if (res != 0) fail("the bank select of reading " n " failed: " res)
            } else {
                if (len != 18 || field("counts") != "1,1") fail("the read of " field("reg") " in reading " n " is " len " bytes with counts " field("counts") ", not 18 bytes with 1,1")
                if (res != 0 && res != -5) fail("the read of " field("reg") " in reading " n " ended with " res)
                if ((res == 0) != (field("value") != "none")) fail("the read of " field("reg") " in reading " n " ended with " res " and value " field("value"))
            }
            steps[n] = step
        }
        END {
            if (bad) exit
            if (opens != 1 || releases != 1) { print "the device was opened " opens + 0 " and released " releases + 0 " times, not once each"; exit }
            if (n != count) { print n " readings, not " count; exit }
            for (i = 1; i <= n; i++) if (steps[i] != 4) { print "reading " i " made " steps[i] + 0 " transfers after the announcement, not 4"; exit }
            for (i = 2; i <= n; i++) {
                ms = int((t[i] - t[i - 1]) / 1000000)
                if (ms < gap) { print "readings " i - 1 " and " i " only " ms " ms apart"; exit }
                if (maxgap > 0 && ms > maxgap) { print "readings " i - 1 " and " i " " ms " ms apart, more than " maxgap; exit }
            }
            print "ok " xfers
        }' "$SHARE/i2c-transfers")
    case $result in
        ok*) ;;
        *) check_fail "$result"; return ;;
    esac
    if [ "$1" -eq 1 ]; then
        check_ok "one reading of the video chip: bank 0xE0, then B7, AD, AC; ${result#ok } transfers, every field as the gate sends it, one open and release"
    else
        check_ok "$1 readings of the video chip, each bank 0xE0 then B7, AD, AC; $2${3:+ to $3} ms apart; ${result#ok } transfers, every field as the gate sends it, one open and release"
    fi
}

# The results of the register reads of the gate, in order: "B7=0x01 AD=0x00
# ..." with "none" for a read that failed.
i2c_read_values() {
    awk '$2 == "xfer" && $3 == "op=3" {
            for (i = 3; i <= NF; i++) { if ($i ~ /^reg=/) r = toupper(substr($i, 7)); if ($i ~ /^value=/) v = substr($i, 7) }
            printf "%s%s=%s", sep, r, v; sep = " " }
        END { print "" }' "$SHARE/i2c-transfers"
}

# ---- the key line's converter (goggle_adc) ---------------------------------

# Every conversion the game started had the set-up the converter needs
# (0x018 = 6, the channel 0x800 = 6 written again since the last start, the
# start value 140, the mode 0x038 = 6 when the result was taken), at least
# MIN of them, on average 39 ms or more apart (the key poll's 40 ms, counted
# in whole milliseconds by the game; the converter model may see a start
# late when the host machine is busy, so no single gap is held to it), and
# every conversion gave a result (or, while the player had the converter
# fail, a failure) but the last, which the game's end may cut short, and one
# in fifty more: when the busy host stalls the machine for longer than a poll,
# the model sees the next start before it has taken the result of the one
# before (seen in normal-720 with eight machines on a loaded host). A game
# that never lets a conversion finish loses far more than that.
expect_adc_conversions() { # MIN
    result=$(awk -v min="$1" '
        $2 == "start" { n++; t = $1
            if ($3 != "setup=6" || $4 != "channel=6" || $5 != "clock=140") { print "conversion " n " started with " $3 " " $4 " " $5 ", not setup=6 channel=6 clock=140"; bad = 1; exit }
            if (n == 1) first = t; last = t }
        $2 == "no_conversion" { print "conversion " n " made no result: " $3 " " $4 " " $5 " " $6; bad = 1; exit }
        $2 == "result" || $2 == "failed" { done++; if ($5 != "mode=6") { print "conversion " n " ended with " $5 ", not mode=6"; bad = 1; exit } if ($2 == "failed") failed++ }
        END { if (bad) exit
              if (n < min) { print "only " n " conversions, fewer than " min; exit }
              if (done < n - 1 - int(n / 50)) { print n - done " conversions gave no result"; exit }
              mean = (last - first) / (n - 1) / 1000000
              if (mean < 39) { print "the conversions started " int(mean * 10) / 10 " ms apart on average, not 39 or more"; exit }
              print "ok " n " " failed + 0 " " int(mean * 10) / 10 }' "$SHARE/adc-conversions")
    case $result in
        ok*) set -- $result; check_ok "$2 conversions, each set up as the converter needs, $4 ms apart on average ($3 failed)" ;;
        *) check_fail "$result" ;;
    esac
}
