// channel-host's output files against what their names lead to (the same
// file under another spelling, a link, a FIFO, a device, a folder), and
// against the ways a run ends early: signals, a closed standard output, the
// file size limit. Nothing it does not own is replaced, and no temporary
// file is left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "host_process.h"
#include "host_program.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kScene[] = R"({
  "frames": 50,
  "bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 2 } ],
  "vectors": [ { "name": "v", "value": [1, 0, 0] } ],
  "channels": [ { "name": "push", "command": 0, "operands": ["crate", "v"] },
                { "name": "speed", "info": 4, "operands": ["crate"] } ] })";

bool IsTemporary(const std::string& name) { return !name.empty() && name[0] == '.'; }

std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : FolderContents(folder)) {
        if (IsTemporary(name)) found.push_back(name);
    }
    return found;
}

mode_t TypeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

class OutputTest : public HostProgramTest {
protected:
    void SetUp() override {
        HostProgramTest::SetUp();
        scene_ = Scene("scene.json", kScene);
    }
    ProcessOptions In() const {
        ProcessOptions options;
        options.cwd = dir_;
        return options;
    }
    std::string scene_;
};

// Two names for one file, or an output onto the scene: refused before the
// run, with the earlier files untouched.
TEST_F(OutputTest, OneFileUnderTwoNamesIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* label;
        std::vector<std::string> args;  // after "run scene.json"
        const char* message;
    };
    fs::create_directory(Path("sub"));
    WriteText(Path("a.csv"), "good\n");
    fs::create_hard_link(Path("a.csv"), Path("hard.csv"));
    fs::create_symlink("a.csv", Path("soft.svg"));
    fs::create_symlink("new.csv", Path("dangling.svg"));
    fs::create_symlink("scene.json", Path("scene-link.csv"));
    const Case cases[] = {
        {"AbsoluteSpelling", {"--csv", "a.csv", "--plot", Path("a.csv")}, "same file"},
        {"DotSpelling", {"--csv", "a.csv", "--plot", "./a.csv"}, "same file"},
        {"ParentSpelling", {"--csv", "a.csv", "--plot", "sub/../a.csv"}, "same file"},
        {"NewFileTwoSpellings", {"--csv", "new.csv", "--plot", Path("sub/../new.csv")}, "same file"},
        {"HardLink", {"--csv", "a.csv", "--plot", "hard.csv"}, "same file"},
        {"SymbolicLink", {"--csv", "a.csv", "--plot", "soft.svg"}, "same file"},
        {"DanglingLinkToTheCsv", {"--csv", "new.csv", "--plot", "dangling.svg"}, "same file"},
        {"SceneByAnotherSpelling", {"--csv", Path("sub/../scene.json")}, "is the scene"},
        {"SceneThroughALink", {"--csv", "scene-link.csv", "--no-plot"}, "is the scene"},
        {"PlotOntoTheScene", {"--csv", "x.csv", "--plot", "./scene.json"}, "is the scene"},
    };
    const std::vector<std::string> before = FolderContents(dir_);
    for (const Case& c : cases) {
        std::vector<std::string> args{"run", "scene.json", "--no-view"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Host(args);
        EXPECT_EQ(o.status, 2) << c.label << ": " << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.message)) << c.label;
        EXPECT_EQ(o.out, "") << c.label << ": refused only after the run";
        EXPECT_EQ(FolderContents(dir_), before) << c.label;
    }
    EXPECT_EQ(ReadText(Path("a.csv")), "good\n");
    EXPECT_EQ(ReadText(scene_), kScene);

    // save: the output onto the scene under another spelling.
    Outcome o = Host({"save", "scene.json", Path("sub/../scene.json")});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_THAT(o.err, HasSubstr("is the scene"));
    EXPECT_EQ(ReadText(scene_), kScene);
}

