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

}  // namespace testing_support

#endif
