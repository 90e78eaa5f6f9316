// Files that stay whole and true: acquisition lines go in whole or not at all,
// a recording whose file went away is not reported as complete, and a file
// replaced by ReplaceFileContents is either the new one or the old one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ReplaceFile.h"
#include "processing/AcquisitionRecorder.h"

namespace fs = std::filesystem;

namespace {
// A disk with room for g_room more bytes: a write takes what fits, and the
// next one fails with ENOSPC.
size_t g_room = 0;
ssize_t WriteWithLimitedRoom(int fd, const void* data, size_t size) {
    if (g_room == 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t n = std::min(size, g_room);
    const ssize_t written = ::write(fd, data, n);
    if (written > 0) g_room -= static_cast<size_t>(written);
    return written;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileIntegrity : public ::testing::Test {
protected:
    FileIntegrity() {
        m_folder = fs::temp_directory_path() /
                   ("kestrava-files-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    ~FileIntegrity() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

bool Mentions(const std::vector<std::string>& messages, const std::string& part) {
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(FileIntegrity, AFullDiskLeavesTheFileAtItsLastWholeLine) {
    // Header "H\n" (3 bytes on disk with CR), lines "1\t0.5\n" (7 bytes each).
    struct Case {
        size_t room;
        const char* expected;
        int linesWritten;
    } cases[] = {
        {1, "", 0},                  // not even the header fits
        {3, "H\r\n", 0},             // the header exactly, no line
        {5, "H\r\n", 0},             // the first line cut after two bytes
        {10, "H\r\n1\t0.5\r\n", 1},  // one line exactly
        {16, "H\r\n1\t0.5\r\n", 1},  // the second line cut one byte short
        {100, "H\r\n1\t0.5\r\n2\t0.5\r\n3\t0.5\r\n", 3},
    };
    for (const Case& c : cases) {
        const fs::path path = m_folder / "power.txt";
        CAcquisitionRecorder recorder;
        recorder.SetWriteFunction(WriteWithLimitedRoom);
        g_room = c.room;
        int written = 0;
        if (recorder.Open(path.string(), "H\n")) {
            for (const char* line : {"1\t0.5\n", "2\t0.5\n", "3\t0.5\n"}) {
                if (!recorder.Write(line)) break;
                ++written;
            }
        }
        recorder.Close();
        EXPECT_EQ(ReadText(path), c.expected) << "room " << c.room;
        EXPECT_EQ(written, c.linesWritten) << "room " << c.room;
        const std::vector<std::string> messages = recorder.TakeMessages();
        EXPECT_EQ(recorder.Failed(), c.room < 100) << "room " << c.room;
        if (c.room < 100) {
            EXPECT_TRUE(Mentions(messages, "could not be written (No space left on device)"))
                << "room " << c.room;
            EXPECT_FALSE(recorder.IsOpen());
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(FileIntegrity, ARecordingWhoseFileWentAwayIsNotComplete) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& folder, const fs::path& file);
        bool intact;
    } cases[] = {
        {"untouched", [](const fs::path&, const fs::path&) {}, true},
        {"file deleted", [](const fs::path&, const fs::path& file) { fs::remove(file); }, false},
        {"folder removed", [](const fs::path& folder, const fs::path&) { fs::remove_all(folder); },
         false},
        {"folder replaced",
         [](const fs::path& folder, const fs::path& file) {
             fs::remove_all(folder);
             fs::create_directories(folder);
             std::ofstream(file) << "another file\n";
         },
         false},
        {"file renamed over by another",
         [](const fs::path& folder, const fs::path& file) {
             std::ofstream(folder / "other.txt") << "x\n";
             fs::rename(folder / "other.txt", file);
         },
         false},
    };
    for (const Case& c : cases) {
        const fs::path folder = m_folder / "run";
        const fs::path file = folder / "power.txt";
        fs::create_directories(folder);
        CAcquisitionRecorder recorder;
        ASSERT_TRUE(recorder.Open(file.string(), "H\n")) << c.name;
        ASSERT_TRUE(recorder.Write("1\t0.5\n")) << c.name;
        c.change(folder, file);
        recorder.Close();
        const std::vector<std::string> messages = recorder.TakeMessages();
        EXPECT_EQ(recorder.Failed(), !c.intact) << c.name;
        EXPECT_EQ(Mentions(messages, "\"" + file.string() + "\" is no longer there"), !c.intact)
            << c.name;
        fs::remove_all(folder);
    }
}

TEST_F(FileIntegrity, AReplacedFileIsTheNewOneOrTheOldOne) {
    const fs::path path = m_folder / "head.geo";
    const std::vector<uint8_t> old = {'o', 'l', 'd'}, fresh(5000, 'n');
    std::ofstream(path, std::ios::binary) << "old";
    const auto leftovers = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(m_folder)) n += entry.path() != path;
        return n;
    };
    std::string failure;
    for (const size_t room : {size_t{0}, size_t{1}, size_t{4999}}) {
        g_room = room;
        EXPECT_FALSE(ReplaceFileContents(path.string(), fresh, failure, WriteWithLimitedRoom))
            << room;
        EXPECT_EQ(ReadText(path), "old") << room;
        EXPECT_EQ(failure, "Cannot write " + path.string() + " (No space left on device)");
        EXPECT_EQ(leftovers(), 0) << room;
    }
    g_room = 5000;
    EXPECT_TRUE(ReplaceFileContents(path.string(), fresh, failure, WriteWithLimitedRoom));
    EXPECT_EQ(ReadText(path), std::string(5000, 'n'));
    EXPECT_EQ(leftovers(), 0);

    // Nothing ever written: on a full disk no empty file appears either.
    const fs::path absent = m_folder / "new.geo";
    g_room = 0;
    EXPECT_FALSE(ReplaceFileContents(absent.string(), old, failure, WriteWithLimitedRoom));
    EXPECT_FALSE(fs::exists(absent));
    // A folder that is not there is named.
    EXPECT_FALSE(ReplaceFileContents((m_folder / "missing" / "x.geo").string(), old, failure));
    EXPECT_EQ(failure, "Cannot write " + (m_folder / "missing" / "x.geo").string() +
                           " (No such file or directory)");
}
}  // namespace
