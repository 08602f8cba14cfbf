# A whole run on the 1280x720 panel: the goggle keys start a game and launch,
# the ARM bridge plays a gamepad until a life is lost, PLAY held for 3 s ends
# the program with status 0 (lib/normal-run.sh).
PANEL=720
ARFB="panel=$PANEL"
. "$SCENARIO_DIR/lib/normal-run.sh"
