// The worked example of docs/channel-host.md, taken from the document as it
// stands and run as a reader would run it: it must run without a warning
// and do what the text says it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host_program.h"

namespace host_test {
namespace {

// The first JSON block after `heading` in the guide.
std::string JsonBlockAfter(const std::string& heading) {
    const std::string guide = ReadText(std::string(SOURCE_DIR) + "/docs/channel-host.md");
    const size_t at = guide.find(heading);
    if (at == std::string::npos) return "";
    const std::string open = "```json\n";
    const size_t start = guide.find(open, at);
    const size_t end = start == std::string::npos ? start : guide.find("\n```", start + open.size());
    if (end == std::string::npos) return "";
    return guide.substr(start + open.size(), end - start - open.size() + 1);
}

TEST_F(HostProgramTest, WorkedExampleOfTheGuideRunsAsWritten) {
    const std::string json = JsonBlockAfter("### Worked example: a crate that follows a target height");
    ASSERT_FALSE(json.empty()) << "no JSON block under the heading";
    Scene("lift.json", json);
    // As the guide says: run in the folder, with the default outputs.
    Outcome o = Host({"run", "lift.json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(Exists(Path("lift.svg")));
    Csv csv(ReadText(Path("lift.csv")));
    ASSERT_EQ(csv.Rows(), 1200u);
    for (const char* column : {"height", "climb", "lift.x", "lift.y", "lift.z", "thrust", "crate.z"})
        EXPECT_TRUE(csv.HasColumn(column)) << column;
    EXPECT_NEAR(csv.Value(499, "crate.z"), 1.0, 1e-3);
    EXPECT_NEAR(csv.Value(1199, "crate.z"), 2.5, 1e-3);
    double highest = 0;
    for (size_t row = 0; row < csv.Rows(); ++row) {
        highest = std::max(highest, csv.Value(row, "crate.z"));
        const double target = row < 500 ? 1.0 : 2.5;
        const double law = 9.81 + 4 * target - 4 * csv.Value(row, "height") - 4 * csv.Value(row, "climb");
        ASSERT_NEAR(csv.Value(row, "thrust"), std::clamp(law, 0.0, 30.0), 1e-4) << "frame " << row;
        ASSERT_EQ(csv.Value(row, "lift.z"), csv.Value(row, "thrust")) << "frame " << row;
    }
    EXPECT_LE(highest, 2.5);
}

}  // namespace
}  // namespace host_test
