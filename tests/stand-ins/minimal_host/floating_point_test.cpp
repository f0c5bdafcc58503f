// Every command and operation over the hostile operands (tests/cases), in
// the minimal host, with invalid-operation, divide-by-zero and overflow
// unmasked (a trap ends the test with SIGFPE) and again masked (the flags
// must stay clear); the controls must come back as set. The same groups run
// in the Windows smoke host under _controlfp_s.
#include <dlfcn.h>
#include <fenv.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "case_runner.h"
#include "minimal_libraries.h"

namespace {

constexpr int kUnmasked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;


void Report(void* checks, bool passed, const char* text) {
    ++*static_cast<int*>(checks);
    if (!passed) ADD_FAILURE() << text;
}

void Enter(void* unmask) {
    feclearexcept(FE_ALL_EXCEPT);
    if (*static_cast<bool*>(unmask)) feenableexcept(kUnmasked);
}

void Leave(void*) {
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
}

struct HostileCase {
    int group;
    int index;
    bool unmasked;
};

std::vector<HostileCase> EveryCase() {
    std::vector<HostileCase> cases;
    for (bool unmasked : {true, false})
        for (int g = 0; g < HostileGroupCount(); ++g)
            for (int i = 0; i < HostileGroupAt(g).count; ++i) cases.push_back({g, i, unmasked});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
    std::string name = HostileGroupAt(info.param.group).name;
    for (char& c : name)
        if (c == '.') c = '_';
    char row[96];
    HostileGroupAt(info.param.group).caseName(info.param.index, row, sizeof row);
    return name + "_" + row + (info.param.unmasked ? "_Unmasked" : "_Masked");
}

class HostileOperands : public ::testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite() { dInitODE2(0); }
    static void TearDownTestSuite() { dCloseODE(); }
};

TEST_P(HostileOperands, NeitherTrapNorRaiseAFlagNorChangeTheControls) {
    int checks = 0;
    CaseHost host{};
    ASSERT_NO_FATAL_FAILURE(minimal_host_tests::ConnectCaseHost(host));
    host.check = Report;
    host.context = &checks;
    bool unmasked = GetParam().unmasked;
    CaseSetFloatingPoint(CaseFloatingPoint{Enter, Leave, &unmasked});

    HostileGroupAt(GetParam().group).run(GetParam().index, host);
    EXPECT_GT(checks, 0) << "the case checked nothing";
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileOperands, ::testing::ValuesIn(EveryCase()), CaseName);

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer catches the signal, reports it and aborts: abort by
// default here, so that the test does not rest on the options ctest's
// preset gives.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "abort_on_error=1"; }
constexpr int kTrapSignal = SIGABRT;
constexpr const char* kTrapReport = "FPE";
#else
constexpr int kTrapSignal = SIGFPE;
constexpr const char* kTrapReport = "";
#endif

// What the cases rely on: with the exceptions unmasked as above, an invalid
// operation is SIGFPE; masked, it raises the flag only.
TEST(UnmaskedExceptions, TrapOnAnInvalidOperation) {
    volatile float infinity = INFINITY;
    EXPECT_EXIT(
        {
            bool unmask = true;
            Enter(&unmask);
            volatile float difference = infinity - infinity;
            static_cast<void>(difference);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(kTrapSignal), kTrapReport);
    feclearexcept(FE_ALL_EXCEPT);
    volatile float difference = infinity - infinity;
    static_cast<void>(difference);
    EXPECT_NE(fetestexcept(FE_INVALID), 0);
    feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
