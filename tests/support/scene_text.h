// Scene texts generated for the large-scene tests: the same shapes as
// bench/make_scene.py writes.
#ifndef TESTING_SUPPORT_SCENE_TEXT_H
#define TESTING_SUPPORT_SCENE_TEXT_H

#include <string>

namespace testing_support {

// One body and `length` info value channels c0..c(length-1), each naming the
// one before it as its operand and c0 naming the body. Leaf first lists c0
// first; root first lists the last channel first.
inline std::string OperandChainScene(size_t length, bool leafFirst) {
    std::string text = R"({"frames":1,"world":{"gravity":[0,0,0]},)"
                       R"("bodies":[{"name":"box","shape":"box","size":[1,1,1],"mass":1}],"channels":[)";
    text.reserve(text.size() + 50 * length);
    for (size_t n = 0; n < length; ++n) {
        const size_t i = leafFirst ? n : length - 1 - n;
        const std::string operand = i == 0 ? "box" : "c" + std::to_string(i - 1);
        text += std::string(n == 0 ? "" : ",") + R"({"name":"c)" + std::to_string(i) + R"(","info":4,"operands":[")" +
                operand + R"("]})";
    }
    return text + "]}\n";
}

// One body and a chain of `length` control channels that read one another,
// taking turns: a control float of one term (k0 its bias alone), a control
// vector whose x is that float, an info value channel (operation 8) with
// that vector as its point, the next control float over that info value,
// and so on. A command pushes the body by the last vector of the chain (the
// root). Root first lists each section's last entry first.
inline std::string ControlChainScene(size_t length, bool leafFirst, int frames) {
    std::string floats, vectors, channels;
    std::string lastVector;
    for (size_t n = 0; n < length; ++n) {
        const size_t i = leafFirst ? n : length - 1 - n;
        const std::string name = "k" + std::to_string(i), before = "k" + std::to_string(i - 1);
        auto add = [](std::string& list, const std::string& entry) { list += (list.empty() ? "" : ",") + entry; };
        if (i % 3 == 0) {
            // A float reads the one before it by a term, an integral or a
            // derivative, in turn.
            const char* const reads[] = {R"(,"terms":[[1,")", R"(,"integral":{"gain":1,"of":")",
                                         R"(,"derivative":{"gain":1,"of":")"};
            const char* const ends[] = {R"("]])", R"(","min":-1,"max":1})", R"("})"};
            const size_t how = (i / 3) % 3;
            add(floats, R"({"name":")" + name + R"(","bias":0.5)" +
                            (i == 0 ? std::string() : reads[how] + before + ends[how]) + ",\"min\":-1,\"max\":1}");
        } else if (i % 3 == 1) {
            add(vectors, R"({"name":")" + name + R"(","from":[")" + before + R"(",0,0]})");
        } else {
            add(channels, R"({"name":")" + name + R"(","info":8,"operands":["box",")" + before + R"("]})");
        }
    }
    for (size_t i = length; i-- > 0;) {
        if (i % 3 == 1) {
            lastVector = "k" + std::to_string(i);
            break;
        }
    }
    const std::string push = R"({"name":"push","command":0,"operands":["box",")" + lastVector + R"("]})";
    channels = channels.empty() ? push : leafFirst ? channels + "," + push : push + "," + channels;
    return R"({"frames":)" + std::to_string(frames) + R"(,"world":{"gravity":[0,0,0]},)" +
           R"("bodies":[{"name":"box","shape":"box","size":[1,1,1],"mass":1}],"floats":[)" + floats +
           R"(],"vectors":[)" + vectors + R"(],"channels":[)" + channels + "]}\n";
}

// `bodies` free boxes on a 2 m grid, gravity off, each with a command
// channel (command 0, a shared zero push) and an info value channel
// (operation 4, its speed): bench/make_scene.py's free layout.
inline std::string GridScene(size_t bodies, int frames) {
    size_t side = 1;
    while (side * side < bodies) ++side;
    std::string text = R"({"frames":)" + std::to_string(frames) +
                       R"(,"world":{"gravity":[0,0,0]},"vectors":[{"name":"push","value":[0,0,0]}],"bodies":[)";
    text.reserve(220 * bodies);
    for (size_t i = 0; i < bodies; ++i) {
        text += std::string(i == 0 ? "" : ",") + R"({"name":"box)" + std::to_string(i) +
                R"(","shape":"box","size":[1,1,1],"mass":1,"position":[)" + std::to_string(2 * (i % side)) + "," +
                std::to_string(2 * (i / side)) + ",10]}";
    }
    text += R"(],"channels":[)";
    for (size_t i = 0; i < bodies; ++i) {
        const std::string n = std::to_string(i);
        text += std::string(i == 0 ? "" : ",") + R"({"name":"push)" + n + R"(","command":0,"operands":["box)" + n +
                R"(","push"]},{"name":"info)" + n + R"(","info":4,"operands":["box)" + n + R"("]})";
    }
    return text + "]}\n";
}

}  // namespace testing_support

#endif