// What cannot become the output file is found before the first frame: the
// summary, printed after the run, never appears.
TEST_F(OutputTest, NamesThatCannotBecomeTheFileAreRefusedBeforeTheFirstFrame) {
    fs::create_directory(Path("folder.csv"));
    fs::create_symlink("folder.csv", Path("to-folder.csv"));
    fs::create_symlink("loop-b.csv", Path("loop-a.csv"));
    fs::create_symlink("loop-a.csv", Path("loop-b.csv"));
    // A socket: a name that open() cannot write.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = Path("socket.csv");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    const std::string too_long(256, 'n');

    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"Folder", {"--csv", "folder.csv", "--no-plot"}, "is a folder"},
        {"FolderWithSlash", {"--csv", "folder.csv/", "--no-plot"}, "is a folder"},
        {"LinkToAFolder", {"--csv", "to-folder.csv", "--no-plot"}, "is a folder"},
        {"PlotIsAFolder", {"--csv", "ok.csv", "--plot", "folder.csv"}, "is a folder"},
        {"NameTooLong", {"--csv", too_long, "--no-plot"}, "File name too long"},
        {"DefaultPlotNameTooLong", {"--csv", std::string(253, 'p')}, "File name too long"},
        {"LinkLoop", {"--csv", "loop-a.csv", "--no-plot"}, "symbolic links"},
        {"Socket", {"--csv", "socket.csv", "--no-plot"}, "socket"},
    };
    const std::vector<std::string> before = FolderContents(dir_);
    for (const Case& c : cases) {
        std::vector<std::string> args{"run", "scene.json", "--no-view", "--frames", "2000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Host(args);
        EXPECT_EQ(o.status, 2) << c.label << ": " << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.message)) << c.label;
        EXPECT_EQ(o.out, "") << c.label << ": refused only after the run";
        EXPECT_EQ(FolderContents(dir_), before) << c.label;
    }
    close(listener);
    EXPECT_EQ(TypeOf(socket_path), mode_t(S_IFSOCK));
}

TEST_F(OutputTest, EmptyOutputNamesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"run", "scene.json", "--no-view", "--csv="},
        {"run", "scene.json", "--no-view", "--csv", ""},
        {"run", "scene.json", "--no-view", "--plot="},
        {"run", "scene.json", "--no-view", "--plugins="},
    };
    for (const auto& args : cases) {
        Outcome o = Host(args);
        EXPECT_EQ(o.status, 2) << args.back() << ": " << o.err;
        EXPECT_THAT(o.err, HasSubstr("needs a value")) << args.back();
    }
    Outcome o = Host({"save", "scene.json", ""});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_THAT(o.err, HasSubstr("needs a name"));
    EXPECT_EQ(FolderContents(dir_), std::vector<std::string>{"scene.json"});
}

