// File and CSV helpers and the scratch-folder fixture of the channel-host
// tests.
#include "host_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host_test {

namespace fs = std::filesystem;

std::string HostBinary() { return std::string(BIN_DIR) + "/channel-host"; }
std::string SampleScene(const std::string& name) { return std::string(SOURCE_DIR) + "/scenes/" + name; }

bool Exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> FolderContents(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator has no set order; sorting lets tests compare the list as a whole.
    std::sort(names.begin(), names.end());
    return names;
}

// The first line names the columns and each later one is a row, an empty line being a row without
// fields. Commas split everywhere, quotes or not.
Csv::Csv(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    auto split = [](const std::string& l) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream s(l);
        while (std::getline(s, field, ',')) fields.push_back(field);
        // getline yields no field after a last comma, so "1,2," would give two fields; this adds
        // the empty third.
        if (!l.empty() && l.back() == ',') fields.emplace_back();
        return fields;
    };
    if (std::getline(in, line)) header_ = split(line);
    // Of two columns with the same name the later one is found.
    for (size_t i = 0; i < header_.size(); ++i) columns_[header_[i]] = i;
    while (std::getline(in, line)) rows_.push_back(split(line));
}

const std::string& Csv::Text(size_t row, const std::string& column) const {
    // Static because a reference to it is returned and must outlive the call.
    static const std::string missing = "(missing)";
    auto it = columns_.find(column);
    if (row >= rows_.size() || it == columns_.end() || it->second >= rows_[row].size()) {
        ADD_FAILURE() << "no CSV field " << column << " in row " << row;
        return missing;
    }
    return rows_[row][it->second];
}

double Csv::Value(size_t row, const std::string& column) const {
    // A missing field has already failed the test in Text and reads as 0 here.
    return std::strtod(Text(row, column).c_str(), nullptr);
}

void HostProgramTest::SetUp() {
    scratch_ = std::make_unique<testing_support::ScratchFolder>();
    dir_ = scratch_->Path();
    // A fatal failure in SetUp keeps the test body from running without a folder.
    ASSERT_FALSE(dir_.empty());
}

void HostProgramTest::TearDown() {
    if (HasFailure()) scratch_->Keep();  // kept for a look when a test fails
    scratch_.reset();
}

std::string HostProgramTest::Scene(const std::string& name, const std::string& json) {
    WriteText(Path(name), json);
    return Path(name);
}

Outcome HostProgramTest::Host(const std::vector<std::string>& args) const {
    // Relative names in the arguments, and outputs written by default, land in the scratch folder.
    return RunProgram(HostBinary(), args, dir_);
}

Csv HostProgramTest::RunToCsv(const std::string& scene, const std::vector<std::string>& more) {
    // Built from the stem alone, so a scene from the source tree also writes its CSV into the
    // scratch folder.
    std::string csv = Path(fs::path(scene).stem().string() + ".csv");
    std::vector<std::string> args{"run", scene, "--csv", csv, "--no-plot"};
    args.insert(args.end(), more.begin(), more.end());
    Outcome o = Host(args);
    // The ASSERT macros need a function that returns void, so a failed run is recorded and the CSV
    // is still read.
    EXPECT_EQ(o.status, 0) << o.err;
    return Csv(ReadText(csv));
}

}  // namespace host_test
