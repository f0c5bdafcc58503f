// The bounded file reader and the atomic file writer, on real files in a
// scratch folder.
#include "file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

using corvane::AtomicFile;
using corvane::FileRead;
using corvane::OutputTarget;
using corvane::ReadBoundedFile;
using testing_support::FilesIn;
using testing_support::ReadText;
using testing_support::ScratchFolder;
using testing_support::WriteText;

// The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. The third argument
// asks for a regular file, which this one is, so only the size decides the outcome here.
TEST(BoundedFileRead, TakesAFileUpToTheLimitAndRefusesOneByteMore) {
    ScratchFolder scratch;
    WriteText(scratch.File("ten"), "0123456789");
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadBoundedFile(scratch.File("ten"), 10, true, &bytes).status, FileRead::Status::kRead);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    EXPECT_EQ(ReadBoundedFile(scratch.File("ten"), 9, true, &bytes).status, FileRead::Status::kTooLarge);
    // The vector still held the ten bytes of the first read, so finding it empty shows that a
    // refused read clears the caller's buffer and leaves neither old nor partial contents.
    EXPECT_TRUE(bytes.empty());
}

TEST(BoundedFileRead, StreamIsReadOnlyUntilItPassesTheLimit) {
    // A pipe has no size up front: the reader stops at the limit, and a
    // writer that never ends cannot make it read for ever.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string chunk(4096, 'x');
    // Four chunks of 4096 make 16384 bytes, one more than the limit of 16383 used below. They fit
    // into a Linux pipe's default buffer of 64 KiB, so the writes finish although nobody is
    // reading yet.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(write(ends[1], chunk.data(), chunk.size()), ssize_t(chunk.size()));
    close(ends[1]);
    // The /proc entry gives the pipe a name that can be opened by path. It exists only while the
    // descriptor is open, so ends[0] is closed after the read and not before.
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadBoundedFile(path, 16383, false, &bytes).status, FileRead::Status::kTooLarge);
    close(ends[0]);

    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    // With exactly 3 bytes and a limit of 3, the reader must see the end of the stream to know
    // that nothing follows. A write end left open would keep it waiting instead.
    close(ends[1]);
    const std::string again = "/proc/self/fd/" + std::to_string(ends[0]);
    // The order matters: the refusal comes first and must not consume anything, because the next
    // call still expects all of "abc" from the same pipe.
    EXPECT_EQ(ReadBoundedFile(again, 3, true, &bytes).status, FileRead::Status::kNotRegular);
    EXPECT_EQ(ReadBoundedFile(again, 3, false, &bytes).status, FileRead::Status::kRead);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
    close(ends[0]);
}

TEST(BoundedFileRead, FolderAndMissingFileSayWhich) {
    ScratchFolder scratch;
    std::vector<uint8_t> bytes;
    // Linux lets a folder be opened for reading and fails only at the read, so a folder gets a
    // status of its own, even when the caller accepts things other than regular files.
    EXPECT_EQ(ReadBoundedFile(scratch.Path(), 100, false, &bytes).status, FileRead::Status::kFolder);
    const FileRead missing = ReadBoundedFile(scratch.File("none"), 100, false, &bytes);
    EXPECT_EQ(missing.status, FileRead::Status::kCannotOpen);
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(AtomicFileWrite, TargetChangesOnlyAtCommitAndKeepsItsMode) {
    ScratchFolder scratch;
    const std::string target = scratch.File("out.csv");
    WriteText(target, "old");
    // 0640 is neither the 0600 of a typical temporary file nor the 0644 a new file gets under the
    // common umask, so finding it after the commit shows that the mode was taken from the old
    // target.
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
    // The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{target});
}

// Two ways to give up a write: an explicit Abandon, and destruction without Commit. Each writer
// has its own block so that its destructor has run before the folder is checked.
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
    // The temporary belongs in the target's folder, which does not exist, so the failure shows
    // before any content is produced. Commit after a failed Open must then report failure too.
    EXPECT_FALSE(file.Open(&error));
    EXPECT_NE(error.find("none/out.csv"), std::string::npos) << error;
    EXPECT_FALSE(file.Commit(&error));
}

TEST(AtomicFileWrite, WritesThroughALinkAndLeavesTheLink) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch.File("real"));
    WriteText(scratch.File("real/out.csv"), "old");
    // The link text is relative, so it resolves from the folder that holds the link, not from the
    // working directory.
    std::filesystem::create_symlink("real/out.csv", scratch.File("link.csv"));
    AtomicFile file(scratch.File("link.csv"));
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    // The temporary sits beside the target, not beside the link.
    EXPECT_EQ(FilesIn(scratch.File("real")).size(), 2u);
    std::fputs("new", file.Stream());
    ASSERT_TRUE(file.Commit(&error)) << error;
    // A rename onto the link's own name would replace the link with a regular file, so the writer
    // has to resolve the link before it picks the name to replace.
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.File("link.csv")));
    EXPECT_EQ(ReadText(scratch.File("real/out.csv")), "new");
    EXPECT_EQ(FilesIn(scratch.File("real")).size(), 1u);
}

