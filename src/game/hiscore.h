// The best score on the goggles' persistent storage: one decimal number and a
// newline.
#pragma once

constexpr const char *HISCORE_PATH = "/record/norax-x/data/brikfall.hi";

// Sets game.best to 0, then to the stored value if the file can be read.
void hiscore_load();
// Stores game.best; a failure is silent.
void hiscore_save();
