// Runs the built channel-host as a user would, in a scratch folder, and
// reads back what it wrote: exit status, messages, CSV rows.
#ifndef HOST_PROGRAM_H
#define HOST_PROGRAM_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"
#include "scratch_folder.h"

namespace host_test {

using testing_support::Outcome;
using testing_support::ReadText;
using testing_support::RunProgram;
using testing_support::WriteText;

// The built channel-host.
std::string HostBinary();
// A sample scene of the source tree.
std::string SampleScene(const std::string& name);

bool Exists(const std::string& path);
// File names in a folder, sorted.
std::vector<std::string> FolderContents(const std::string& folder);

// A CSV as channel-host writes it: a header row, then numbers.
class Csv {
public:
    explicit Csv(const std::string& text);
    const std::vector<std::string>& Header() const { return header_; }
    size_t Rows() const { return rows_.size(); }
    // The field as written, and as the double it reads back to.
    const std::string& Text(size_t row, const std::string& column) const;
    double Value(size_t row, const std::string& column) const;
    bool HasColumn(const std::string& column) const { return columns_.count(column) != 0; }

private:
    std::vector<std::string> header_;
    std::map<std::string, size_t> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// A fresh folder per test, removed afterwards.
class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Writes a scene file into the folder and answers its path.
    std::string Scene(const std::string& name, const std::string& json);
    // channel-host with these arguments, run in the folder.
    Outcome Host(const std::vector<std::string>& args) const;
    // Runs the scene into <name>.csv with no plot and answers the CSV; the
    // run must succeed.
    Csv RunToCsv(const std::string& scene, const std::vector<std::string>& more = {});

    std::unique_ptr<testing_support::ScratchFolder> scratch_;
    std::string dir_;
};

}  // namespace host_test

#endif