TEST_F(OutputTest, ALegalNameOfTheLongestLengthIsWritten) {
    // 255 bytes: the most a file name may have; its temporary must fit too.
    const std::string name = std::string(251, 'c') + ".csv";
    Outcome o = Host({"run", "scene.json", "--no-view", "--csv", name, "--plot", "p.svg"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(ReadText(Path(name)), StartsWith("frame,time"));
    EXPECT_TRUE(Temporaries(dir_).empty());
}

TEST_F(OutputTest, ALinkIsWrittenThroughAndStaysALink) {
    fs::create_directory(Path("real"));
    WriteText(Path("real/target.csv"), "old\n");
    ASSERT_EQ(chmod(Path("real/target.csv").c_str(), 0640), 0);
    fs::create_symlink("real/target.csv", Path("link.csv"));
    fs::create_symlink(Path("real/made.svg"), Path("dangling.svg"));
    Outcome o = Host({"run", "scene.json", "--no-view", "--csv", "link.csv", "--plot", "dangling.svg"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(TypeOf(Path("link.csv")), mode_t(S_IFLNK));
    EXPECT_EQ(fs::read_symlink(Path("link.csv")), "real/target.csv");
    EXPECT_THAT(ReadText(Path("real/target.csv")), StartsWith("frame,time"));
    struct stat info;
    ASSERT_EQ(stat(Path("real/target.csv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the target keeps its mode";
    // A dangling link makes the file it names.
    EXPECT_EQ(TypeOf(Path("dangling.svg")), mode_t(S_IFLNK));
    EXPECT_THAT(ReadText(Path("real/made.svg")), StartsWith("<svg"));
    EXPECT_TRUE(Temporaries(dir_).empty());
    EXPECT_TRUE(Temporaries(Path("real")).empty());
}

// A FIFO is written into while a reader takes the rows; it stays a FIFO.
TEST_F(OutputTest, AFifoIsWrittenIntoAndStaysAFifo) {
    ASSERT_EQ(mkfifo(Path("rows.csv").c_str(), 0600), 0);
    // The test holds both ends while the run writes, so that nothing waits
    // for ever whatever the run does: the reader sees the end of the rows
    // once the run has ended and the test lets its own end go.
    const int reader = open(Path("rows.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = open(Path("rows.csv").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    fcntl(reader, F_SETFL, 0);
    std::future<std::string> read = std::async(std::launch::async, [reader] {
        std::string text;
        char chunk[4096];
        for (ssize_t got; (got = ::read(reader, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(got));
        return text;
    });
    Process run(HostBinary(), {"run", "scene.json", "--no-view", "--csv", "rows.csv", "--no-plot"}, In());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    close(writer);
    const Csv csv(read.get());
    close(reader);
    EXPECT_EQ(csv.Rows(), 50u);
    EXPECT_TRUE(csv.HasColumn("speed"));
    EXPECT_EQ(TypeOf(Path("rows.csv")), mode_t(S_IFIFO));
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"rows.csv", "scene.json"}));
}

// Device nodes made in the scratch folder (the machine's own are never
// touched: the tests may run as root). /dev/null's numbers, and a full
// disk's.
TEST_F(OutputTest, ADeviceIsWrittenIntoAndStaysADevice) {
    if (mknod(Path("null.csv").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(Path("full.svg").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    }
    Outcome o = Host({"run", "scene.json", "--no-view", "--csv", "null.csv", "--plot", "null.csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("CSV:  null.csv (50 rows)"));
    // A device that fails the write fails the run, and stays as it was.
    o = Host({"run", "scene.json", "--no-view", "--csv", "null.csv", "--plot", "full.svg"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.err, AllOf(HasSubstr("full.svg"), HasSubstr("No space left")));
    // save writes its channel file into a device the same way.
    o = Host({"save", "scene.json", "null.csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char* node : {"null.csv", "full.svg"}) {
        struct stat info;
        ASSERT_EQ(lstat(Path(node).c_str(), &info), 0) << node;
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << node << " was replaced";
    }
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"full.svg", "null.csv", "scene.json"}));
}

// Replacing the file standard output goes to would lose what is printed.
TEST_F(OutputTest, TheFileOfStandardOutputIsNoOutput) {
    const int out = open(Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ProcessOptions options = In();
    options.out = out;
    // As /dev/stdout leads there, but made here: a faulty build replaces
    // only this link, never the machine's own.
    fs::create_symlink("/proc/self/fd/1", Path("stdout"));
    for (const char* csv : {"out.txt", "stdout"}) {
        Process run(HostBinary(), {"run", "scene.json", "--no-view", "--csv", csv, "--no-plot"}, options);
        EXPECT_EQ(run.Wait(), 2) << csv << ": " << run.Err();
        EXPECT_THAT(run.Err(), HasSubstr("standard output")) << csv;
    }
    close(out);
    EXPECT_EQ(TypeOf(Path("out.txt")), mode_t(S_IFREG));
    EXPECT_EQ(TypeOf(Path("stdout")), mode_t(S_IFLNK));
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"out.txt", "scene.json", "stdout"}));
}

// ---- Runs that end early --------------------------------------------------

// A run far longer than any test: ended by the signal, or by the test.
const std::vector<std::string> kLongRun = {"run",   "scene.json", "--no-view", "--frames", "10000000",
                                           "--csv", "c.csv",      "--plot",    "c.svg"};

// Waits until the run has made its temporary files (it is then in its frame
// loop, its handlers in place).
bool RunStarted(const std::string& folder) {
    for (int i = 0; i < 2000; ++i) {
        if (Temporaries(folder).size() == 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct SignalCase {
    const char* label;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.label; }

class SignalTest : public OutputTest, public ::testing::WithParamInterface<SignalCase> {};

// Every signal that ends the process and can be caught: the temporaries go,
// the earlier files stay, and the parent sees the signal.
TEST_P(SignalTest, EndsTheRunWithoutLeavingATemporary) {
    WriteText(Path("c.csv"), "good\n");
    Process run(HostBinary(), kLongRun, In());
    ASSERT_TRUE(RunStarted(dir_)) << run.Err();
    run.Signal(GetParam().signal);
    EXPECT_EQ(run.Wait(), 128 + GetParam().signal) << run.Err();
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"c.csv", "scene.json"}));
    EXPECT_EQ(ReadText(Path("c.csv")), "good\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}, SignalCase{"Quit", SIGQUIT},
                                           SignalCase{"User1", SIGUSR1}, SignalCase{"Alarm", SIGALRM},
                                           SignalCase{"CpuLimit", SIGXCPU}, SignalCase{"Abort", SIGABRT},
                                           SignalCase{"RealTime", SIGRTMIN + 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// nohup ignores SIGHUP, a shell's background job SIGINT: the run goes on.
TEST_F(OutputTest, SignalsIgnoredAtStartStayIgnored) {
    for (int s : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(s));
        ProcessOptions options = In();
        options.ignored = {SIGHUP, SIGINT};
        Process run(HostBinary(), kLongRun, options);
        ASSERT_TRUE(RunStarted(dir_)) << run.Err();
        run.Signal(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(run.Running()) << "ended by an ignored signal: " << run.Err();
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(), 128 + SIGTERM);
        EXPECT_EQ(FolderContents(dir_), std::vector<std::string>{"scene.json"});
    }
}

// `channel-host run SCENE | head -n 1` on a scene whose summary is longer
// than the pipe holds: the reader leaves after one line, and the files are
// still put in place.
TEST_F(OutputTest, AReaderThatLeavesEarlyStopsThePrintingNotTheFiles) {
    fs::copy_file(BODIES_200_SCENE, Path("bodies.json"));
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fcntl(ends[0], F_SETPIPE_SZ, 4096);  // a page: the summary cannot all wait in the pipe
    ProcessOptions options = In();
    options.out = ends[1];
    Process run(HostBinary(), {"run", "bodies.json", "--no-view", "--frames", "20"}, options);
    close(ends[1]);
    // head -n 1
    std::string line;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') line += c;
    close(ends[0]);
    EXPECT_THAT(line, StartsWith("channel"));
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(run.Err(), "");
    EXPECT_EQ(Csv(ReadText(Path("bodies.csv"))).Rows(), 20u);
    EXPECT_THAT(ReadText(Path("bodies.svg")), StartsWith("<svg"));
    EXPECT_EQ(FolderContents(dir_),
              (std::vector<std::string>{"bodies.csv", "bodies.json", "bodies.svg", "scene.json"}));
}

TEST_F(OutputTest, AClosedStandardOutputTakesNothingFromTheFiles) {
    // Closed outright: the first file opened must not take its number and
    // receive the summary.
    ProcessOptions options = In();
    options.out = -1;
    Process closed(HostBinary(), {"run", "scene.json", "--no-view"}, options);
    EXPECT_EQ(closed.Wait(), 0) << closed.Err();
    const Csv csv(ReadText(Path("scene.csv")));
    EXPECT_EQ(csv.Header().at(0), "frame");
    EXPECT_EQ(csv.Rows(), 50u);
    EXPECT_THAT(ReadText(Path("scene.svg")), StartsWith("<svg"));

    // A pipe nobody reads.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    options.out = ends[1];
    Process unread(HostBinary(), {"run", "scene.json", "--no-view", "--csv", "unread.csv"}, options);
    close(ends[1]);
    EXPECT_EQ(unread.Wait(), 0) << unread.Err();
    EXPECT_EQ(Csv(ReadText(Path("unread.csv"))).Rows(), 50u);
    EXPECT_TRUE(Temporaries(dir_).empty());
}

TEST_F(OutputTest, AStandardOutputThatFailsIsReportedAndTheFilesStay) {
    if (mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    const int full = open(Path("full").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ProcessOptions options = In();
    options.out = full;
    Process run(HostBinary(), {"run", "scene.json", "--no-view"}, options);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_THAT(run.Err(), AllOf(HasSubstr("standard output"), HasSubstr("No space left")));
    close(full);
    EXPECT_EQ(Csv(ReadText(Path("scene.csv"))).Rows(), 50u);
    EXPECT_TRUE(Temporaries(dir_).empty());
}

// ulimit -f: the write that passes the limit fails, the run says so.
TEST_F(OutputTest, TheFileSizeLimitFailsTheRunWithoutATemporary) {
    WriteText(Path("c.csv"), "good\n");
    ProcessOptions options = In();
    options.fileSizeLimit = 16 << 10;
    Process run(HostBinary(), {"run", "scene.json", "--no-view", "--frames", "2000", "--csv", "c.csv"}, options);
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    EXPECT_THAT(run.Err(), AllOf(HasSubstr("c.csv"), HasSubstr("File too large")));
    EXPECT_EQ(ReadText(Path("c.csv")), "good\n");
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"c.csv", "scene.json"}));
}

// ---- A run that fails replaces no output -----------------------------------

// The CSV and the plot are complete when the page fails: they keep their old
// content, as the page does, and no temporary is left.
struct FailedPageCase {
    const char* label;
    // Makes page.html in the folder (or not) and sets the run's options;
    // false: skip.
    std::function<bool(const std::string& page, ProcessOptions*)> prepare;
    const char* reason;
};

void PrintTo(const FailedPageCase& c, std::ostream* os) { *os << c.label; }

class FailedPageTest : public OutputTest, public ::testing::WithParamInterface<FailedPageCase> {};

TEST_P(FailedPageTest, LeavesTheCsvAndPlotAsTheyWere) {
    for (const char* name : {"c.csv", "c.svg"}) WriteText(Path(name), "good\n");
    ProcessOptions options = In();
    if (!GetParam().prepare(Path("page.html"), &options)) GTEST_SKIP() << "cannot make device nodes here";
    const bool device = TypeOf(Path("page.html")) == mode_t(S_IFCHR);
    if (!device) WriteText(Path("page.html"), "good\n");
    Process run(HostBinary(), {"run", "scene.json", "--csv", "c.csv", "--plot", "c.svg", "--view", "page.html"},
                options);
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    EXPECT_THAT(run.Err(), AllOf(HasSubstr("page.html"), HasSubstr(GetParam().reason)));
    for (const char* name : {"c.csv", "c.svg"}) EXPECT_EQ(ReadText(Path(name)), "good\n") << name;
    if (!device) {
        EXPECT_EQ(ReadText(Path("page.html")), "good\n");
    }
    EXPECT_TRUE(Temporaries(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedPageTest,
                         ::testing::Values(FailedPageCase{"FullDevice",
                                                          [](const std::string& page, ProcessOptions*) {
                                                              return mknod(page.c_str(), S_IFCHR | 0666,
                                                                           makedev(1, 7)) == 0;
                                                          },
                                                          "No space left"},
                                           // The CSV and the plot of 50 frames pass the limit, the
                                           // page does not.
                                           FailedPageCase{"FileSizeLimit",
                                                          [](const std::string&, ProcessOptions* options) {
                                                              options->fileSizeLimit = 256 << 10;
                                                              return true;
                                                          },
                                                          "File too large"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A FIFO page is written as the last sink finishes, before any file is
// replaced: a run stopped while the page waits for its reader replaces
// nothing.
TEST_F(OutputTest, SignalWhileAFifoPageWaitsForItsReaderReplacesNothing) {
    for (const char* name : {"c.csv", "c.svg"}) WriteText(Path(name), "good\n");
    ASSERT_EQ(mkfifo(Path("page.html").c_str(), 0600), 0);
    // Held open, never read: the page fills the pipe and waits.
    const int reader = open(Path("page.html").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Process run(HostBinary(), {"run", "scene.json", "--csv", "c.csv", "--plot", "c.svg", "--view", "page.html"}, In());
    int pending = 0;
    for (int i = 0; i < 2000 && pending < 60000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ioctl(reader, FIONREAD, &pending);
    }
    EXPECT_GE(pending, 60000) << "the page fills the pipe";
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.Err();
    close(reader);
    for (const char* name : {"c.csv", "c.svg"}) EXPECT_EQ(ReadText(Path(name)), "good\n") << name;
    EXPECT_TRUE(Temporaries(dir_).empty());
}

}  // namespace
}  // namespace host_test
