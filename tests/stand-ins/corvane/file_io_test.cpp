// The bounded file reader and the atomic file writer, on real files in a
// scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_io.h"
#include "scratch_folder.h"

namespace {

using corvane::AtomicFile;
using corvane::FileRead;
using corvane::ReadBoundedFile;
using testing_support::FilesIn;
using testing_support::ReadText;
using testing_support::ScratchFolder;
using testing_support::WriteText;

// Exercises two helpers on real files and pipes. ReadBoundedFile takes a path, a byte limit and a
// flag that, when true, makes it refuse a pipe; it answers a status and fills the caller's vector.
// AtomicFile goes through Open, writes to Stream and then Commit, and the tests check that the
// target keeps its old content until Commit and that no temporary is left behind.
TEST(BoundedFileRead, TakesAFileUpToTheLimitAndRefusesOneByteMore) {
    ScratchFolder scratch;
    WriteText(scratch.File("ten"), "0123456789");
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadBoundedFile(scratch.File("ten"), 10, true, &bytes).status, FileRead::Status::kRead);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    EXPECT_EQ(ReadBoundedFile(scratch.File("ten"), 9, true, &bytes).status, FileRead::Status::kTooLarge);
    // The vector still held the ten bytes of the first read, so a refusal has to clear it.
    EXPECT_TRUE(bytes.empty());
}

TEST(BoundedFileRead, StreamIsReadOnlyUntilItPassesTheLimit) {
    // A pipe has no size up front: the reader stops at the limit, and a
    // writer that never ends cannot make it read for ever.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string chunk(4096, 'x');
    // Four chunks make 16384 bytes, one over the 16383 limit below, and fit in a default Linux
    // pipe buffer, so the writes do not block although nobody is reading yet.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(write(ends[1], chunk.data(), chunk.size()), ssize_t(chunk.size()));
    close(ends[1]);
    // Names the pipe by its descriptor, so ends[0] has to stay open until the read is done.
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadBoundedFile(path, 16383, false, &bytes).status, FileRead::Status::kTooLarge);
    close(ends[0]);

    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    close(ends[1]);
    const std::string again = "/proc/self/fd/" + std::to_string(ends[0]);
    // The refusal must not consume the pipe: the next call still expects all three bytes.
    EXPECT_EQ(ReadBoundedFile(again, 3, true, &bytes).status, FileRead::Status::kNotRegular);
    EXPECT_EQ(ReadBoundedFile(again, 3, false, &bytes).status, FileRead::Status::kRead);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
    close(ends[0]);
}

TEST(BoundedFileRead, FolderAndMissingFileSayWhich) {
    ScratchFolder scratch;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadBoundedFile(scratch.Path(), 100, false, &bytes).status, FileRead::Status::kFolder);
    const FileRead missing = ReadBoundedFile(scratch.File("none"), 100, false, &bytes);
    EXPECT_EQ(missing.status, FileRead::Status::kCannotOpen);
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(AtomicFileWrite, TargetChangesOnlyAtCommitAndKeepsItsMode) {
    ScratchFolder scratch;
    const std::string target = scratch.File("out.csv");
    WriteText(target, "old");
    // chmod ignores the umask, so the mode is exactly 0640 and Commit has to carry it over to the
    // new content.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    AtomicFile file(target);
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    std::fputs("new", file.Stream());
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(FilesIn(scratch.Path()).size(), 2u);  // the target and the temporary beside it
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(ReadText(target), "new");
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{target});
}

TEST(AtomicFileWrite, AbandonedOrDestroyedWriteLeavesTheTargetAndNoTemporary) {
    ScratchFolder scratch;
    const std::string target = scratch.File("out.csv");
    WriteText(target, "old");
    std::string error;
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.Open(&error)) << error;
        std::fputs("half", file.Stream());
        file.Abandon();
        EXPECT_TRUE(file.TemporaryPath().empty());
    }
    {
        // Neither Commit nor Abandon is called here: the destructor at the closing brace has to
        // clean up, which is why the checks follow the block.
        AtomicFile file(target);
        ASSERT_TRUE(file.Open(&error)) << error;
        std::fputs("half", file.Stream());
    }
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{target});
}

TEST(AtomicFileWrite, MissingFolderFailsAtOpenNamingTheTarget) {
    ScratchFolder scratch;
    AtomicFile file(scratch.File("none/out.csv"));
    std::string error;
    EXPECT_FALSE(file.Open(&error));
    EXPECT_NE(error.find("none/out.csv"), std::string::npos) << error;
    // With no temporary opened, Commit has to report failure as well.
    EXPECT_FALSE(file.Commit(&error));
}

}  // namespace
