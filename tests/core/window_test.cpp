// The window's controller without a display: checking the site, ticking and
// requirements, the table's texts, the headline and button, the detail pane
// and the menu commands, drawn by a recording view on a fixture Mac.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "NVIndexReader.h"
#include "NVLinks.h"
#include "NginxServer.h"
#include "QXMain.h"
#include "TestAnchors.h"
#include "TestCertificates.h"
#include "WindowFixture.h"

namespace fs = std::filesystem;

namespace {

using Window = WindowFixture;

// Builds the tail of an index entry, with its leading comma: {"B", "C"} gives
// ,"requires":["B","C"]. The ids go in unescaped, so they must not contain quotes or backslashes.
std::string requiring(std::initializer_list<const char*> ids) {
  std::string list;
  for (const char* id : ids) list += std::string(list.empty() ? "" : ",") + "\"" + id + "\"";
  return ",\"requires\":[" + list + "]";
}

// The fixture Mac is not a PowerPC one, so an entry with this tail stays in the list but cannot be
// installed.
const char* const kPowerPCOnly = R"(,"needs":{"archs":["ppc"]})";

std::string identsOf(const NVPackageList& list) {
  std::string text;
  for (const NVPackageRef& package : list) text += (text.empty() ? "" : " ") + package->ident();
  return text;
}

}  // namespace

// ---- checking the site

TEST_F(Window, TheIndexAddressAndTheSiteFallBackToTheDefaults) {
  struct Case {
    std::optional<std::string> setting;
    std::string url;
    std::string site;
  };
  // A missing setting and an empty one both mean the default. A file address is used as it stands,
  // but has no host to name, so the site's name falls back alone.
  const Case cases[] = {
      {std::nullopt, NVDefaultIndexURL(), NVDefaultSiteHost()},
      {"", NVDefaultIndexURL(), NVDefaultSiteHost()},
      {"https://mirror.test/p.json", "https://mirror.test/p.json", "mirror.test"},
      {"file:///p.json", "file:///p.json", NVDefaultSiteHost()},
  };
  // The window stays the same while the setting changes under it, so both answers have to be
  // worked out from the defaults at each call.
  for (const Case& c : cases) {
    if (c.setting)
      ASSERT_TRUE(defaults_.setString("IndexURL", *c.setting));
    else
      ASSERT_TRUE(defaults_.remove("IndexURL"));
    EXPECT_EQ(window().indexURL(), c.url);
    EXPECT_EQ(window().site(), c.site);
  }
  EXPECT_EQ(NVDefaultIndexURL(), "https://" + NVDefaultSiteHost() + "/packages.json");
}

TEST(IndexReader, AnswersThePackagesOrTheChecksSentence) {
  // The client has to trust the test server's certificate, or the https reads would fail before
  // any body is looked at.
  loadTestAnchors();
  const NginxServer server({TestCertificates::shared().ec(), ""});
  // The four bodies are a proper list, an object where the list belongs, JSON without the key, and
  // JSON that breaks off.
  server.put("good.json", R"({"packages":[{"id":"a"}]})");
  server.put("object.json", R"({"packages":{"id":"a"}})");
  server.put("none.json", R"({"site":"x"})");
  server.put("broken.json", R"({"packages":[)");
  const NVIndexAnswer good = NVReadIndex(server.url("/good.json"));
  ASSERT_TRUE(good.packages);
  EXPECT_EQ(good.packages->size(), 1u);
  EXPECT_FALSE(good.failure);
  // JSON that parses but holds no array of packages gets the same sentence whether the key is
  // missing or has the wrong type.
  EXPECT_EQ(NVReadIndex(server.url("/object.json")).error,
            "the list of packages could not be read (no packages in it)");
  EXPECT_EQ(NVReadIndex(server.url("/none.json")).error,
            "the list of packages could not be read (no packages in it)");
  // The parser's message is carried inside the sentence. The test takes it from parseError, so it
  // does not depend on the parser's wording.
  const NVIndexAnswer broken = NVReadIndex(server.url("/broken.json"));
  EXPECT_EQ(broken.failure, NVIndexFailure::Unreadable);
  EXPECT_FALSE(broken.parseError.empty());
  EXPECT_EQ(broken.error, "the list of packages could not be read (" + broken.parseError + ")");
  const NVIndexAnswer missing = NVReadIndex(server.url("/missing.json"));
  EXPECT_EQ(missing.error, "localhost answered 404");
  EXPECT_EQ(missing.status, 404);
  // Nothing listens on port 1, so the connection is refused without leaving the machine. With no
  // answer to judge, the client's own text becomes the error unchanged.
  const NVIndexAnswer refused = NVReadIndex("http://127.0.0.1:1/packages.json");
  EXPECT_EQ(refused.failure, NVIndexFailure::NoAnswer);
  EXPECT_EQ(refused.error, refused.clientError);
  EXPECT_FALSE(refused.error.empty());
}

