#!/bin/sh
# Boots the emulated goggles for one scenario and checks what came out:
#
#   run.sh EMU_DIR SCENARIO_FILE [OUT_DIR]
#
# The scenario file (emu/scenarios/*.sh) is a shell fragment: it sets the
# machine (ARFB, REMOTE_I2C, BUZZER_PWM, GOGGLE_ADC module parameters or
# "off", ADC yes or no, GAME_ARGS), prints the player's script from play(), optionally the ARM
# bridge's script from bridge_script(), and checks the records in check()
# with the expect_* helpers of checks.sh. The machine runs until the guest
# powers off; a guest that is still running after LIMIT seconds (default
# 600) is stopped and the scenario fails with its console log.
#
# Exit status 0 when every check passed.
set -eu

EMU_DIR=$(cd "$1" && pwd)
SCENARIO=$2
NAME=$(basename "$SCENARIO" .sh)
# Scenarios may share pieces kept in $SCENARIO_DIR/lib.
SCENARIO_DIR=$(cd "$(dirname "$SCENARIO")" && pwd)
OUT=${3:-$EMU_DIR/runs/$NAME}
HERE=$(cd "$(dirname "$0")" && pwd)
# The host tools that write and compare frames and check them against the
# drawing rules (make emu-test passes them).
EMU_FRAME=${EMU_FRAME:-}
EMU_FRAME_CHECK=${EMU_FRAME_CHECK:-}

# shellcheck disable=SC1091
. "$EMU_DIR/machine.env"
# shellcheck disable=SC1091
. "$HERE/checks.sh"

ARFB="panel=720"
REMOTE_I2C="mode=normal"
BUZZER_PWM=""
GOGGLE_ADC=""
ADC=yes
GAME_ARGS=""
LIMIT=600
bridge_script() { :; }
# shellcheck disable=SC1090
. "$SCENARIO"

rm -rf "$OUT"
mkdir -p "$OUT/share"
SHARE=$OUT/share
{
    printf 'ARFB="%s"\n' "$ARFB"
    printf 'REMOTE_I2C="%s"\n' "$REMOTE_I2C"
    printf 'BUZZER_PWM="%s"\n' "$BUZZER_PWM"
    # Without the reserved page there is no converter to model.
    if [ "$ADC" = yes ]; then printf 'GOGGLE_ADC="%s"\n' "$GOGGLE_ADC"; else printf 'GOGGLE_ADC=off\n'; fi
    printf 'GAME_ARGS="%s"\n' "$GAME_ARGS"
} >"$SHARE/scenario.env"
play >"$SHARE/play.script"
bridge_script >"$SHARE/bridge.script"

# Without the ADC page the machine boots on qemu's own device tree, where the
# page is ordinary RAM that /dev/mem refuses to map.
if [ "$ADC" = yes ]; then set -- -dtb "$EMU_DTB_ADC"; else set --; fi
boot() {
    # shellcheck disable=SC2086
    timeout -k 10 "$LIMIT" qemu-system-arm $EMU_QEMU_MACHINE \
        -kernel "$EMU_KERNEL" -initrd "$EMU_INITRD" "$@" \
        -append "console=ttyAMA0 rdinit=/init fbcon=map:1 loglevel=3 panic=-1" \
        -display none -monitor none -serial stdio -no-reboot \
        -fsdev "local,id=share,path=$SHARE,security_model=none" \
        -device virtio-9p-device,fsdev=share,mount_tag=share \
        </dev/null 2>&1
    echo $? >"$OUT/qemu-status"
}
started=$(date +%s)
set +e
# EMU_CONSOLE=1: the guest's console on the terminal as well.
if [ "${EMU_CONSOLE:-0}" = 1 ]; then
    boot "$@" | tee "$OUT/console.log"
else
    boot "$@" >"$OUT/console.log"
fi
qemu_status=$(cat "$OUT/qemu-status")
set -e
EMU_SECONDS=$(( $(date +%s) - started ))

emu_fail() {
    printf 'emu: %s: FAILED: %s\n' "$NAME" "$*"
    printf -- '---- guest console (%s) ----\n' "$OUT/console.log"
    cat "$OUT/console.log"
    printf -- '---- end of the console of %s ----\n' "$NAME"
    exit 1
}

case $qemu_status in 124 | 137) emu_fail "the machine was still running after $LIMIT s" ;; esac
[ -f "$SHARE/done" ] || emu_fail "the guest stopped before its end (qemu status $qemu_status)"
[ "$(cat "$SHARE/play-status")" = 0 ] ||
    emu_fail "the scenario's script did not run to its end: $(cat "$SHARE/play-failure" 2>/dev/null || echo "no reason given")"

printf 'emu: %s: guest %s\n' "$NAME" "$(cat "$SHARE/uname")"
grep -q ' armv7l' "$SHARE/uname" || emu_fail "the guest is not an armv7l machine"
CHECK_FAILED=0
check
# Wherever the game printed its exit line, the kernel's clock must agree.
if grep -q '^nrxbrikfall: exit after [0-9]* ms$' "$SHARE/game.log"; then expect_run_time; fi
exit_line=$(grep '^nrxbrikfall: exit after ' "$SHARE/game.log" || true)
printf 'emu: %s: %s, %s (%d s)\n' "$NAME" "${exit_line:-the game wrote no exit line (none on this path)}" \
    "$(cat "$SHARE/status")" "$EMU_SECONDS"
[ "$CHECK_FAILED" -eq 0 ] || emu_fail "$CHECK_FAILED check(s) failed"
# A passing run keeps its records and PNGs, not the raw pages (8 MB each at
# 1080); EMU_KEEP=1 keeps them too.
[ "${EMU_KEEP:-0}" = 1 ] || rm -f "$SHARE"/*.raw
printf 'emu: %s: ok\n' "$NAME"