TEST(AtomicFileWrite, AFifoIsWrittenIntoAndNeverRemoved) {
    ScratchFolder scratch;
    const std::string fifo = scratch.File("rows");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits until a reader has it open, so the reader needs
    // its own thread. A deferred task would start only at get(), after the Open that depends on
    // it.
    std::future<std::string> read = std::async(std::launch::async, [&fifo] { return ReadText(fifo); });
    std::string error;
    {
        AtomicFile file(fifo);
        ASSERT_TRUE(file.Open(&error)) << error;
        // The bytes go straight into the FIFO, with no temporary, since renaming a file over it
        // would destroy the FIFO.
        EXPECT_TRUE(file.Direct());
        EXPECT_TRUE(file.TemporaryPath().empty());
        std::fputs("rows", file.Stream());
        ASSERT_TRUE(file.Commit(&error)) << error;
    }
    // The reader returns at end of file, which comes only when the writer has closed its end, so
    // get() stands after the writer's block.
    EXPECT_EQ(read.get(), "rows");
    // Abandoned after it was opened: still a FIFO.
    std::future<std::string> again = std::async(std::launch::async, [&fifo] { return ReadText(fifo); });
    {
        AtomicFile file(fifo);
        ASSERT_TRUE(file.Open(&error)) << error;
        file.Abandon();
    }
    // Waits for the second reader to finish; nothing was written, so its text is not of interest.
    again.get();
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(AtomicFileWrite, ADeviceIsWrittenIntoAndStaysADevice) {
    ScratchFolder scratch;
    const std::string null = scratch.File("null");
    // Creating a device node needs a privilege that ordinary users lack, hence the skip. Major 1,
    // minor 3 is the null device on Linux; the node is a private one in the scratch folder, so
    // replacing it would not touch the system's own.
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << std::strerror(errno);
    std::string error;
    // The first pass commits, the second leaves the ending to the destructor. The second pass also
    // opens whatever the first one left under that name.
    for (bool commit : {true, false}) {
        AtomicFile file(null);
        ASSERT_TRUE(file.Open(&error)) << error;
        std::fputs("gone", file.Stream());
        if (commit) {
            EXPECT_TRUE(file.Commit(&error)) << error;
        }
    }
    struct stat info;
    ASSERT_EQ(lstat(null.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(std::filesystem::directory_iterator(scratch.Path())->path(), null) << "nothing beside it";
}

TEST(AtomicFileWrite, ANameOfTheLongestLegalLengthGetsATemporaryBesideIt) {
    ScratchFolder scratch;
    // 255 bytes is the usual Linux limit for one name, so a temporary called after the target plus
    // a suffix would be refused with ENAMETOOLONG.
    const std::string target = scratch.File(std::string(255, 'n'));
    AtomicFile file(target);
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    std::fputs("long", file.Stream());
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(ReadText(target), "long");
}

TEST(OutputResolution, SaysWhatANameLeadsTo) {
    ScratchFolder scratch;
    WriteText(scratch.File("file"), "x");
    ASSERT_EQ(mkfifo(scratch.File("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch.File("folder"));
    std::filesystem::create_symlink("file", scratch.File("to-file"));
    std::filesystem::create_symlink("to-file", scratch.File("to-to-file"));
    std::filesystem::create_symlink("absent", scratch.File("dangling"));
    // A link to itself never ends, which the system reports as ELOOP.
    std::filesystem::create_symlink("loop", scratch.File("loop"));
    struct Case {
        std::string name;
        OutputTarget::Kind kind;
        std::string path;  // empty: the name itself
        int error;
    };
    // A missing last component means a new file, but a missing or non-folder parent makes the name
    // unreachable: "new" is kNew, "none/new" gives ENOENT and "file/new" ENOTDIR. Links are
    // followed to the end, so "to-to-file" passes through "to-file" and yields "file".
    const Case cases[] = {
        {"file", OutputTarget::Kind::kRegular, "", 0},
        {"new", OutputTarget::Kind::kNew, "", 0},
        {"fifo", OutputTarget::Kind::kStream, "", 0},
        {"folder", OutputTarget::Kind::kFolder, "", 0},
        {"to-to-file", OutputTarget::Kind::kRegular, scratch.File("file"), 0},
        {"dangling", OutputTarget::Kind::kNew, scratch.File("absent"), 0},
        {"loop", OutputTarget::Kind::kUnreachable, "", ELOOP},
        {"none/new", OutputTarget::Kind::kUnreachable, "", ENOENT},
        {"file/new", OutputTarget::Kind::kUnreachable, "", ENOTDIR},
        {std::string(256, 'n'), OutputTarget::Kind::kUnreachable, "", ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        const OutputTarget target = corvane::ResolveOutput(scratch.File(c.name));
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.error, c.error) << std::strerror(target.error);
        if (!c.path.empty()) {
            // The dangling link's target does not exist, and equivalent() reports an error when
            // neither path does. So the existing parent folders are compared as files and the last
            // components as text.
            EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(target.path).parent_path(),
                                                    std::filesystem::path(c.path).parent_path()));
            EXPECT_EQ(std::filesystem::path(target.path).filename(), std::filesystem::path(c.path).filename());
        }
    }
    // A link to the standard output through /proc (as /dev/stdout is) is
    // written as it is when that is a pipe: no name of its own to follow.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The text of such a /proc link has the form pipe:[number], which is no path; following it as
    // text would look like a new file. The write end stays open until the name has been resolved.
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), scratch.File("to-pipe"));
    const OutputTarget pipeEnd = corvane::ResolveOutput(scratch.File("to-pipe"));
    EXPECT_EQ(pipeEnd.kind, OutputTarget::Kind::kStream);
    EXPECT_EQ(pipeEnd.path, scratch.File("to-pipe"));
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
