// Where the PNG of "kestle-mac screenshot" and of the bundle's frame-grabber goes, by what the
// output path names: links are followed, devices and FIFOs written in place, a regular file is
// replaced atomically keeping its mode (or written in place where a replacement would lose
// something), and a failed write loses nothing and leaves nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/read_file.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_program.h"

using testing_support::ProgramRun;
using testing_support::runProgram;
using testing_support::SimDesktop;

namespace {

namespace fs = std::filesystem;

const std::string kDesktop = R"({"displays": [{"id": 1, "frame": [0, 0, 1280, 800]}],
                                 "screens": [{"number": 1, "frame": [0, 0, 1280, 800]}]})";

// The two programs that write a capture.
struct Writer {
  std::string name;
  std::string program;
  std::vector<std::string> args;  // "OUT" stands for the output path
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"kestle-mac", testing_support::binPath("kestle-mac"), {"screenshot", "-o", "OUT"}},
      {"frame-grabber",
       std::string(KESTLE_BUNDLE_DIR) + "/Contents/MacOS/frame-grabber",
       {"--fullscreen", "OUT"}},
  };
  return all;
}

// Runs `w` with the output path `out`; `prefix` goes before the program (a limit or a change of
// user).
ProgramRun write(const Writer& w, const SimDesktop& desk, const std::string& out,
                 std::vector<std::string> prefix = {}) {
  std::vector<std::string> args = w.args;
  for (std::string& a : args)
    if (a == "OUT") a = out;
  if (prefix.empty()) return runProgram(w.program, args, desk.env());
  std::string program = prefix.front();
  prefix.erase(prefix.begin());
  prefix.push_back(w.program);
  prefix.insert(prefix.end(), args.begin(), args.end());
  return runProgram(program, prefix, desk.env());
}

std::string contents(const std::string& path) { return common::readFile(path).value_or(""); }

bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

struct stat statOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

// Names in `dir` other than the fixture and the event log: temporary files would show here.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    if (name != "desktop.json" && name != "events.log") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(OutputPath, SymbolicLinksAreFollowedToTheirTargets) {
  for (const Writer& w : writers()) {
    SimDesktop desk(kDesktop);
    const std::string& d = desk.dir();
    fs::create_directory(d + "/real");
    std::ofstream(d + "/real/old.png") << "old";
    fs::create_symlink("real/old.png", d + "/to-old");       // relative to the link's directory
    fs::create_symlink(d + "/real/new.png", d + "/to-new");  // dangling: the target is made
    fs::create_symlink("to-old", d + "/chain");              // a link to a link

    for (const char* link : {"to-old", "to-new", "chain"}) {
      auto run = write(w, desk, d + "/" + link);
      EXPECT_EQ(run.status, 0) << w.name << " " << link << run.out << run.err;
    }
    EXPECT_TRUE(fs::is_symlink(d + "/to-old"));
    EXPECT_EQ(fs::read_symlink(d + "/to-old"), "real/old.png");
    EXPECT_TRUE(fs::is_symlink(d + "/to-new"));
    EXPECT_TRUE(fs::is_symlink(d + "/chain"));
    EXPECT_TRUE(isPng(contents(d + "/real/old.png"))) << w.name;
    EXPECT_TRUE(isPng(contents(d + "/real/new.png"))) << w.name;
    EXPECT_EQ(leftovers(d), (Names{"chain", "real", "to-new", "to-old"}));
    EXPECT_EQ(leftovers(d + "/real"), (Names{"new.png", "old.png"}));

    // A loop of links is an error, not a file written somewhere.
    fs::create_symlink("loop-b", d + "/loop-a");
    fs::create_symlink("loop-a", d + "/loop-b");
    auto run = write(w, desk, d + "/loop-a");
    EXPECT_EQ(run.status, 3) << w.name;
    EXPECT_TRUE(fs::is_symlink(d + "/loop-a"));
  }
}

TEST(OutputPath, DevicesAndFifosAreWrittenInPlace) {
  for (const Writer& w : writers()) {
    SimDesktop desk(kDesktop);
    for (const char* device : {"/dev/null", "/dev/stdout"}) {
      auto run = write(w, desk, device);
      EXPECT_EQ(run.status, 0) << w.name << " " << device << run.out << run.err;
    }
    EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));
    // Through /dev/stdout the PNG goes to the program's own output, here the test's pipe.
    auto run = write(w, desk, "/dev/stdout");
    EXPECT_TRUE(isPng(run.out)) << w.name;

    // A device that refuses the bytes is a failure, and still a device afterwards.
    run = write(w, desk, "/dev/full");
    EXPECT_EQ(run.status, 3) << w.name;
    EXPECT_TRUE(S_ISCHR(statOf("/dev/full").st_mode));
    if (w.name == "frame-grabber") {
      EXPECT_EQ(run.err, "failed to write PNG to /dev/full: No space left on device\n");
    } else {
      EXPECT_EQ(run.out, R"({"code":3,"error":"failed to write PNG to \/dev\/full"})");
    }

    // A FIFO is opened for writing, which waits for its reader, and stays a FIFO.
    const std::string fifo = desk.dir() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = contents(fifo); });
    run = write(w, desk, fifo);
    reader.join();
    EXPECT_EQ(run.status, 0) << w.name << run.out << run.err;
    EXPECT_TRUE(isPng(received)) << w.name;
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    EXPECT_EQ(leftovers(desk.dir()), Names{"pipe"});
  }
}

