# A whole run on the 1920x1080 panel: the goggle keys start a game and launch,
# the ARM bridge plays a gamepad until a life is lost, PLAY held for 3 s ends
# the program with status 0 (lib/normal-run.sh).
PANEL=1080
ARFB="panel=$PANEL"
. "$SCENARIO_DIR/lib/normal-run.sh"
