// The best score on the goggles' persistent storage: one decimal number and a
// newline.
#pragma once

// Sets game.best to 0, then to the stored value if the file is a regular
// file and can be read. Never blocks: a FIFO or a device there reads as no
// file. Reads a few KiB at most, whatever the file's size.
void hiscore_load();
// Stores game.best; a failure is silent and leaves the old file as it was.
// Removes the temporary files that saving processes which no longer run left
// behind.
void hiscore_save();