TEST_F(Window, ACheckReadsTheIndexOffTheMainThreadAndShowsTheList) {
  loadTestAnchors();
  const NginxServer server({TestCertificates::shared().ec(), ""});
  // The entry without a download stands between two good ones, so the test also shows that
  // dropping it costs neither neighbour.
  server.put("packages.json", "{\"packages\":[" + appEntry("Editor", "2.0") + "," +
                                  R"({"id":"nodownload","version":"1"},)" +
                                  appEntry("Viewer", "1.0") + "]}");
  ASSERT_TRUE(defaults_.setString("IndexURL", server.url("/packages.json")));
  installed("Editor", "1.0");
  EXPECT_EQ(view_.headline, "") << "nothing before the window is made";
  window();
  EXPECT_EQ(view_.headline, "Looking for packages…");
  EXPECT_EQ(view_.subline, "Reading the list of packages on localhost.");
  EXPECT_EQ(view_.button.title, "Install");
  EXPECT_FALSE(view_.button.enabled);

  // show() starts the first check and returns while it is under way. The answer reaches the window
  // when settle() lets the main queue run, so the state in between can be tested here.
  window().show();
  EXPECT_TRUE(window().loading());
  EXPECT_TRUE(view_.spinning);
  EXPECT_FALSE(window().validate(NVCommand::CheckNow).enabled);
  window().checkNow();  // a second check waits for the first
  settle();
  EXPECT_FALSE(view_.spinning);
  EXPECT_EQ(identsOf(window().packages()), "Editor Viewer")
      << "the entry without download is dropped";
  EXPECT_EQ(view_.headline, "1 update is available.");
  EXPECT_EQ(view_.selected, 0) << "the first row is selected";
  EXPECT_EQ(tickedText(), "Editor") << "a first-seen update is ticked";
  EXPECT_EQ(view_.button.title, "Install 1 Item");
  EXPECT_TRUE(view_.button.enabled);
  EXPECT_TRUE(view_.button.isDefault);
}

TEST_F(Window, AFailedCheckKeepsTheListAndSaysWhy) {
  // No list has been read yet, so the failure takes the headline itself, and the reason opens the
  // line below with a capital letter.
  fail("no route to host");
  EXPECT_EQ(view_.headline, NVDefaultSiteHost() + " could not be reached.");
  EXPECT_EQ(view_.subline, "No route to host. Check Now (Ctrl-R) tries again.");
  EXPECT_TRUE(view_.detail.empty());

  installed("Editor", "2.0");
  load({appEntry("Editor", "2.0")});
  EXPECT_EQ(view_.headline, "Everything here is up to date.");
  EXPECT_EQ(window().loadError(), "");
  // The clock moves on an hour before the next failure, so a failed check that wrongly counted as
  // a good one would show up as a changed time.
  const auto checked = window().checked();
  now_ += std::chrono::hours(1);
  fail("localhost answered 404");
  EXPECT_EQ(window().packages().size(), 1u);
  EXPECT_EQ(window().checked(), checked);
  // With a list on show, the reason is only added to the end of the line. The test compares the
  // ending, because the text before it holds counts and a time of day.
  EXPECT_TRUE(view_.subline.ends_with(" The last check failed: Localhost answered 404."))
      << view_.subline;
}

TEST_F(Window, TheLineUnderTheHeadlineCountsAndTellsTheTimeOfTheCheck) {
  std::tm morning{};
  // The fields count years from 1900 and months from 0, so this is 3 March 2026. The -1 below
  // leaves daylight saving to mktime, which reads the fields as local time: 09:05 is therefore
  // expected in whatever time zone the test runs.
  morning.tm_year = 2026 - 1900;
  morning.tm_mon = 2;
  morning.tm_mday = 3;
  morning.tm_hour = 9;
  morning.tm_min = 5;
  morning.tm_isdst = -1;
  now_ = std::chrono::system_clock::from_time_t(std::mktime(&morning));
  load({appEntry("A", "1"), appEntry("B", "1", kPowerPCOnly)});
  EXPECT_EQ(view_.headline, "Nothing from " + NVDefaultSiteHost() + " is on this Mac yet.");
  // B counts among the 2 packages although this Mac cannot run it. The time keeps its leading
  // zeros.
  EXPECT_EQ(view_.subline, "2 packages on " + NVDefaultSiteHost() +
                               ", 0 of them on this Mac. Tick a box to install or update a "
                               "package. Checked at 09:05.");
}

