// What the game's tests need of the state machine: the laser time a new game
// starts with, so that a test can set a game up as the title screen would.
#pragma once

constexpr float STATE_LASER_SECONDS = 1.0e9f; // lasers armed for the whole game
