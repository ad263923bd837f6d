// End-to-end tests of norvane-install: the built bundle's tool run as its
// own process against nginx over TLS and a fixture Mac, judged by its
// output, its exit status, the Mac's files and the server's log.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "DiskImages.h"
#include "MacTree.h"
#include "NVSystem.h"
#include "NVTextView.h"
#include "NginxServer.h"
#include "QXBundle.h"
#include "QXDefaults.h"
#include "QXFileSystem.h"
#include "QXJSON.h"
#include "RandomBytes.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "TestCertificates.h"

namespace fs = std::filesystem;

namespace {

// Looked up with holdsLine, so it has to equal a whole printed line: the "Base: " prefix belongs
// to it, and the two literals join with no line break between them.
const char* const kDigestFailure =
    "Base: The download's SHA-256 is not the one the index gives: it was changed on the way, or "
    "is not the file the site published. Nothing was installed.";

// A final line feed adds no empty line: "a\nb\n" gives {a, b}. Empty text gives an empty vector,
// so front() and back() on the result need text that holds at least one line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) found.push_back(line);
  return found;
}

// Compares whole lines, so a sentence run together with a prefix or with progress text does not
// count as found.
bool holdsLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> all = lines(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

// The rows a person sees of text printed on a terminal: a carriage return
// goes back to the row's start, ESC [K erases to its end, a line feed starts
// the next row. Other bytes are written over what is there.
std::vector<std::string> screenOf(const std::string& printed) {
  // The list starts with one empty row and the loop only adds rows, so rows.back() is valid in
  // every round. Traced: "abc", a carriage return, "x", ESC [K gives "abc", then "xbc" with column
  // 1, then "x".
  std::vector<std::string> rows{""};
  size_t column = 0;
  for (size_t at = 0; at < printed.size(); ++at) {
    // Taken anew in each round, because emplace_back below may move the rows and leave an older
    // reference dangling.
    std::string& row = rows.back();
    if (printed[at] == '\r') {
      column = 0;
    } else if (printed[at] == '\n') {
      rows.emplace_back();
      // Back to the first column here too, so a bare line feed and the CR LF that a terminal makes
      // of it give the same rows.
      column = 0;
    } else if (printed.compare(at, 3, "\033[K") == 0) {
      // The min keeps resize from lengthening a row: erasing may cut text but must not add null
      // bytes.
      row.resize(std::min(row.size(), column));
      // ESC [K is three bytes: two are skipped here and the third by the loop's own step.
      at += 2;
    } else {
      // Columns count bytes, not characters, so "…" takes three of them. Rows come out right as
      // long as the text drawn over an old one is followed by an erase, which removes any bytes
      // left of a split character.
      if (column < row.size())
        row[column] = printed[at];
      else
        row += printed[at];
      ++column;
    }
  }
  // Text that ends in a line feed, or in a cleared progress line, leaves an empty last row that
  // shows nothing. Just that one is dropped: empty rows further up stay, and empty text gives no
  // rows.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// A program run on a pseudo-terminal of its own, as from a shell: standard
// output and standard error are the terminal, a ^C typed is its SIGINT.
class TerminalRun {
 public:
  // The pointers lead into argv's strings, which outlive their use in execv. argv must not be
  // empty, as args[0] is the program's path; execv does not search PATH for it.
  explicit TerminalRun(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Returns twice: 0 in the child, the child's pid in the test, where terminal_ becomes the
    // controlling end. The argument list is built before the fork so that the child has nothing
    // left to do but execv.
    pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execv(args[0], args.data());
      // Reached when execv failed. _exit skips the exit handlers and stdio buffers the child
      // inherited, which would otherwise run or be flushed a second time; 127 is the shell's
      // status for a command that was not found.
      _exit(127);
    }
  }
  ~TerminalRun() {
    // A status below 0 means the child was not reaped, so its pid still belongs to it and may be
    // signalled. Once wait() has reaped it the system may give the number to another process. The
    // waitpid here keeps a zombie from staying behind.
    if (status_ < 0 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  // A copy would kill the same child and close the same descriptor a second time.
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads what is printed until text is among it; false when the program
  // ended (or a minute passed) first.
  bool waitFor(const std::string& text) {
    for (int round = 0; round < 600 && printed_.find(text) == std::string::npos; ++round)
      if (!read()) return false;
    return printed_.find(text) != std::string::npos;
  }
  // Bytes written to this end arrive as keyboard input, so the terminal itself turns "\x03" into
  // the signal. The method returns void because ASSERT_EQ leaves it with a plain return; a failure
  // does not end the calling test by itself.
  void type(const std::string& keys) const {
    ASSERT_EQ(write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads to the end; answers the wait status (-1 when it did not end in a
  // minute). The terminal may report its end before the program can be
  // reaped, so a closed terminal is no end by itself.
  int wait() {
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (status_ < 0 && std::chrono::steady_clock::now() < end) {
      // Reading goes before reaping: a program blocked on a full terminal could not exit until its
      // output is taken.
      if (read()) continue;
      int status = 0;
      // WNOHANG gives 0 while the child runs and its pid once it has ended. Setting status_ ends
      // the loop and tells the destructor that nothing is left to reap.
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What the program printed between the last read and its exit still waits in the terminal;
    // without this the summary could be lost.
    while (read()) {
    }
    return status_;
  }
  const std::string& printed() const { return printed_; }

 private:
  // Appends what arrives within 100 ms; false when nothing did.
  bool read() {
    pollfd ready{terminal_, POLLIN, 0};
    // 0 is a timeout and -1 an error. A hang-up is reported though only POLLIN is asked for, so it
    // gets past this line and is settled by the read below.
    if (poll(&ready, 1, 100) <= 0) return false;
    char chunk[4096];
    // The :: is needed, as the member read() hides the system call of that name.
    const ssize_t got = ::read(terminal_, chunk, sizeof chunk);
    if (got <= 0) return false;  // EIO once no one has the terminal open
    printed_.append(chunk, got);
    return true;
  }

  int terminal_ = -1;
  pid_t pid_ = -1;
  // The raw status from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS; -1 until the
  // child is reaped, which no real status equals.
  int status_ = -1;
  std::string printed_;
};

// A copy of the built bundle that trusts the test authorities, a fixture Mac
// and a site whose index lists the packages the test serves.
class InstallTool : public ::testing::Test {
 protected:
  // limit_rate 32k sends 32768 bytes a second per connection, so a 1 MiB file under /slow/ takes
  // about 32 seconds: long enough to stop the tool in the middle of its download.
  InstallTool()
      : nginx_(
            NginxOptions{TestCertificates::shared().rsa(), "location /slow/ { limit_rate 32k; }"}) {
    fs::copy(NORVANE_TEST_BUNDLE_DIR, bundle(), fs::copy_options::recursive);
    // Has to follow the copy of the bundle, whose own file it replaces; without
    // overwrite_existing, copy_file fails on a file that is there. The built bundle itself stays
    // as it was, since the change is made in the copy.
    fs::copy_file(TestCertificates::shared().anchors(), bundle() + "/Contents/Resources/cacert.pem",
                  fs::copy_options::overwrite_existing);
    mac_.systemVersion("10.4.11");
  }

  std::string bundle() const { return dir_ / "Norvane.app"; }
  std::string tool() const { return bundle() + "/Contents/MacOS/norvane-install"; }
  std::string applications(const std::string& name) const {
    return mac_.mac("/Applications/" + name);
  }

  // args is a copy, so the tool's path can be put in front of it without changing the caller's
  // list.
  ProgramRun run(std::vector<std::string> args) const {
    args.insert(args.begin(), tool());
    return runProgram(args);
  }
  // Runs the tool on the site's index.
  ProgramRun install(std::vector<std::string> args) const {
    // Goes before the caller's arguments, and run() then puts the tool before both: {"Kit"}
    // becomes tool, -index, the URL, Kit.
    args.insert(args.begin(), {"-index", indexURL()});
    return run(std::move(args));
  }
  std::string indexURL() const { return nginx_.url("/packages.json"); }

  // Puts the index of the served entries on the site.
  void publish() const {
    // Writes entries_ as it stands now. Call it after the last app(), pkg(), serve() or direct
    // change to entries_, since later entries do not reach the site until it is called again.
    nginx_.put("packages.json", "{\"packages\":" + QXJSON::stringify(QXMakeList(entries_)) + "}");
  }
  // Builds the image, puts it on the site and makes the index entry from that same file, so the
  // two agree. fill writes the image's contents into the folder it is given. needs names other
  // packages by id, and folder "slow" picks the throttled location.
  NVPackageRef serve(const std::string& id, QXDict install,
                     const std::function<void(const std::string&)>& fill,
                     const std::vector<std::string>& needs = {},
                     const std::string& folder = "images") {
    const std::string dmg = makeDiskImageOf(work_, id + ".dmg", fill);
    const std::string path = folder + "/" + id + ".dmg";
    nginx_.put(path, readFile(dmg));
    NVPackageRef package =
        imagePackage(id, id, std::move(install), dmg, nginx_.url("/" + path), needs);
    // Entries keep the order of the calls, and a batch follows the index's order, so the order in
    // which a test serves its packages matters.
    entries_.push_back(package->info());
    return package;
  }
  NVPackageRef app(const std::string& id, const std::vector<std::string>& needs = {},
                   const std::string& folder = "images", size_t extra = 0) {
    // The bundle identifier given here has to be the one written into the app below, as the index
    // describes what the image holds.
    return serve(
        id, QXMakeDict({{"kind", "app"}, {"app", id + ".app"}, {"bundle", "org.example." + id}}),
        [&](const std::string& tree) {
          MacTree::app(tree + "/" + id + ".app", "org.example." + id, "1.0");
          // Random bytes hardly compress, so the download is at least about as large as extra
          // asks, even in a compressed image. The temporary stream writes its data out and closes
          // at the end of the statement, before the image is made.
          if (extra)
            std::ofstream(tree + "/" + id + ".app/Contents/filler") << randomBytes(extra, 11);
        },
        needs, folder);
  }
  // An Installer package that puts usr/local/bin/ID on the Mac.
  NVPackageRef pkg(const std::string& id) {
    return serve(id, QXMakeDict({{"kind", "pkg"}, {"receipt", "org.example." + id}}),
                 [&](const std::string& tree) {
                   // Built under work_ and not in tree, so that the image holds the Installer
                   // package alone and not its loose payload.
                   const std::string payload = work_ / ("payload-" + id);
                   MacTree::program(payload + "/usr/local/bin/" + id, "echo " + id);
                   makeInstallerPackage(tree + "/" + id + ".pkg", "org.example." + id, "1.0",
                                        payload);
                 });
  }
  std::string logFile() const { return mac_.home() + "/Library/Logs/Norvane.log"; }
  // The request lines "STATUS METHOD URI" of nginx's log.
  std::string requests() const {
    std::istringstream log(nginx_.accessLog());
    // The first field of a log line is dropped: "7 200 GET /a" gives "200 GET /a". rest begins
    // with the space after the status, which substr(1) removes, so something has to follow the
    // status.
    std::string out, connection, served, rest;
    while (log >> connection >> served && std::getline(log, rest)) out += rest.substr(1) + "\n";
    return out;
  }

  MacTree mac_;
  // Holds the bundle's copy and the logs of tools run as a ChildProcess; work_ holds what the
  // images are made from.
  TempDir dir_;
  TempDir work_;
  NginxServer nginx_;
  // The index in the making. Tests may also append entries by hand or replace the last one before
  // publish().
  std::vector<QXValue> entries_;
};

}  // namespace

TEST_F(InstallTool, InstallsAnUpdateAFolderKeepingItsItemsAndAnInstallerPackage) {
  app("Writer");
  // An older copy of the same bundle identifier, so that installing Writer is an update from 0.5
  // to 1.0.
  MacTree::app(applications("Writer.app"), "org.example.Writer", "0.5");
  // Saves/slot1 is both in the image and on the Mac, with different contents. Because "keep" names
  // Saves, the Mac's "mine" must survive while data.txt beside it changes from "old" to "new".
  serve("Games",
        QXMakeDict({{"kind", "folder"}, {"folder", "Games"}, {"keep", QXMakeList({"Saves"})}}),
        [](const std::string& tree) {
          fs::create_directories(tree + "/Games/Saves");
          std::ofstream(tree + "/Games/data.txt") << "new";
          std::ofstream(tree + "/Games/Saves/slot1") << "empty";
        });
  fs::create_directories(applications("Games/Saves"));
  std::ofstream(applications("Games/data.txt")) << "old";
  std::ofstream(applications("Games/Saves/slot1")) << "mine";
  pkg("Kit");
  // Listed on the site but not asked for, to show that a batch takes no more than it was given.
  app("Untouched");
  publish();

  const ProgramRun outcome = install({"Writer", "Games", "Kit"});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(lines(outcome.output).back(), "Installed Writer 1.0, Games 1.0 and Kit 1.0.");
  EXPECT_TRUE(holdsLine(outcome.errors, "Opening the disk image…")) << outcome.errors;
  EXPECT_EQ(NVBundleVersion(applications("Writer.app")), "1.0");
  EXPECT_EQ(readFile(applications("Games/data.txt")), "new");
  EXPECT_EQ(readFile(applications("Games/Saves/slot1")), "mine");
  EXPECT_TRUE(fs::exists(mac_.mac("/usr/local/bin/Kit")));
  EXPECT_TRUE(fs::exists(mac_.mac("/Library/Receipts/Kit.pkg")));
  EXPECT_FALSE(fs::exists(applications("Untouched.app")));
  const std::string records =
      readFile(mac_.home() + "/Library/Application Support/Norvane/Installed.plist");
  for (const char* id : {"Writer", "Games", "Kit"})
    EXPECT_NE(records.find(std::string("<key>") + id + "</key>"), std::string::npos) << id;
  EXPECT_FALSE(fs::exists(mac_.home() + "/Library/Preferences"))
      << "the tool leaves the window's settings alone";
  EXPECT_EQ(outcome.errors.find("Waiting for an administrator"), std::string::npos)
      << "root is asked for no password";
  EXPECT_EQ(outcome.errors.find("Norvane: "), std::string::npos) << "the log is in its file";
  // The space before "Norvane:" ends the time stamp, so this finds a logged entry and not a bare
  // message.
  EXPECT_NE(readFile(logFile()).find(" Norvane: as root, status 0: "), std::string::npos);
}

TEST_F(InstallTool, TheLogHasOneTimedLinePerEntryAndGoesToStandardErrorWithV) {
  pkg("Kit");
  publish();
  const ProgramRun outcome = install({"-v", "Kit"});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  const std::vector<std::string> logged = lines(readFile(logFile()));
  // An ASSERT, because front() below needs a line to exist.
  ASSERT_EQ(logged.size(), 1u) << readFile(logFile());
  // Cuts off the time stamp by its length, 20 characters; the sample's own digits do not matter.
  // With -v the same entry goes to standard error without the time.
  const std::string entry = logged.front().substr(std::string("2026-01-31 12:00:00 ").size());
  EXPECT_TRUE(entry.starts_with("Norvane: as root, status 0: installer:")) << logged.front();
  // Looks for a backslash followed by an n, two characters, not for a line feed.
  EXPECT_NE(entry.find("\\n"), std::string::npos) << "the output's lines escaped into one";
  EXPECT_TRUE(holdsLine(outcome.errors, entry)) << outcome.errors;
}

TEST_F(InstallTool, AFailedRequirementAndAWrongDigestFailWithTheirSentences) {
  const NVPackageRef base = app("Base");
  // back() is Base's entry only until the next app() call, so this has to come first. The image
  // stays on the site unchanged: the download succeeds and the digest check is what fails.
  entries_.back() = withDigest(base, std::string(64, '0'))->info();
  app("Needing", {"Base"});
  app("Other");
  publish();

  // Base is not named; it joins the batch because Needing requires it. Both count in "2 could not
  // be installed", while Other depends on neither and still goes in. One failure is enough for
  // status 1.
  const ProgramRun outcome = install({"Needing", "Other"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(holdsLine(outcome.errors, kDigestFailure)) << outcome.errors;
  EXPECT_TRUE(holdsLine(outcome.errors, "Needing: It needs Base, which could not be installed."))
      << outcome.errors;
  EXPECT_EQ(outcome.output, "Installed Other 1.0. 2 could not be installed.\n");
  EXPECT_TRUE(fs::exists(applications("Other.app")));
  EXPECT_FALSE(fs::exists(applications("Needing.app")));
}

TEST_F(InstallTool, ADryRunPrintsTheBatchAndTouchesNothing) {
  // Read from the bundle under test, because the settings file is found by this identifier and the
  // served Norvane has to carry the same one.
  const std::string identifier = QXBundle(bundle()).info("CFBundleIdentifier").value_or("");
  ASSERT_FALSE(identifier.empty());
  // Served first and so first in the index, yet the last case below expects it at the end of the
  // batch: the tool's own app goes after the others.
  const NVPackageRef norvane = serve(
      "Norvane", QXMakeDict({{"kind", "app"}, {"app", "Norvane.app"}, {"bundle", identifier}}),
      [&](const std::string& tree) { MacTree::app(tree + "/Norvane.app", identifier, "1.0"); });
  const NVPackageRef base = app("Base");
  const NVPackageRef needing = app("Needing", {"Base"});
  const NVPackageRef writer = app("Writer");
  MacTree::app(applications("Writer.app"), "org.example.Writer", "0.5");
  publish();
  const auto line = [](const NVPackageRef& p, const std::string& more = "") {
    return p->ident() + " " + p->version() + " " + NVSize(p->size()) + more + "\n";
  };
  const auto total = [](const std::string& count, int64_t bytes) {
    return count + ", " + NVSize(bytes) + " to download\n";
  };
  // These cases call run() without -index, so none of them could find the site if the setting were
  // not stored.
  ASSERT_TRUE(QXDefaults(QXDefaults::pathFor(identifier)).setString("IndexURL", indexURL()));

  struct Case {
    std::vector<std::string> args;
    std::string batch;
  };
  // Needing brings in Base, which is placed before it with the reason in brackets. -updates picks
  // Writer alone, the one app on the Mac with an older version. In the last case options and ids
  // are mixed, and the result is still one batch.
  const Case cases[] = {
      {{"-dry-run", "Needing"},
       line(base, " (needed by Needing)") + line(needing) +
           total("2 packages", base->size() + needing->size())},
      {{"-dry-run", "-updates"}, line(writer) + total("1 package", writer->size())},
      {{"-dry-run", "Norvane", "-updates", "Base"},
       line(base) + line(writer) + line(norvane) +
           total("3 packages", base->size() + writer->size() + norvane->size())},
  };
  for (const Case& c : cases) {
    const ProgramRun outcome = run(c.args);  // the address comes from the window's setting
    EXPECT_EQ(outcome.output, c.batch);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
  }
  // The index only, whole once and then unchanged; no image.
  EXPECT_EQ(requests(), "200 GET /packages.json\n304 GET /packages.json\n304 GET /packages.json\n");
  EXPECT_EQ(NVBundleVersion(applications("Writer.app")), "0.5");
  EXPECT_FALSE(fs::exists(applications("Base.app")));
}

TEST_F(InstallTool, BadInputDownloadsAndChangesNothing) {
  app("Current");
  MacTree::app(applications("Current.app"), "org.example.Current", "1.0");
  // Asks for an architecture the fixture Mac does not have, so it is refused before its URL would
  // be used.
  entries_.push_back(QXMakeDict({{"id", "Powerpc"},
                                 {"version", "1"},
                                 {"needs", QXMakeDict({{"archs", QXMakeList({"ppc"})}})},
                                 {"download", QXMakeDict({{"url", "https://x/p.dmg"}})}}));
  app("painter");
  // Its name differs from its id: "demo cli" matches the name apart from case, and the suggestion
  // has to give the id, cli, which is what the tool accepts.
  entries_.push_back(QXMakeDict({{"id", "cli"},
                                 {"name", "Demo CLI"},
                                 {"version", "1"},
                                 {"needs", QXMakeDict({{"archs", QXMakeList({"ppc"})}})},
                                 {"download", QXMakeDict({{"url", "https://x/c.dmg"}})}}));
  // The name holds control sequences that would set a terminal's title and clear its screen. The
  // expected output shows them as visible text such as \x1b, so a name from the index cannot steer
  // the terminal.
  entries_.push_back(QXMakeDict({{"id", "Evil"},
                                 {"name", "Evil\x1b]0;owned\x07\x1b[2J"},
                                 {"version", "1"},
                                 {"needs", QXMakeDict({{"archs", QXMakeList({"ppc"})}})},
                                 {"download", QXMakeDict({{"url", "https://x/e.dmg"}})}}));
  // No file to download: a handbook whose index entry names no file.
  entries_.push_back(QXMakeDict(
      {{"id", "Handbook"}, {"version", "1"}, {"download", QXMakeDict({{"url", "https://x/h"}})}}));
  publish();
  const std::string usage =
      "usage: norvane-install [-index URL] [-updates] [-dry-run] [-v] [-h] [ID ...]";
  // Status 2 stands for a wrong command line or an unlisted id, 1 for a package or index that
  // cannot be used. errors and output are compared whole, so any extra line fails the case.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errors;
    std::string output;
  };
  const Case cases[] = {
      {{"-index", indexURL(), "Nope"}, 2, "norvane-install: localhost does not list Nope.\n", ""},
      {{"-index", indexURL(), "Painter"},
       2,
       "norvane-install: localhost does not list Painter; did you mean painter?\n",
       ""},
      {{"-index", indexURL(), "demo cli"},
       2,
       "norvane-install: localhost does not list demo cli; did you mean cli?\n",
       ""},
      {{"-index", indexURL(), "Evil"},
       1,
       "Evil\\x1b]0;owned\\x07\\x1b[2J: This Mac cannot run it. It needs a PowerPC Mac.\n",
       ""},
      {{"-index", indexURL(), "Handbook"},
       1,
       "Handbook: It cannot be installed. It has no download.\n",
       ""},
      {{"-index", indexURL(), "Current", "Current"},
       2,
       "norvane-install: Current is named twice\n" + usage + "\n",
       ""},
      {{"-index", indexURL(), "-force"},
       2,
       "norvane-install: unknown option -force\n" + usage + "\n",
       ""},
      {{"-index"}, 2, "norvane-install: -index needs a URL\n" + usage + "\n", ""},
      {{}, 2, "norvane-install: name a package or give -updates\n" + usage + "\n", ""},
      {{"-index", nginx_.url("/missing.json"), "Current"},
       1,
       "norvane-install: Localhost answered 404.\n",
       ""},
      {{"-index", indexURL(), "Current", "Powerpc"},
       1,
       "Powerpc: This Mac cannot run it. It needs a PowerPC Mac.\n",
       ""},
      {{"-index", indexURL(), "-updates"},
       0,
       "",
       "Nothing to install: everything asked for is up to date.\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.errors;
    EXPECT_EQ(outcome.errors, c.errors);
    EXPECT_EQ(outcome.output, c.output);
  }
  for (const char* help : {"-h", "--help"}) {
    // -force is an unknown option and would give status 2 by itself; help given before it wins,
    // and the usage goes to standard output instead of standard error.
    const ProgramRun outcome = run({"-updates", help, "-force"});
    EXPECT_EQ(outcome.status, 0) << help;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(lines(outcome.output).front(), usage);
    EXPECT_TRUE(holdsLine(outcome.output,
                          "  -dry-run    print the batch and its download size; "
                          "install nothing"))
        << outcome.output;
  }
  // Looks over the requests of all the runs above at once: none of them may have fetched an image.
  EXPECT_EQ(requests().find(".dmg"), std::string::npos) << requests();
  EXPECT_EQ(NVBundleVersion(applications("Current.app")), "1.0");
}

TEST_F(InstallTool, SigintAndSigtermStopTheBatchWithoutAHalfPlacedCopy) {
  app("Slow", {}, "slow", 1 << 20);  // a batch takes the list's order
  app("Quick", {}, "images", 4 << 20);
  app("Later", {}, "slow", 1 << 20);
  publish();
  struct Case {
    std::vector<std::string> ids;
    std::string signalAt;  // the progress line the signal follows
    std::vector<int> signals;
    // 128 plus the signal's number, as shells report it: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    int status;
    std::string summary;
  };
  // The cases share one Mac and run in this order. The first two must leave no app behind, and the
  // third still finds the Slow.dmg.part they left. In the third, Quick comes before Later in the
  // index, so it is being installed when the signals arrive, though Later is named first.
  const Case cases[] = {
      {{"Slow", "Quick"}, "Downloading Slow", {SIGINT}, 130, "Stopped: nothing was installed."},
      {{"Slow", "Quick"}, "Downloading Slow", {SIGTERM}, 143, "Stopped: nothing was installed."},
      // During Quick's install steps, which end whole; twice, as an impatient user would.
      {{"Later", "Quick"},
       "Opening the disk image",
       {SIGINT, SIGINT},
       130,
       "Installed Quick 1.0. Stopped."},
  };
  for (const Case& c : cases) {
    // The status keeps the first two cases apart, as they wait for the same progress line; a
    // shared file would show the earlier run's text.
    const std::string log = dir_ / ("tool-" + c.signalAt + std::to_string(c.status) + ".log");
    std::vector<std::string> argv{tool(), "-index", indexURL()};
    argv.insert(argv.end(), c.ids.begin(), c.ids.end());
    ChildProcess child(argv, log);
    // Polls the file for at least a minute at most rounds, 6000 of 10 ms, since the tool's output
    // goes to a file that gives no notice of new text.
    for (int wait = 0; wait < 6000 && readFile(log).find(c.signalAt) == std::string::npos; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(readFile(log).find(c.signalAt), std::string::npos) << readFile(log);
    // Equal signals are not queued, so two sent back to back may reach the tool as one or as two;
    // the outcome has to be the same.
    for (const int signal : c.signals) kill(child.pid(), signal);
    const int status = child.wait();
    // WIFEXITED tells a tool that stopped by itself with 130 from one the signal killed;
    // WEXITSTATUS has meaning only in the first case.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << " " << c.status;
    EXPECT_EQ(lines(readFile(log)).back(), c.summary);
    EXPECT_FALSE(fs::exists(applications("Slow.app")) || fs::exists(applications("Later.app")));
    EXPECT_TRUE(fs::exists(mac_.home() + "/Library/Caches/Norvane/Slow.dmg.part"))
        << "kept for the download to go on";
    // The folder may not exist when nothing was installed, so it is checked before being listed.
    // Comparing the full list of names also catches any half-placed or temporary copy beside
    // Quick.app.
    const std::vector<std::string> placed = fs::exists(applications(""))
                                                ? *qx_folder_names(applications(""))
                                                : std::vector<std::string>{};
    EXPECT_EQ(placed, c.summary.starts_with("Installed") ? std::vector<std::string>{"Quick.app"}
                                                         : std::vector<std::string>{})
        << "no staging copy";
    if (!placed.empty()) {
      EXPECT_EQ(NVBundleVersion(applications("Quick.app")), "1.0");
    }
  }
}

TEST_F(InstallTool, OnATerminalProgressIsOneRewrittenLineClearedForLogLinesAndTheSummary) {
  pkg("Kit");
  app("Slow", {}, "slow", 1 << 20);
  publish();

  // -v sends a log line to the terminal in the middle of the progress, the moment at which the two
  // could get mixed on one row.
  TerminalRun installing({tool(), "-v", "-index", indexURL(), "Kit"});
  EXPECT_EQ(installing.wait(), 0) << installing.printed();
  const std::string& printed = installing.printed();
  EXPECT_NE(printed.find("…\033[K\rOpening the disk image…\033[K"), std::string::npos)
      << "one progress update drawn over the last: " << printed;
  const std::vector<std::string> seen = screenOf(printed);
  // An ASSERT, because the rows are read by index below. The rewritten progress may leave none of
  // its own: one row is the log line, the other the summary.
  ASSERT_EQ(seen.size(), 2u) << "no progress left over, the log line on a row of its own: "
                             << printed;
  EXPECT_TRUE(seen[0].starts_with("Norvane: as root, status 0: installer:")) << seen[0];
  EXPECT_EQ(seen[1], "Installed Kit 1.0.");

  TerminalRun stopped({tool(), "-index", indexURL(), "Slow"});
  ASSERT_TRUE(stopped.waitFor("Downloading Slow")) << stopped.printed();
  stopped.type("\x03");  // ^C
  const int status = stopped.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << stopped.printed();
  // The whole screen is compared, so the progress line and any ^C the terminal echoed onto it must
  // be wiped before the summary.
  EXPECT_EQ(screenOf(stopped.printed()),
            std::vector<std::string>{"Stopped: nothing was installed."})
      << stopped.printed();
  EXPECT_FALSE(fs::exists(applications("Slow.app")));
}

TEST(TextView, PrintsABatchsProgressAsOneLineOnATerminalAndThinnedOtherwise) {
  const std::vector<std::string> statuses{"Starting…", "Downloading A: 1 KB of 9 KB…",
                                          "Downloading A: 5 KB of 9 KB…",
                                          "Opening the disk image…"};
  const auto printed = [&](bool onTerminal) {
    // A temporary file open for both writing and reading, so what the view printed can be read
    // back from the same stream; it is removed when closed.
    std::FILE* stream = std::tmpfile();
    NVTextView view(stream, onTerminal);
    view.setStatus("Idle");  // no batch: nothing printed
    view.setBarVisible(true);
    for (const std::string& status : statuses) view.setStatus(status);
    view.printLine("Norvane: logged");
    view.setBarVisible(false);
    // The bar is hidden by now, so the batch is over and this prints nothing: neither expected
    // text holds it.
    view.setStatus("Installed A 1.0.");
    view.showAlert({"A package could not be installed.", "B: One.\n\nC: Two.", {"OK"}}, nullptr);
    // C requires repositioning between writing and reading on one stream; this also goes back to
    // the start.
    std::rewind(stream);
    std::string text;
    // c is an int so that EOF stays distinct from every byte value, such as those that make up
    // "…".
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    std::fclose(stream);
    return text;
  };
  // The same in both modes. The empty line between the two messages of the alert is left out.
  const std::string alert = "A package could not be installed.\nB: One.\nC: Two.\n";
  // Off a terminal each status gets its own line, and the second "Downloading A", which differs
  // just in its byte count, is dropped: four statuses give three lines.
  EXPECT_EQ(printed(false),
            "Starting…\nDownloading A: 1 KB of 9 KB…\nOpening the disk image…\nNorvane: logged\n" +
                alert);
  EXPECT_EQ(printed(true),
            "\rStarting…\033[K\rDownloading A: 1 KB of 9 KB…\033[K\rDownloading A: 5 KB of 9 "
            "KB…\033[K\rOpening the disk image…\033[K\r\033[KNorvane: logged\n\rOpening the disk "
            "image…\033[K\r\033[K" +
                alert)
      << "the progress line is cleared before anything else is printed, and drawn again after "
         "a log line";
}