TEST_F(Window, HeadlinesCountOnlyInstallableUpdates) {
  installed("A", "1");
  installed("B", "1");
  installed("C", "1");
  // All of A, B and C have a newer version in the index, but C now needs X, which this Mac cannot
  // run. That leaves 2 updates to count.
  load({appEntry("A", "2"), appEntry("B", "2"), appEntry("C", "2", requiring({"X"})),
        appEntry("X", "1", kPowerPCOnly)});
  EXPECT_EQ(view_.headline, "2 updates are available.");
  const NVRowCells c = window().row(rowOf("C"));
  EXPECT_EQ(c.status, "Cannot install");
  EXPECT_TRUE(c.dimmed);
  EXPECT_FALSE(c.emphasized);
  EXPECT_FALSE(c.tickEnabled);
  EXPECT_TRUE(window().row(rowOf("A")).emphasized);
  // X is ruled out by its own needs and C by those of another package, so the two get different
  // texts.
  EXPECT_EQ(window().row(rowOf("X")).status, "Not for this Mac");
}

TEST_F(Window, StatusTextsFollowTheState) {
  installed("Current", "1.0");
  installed("Older", "0.9");
  installed("Newer", "2.0");
  // A bundle without a version cannot be compared with the index, so its row says just that it is
  // installed.
  MacTree::app(mac_.mac("/Applications/Plain.app"), "org.test.Plain", std::nullopt);
  load({appEntry("Current", "1.0"), appEntry("Older", "1.0"), appEntry("Newer", "1.0"),
        appEntry("Plain", "1.0"), appEntry("Absent", "1.0", "", 1536)});
  const std::pair<const char*, const char*> cases[] = {{"Current", "Up to date"},
                                                       {"Older", "Update from 0.9"},
                                                       {"Newer", "Newer here: 2.0"},
                                                       {"Plain", "Installed"},
                                                       {"Absent", "Not installed"}};
  for (const auto& [ident, status] : cases) EXPECT_EQ(window().row(rowOf(ident)).status, status);
  const NVRowCells newer = window().row(rowOf("Newer"));
  EXPECT_FALSE(newer.tickEnabled) << "a package newer here cannot be ticked";
  const NVRowCells absent = window().row(rowOf("Absent"));
  // 1536 bytes divided by 1024 are 1.5 KB.
  EXPECT_EQ(absent.size, "1.5 KB");
  EXPECT_EQ(absent.version, "1.0");
  EXPECT_EQ(absent.iconKey, "Absent");
  // A row past the end gives empty cells instead of reading outside the list.
  EXPECT_EQ(window().row(99).name, "");
}

TEST_F(Window, AutoTickingTicksEachUpdateOnceAndUpdatesOthersNeedAlways) {
  installed("Editor", "1.0");
  installed("Lib", "1.0");
  installed("Plugin", "1.0");
  // Only Editor's version varies. Plugin is up to date and needs Lib, which makes Lib an update
  // that an installed package depends on.
  const auto index = [](const std::string& editor) {
    return std::vector<std::string>{appEntry("Editor", editor), appEntry("Lib", "2.0"),
                                    appEntry("Plugin", "1.0", requiring({"Lib"}))};
  };
  load(index("2.0"));
  EXPECT_EQ(tickedText(), "Editor Lib");
  // The record holds ident and version together, so an update is offered once per version and the
  // user's unticking lasts until a newer one appears.
  EXPECT_EQ(defaults_.strings("OfferedUpdates"),
            (std::vector<std::string>{"Editor 2.0", "Lib 2.0"}));

  window().setTicked(rowOf("Editor"), false);
  window().setTicked(rowOf("Lib"), false);
  EXPECT_EQ(tickedText(), "");
  // Both updates are in the record by now. Editor stays unticked as the user left it, while Lib is
  // ticked again because the installed Plugin requires it.
  load(index("2.0"));
  EXPECT_EQ(tickedText(), "Lib") << "only the update an installed package needs comes back";

  load(index("3.0"));
  EXPECT_EQ(tickedText(), "Editor Lib") << "a newer version is a new offer";
  // Lib 2.0 is not recorded a second time, and the older offer of Editor stays beside the new one.
  EXPECT_EQ(defaults_.strings("OfferedUpdates"),
            (std::vector<std::string>{"Editor 2.0", "Lib 2.0", "Editor 3.0"}));
}

TEST_F(Window, LookingAgainDropsTicksThatCannotBeUsed) {
  load({appEntry("A", "1"), appEntry("B", "1"), appEntry("C", "1")});
  for (const char* ident : {"A", "B", "C"}) window().setTicked(rowOf(ident), true);
  EXPECT_EQ(tickedText(), "A B C");
  // A is still listed but can no longer run here, and B is gone. C moves up a row and keeps its
  // tick, so ticks follow the package and not the row.
  load({appEntry("A", "1", kPowerPCOnly), appEntry("C", "1")});
  EXPECT_EQ(tickedText(), "C");
  EXPECT_EQ(window().tickedCount(), 1);
}

