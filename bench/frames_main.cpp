// The frame driver whose ARM build is counted under qemu (bench/arm_count.sh):
// draws FRAMES frames of one scene, or FRAMES passes of gfx_clear alone, and
// nothing else. The instructions of one frame are the difference between a
// run of N frames and one of N + k frames, divided by k: start-up, exit and
// the emulator's translation all cancel out.
//
//   brikfall-frames SCENE PANEL FRAMES     SCENE: clear, title, play, pause,
//                                          level-clear, game-over; PANEL: 720 or 1080
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_scenes.h"

int main(int argc, char **argv) {
    using namespace bench;
    if (argc != 4) {
        fprintf(stderr, "usage: brikfall-frames SCENE PANEL FRAMES\n");
        return 2;
    }
    const int panel = std::atoi(argv[2]);
    const int frames = std::atoi(argv[3]);
    if ((panel != 720 && panel != 1080) || frames < 0) {
        fprintf(stderr, "brikfall-frames: PANEL is 720 or 1080, FRAMES at least 0\n");
        return 2;
    }
    const SceneDef *scene = find_scene(argv[1]);
    if (scene == nullptr && std::strcmp(argv[1], "clear") != 0) {
        fprintf(stderr, "brikfall-frames: no scene %s\n", argv[1]);
        return 2;
    }

    Page page(panel);
    seed_stars();
    if (scene != nullptr) scene->setup();
    for (int k = 0; k < frames; ++k) {
        begin_frame(page);
        if (scene != nullptr)
            game_render(&page.canvas, &page.font, scene->elapsed_ms);
        else
            gfx_clear(&page.canvas, SKY);
    }
    // Something of the page reaches the output, so nothing above is dead.
    fprintf(stderr, "%s %d x %d: pixel (0, 0) = 0x%08x\n", argv[1], panel, frames, page.mem[0]);
    return 0;
}
