// Every read of a file: regular files only, each kind within its bound, and
// in a state folder nothing through a link out of it; each refusal is said.
#include "platform/bounded_file.h"

#include "platform/confined_folders.h"
#include "platform/settings_store.h"
#include "test_support.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

namespace qrv {
namespace {

class BoundedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportRefusedFiles([this](const std::string& line) { refused.push_back(line); });
    }
    void TearDown() override {
        ReportRefusedFiles(nullptr);
        ConfineFolders({});
    }
    // A sparse file of size bytes: its size is what is refused, not its reading.
    std::string Sparse(const std::string& name, off_t size) {
        const std::string path = folder.File(name);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }

    test::TempFolder folder;
    std::vector<std::string> refused;
};

TEST_F(BoundedFileTest, EachKindIsReadUpToItsBound) {
    const FileKind kinds[] = {FileKind::Settings, FileKind::Statistics, FileKind::Voice, FileKind::AboutText};
    for (FileKind kind : kinds) {
        SCOPED_TRACE(BoundOf(kind));
        const off_t bound = static_cast<off_t>(BoundOf(kind));
        std::string contents;
        std::error_code error;
        EXPECT_TRUE(ReadBoundedFile(Sparse("at-bound", bound), kind, contents, error)) << error.message();
        EXPECT_EQ(contents.size(), static_cast<size_t>(bound));
        refused.clear();
        EXPECT_FALSE(ReadBoundedFile(Sparse("over", bound + 1), kind, contents, error));
        EXPECT_EQ(error, TooLargeFor(kind));
        EXPECT_TRUE(contents.empty());
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0], folder.File("over") + ": refused, " + error.message());
        EXPECT_NE(error.message().find(std::to_string(BoundOf(kind) >> 20) + " MiB"), std::string::npos)
            << error.message();
    }
    // Far beyond any bound, refused before a byte is read.
    std::string contents;
    std::error_code error;
    EXPECT_FALSE(ReadBoundedFile(Sparse("huge", off_t{64} << 30), FileKind::CourseFile, contents, error));
    EXPECT_EQ(error, TooLargeFor(FileKind::CourseFile));
}

// A pipe without a writer, an endless device, a socket and a folder are no
// files to read: refused at once, none waits or fills the memory.
TEST_F(BoundedFileTest, WhatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = folder.File("stat.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socketPath = folder.File("sock");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string zero = folder.File("settings.ini");
    std::filesystem::create_symlink("/dev/zero", zero);
    struct Case {
        std::string path;
        std::error_code error;
    };
    const Case cases[] = {
        {fifo, NotARegularFile()},
        {zero, NotARegularFile()},
        {socketPath, std::make_error_code(std::errc::no_such_device_or_address)},
        {folder.Path(), std::make_error_code(std::errc::is_a_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        refused.clear();
        std::string contents;
        std::error_code error;
        EXPECT_FALSE(ReadBoundedFile(c.path, FileKind::Settings, contents, error));
        EXPECT_EQ(error, c.error) << error.message();
        EXPECT_FALSE(CanReadBounded(c.path, FileKind::Settings, error));
    }
    ::close(listener);
    // Each is named once, however often it is read.
    refused.clear();
    std::error_code error;
    std::string contents;
    ReadBoundedFile(fifo, FileKind::Settings, contents, error);
    EXPECT_EQ(error.message(), "not a regular file (a pipe, a device, a socket or a folder)");
    EXPECT_TRUE(refused.empty());
    ReportRefusedFiles([this](const std::string& line) { refused.push_back(line); });
    ReadBoundedFile(fifo, FileKind::Settings, contents, error);
    EXPECT_EQ(refused, std::vector<std::string>{fifo + ": refused, " + error.message()});
}

// The program's own files are not even read through a link out of their
// folder; a link that stays inside is; a course's own files are read as
// they are.
TEST_F(BoundedFileTest, AStateFileIsNotReadThroughALinkOut) {
    const std::string secret = folder.Write("home/secret.txt", "secret-4711");
    folder.Write("state/real.ini", "[A]\n");
    folder.Write("course/x", "");
    ConfineFolders(
        {{folder.File("course"), ConfinedKind::Course}, {folder.File("state"), ConfinedKind::State}});
    std::filesystem::create_symlink(secret, folder.File("state/stat.ini"));
    std::filesystem::create_symlink("real.ini", folder.File("state/inside.ini"));
    std::filesystem::create_symlink(folder.File("home"), folder.File("state/Anna"));
    std::filesystem::create_symlink(secret, folder.File("course/shared.txt"));
    std::string contents;
    std::error_code error;
    for (const char* name : {"state/stat.ini", "state/Anna/secret.txt"}) {
        SCOPED_TRACE(name);
        refused.clear();
        EXPECT_FALSE(ReadBoundedFile(folder.File(name), FileKind::Statistics, contents, error));
        EXPECT_EQ(error, std::errc::no_such_file_or_directory);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0], folder.File(name) + ": refused, a link out of the program's own folder");
    }
    EXPECT_TRUE(ReadBoundedFile(folder.File("state/inside.ini"), FileKind::Statistics, contents, error));
    EXPECT_EQ(contents, "[A]\n");
    EXPECT_TRUE(ReadBoundedFile(folder.File("course/shared.txt"), FileKind::Page, contents, error));
    EXPECT_EQ(contents, "secret-4711");
}

// Settings that are refused (far too large, a pipe) are not replaced by a
// writer that could not read them: the value is not written, the file stays.
TEST_F(BoundedFileTest, RefusedSettingsAreNotWrittenOver) {
    const std::string big = folder.File("big/settings.ini");
    std::filesystem::create_directories(folder.File("big"));
    {
        std::ofstream out(big);
        out << "[Audio]\nSource = pulsesrc device=mine\n";
        const std::string line(1023, '#');
        for (int i = 0; i < 1100; ++i) out << line << "\n";
    }
    const std::string before = test::ReadFile(big);
    const std::string pipe = folder.File("settings.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    for (const std::string& path : {big, pipe}) {
        SCOPED_TRACE(path);
        SettingsStore settings(path);
        EXPECT_EQ(settings.ReadText("Audio", "Source", "autoaudiosrc"), "autoaudiosrc");
        EXPECT_TRUE(settings.WriteText("Courses", "Course1", "/c"));
    }
    EXPECT_EQ(test::ReadFile(big), before);
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Saying a refusal may read a file again (the console's code page comes
// from the settings): a refusal met while one is said is not said again.
TEST_F(BoundedFileTest, ARefusalMetWhileOneIsSaidIsNotSaidAgain) {
    const std::string fifo = folder.File("settings.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ReportRefusedFiles([&](const std::string& line) {
        refused.push_back(line);
        std::string contents;
        EXPECT_FALSE(ReadBoundedFile(fifo, FileKind::Settings, contents));
    });
    std::string contents;
    EXPECT_FALSE(ReadBoundedFile(fifo, FileKind::Settings, contents));
    EXPECT_EQ(refused.size(), 1u);
}

// A refusal met on the file writer's thread reaches the reporter on the
// main loop.
TEST_F(BoundedFileTest, ARefusalOnAnotherThreadIsSaidOnTheMainLoop) {
    const std::string fifo = folder.File("stat.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::thread([&] {
        std::string contents;
        EXPECT_FALSE(ReadBoundedFile(fifo, FileKind::Statistics, contents));
    }).join();
    EXPECT_TRUE(refused.empty());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].rfind(fifo + ": refused, not a regular file", 0), 0u) << refused[0];
}

}  // namespace
}  // namespace qrv