TEST_F(Window, UnmetRequirementsFollowChainsInEitherOrderUpToEightPasses) {
  // A precedes B and B precedes C, so A's trouble shows only in a second pass, after the first has
  // marked B. E follows D and is marked in the same pass as D.
  load({appEntry("A", "1", requiring({"B"})), appEntry("B", "1", requiring({"C"})),
        appEntry("C", "1", kPowerPCOnly), appEntry("D", "1", requiring({"Gone"})),
        appEntry("E", "1", requiring({"D"}))});
  // The reason names the direct requirement, not the end of the chain: A blames B, although C is
  // the cause.
  EXPECT_EQ(window().package("A")->unmet(), "It needs B, which cannot be installed.");
  EXPECT_EQ(window().package("B")->unmet(), "It needs C, which this Mac cannot run.");
  EXPECT_EQ(window().package("D")->unmet(),
            "It needs Gone, which " + NVDefaultSiteHost() + " does not list.");
  EXPECT_EQ(window().package("E")->unmet(), "It needs D, which cannot be installed.");

  // P1 needs P2 ... P10 needs X: each link against the index's order takes a
  // pass, so eight passes reach P3 but not P2 and P1.
  std::vector<std::string> chain;
  // The temporary string behind c_str() lives until the whole push_back statement ends, so
  // requiring() can still read it.
  for (int i = 1; i <= 10; ++i)
    chain.push_back(appEntry("P" + std::to_string(i), "1",
                             requiring({i == 10 ? "X" : ("P" + std::to_string(i + 1)).c_str()})));
  chain.push_back(appEntry("X", "1", kPowerPCOnly));
  load(chain);
  // The first pass marks P10, the second P9, and so on down to P3 in the eighth.
  for (int i = 3; i <= 10; ++i)
    EXPECT_TRUE(window().package("P" + std::to_string(i))->unmet()) << i;
  EXPECT_FALSE(window().package("P2")->unmet());
  EXPECT_FALSE(window().package("P1")->unmet());
}

