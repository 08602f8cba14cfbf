// brikfall-bridge's command line.
#pragma once

#include <cstdint>
#include <string>

#include "tools/bridge/bridge_proto.h"
#include "tools/bridge/bridge_sender.h"

struct BridgeOptions {
    uint16_t port = BRIDGE_DEFAULT_PORT;
    std::string device;
    std::string script;
    bool rc = false;
    int interval_ms = static_cast<int>(BRIDGE_SEND_INTERVAL_MS);
    bool quiet = false;
};

extern const char *const BRIDGE_USAGE;

// 0: go on (`help` or `version` set when one was asked for); otherwise the
// exit status, after a line that says what is wrong.
int bridge_parse_options(int argc, char **argv, BridgeOptions *o, bool *help, bool *version);
