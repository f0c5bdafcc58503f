// The shared case tables (tests/cases) over the ELF plug-ins in the minimal
// host, each row one test: the same cases, expectations and companions as
// the Windows smoke host runs under wine.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "case_runner.h"
#include "minimal_libraries.h"

namespace {


// The cast relies on the host's context being the test's vector of texts. Passing checks are
// recorded too, and a failure is non-fatal, so the case runs on.
void Report(void* checks, bool passed, const char* text) {
    static_cast<std::vector<std::string>*>(checks)->push_back(text);
    if (!passed) ADD_FAILURE() << text;
}

struct SharedCase {
    int group;
    int index;
};

void PrintTo(const SharedCase& c, std::ostream* out) {
    char row[96];
    CaseGroupAt(c.group).caseName(c.index, row, sizeof row);
    *out << CaseGroupAt(c.group).name << " " << row;
}

// Runs while tests are being registered, before SetUpTestSuite has started ODE.
std::vector<SharedCase> EveryCase() {
    std::vector<SharedCase> cases;
    for (int g = 0; g < CaseGroupCount(); ++g)
        for (int i = 0; i < CaseGroupAt(g).count; ++i) cases.push_back({g, i});
    return cases;
}

// GoogleTest accepts only letters, digits and underscores here, so group "a.b" with row "c"
// becomes "a_b_c". The row text goes in unchanged and must already qualify, and be unique within
// its group.
std::string CaseName(const ::testing::TestParamInfo<SharedCase>& info) {
    std::string name = CaseGroupAt(info.param.group).name;
    for (char& c : name)
        if (c == '.') c = '_';
    char row[96];
    CaseGroupAt(info.param.group).caseName(info.param.index, row, sizeof row);
    return name + "_" + row;
}

class SharedCases : public ::testing::TestWithParam<SharedCase> {
protected:
    static void SetUpTestSuite() { dInitODE2(0); }
    static void TearDownTestSuite() { dCloseODE(); }
};

TEST_P(SharedCases, Pass) {
    std::vector<std::string> checks;
    CaseHost host{};
    // A fatal failure inside the helper only returns from the helper; the macro ends the test
    // before a null entry point can be called.
    ASSERT_NO_FATAL_FAILURE(minimal_host_tests::ConnectCaseHost(host));
    host.check = Report;
    host.context = &checks;

    CaseGroupAt(GetParam().group).run(GetParam().index, host);
    // Catches a row that returns without reaching any check, which would otherwise pass.
    EXPECT_FALSE(checks.empty()) << "the case checked nothing";
}

INSTANTIATE_TEST_SUITE_P(Tables, SharedCases, ::testing::ValuesIn(EveryCase()), CaseName);

}  // namespace