TEST(OutputPath, ARegularFileIsReplacedAtomicallyKeepingItsModeAndAHardLinkedOneInPlace) {
  for (const Writer& w : writers()) {
    SimDesktop desk(kDesktop);
    const std::string& d = desk.dir();
    struct Case {
      std::string name;
      mode_t mode;
      bool hardLinked;
    } cases[] = {{"private.png", 0600, false},
                 {"shared.png", 0664, false},
                 {"odd.png", 0751, false},
                 {"linked.png", 0640, true}};
    for (const Case& c : cases) {
      const std::string path = d + "/" + c.name;
      std::ofstream(path) << "old contents";
      chmod(path.c_str(), c.mode);
      if (c.hardLinked) fs::create_hard_link(path, d + "/other-name");
      const ino_t before = statOf(path).st_ino;

      auto run = write(w, desk, path);
      EXPECT_EQ(run.status, 0) << w.name << " " << c.name << run.out << run.err;
      struct stat after = statOf(path);
      EXPECT_TRUE(isPng(contents(path))) << w.name << " " << c.name;
      EXPECT_EQ(after.st_mode & 07777, c.mode) << w.name << " " << c.name;
      if (c.hardLinked) {
        // The same file under both names: the link is kept, not broken.
        EXPECT_EQ(after.st_ino, before) << w.name;
        EXPECT_EQ(after.st_nlink, 2u) << w.name;
        EXPECT_EQ(contents(d + "/other-name"), contents(path)) << w.name;
      } else {
        // A new file took the old one's place in one step.
        EXPECT_NE(after.st_ino, before) << w.name << " " << c.name;
      }
    }
    EXPECT_EQ(leftovers(d),
              (Names{"linked.png", "odd.png", "other-name", "private.png", "shared.png"}));

    // A new file gets the usual mode of new files.
    const mode_t mask = umask(0);
    umask(mask);
    auto run = write(w, desk, d + "/new.png");
    EXPECT_EQ(run.status, 0) << w.name;
    EXPECT_EQ(statOf(d + "/new.png").st_mode & 0777, 0666 & ~mask) << w.name;
  }
}

TEST(OutputPath, AWriteThatFailsLosesNothingAndLeavesNothing) {
  // A file-size limit below the PNG's size: every write of it fails part way.
  for (const Writer& w : writers()) {
    SimDesktop desk(kDesktop);
    const std::string& d = desk.dir();
    std::ofstream(d + "/replaced.png") << "old contents";
    std::ofstream(d + "/linked.png") << "old linked contents";
    fs::create_hard_link(d + "/linked.png", d + "/other-name");
    const std::vector<std::string> limit = {"/usr/bin/prlimit", "--fsize=4096", "--"};
    for (const std::string name : {"replaced.png", "linked.png", "new.png"}) {
      auto run = write(w, desk, d + "/" + name, limit);
      EXPECT_EQ(run.status, 3) << w.name << " " << name << run.out << run.err;
      if (w.name == "frame-grabber") {
        EXPECT_EQ(run.err, "failed to write PNG to " + d + "/" + name + ": File too large\n");
      }
    }
    EXPECT_EQ(contents(d + "/replaced.png"), "old contents") << w.name;
    EXPECT_EQ(contents(d + "/linked.png"), "old linked contents") << w.name;
    EXPECT_EQ(leftovers(d), (Names{"linked.png", "other-name", "replaced.png"}));
  }
}

TEST(OutputPath, AFileInADirectoryThatRefusesNewFilesIsWrittenInPlace) {
  // As root a directory's permissions do not apply, so the programs run as nobody there.
  const bool root = geteuid() == 0;
  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups", "--"};
  for (const Writer& w : writers()) {
    SimDesktop desk(kDesktop);
    const std::string locked = desk.dir() + "/locked";
    fs::create_directory(locked);
    const std::string file = locked + "/shot.png";
    std::ofstream(file) << "old contents";
    chmod(desk.dir().c_str(), 0755);
    chmod(file.c_str(), 0666);    // the user may write the file ...
    chmod(locked.c_str(), 0555);  // ... but not the directory
    const ino_t before = statOf(file).st_ino;

    auto run = write(w, desk, file, root ? asNobody : std::vector<std::string>{});
    EXPECT_EQ(run.status, 0) << w.name << run.out << run.err;
    EXPECT_TRUE(isPng(contents(file))) << w.name;
    EXPECT_EQ(statOf(file).st_ino, before) << w.name;
    EXPECT_EQ(leftovers(locked), Names{"shot.png"});

    // A file the user may not write is refused, though it could have been replaced.
    chmod(locked.c_str(), 0755);
    if (root) {
      ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
    }
    chmod(file.c_str(), 0444);
    run = write(w, desk, file, root ? asNobody : std::vector<std::string>{});
    EXPECT_EQ(run.status, 3) << w.name << run.out << run.err;
    EXPECT_EQ(statOf(file).st_ino, before) << w.name;
    EXPECT_EQ(leftovers(locked), Names{"shot.png"});
  }
}

TEST(OutputPath, ARelativePathWithoutAWorkingDirectoryIsAnError) {
  for (const Writer& w : writers()) {
    SimDesktop desk(kDesktop);
    const fs::path before = fs::current_path();
    const std::string gone = desk.dir() + "/gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);
    auto run = write(w, desk, "shot.png");
    fs::current_path(before);
    const std::string message =
        "output directory does not exist: the working directory no longer exists (relative path "
        "shot.png)";
    EXPECT_EQ(run.status, 2) << w.name;
    if (w.name == "frame-grabber") {
      EXPECT_EQ(run.err, message + "\n");
    } else {
      EXPECT_EQ(run.out, R"({"code":2,"error":")" + message + "\"}");
    }
    EXPECT_FALSE(fs::exists("/shot.png"));
    EXPECT_EQ(desk.eventLines(), std::vector<std::string>()) << w.name;  // nothing captured
  }
}