TEST_F(Window, TheCacheSweepRemovesOnlyUnusedDownloadsAndIcons) {
  const std::string caches = system_.cachesFolder();
  fs::create_directories(caches + "/Icons");
  // The files hold a single byte each: the sweep has to decide by name and place.
  for (const char* name :
       {"Editor.dmg", "Editor.dmg.part", "old.dmg", "old.dmg.part", "notes.txt",
        "Icons/Editor-3.png", "Icons/Editor-2.png", "Icons/Gone-0.png", "Icons/notes.txt"})
    std::ofstream(caches + "/" + name) << "x";
  // Loading the list runs the sweep. The v=3 in the icon's address makes Editor-3.png the icon in
  // use and Editor-2.png a leftover, and no listed package is called Gone.
  load({appEntry("Editor", "1", R"(,"icon":"https://e.test/e.png?v=3")")});
  // Files that are neither downloads nor icons by their names are left alone in both folders. A
  // partial download of a listed package stays too.
  for (const auto& [name, kept] : {std::pair{"Editor.dmg", true},
                                   {"Editor.dmg.part", true},
                                   {"old.dmg", false},
                                   {"old.dmg.part", false},
                                   {"notes.txt", true},
                                   {"Icons/Editor-3.png", true},
                                   {"Icons/Editor-2.png", false},
                                   {"Icons/Gone-0.png", false},
                                   {"Icons/notes.txt", true}})
    EXPECT_EQ(fs::exists(caches + "/" + name), kept) << name;
}

TEST_F(Window, RefreshFetchesOnlyWhenTheListIsOlderThanSixHours) {
  // A check started by refresh() goes to a closed port and fails at once, while load() supplies
  // the list without using this address.
  ASSERT_TRUE(defaults_.setString("IndexURL", "http://127.0.0.1:1/packages.json"));
  load({appEntry("A", "1")});
  const int reloads = view_.reloads;
  now_ += std::chrono::hours(5);
  window().refresh();
  EXPECT_FALSE(window().loading());
  EXPECT_GT(view_.reloads, reloads) << "the Mac is looked at again";
  // The list is now 5 + 2 = 7 hours old, past the limit even with the longest spread of half an
  // hour.
  now_ += std::chrono::hours(2);
  window().refresh();
  EXPECT_TRUE(window().loading());
  window().refresh();  // nothing during a check
  settle();
  EXPECT_FALSE(window().loadError().empty());
  // The failed check leaves the old list in place.
  EXPECT_EQ(window().packages().size(), 1u);
}

TEST_F(Window, TheSixHoursGainARandomSpreadOfUpToHalfAnHourDrawnAtEachRead) {
  ASSERT_TRUE(defaults_.setString("IndexURL", "http://127.0.0.1:1/packages.json"));
  using std::chrono::hours, std::chrono::minutes, std::chrono::seconds;
  struct Case {
    uint32_t random;
    seconds fresh;  // the list's age up to which an activation only looks again
  };
  // The values fit a spread of the random number modulo 1801, in seconds: 1800 gives the full half
  // hour, 1801 wraps to 0, and 2401 gives 600 seconds, or ten minutes.
  const Case cases[] = {
      {0, hours(6)},
      {1800, hours(6) + minutes(30)},
      {1801, hours(6)},  // the spread never passes half an hour
      {1801 + 600, hours(6) + minutes(10)},
  };
  for (const Case& c : cases) {
    // Has to be set before load(), because the spread is drawn when the list is read. The value
    // set after it would lengthen the wait if it were drawn at each refresh.
    random_ = c.random;
    load({appEntry("A", "1")});
    random_ = 1800;  // a later draw changes nothing until the next read
    const auto read = now_;
    // An age equal to the limit still counts as fresh; one second more starts a check.
    now_ = read + c.fresh;
    window().refresh();
    EXPECT_FALSE(window().loading()) << c.random;
    now_ = read + c.fresh + seconds(1);
    window().refresh();
    EXPECT_TRUE(window().loading()) << c.random;
    // Lets the started check fail and end, so the next case begins with no check running and
    // measures from its own read.
    settle();
  }
}

TEST_F(Window, AnActivationChecksOnlyWhenTheLastCheckEndedOverAMinuteAgo) {
  ASSERT_TRUE(defaults_.setString("IndexURL", "http://127.0.0.1:1/packages.json"));
  // Without a list there is no age to go by, so the wait after the last check is all that holds
  // refresh() back.
  fail("no route to host");  // no list was ever read
  // Exactly 60 seconds are not enough; the 61st lets the check start.
  now_ += std::chrono::seconds(60);
  window().refresh();
  EXPECT_FALSE(window().loading()) << "a failed check is not asked again at once";
  now_ += std::chrono::seconds(1);
  window().refresh();
  EXPECT_TRUE(window().loading());
  settle();
  ASSERT_FALSE(window().loadError().empty());
  // The check that has just failed ended at the present time, so its own minute begins here.
  window().refresh();
  EXPECT_FALSE(window().loading()) << "nor after a failure that came from the site";
}

TEST_F(Window, ASelectedPackageStaysSelectedAcrossChecks) {
  load({appEntry("A", "1"), appEntry("B", "1")});
  window().selectRow(1);
  // Z is put in front, so B moves from row 1 to row 2 and the selection has to move with it.
  load({appEntry("Z", "1"), appEntry("A", "1"), appEntry("B", "1")});
  EXPECT_EQ(window().selectedRow(), 2);
  EXPECT_EQ(view_.selected, 2);
  // Row -1 means no selection, and the pane then shows a hint in place of a package.
  window().selectRow(-1);
  EXPECT_EQ(view_.detailText(), "Choose a package to see what it is.");
  EXPECT_EQ(view_.detail.front().style, NVTextStyle::Small);
}

// ---- ticking and requirements

TEST_F(Window, RequirementsComeDeepestFirstEachOnce) {
  // D reaches C twice, directly and through E, and lists it once and ahead of E. F and G need each
  // other: each lists the other but not itself, so the walk ends. H's requirement is not in the
  // index and is left out.
  load({appEntry("A", "1", requiring({"B"})), appEntry("B", "1", requiring({"C"})),
        appEntry("C", "1"), appEntry("D", "1", requiring({"E", "C"})),
        appEntry("E", "1", requiring({"C"})), appEntry("F", "1", requiring({"G"})),
        appEntry("G", "1", requiring({"F"})), appEntry("H", "1", requiring({"Gone"}))});
  const std::pair<const char*, const char*> cases[] = {{"A", "C B"}, {"D", "C E"}, {"F", "G"},
                                                       {"G", "F"},   {"H", ""},    {"C", ""}};
  for (const auto& [ident, requirements] : cases)
    EXPECT_EQ(identsOf(window().requirementsOf(window().package(ident))), requirements) << ident;

  window().setTicked(rowOf("A"), true);
  EXPECT_EQ(tickedText(), "A B C");
  window().untickAll();
  window().setTicked(rowOf("F"), true);
  EXPECT_EQ(tickedText(), "F G") << "a cycle ticks both";
  window().setTicked(rowOf("H"), true);
  // The refused tick leaves the earlier ones as they were.
  EXPECT_EQ(tickedText(), "F G") << "a package with an unmet requirement cannot be ticked";
}

TEST_F(Window, TickingTakesMissingAndOutOfDateRequirementsAndProgramsUsedWith) {
  installed("Current", "1");
  installed("Old", "1");
  installed("Host", "1");
  load({appEntry("Current", "1"), appEntry("Old", "2"), appEntry("Missing", "1"),
        appEntry("A", "1", requiring({"Current", "Old", "Missing"})), appEntry("Player", "1"),
        appEntry("Host", "1"),
        appEntry("Plugin", "1", R"(,"needs":{"programs":["Player","Host","Gone"]})")});
  // Loading has ticked the update of Old by itself. Clearing that first makes sure the ticks below
  // come from ticking A.
  window().untickAll();
  window().setTicked(rowOf("A"), true);
  // The text is in alphabetical order, not in the index's or the batch's order: Old stands before
  // Missing and A in the index. It tells which packages are ticked and nothing about their order.
  EXPECT_EQ(tickedText(), "A Missing Old");
  window().untickAll();
  window().setTicked(rowOf("Plugin"), true);
  // Gone is not in the index, yet Plugin can be ticked: a program it is used with is only a
  // companion, while an unlisted requirement would block the package.
  EXPECT_EQ(tickedText(), "Player Plugin") << "the installed program is left alone";
}

TEST_F(Window, UntickingAMissingRequirementUnticksWhatNeedsIt) {
  installed("Old", "1");
  load({appEntry("A", "1", requiring({"B"})), appEntry("B", "1", requiring({"C", "Old"})),
        appEntry("C", "1"), appEntry("Old", "2")});
  window().setTicked(rowOf("A"), true);
  EXPECT_EQ(tickedText(), "A B C Old");
  // B can still be installed with version 1 of Old on the Mac, so only the update is given up.
  window().setTicked(rowOf("Old"), false);
  EXPECT_EQ(tickedText(), "A B C") << "an installed requirement goes alone";
  // C is not on the Mac, so B cannot go without it, nor A without B: the unticking climbs the
  // whole chain.
  window().setTicked(rowOf("C"), false);
  EXPECT_EQ(tickedText(), "");
  EXPECT_EQ(view_.button.title, "Install");
  // Ticking A brings B, C and Old back. Unticking it does not go down the chain, so three items
  // remain.
  window().setTicked(rowOf("A"), true);
  window().setTicked(rowOf("A"), false);
  EXPECT_EQ(tickedText(), "B C Old") << "requirements ticked with a package stay";
  EXPECT_EQ(view_.button.title, "Install 3 Items");
}

TEST_F(Window, TickAllUpdatesTicksEveryInstallableUpdate) {
  installed("A", "1");
  installed("B", "1");
  installed("C", "2");
  load({appEntry("A", "2"), appEntry("B", "2", kPowerPCOnly), appEntry("C", "2"),
        appEntry("D", "1")});
  // Removes the ticks that loading gave by itself, so the result is the work of tickUpdates()
  // alone. B cannot run here, C is up to date and D is not installed, which leaves A.
  window().untickAll();
  window().tickUpdates();
  EXPECT_EQ(tickedText(), "A");
}

// ---- the detail pane

TEST_F(Window, TheDetailPaneDescribesThePackageInStyledRuns) {
  installed("Lib", "1.0");
  installed("Tool", "1.0");
  const std::vector<std::string> entries{
      appEntry("Lib", "2.0"),
      appEntry(
          "Game", "1.5",
          R"(,"summary":"A game.","description":"Long text.","date":"2026-01-02",)"
          R"("page":"https://g.test/","notes":"https://g.test/n","readme":"https://g.test/r",)"
          R"("needs":{"mac":"Intel","system":"10.4","programs":["Player"]},"requires":["Lib"])"),
      appEntry("Tool", "1.0", requiring({"Game"})), appEntry("Tool2", "1.0", requiring({"Game"}))};
  // Loaded twice, with Tool2 installed in between. The pane must then name Tool and Tool2 once
  // each, so the packages that need Game have to be collected afresh and not added to the earlier
  // ones.
  load(entries);
  installed("Tool2", "1.0");
  load(entries);
  window().selectRow(rowOf("Game"));
  const std::string aDigest(64, 'a');
  // The runs are compared one by one, with their separators and line breaks, so a change of
  // wording, order or style in the pane has to be made here as well.
  const NVStyledText expected{
      {"Game 1.5\n", NVTextStyle::Heading, ""},
      {"A game.\n\n", NVTextStyle::Small, ""},
      {"Long text.\n\n", NVTextStyle::Body, ""},
      {"Not on this Mac.", NVTextStyle::Body, ""},
      {"\n", NVTextStyle::Body, ""},
      {"It installs Game.app in Applications.\n", NVTextStyle::Body, ""},
      {"Mac: Intel. Mac OS X: 10.4.\n", NVTextStyle::Body, ""},
      {"It is used with Player, which is ticked with it.\n", NVTextStyle::Body, ""},
      {"It needs Lib, which is on this Mac and is updated with it.\n", NVTextStyle::Body, ""},
      {"Tool and Tool2 need it, so Norvane ticks each update of it when it finds one.\n",
       NVTextStyle::Body, ""},
      {"\n", NVTextStyle::Body, ""},
      {"Game.dmg · 1000 bytes · 2026-01-02\n", NVTextStyle::Small, ""},
      {"Id: Game\n", NVTextStyle::Small, ""},
      {"SHA-256 " + aDigest + "\n", NVTextStyle::Digest, ""},
      {"Web page", NVTextStyle::Link, "https://g.test/"},
      {"  ·  ", NVTextStyle::Small, ""},
      {"Release notes", NVTextStyle::Link, "https://g.test/n"},
      {"  ·  ", NVTextStyle::Small, ""},
      {"Read Me", NVTextStyle::Link, "https://g.test/r"},
  };
  EXPECT_EQ(view_.detail, expected);
}

TEST_F(Window, TheDetailPaneSaysWhereACopyIsAndWhyItCannotBeInstalled) {
  const std::string path = installed("Old", "1.0");
  installed("Newer", "3.0");
  // Blocked fails twice: this Mac cannot run it, and its requirement is not listed. Only the first
  // reason may appear, since having the requirement would not help.
  load({appEntry("Old", "2.0", R"(,"install":{"kind":"folder","folder":"Old","keep":["Saves"]})"),
        appEntry("Blocked", "1", std::string(kPowerPCOnly) + requiring({"Gone"}).c_str()),
        appEntry("Needy", "1", requiring({"Newer"})), appEntry("Newer", "2.0")});
  window().selectRow(rowOf("Blocked"));
  EXPECT_NE(view_.detailText().find("\nThis Mac cannot run it. It needs a PowerPC Mac.\n"),
            std::string::npos)
      << view_.detailText();
  EXPECT_EQ(view_.detailText().find("It cannot be installed."), std::string::npos);
  // The copy of Newer is ahead of the index, so it meets the requirement and the sentence promises
  // no update of it.
  window().selectRow(rowOf("Needy"));
  EXPECT_NE(view_.detailText().find("It needs Newer, which is on this Mac.\n"), std::string::npos);
  window().selectRow(rowOf("Old"));
  EXPECT_NE(view_.detailText().find("\nIt installs the folder “Old” in Applications. An update "
                                    "keeps the saved games in it.\n"),
            std::string::npos)
      << view_.detailText();
}

TEST_F(Window, APackageWithoutADownloadIsGreyedWithItsReasonAndCannotBeTicked) {
  // One download has no address and the other's address ends in a slash, without a file name. Both
  // entries stay in the list with a reason, unlike an entry that has no download at all, which is
  // dropped.
  load({R"({"id":"Handbook","name":"Handbook","version":"1","download":{"size":0}})",
        R"({"id":"Nameless","version":"1","download":{"url":"https://x.test/n/"}})",
        appEntry("Guide", "1", requiring({"Handbook"})), appEntry("A", "1")});
  for (const char* ident : {"Handbook", "Nameless"}) {
    const NVRowCells cells = window().row(rowOf(ident));
    EXPECT_TRUE(cells.dimmed) << ident;
    EXPECT_FALSE(cells.tickEnabled) << ident;
    EXPECT_EQ(cells.status, "Cannot install") << ident;
    window().selectRow(rowOf(ident));
    EXPECT_NE(view_.detailText().find("\nIt cannot be installed. It has no download.\n"),
              std::string::npos)
        << view_.detailText();
    // This tick must have no effect; the check follows after the loop, together with that of
    // Guide, which is blocked through Handbook.
    window().setTicked(rowOf(ident), true);
  }
  window().setTicked(rowOf("Guide"), true);
  EXPECT_EQ(tickedText(), "");
  EXPECT_EQ(window().tickedCount(), 0);
  EXPECT_EQ(view_.button.title, "Install");
  EXPECT_FALSE(view_.button.enabled);
  window().selectRow(rowOf("Guide"));
  EXPECT_NE(view_.detailText().find("It cannot be installed. It needs Handbook, which cannot be "
                                    "installed.\n"),
            std::string::npos)
      << view_.detailText();
  // A package without such trouble can still be ticked after the refusals.
  window().setTicked(rowOf("A"), true);
  EXPECT_EQ(tickedText(), "A");
}

// ---- menus

TEST_F(Window, MenuCommandsAreEnabledAndTitledByTheSelection) {
  // App has a Read Me but no release notes, so the one notes command takes the Read Me's title and
  // address. Kit has release notes and shows the other title.
  const std::string app = installed("App", "1");
  load({appEntry("App", "1", R"(,"page":"https://a.test/","readme":"https://a.test/r")"),
        R"({"id":"Kit","version":"1","install":{"kind":"pkg","binaries":["/usr/local/bin/kit"]},)"
        R"("download":{"url":"https://x/k.dmg"},"notes":"https://k.test/n"})"});
  const std::string kit = MacTree::program(mac_.mac("/usr/local/bin/kit"), "echo 1");
  // The program was put on the Mac after the list was loaded, so the window has to look again to
  // find it.
  window().lookAgain();
  ASSERT_EQ(window().package("Kit")->installedPath(), kit);

  window().selectRow(rowOf("App"));
  EXPECT_EQ(window().validate(NVCommand::OpenNotes), (NVMenuState{true, "Read Me"}));
  EXPECT_TRUE(window().validate(NVCommand::ShowInFinder).enabled);
  // The entry with an empty title and a true flag is the line between the groups; its command is
  // not meant to be chosen.
  EXPECT_EQ(window().menuForRow(rowOf("App")),
            (std::vector<NVMenuEntry>{{"Open", NVCommand::OpenPackage, false},
                                      {"Show in Finder", NVCommand::ShowInFinder, false},
                                      {"", NVCommand::OpenWebPage, true},
                                      {"Open Web Page", NVCommand::OpenWebPage, false},
                                      {"Read Me", NVCommand::OpenNotes, false}}));
  for (const NVCommand command : {NVCommand::OpenPackage, NVCommand::ShowInFinder,
                                  NVCommand::OpenWebPage, NVCommand::OpenNotes})
    window().perform(command);
  // The recording view writes down what it was asked to open. The first word tells the kind of
  // request: a file, a place in the Finder or an address.
  EXPECT_EQ(view_.opened,
            (std::vector<std::string>{"file " + app, "reveal " + app, "url https://a.test/",
                                      "url https://a.test/r"}));

  window().selectRow(rowOf("Kit"));
  EXPECT_EQ(window().validate(NVCommand::OpenNotes), (NVMenuState{true, "Release Notes"}));
  // Kit has an installed path, but it is a command-line program and not an application, so there
  // is nothing to open or show.
  EXPECT_FALSE(window().validate(NVCommand::ShowInFinder).enabled);
  EXPECT_FALSE(window().validate(NVCommand::OpenPackage).enabled);
  EXPECT_NE(
      view_.detailText().find(
          "which version is not known: it was not put there by Norvane. It was found as " + kit +
          ", without a receipt: it was not put there by Tiger's "
          "Installer.\n"),
      std::string::npos)
      << view_.detailText();
  // Without commands for the installed copy there is no first group, and so no line above the web
  // page either.
  EXPECT_EQ(window().menuForRow(rowOf("Kit")),
            (std::vector<NVMenuEntry>{{"Open Web Page", NVCommand::OpenWebPage, false},
                                      {"Release Notes", NVCommand::OpenNotes, false}}));
  EXPECT_TRUE(window().menuForRow(2).empty()) << "below the last row";

  window().selectRow(-1);
  EXPECT_FALSE(window().validate(NVCommand::OpenWebPage).enabled);
  EXPECT_FALSE(window().validate(NVCommand::InstallTicked).enabled) << "nothing ticked";
  // Unticking is offered although nothing is ticked, unlike installing.
  EXPECT_TRUE(window().validate(NVCommand::UntickAll).enabled);
  EXPECT_FALSE(window().validate(NVCommand::Stop).enabled);
}

TEST(Links, OnlyWebAddressesWithAHostOpenInTheBrowser) {
  // The scheme is matched without regard to case, a host has to follow it, and a space or line
  // break refuses the address even when the rest is well formed.
  const std::pair<const char*, bool> cases[] = {
      {"https://a.test/n", true},    {"http://b.test/", true},     {"HTTPS://C.test/x?y=1", true},
      {"file:///bin/sh", false},     {"x-custom://run", false},    {"javascript:alert(1)", false},
      {"ftp://c.test/", false},      {"https:///", false},         {"a.test/page", false},
      {"https://a.test/a b", false}, {"https://a.test/\n", false}, {"", false},
  };
  for (const auto& [address, opens] : cases) EXPECT_EQ(NVOpensInBrowser(address), opens) << address;
}

TEST_F(Window, OnlyAddressesTheBrowserMayOpenBecomeLinksOrReachTheView) {
  // The Read Me is the only one of the three addresses that a browser may open.
  load({appEntry(
      "App", "1",
      R"(,"page":"file:///bin/sh","notes":"x-custom://run","readme":"https://a.test/r")")});
  window().selectRow(rowOf("App"));
  std::vector<NVTextRun> links;
  for (const NVTextRun& run : view_.detail)
    if (run.style == NVTextStyle::Link) links.push_back(run);
  EXPECT_EQ(links, (std::vector<NVTextRun>{{"Read Me", NVTextStyle::Link, "https://a.test/r"}}));
  EXPECT_NE(view_.detailText().find("Web page  ·  Release notes  ·  Read Me"), std::string::npos)
      << "the others stand as plain text: " << view_.detailText();

  window().perform(NVCommand::OpenWebPage);
  // The refused release notes do not fall back to the Read Me, although its address would be
  // allowed: the view is asked for nothing.
  window().perform(NVCommand::OpenNotes);
  // The message calls front() on a list expected to be empty, which works because the text is put
  // together only when the check fails.
  EXPECT_TRUE(view_.opened.empty()) << view_.opened.front();
}
