/*
 * Builds material catalogues from three sources, JSON text, a folder on disk and an HTTP server,
 * and checks the entries, warnings and error that come back. The tests keep two kinds of failure
 * apart: a bad entry costs only itself and leaves a warning, while text that is no catalogue gives
 * an error. The folder tests write small files under one temporary root per process, which a
 * static object deletes at exit. The fetch test runs a local server and must drain the dispatcher
 * itself, because the result is delivered through it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <holo/core/Dispatcher.h>
#include <holo/io/Json.h>

#include "../io/http_test_server.h"
#include "studio/Catalogue.h"

namespace fs = std::filesystem;
using namespace holostage::studio;

namespace {

// Has no slash at its end, unlike the base in the first parse test; the expected addresses are the
// same in form either way.
constexpr const char* kBase = "http://127.0.0.1:8080";

// The process id in the name keeps test processes that run side by side from deleting each other's
// files.
fs::path TestRoot() {
    return fs::temp_directory_path() / ("studio_catalogue_" + std::to_string(::getpid()));
}

// The destructor of the static object runs at normal process exit, after the tests. The error_code
// form of remove_all is needed there: an exception leaving a destructor would end the process.
struct RemoveTestRoot {
    ~RemoveTestRoot() {
        std::error_code ec;
        fs::remove_all(TestRoot(), ec);
    }
} s_removeTestRoot;

// Clears the folder before making it, so a repeated run in the same process starts empty. Folders
// needed at the same time must have different names, since a second call with one name wipes the
// first.
fs::path TempFolder(const std::string& name) {
    const fs::path dir = TestRoot() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Makes missing parent folders and replaces an existing file, which the load test uses to break
// its catalogue. The stream is a temporary, so the text is written and the file closed when the
// statement ends.
void Touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

// The pointer leads into the catalogue's own entries, so it holds only while that catalogue lives
// unchanged; nullptr means no entry has the path.
const CatalogueEntry* FindPath(const Catalogue& c, const std::string& path) {
    for (const auto& e : c.entries)
        if (e.path == path)
            return &e;
    return nullptr;
}

}  // namespace

TEST(CatalogueParse, GoodEntriesGetTheirTypeAddressAndNameAndComeSortedByKindThenName) {
    // The entries are given out of order, and the robot has no name and a number for its id, so
    // sorting, the name taken from the file and the id conversion all have work to do.
    const Catalogue c = ParseCatalogue(R"({"materials":[
        {"kind":"template","id":"111","name":"Birthday card","path":"templates/template_01"},
        {"kind":"effect","id":"201","name":"Halo","path":"assets/Android/effects/halo"},
        {"kind":"model","id":"102","name":"Lantern","path":"models/lantern.zip"},
        {"kind":"model","id":101,"path":"models/my robot.zip"},
        {"kind":"effect","id":"101","name":"  Aura ","path":"assets/Android/effects/aura"}
    ]})",
                                       "http://127.0.0.1:8080/");
    ASSERT_TRUE(c.Ok()) << c.error;
    EXPECT_TRUE(c.warnings.empty()) << Joined(c.warnings);
    ASSERT_EQ(c.entries.size(), 5u);
    std::vector<std::string> order;
    for (const auto& e : c.entries) order.push_back(e.name);
    // Kind comes before name: the models Lantern and My robot, then the effects Aura and Halo,
    // then the template, although Birthday card would come before Halo by name alone. Aura has
    // lost the spaces around it.
    EXPECT_EQ(order,
              (std::vector<std::string>{"Lantern", "My robot", "Aura", "Halo", "Birthday card"}));
    const CatalogueEntry& robot = c.entries[1];
    EXPECT_EQ(robot.kind, MaterialKind::Model);
    EXPECT_EQ(robot.type, "2");
    EXPECT_EQ(robot.id, "101") << "a whole-number id is taken as its decimal text";
    EXPECT_EQ(robot.url, "http://127.0.0.1:8080/models/my%20robot.zip")
        << "one '/' between base and path, and the path percent-encoded";
    EXPECT_EQ(c.entries[2].type, "3");
    EXPECT_EQ(c.entries[2].id, "101") << "ids are distinct per kind only";
    EXPECT_EQ(c.entries[4].type, "4");
    // The whole text is compared, so the order of the keys counts as well. The two raw strings
    // join without a gap into one JSON object.
    EXPECT_EQ(SelectMaterialCommand(c.entries[4]),
              R"({"message":"selectMaterial","materials":[{"type":"4","id":"111",)"
              R"("url":"http://127.0.0.1:8080/templates/template_01"}]})");
}

TEST(CatalogueParse, EachBadEntryIsLeftOutWithAWarningAndTheRestKept) {
    struct Case {
        const char* what;
        const char* entry;
        const char* warning;  // part of the warning
    };
    // The entries are raw strings, so their escapes are left for the JSON parser:
    // models\\..\\x.zip reaches the path check with single backslashes, and a\n.zip with a real
    // line break. The path models/../../etc/x starts in a proper folder, which shows that each
    // piece must be looked at and not just the first.
    const Case cases[] = {
        {"not an object", R"(42)", "not an object"},
        {"unknown kind", R"({"kind":"sound","id":"1","path":"a.zip"})", "kind"},
        {"no kind", R"({"id":"1","path":"a.zip"})", "kind"},
        {"no id", R"({"kind":"model","path":"models/a.zip"})", "id"},
        {"empty id", R"({"kind":"model","id":"","path":"models/a.zip"})", "id"},
        {"negative id", R"({"kind":"model","id":-3,"path":"models/a.zip"})", "id"},
        {"no path", R"({"kind":"model","id":"7"})", "path"},
        {"path not text", R"({"kind":"model","id":"7","path":7})", "path"},
        {"empty path", R"({"kind":"model","id":"7","path":""})", "empty"},
        {"parent piece", R"({"kind":"model","id":"7","path":"../secret.zip"})", ".."},
        {"parent deeper", R"({"kind":"model","id":"7","path":"models/../../etc/x"})", ".."},
        {"absolute", R"({"kind":"model","id":"7","path":"/etc/passwd"})", "absolute"},
        {"backslash", R"({"kind":"model","id":"7","path":"models\\..\\x.zip"})", "backslash"},
        {"empty piece", R"({"kind":"model","id":"7","path":"models//a.zip"})", "empty piece"},
        {"dot piece", R"({"kind":"model","id":"7","path":"./models/a.zip"})", "'.'"},
        {"control character", R"({"kind":"model","id":"7","path":"models/a\n.zip"})", "control"},
        {"name not text", R"({"kind":"model","id":"7","name":3,"path":"models/a.zip"})", "name"},
        {"taken id", R"({"kind":"model","id":"101","path":"models/other.zip"})", "taken by"},
    };
    for (const Case& k : cases) {
        // Puts a good model with id 101 before the bad entry. It proves that the rest is kept, and
        // it is also the holder of the id that the last case tries to take.
        const std::string text =
            std::string(R"({"materials":[{"kind":"model","id":"101","path":"models/robot.zip"},)") +
            k.entry + "]}";
        const Catalogue c = ParseCatalogue(text, kBase);
        ASSERT_TRUE(c.Ok()) << k.what << ": " << c.error;
        ASSERT_EQ(c.entries.size(), 1u) << k.what << ": only the good entry stays";
        EXPECT_EQ(c.entries[0].path, "models/robot.zip") << k.what;
        ASSERT_EQ(c.warnings.size(), 1u) << k.what << ": " << Joined(c.warnings);
        // Entries are counted from 1, so the bad one, second in the list, is entry 2.
        EXPECT_NE(c.warnings[0].find("entry 2"), std::string::npos)
            << k.what << ": the warning names the entry: " << c.warnings[0];
        EXPECT_NE(c.warnings[0].find(k.warning), std::string::npos)
            << k.what << ": " << c.warnings[0];
    }
}

TEST(CatalogueParse, TextThatIsNoCatalogueIsAnErrorWithoutEntries) {
    // Beyond text that does not parse, these are valid JSON of the wrong shape: an array at the
    // top, materials as an object, and an object without materials.
    for (const char* text : {"", "not json", "[1,2]", R"({"materials":{}})", R"({"models":[]})"}) {
        const Catalogue c = ParseCatalogue(text, kBase);
        EXPECT_FALSE(c.Ok()) << "'" << text << "' was taken as a catalogue";
        EXPECT_TRUE(c.entries.empty()) << text;
    }
}

TEST(CatalogueNames, FileNamesReadAsWords) {
    // A known ending is dropped, underscores and hyphens become spaces, and the first letter is
    // raised. In v1.2_final the part after the dot is no known ending and stays; .zip would leave
    // nothing, so it is kept whole.
    const std::map<std::string, std::string> cases = {
        {"lantern.zip", "Lantern"},
        {"template_01", "Template 01"},
        {"sparkle.ab", "Sparkle"},
        {"neon-sign_v2.glb", "Neon sign v2"},
        {"v1.2_final", "V1.2 final"},
        {"__odd__", "Odd"},
        {".zip", ".zip"},
    };
    for (const auto& [file, name] : cases) EXPECT_EQ(HumanName(file), name) << file;
}

TEST(CatalogueScan, AFolderWithoutCatalogueListsItsServedFilesWithStableDistinctIds) {
    const fs::path root = TempFolder("scan");
    Touch(root / "models/robot.zip");
    // The ending counts in capitals too, whereas the text file and the hidden .partial.zip below
    // must not be listed.
    Touch(root / "models/paper_lantern.ZIP");
    Touch(root / "models/readme.txt");
    Touch(root / "models/.partial.zip");
    Touch(root / "assets/Android/effects/sparkle.ab");
    // An effect needs no ending, so the directory made next, equally without one, checks that only
    // files are taken.
    Touch(root / "assets/Android/effects/halo");
    fs::create_directories(root / "assets/Android/effects/folder");
    Touch(root / "templates/template_01");
    // The target lies beside the scanned root, not under it: the link in models has a fitting name
    // and a real file behind it, and only where it leads rules it out.
    const fs::path outside = TempFolder("outside") / "secret.zip";
    Touch(outside);
    fs::create_symlink(outside, root / "models/escape.zip");

    const Catalogue c = LoadCatalogue(root, kBase);
    ASSERT_TRUE(c.Ok()) << c.error;
    std::vector<std::string> listed;
    for (const auto& e : c.entries) listed.push_back(e.path);
    EXPECT_EQ(listed,
              (std::vector<std::string>{
                  "models/paper_lantern.ZIP", "models/robot.zip", "assets/Android/effects/halo",
                  "assets/Android/effects/sparkle.ab", "templates/template_01"}));
    EXPECT_NE(Joined(c.warnings).find("escape.zip"), std::string::npos)
        << "a link out of the folder is left out with a warning: " << Joined(c.warnings);

    const CatalogueEntry* lantern = FindPath(c, "models/paper_lantern.ZIP");
    ASSERT_NE(lantern, nullptr);
    EXPECT_EQ(lantern->name, "Paper lantern");
    EXPECT_EQ(lantern->url, std::string(kBase) + "/models/paper_lantern.ZIP");
    EXPECT_EQ(FindPath(c, "templates/template_01")->name, "Template 01");
    EXPECT_EQ(FindPath(c, "templates/template_01")->type, "4");
    EXPECT_EQ(FindPath(c, "assets/Android/effects/halo")->type, "3");

    // Pairs the id with its kind, because two kinds may share an id; insert reports false when the
    // pair is already there.
    std::set<std::pair<MaterialKind, std::string>> ids;
    for (const auto& e : c.entries) {
        // The id follows from the path alone, which is what keeps it the same from one scan to the
        // next.
        EXPECT_EQ(e.id, ScannedId(e.path)) << e.path;
        EXPECT_TRUE(ids.insert({e.kind, e.id}).second) << "id " << e.id << " given twice";
    }
    // The new file sorts ahead of Paper lantern and Robot, so ids handed out by position would
    // shift for both and fail the comparison below.
    Touch(root / "models/another.zip");
    const Catalogue again = LoadCatalogue(root, kBase);
    for (const auto& e : c.entries) {
        const CatalogueEntry* same = FindPath(again, e.path);
        ASSERT_NE(same, nullptr) << e.path;
        EXPECT_EQ(same->id, e.id) << "a new file changes no other file's id";
    }
}

TEST(CatalogueLoad, AFolderCatalogueWinsAndEntriesWithoutTheirFileAreLeftOut) {
    const fs::path root = TempFolder("listed");
    Touch(root / "models/robot.zip");
    // Present on disk but not in the catalogue: it must not appear, as a catalogue replaces the
    // scan and is not merged with it.
    Touch(root / "models/unlisted.zip");
    const fs::path outside = TempFolder("outside2") / "x.zip";
    Touch(outside);
    // Here the link is a folder in the middle of the path, so models/link/x.zip does exist when
    // followed, yet lies outside the root.
    fs::create_symlink(outside.parent_path(), root / "models/link");
    Touch(root / "catalogue.json", R"({"materials":[
        {"kind":"model","id":"1","name":"Robot","path":"models/robot.zip"},
        {"kind":"model","id":"2","name":"Gone","path":"models/gone.zip"},
        {"kind":"model","id":"3","name":"Linked","path":"models/link/x.zip"},
        {"kind":"model","id":"4","name":"Folder","path":"models"}]})");
    const Catalogue c = LoadCatalogue(root, kBase);
    ASSERT_TRUE(c.Ok()) << c.error;
    ASSERT_EQ(c.entries.size(), 1u) << "only the listed file that exists inside the folder";
    EXPECT_EQ(c.entries[0].name, "Robot");
    // One warning each for the file that is gone, the file reached through the link, and the path
    // that names a folder.
    EXPECT_EQ(c.warnings.size(), 3u) << Joined(c.warnings);

    // A broken catalogue is an error even though models/robot.zip could still be found by
    // scanning: there is no quiet fall back to the files.
    Touch(root / "catalogue.json", "{broken");
    const Catalogue broken = LoadCatalogue(root, kBase);
    EXPECT_FALSE(broken.Ok());
    EXPECT_NE(broken.error.find("catalogue.json"), std::string::npos) << broken.error;
}

TEST(CatalogueSamples, TheShippedCatalogueListsEveryServedSampleUnderTheDemosIds) {
    const fs::path content = fs::path(HOLO_SOURCE_DIR) / "samples/content";
    ASSERT_TRUE(fs::exists(content / "catalogue.json"));
    const Catalogue shipped = LoadCatalogue(content, kBase);
    ASSERT_TRUE(shipped.Ok()) << shipped.error;
    EXPECT_TRUE(shipped.warnings.empty()) << Joined(shipped.warnings);

    // One set comes from the catalogue, the other from scanning the same folder without it.
    // Comparing them whole catches both a sample nobody listed and an entry that is not served.
    std::set<std::string> listed, served;
    for (const auto& e : shipped.entries) listed.insert(e.path);
    for (const auto& e : ScanContent(content, kBase).entries) served.insert(e.path);
    EXPECT_EQ(listed, served) << "every model package, effect and template, and nothing else";

    // The ids the demo journeys send.
    const std::map<std::string, std::string> ids = {{"models/robot.zip", "101"},
                                                    {"models/lantern.zip", "102"},
                                                    {"assets/Android/effects/halo", "201"},
                                                    {"templates/template_01", "111"},
                                                    {"templates/template_02", "222"}};
    for (const auto& [path, id] : ids) {
        const CatalogueEntry* e = FindPath(shipped, path);
        ASSERT_NE(e, nullptr) << path;
        EXPECT_EQ(e->id, id) << path;
    }
}

TEST(CatalogueFetch, AServerCatalogueArrivesOnTheMainThreadAndItsAbsenceIsAClearError) {
    using holo::test::TestHttpServer;
    // Marks this thread as the main one before the fetch starts, so that the callback's thread
    // check has something to compare with.
    holo::Dispatcher::SetMainThread();
    // Answers by exact request path. The base /good/ ends in a slash, so a doubled slash before
    // catalogue.json would miss the first branch and get the 404.
    TestHttpServer server([](const holo::test::TestRequest& r, int fd) {
        if (r.target == "/good/catalogue.json")
            TestHttpServer::Respond(
                fd, 200, R"({"materials":[{"kind":"model","id":"5","path":"models/a b.zip"}]})");
        else if (r.target == "/page/catalogue.json")
            TestHttpServer::Respond(fd, 200, "<html>hello</html>");
        else
            TestHttpServer::Respond(fd, 404, "no");
    });
    struct Case {
        std::string base;
        std::string errorPart;  // empty: a catalogue
    };
    // One case for each outcome: a catalogue, a refused request, and a successful answer whose
    // body is a web page.
    const Case cases[] = {{server.Url("/good/"), ""},
                          {server.Url("/none"), "404"},
                          {server.Url("/page"), "not JSON"}};
    for (const Case& k : cases) {
        std::optional<Catalogue> got;
        bool onMain = false;
        FetchCatalogue(k.base, [&](Catalogue c) {
            onMain = holo::Dispatcher::IsMainThread();
            got = std::move(c);
        });
        // The callback runs from Drain on this thread, so merely waiting would never see it. The
        // loop drains every 2 ms and gives up after 20 seconds, which turns a lost answer into a
        // failure instead of a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!got && std::chrono::steady_clock::now() < end) {
            holo::Dispatcher::Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(got) << k.base << ": no answer";
        EXPECT_TRUE(onMain) << k.base;
        if (k.errorPart.empty()) {
            ASSERT_TRUE(got->Ok()) << got->error;
            ASSERT_EQ(got->entries.size(), 1u);
            // The address is built on the base that was fetched from, with the space in a b.zip
            // encoded as %20.
            EXPECT_EQ(got->entries[0].url, server.Url("/good/models/a%20b.zip"));
        } else {
            EXPECT_FALSE(got->Ok()) << k.base;
            EXPECT_NE(got->error.find(k.errorPart), std::string::npos) << got->error;
            // Both kinds of failure name the requested file, which the given base does not
            // contain.
            EXPECT_NE(got->error.find("catalogue.json"), std::string::npos) << got->error;
        }
    }
}
