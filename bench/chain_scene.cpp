// Prints a chain of control channels that read one another, as the
// large-scene tests make it: chain_scene LENGTH leaf|root FRAMES.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_text.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "leaf") != 0 && std::strcmp(argv[2], "root") != 0)) {
        std::fprintf(stderr, "usage: chain_scene LENGTH leaf|root FRAMES\n");
        return 2;
    }
    const std::string text = testing_support::ControlChainScene(std::strtoull(argv[1], nullptr, 10),
                                                                std::strcmp(argv[2], "leaf") == 0, std::atoi(argv[3]));
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
