// The callgrind driver: draws N frames of one scene (or N fill-bound passes)
// with instruction counting switched on only around the frames, so that the
// count callgrind reports, divided by N, is the cost of one frame without
// start-up. bench/callgrind.sh runs it.
//
//   brikfall-frames SCENE PANEL FRAMES     SCENE: fill, title, play, pause,
//                                          level-clear, game-over; PANEL: 720 or 1080
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_scenes.h"
#include "src/game/render_scene.h"

int main(int argc, char **argv) {
    using namespace bench;
    if (argc != 4) {
        fprintf(stderr, "usage: brikfall-frames SCENE PANEL FRAMES\n");
        return 2;
    }
    const std::string scene_arg = argv[1];
    const int panel = std::atoi(argv[2]);
    const int frames = std::atoi(argv[3]);
    if ((panel != 720 && panel != 1080) || frames < 1) {
        fprintf(stderr, "brikfall-frames: PANEL is 720 or 1080, FRAMES at least 1\n");
        return 2;
    }
    const SceneDef *scene = nullptr;
    for (const SceneDef &s : SCENES) {
        std::string name = s.name;
        for (char &c : name)
            if (c == ' ') c = '-';
        if (name == scene_arg) scene = &s;
    }
    if (scene == nullptr && scene_arg != "fill") {
        fprintf(stderr, "brikfall-frames: no scene %s\n", scene_arg.c_str());
        return 2;
    }

    Page page(panel);
    seed_stars();
    if (scene != nullptr) scene->setup();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int k = 0; k < frames; ++k) {
        if (scene != nullptr)
            game_render(&page.canvas, &page.font, scene->elapsed_ms);
        else
            fill_bound(page.mem, page.canvas.width, page.canvas.height, RENDER_BACKGROUND);
    }
    CALLGRIND_TOGGLE_COLLECT;
    // Something of the page reaches the output, so nothing above is dead.
    printf("%s %d x %d: pixel (0, 0) = 0x%08x\n", scene_arg.c_str(), panel, frames, page.mem[0]);
    return 0;
}
