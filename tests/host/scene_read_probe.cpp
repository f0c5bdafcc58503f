// Reads one JSON scene file as channel-host does (the scene reader over the
// file as it reads it) and nothing else, and prints what it read and the
// memory it held: its resident size before reading and its peak, both from
// /proc/self/status, so that the reader's share can be told apart from the
// program's own start. Exit status 2 and the message when the scene is
// refused.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "errors.h"
#include "scene_reader.h"

namespace {

// A "Vm...:   N kB" line of /proc/self/status, in KiB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scene_read_probe SCENE.json\n");
        return 2;
    }
    const long before = StatusKb("VmRSS:");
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
    std::printf("resident before reading %ld KiB, peak %ld KiB\n", before, StatusKb("VmHWM:"));
    return 0;
}
