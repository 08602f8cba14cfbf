// brikfall-bridge: a development controller bridge. It answers every "NXSB"
// subscriber on 127.0.0.1 with input datagrams, from a Linux gamepad (evdev)
// or from a script of timed controller events, so that nrxbrikfall (or the
// simulator's game) can be played with a controller on a PC.
#include <cstdio>
#include <string>

#include "tools/bridge/bridge_options.h"
#include "tools/bridge/bridge_relay.h"
#include "tools/bridge/bridge_script.h"

int main(int argc, char **argv) {
    BridgeOptions opt;
    bool help = false, version = false;
    if (const int status = bridge_parse_options(argc, argv, &opt, &help, &version); status != 0) return status;
    if (help) {
        fputs(BRIDGE_USAGE, stdout);
        return 0;
    }
    if (version) {
        fputs("brikfall-bridge " BRIKFALL_VERSION "\n", stdout);
        return 0;
    }

    Script script;
    if (!opt.script.empty()) {
        std::string error;
        if (!script_load(opt.script, SCRIPT_FOR_BRIDGE, &script, &error)) {
            fprintf(stderr, "brikfall-bridge: %s\n", error.c_str());
            return 2;
        }
        for (const std::string &note : script.notes) fprintf(stderr, "brikfall-bridge: %s\n", note.c_str());
    }
    return bridge_relay(opt, script);
}
