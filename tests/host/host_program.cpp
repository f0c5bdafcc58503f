// Process, file and CSV helpers of the channel-host tests.
#include "host_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace host_test {

namespace fs = std::filesystem;

std::string HostBinary() { return std::string(BIN_DIR) + "/channel-host"; }
std::string SampleScene(const std::string& name) { return std::string(SOURCE_DIR) + "/scenes/" + name; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool Exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> FolderContents(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    char out_name[] = "/tmp/host-test-out-XXXXXX";
    char err_name[] = "/tmp/host-test-err-XXXXXX";
    int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    outcome.out = ReadText(out_name);
    outcome.err = ReadText(err_name);
    unlink(out_name);
    unlink(err_name);
    return outcome;
}

Csv::Csv(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    auto split = [](const std::string& l) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream s(l);
        while (std::getline(s, field, ',')) fields.push_back(field);
        if (!l.empty() && l.back() == ',') fields.emplace_back();
        return fields;
    };
    if (std::getline(in, line)) header_ = split(line);
    for (size_t i = 0; i < header_.size(); ++i) columns_[header_[i]] = i;
    while (std::getline(in, line)) rows_.push_back(split(line));
}

const std::string& Csv::Text(size_t row, const std::string& column) const {
    static const std::string missing = "(missing)";
    auto it = columns_.find(column);
    if (row >= rows_.size() || it == columns_.end() || it->second >= rows_[row].size()) {
        ADD_FAILURE() << "no CSV field " << column << " in row " << row;
        return missing;
    }
    return rows_[row][it->second];
}

double Csv::Value(size_t row, const std::string& column) const {
    return std::strtod(Text(row, column).c_str(), nullptr);
}

void HostProgramTest::SetUp() {
    char name[] = "/tmp/channel-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
}

void HostProgramTest::TearDown() {
    std::error_code error;
    if (!HasFailure()) fs::remove_all(dir_, error);  // kept for a look when a test fails
}

std::string HostProgramTest::Scene(const std::string& name, const std::string& json) {
    WriteText(Path(name), json);
    return Path(name);
}

Outcome HostProgramTest::Host(const std::vector<std::string>& args) const {
    return RunProgram(HostBinary(), args, dir_);
}

Csv HostProgramTest::RunToCsv(const std::string& scene, const std::vector<std::string>& more) {
    std::string csv = Path(fs::path(scene).stem().string() + ".csv");
    std::vector<std::string> args{"run", scene, "--csv", csv, "--no-plot"};
    args.insert(args.end(), more.begin(), more.end());
    Outcome o = Host(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return Csv(ReadText(csv));
}

}  // namespace host_test
