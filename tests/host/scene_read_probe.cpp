// Reads one JSON scene file as channel-host does (the scene reader over the
// file as it reads it) and nothing else, so that a test can measure
// the reader's own time and peak memory from outside. Prints the counts it
// read; exit status 2 and the message when the scene is refused.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "errors.h"
#include "scene.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scene_read_probe SCENE.json\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
        return 2;
    }
    try {
        std::vector<std::string> warnings;
        const chost::Scene scene = chost::ParseScene(in, argv[1], &warnings);
        std::printf("%zu bodies, %zu channels\n", scene.bodies.size(), scene.channels.size());
    } catch (const chost::InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
