/*
 * Runs model packages through the whole loader: a zip is downloaded, unpacked and imported, its
 * pictures go into material slots, and a password-protected copy is kept for later loads. Serve
 * writes a zip under the server's root and Load fetches it, ticking until a model or a failure
 * arrives; Part and Slot then read the result. The package name taken from the address ties the
 * steps together, since the cache copy, the working folder, the downloaded archive and the
 * password are all looked up by it. Pictures made by Png have a single colour, so one pixel tells
 * which file reached a slot.
 */
#include <holo/assets/ModelWriter.h>
#include <holo/assets/Procedural.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>
#include <holo/render/Image.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Texture.h>

#include <sys/resource.h>

#include <cstdlib>

#include "../support/HostilePictures.h"
#include "ContentTestSupport.h"
#include "content/ContentNames.h"
#include "content/LoadLocalModelFile.h"

namespace holostage::test {
namespace {

using holo::Rgba8;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

constexpr Rgba8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kGrey{90, 90, 90, 255}, kYellow{255, 255, 0, 255};

std::vector<std::uint8_t> Png(Rgba8 c) {
    return holo::EncodePng(holo::Image(4, 4, c));
}
std::vector<std::uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<holo::ModelPart> Boxes(const std::vector<std::string>& names) {
    std::vector<holo::ModelPart> parts;
    float x = 0;
    for (const auto& n : names) {
        holo::ModelPart p;
        p.name = n;
        p.mesh = holo::procedural::BuildShape(holo::Json{{"shape", "box"}});
        p.position = {x, 0, 0};
        x += 1.5f;
        parts.push_back(std::move(p));
    }
    return parts;
}

// An OBJ model whose objects are the named parts.
Files ObjModel(const std::string& stem, const std::vector<std::string>& parts) {
    const auto boxes = Boxes(parts);
    // The OBJ text names its material file, so both must use the same stem or the link breaks.
    return {{stem + ".obj", Text(holo::WriteObj(boxes, stem + ".mtl"))},
            {stem + ".mtl", Text(holo::WriteMtl(boxes))}};
}

// For a name found in both maps the first map's entry stays, since insert does not overwrite. The
// result is in name order, which Serve passes on as the entry order of the zip.
Files With(Files a, const Files& b) {
    a.insert(b.begin(), b.end());
    return a;
}

class ModelPackage : public ContentFixture {
protected:
    // The given name becomes the package name the loader sees, so a test that reuses a name may be
    // answered by an earlier cache copy.
    std::string Serve(const std::string& name, const Files& files) {
        std::vector<holo::ZipWriteEntry> entries;
        for (const auto& [n, bytes] : files) entries.push_back({n, {}, bytes});
        const fs::path zip = server->Root() / "models" / (name + ".zip");
        fs::create_directories(zip.parent_path());
        EXPECT_TRUE(holo::WriteZip(zip, entries));
        return server->Url("models/" + name + ".zip");
    }

    // kind means something only when failed is set: its starting value, Package, is also a real
    // outcome.
    struct Result {
        int calls = 0;
        holo::Node* model = nullptr;
        std::optional<std::string> failed;
        LoadLocalModelFile::Failure kind = LoadLocalModelFile::Failure::Package;
    };
    // Starts a load and ticks until it ends either way.
    Result Load(const std::string& url) {
        // Both callbacks share ownership of the result, because the loader can hold on to a
        // callback after this function has returned.
        auto result = std::make_shared<Result>();
        LoadLocalModelFile::DownLoadZipFile(
            url,
            [result](holo::Node* model) {
                ++result->calls;
                result->model = model;
            },
            [result](LoadLocalModelFile::Failure kind, const std::string& why) {
                result->failed = why;
                result->kind = kind;
            });
        EXPECT_TRUE(TickUntil([&] { return result->calls > 0 || result->failed.has_value(); }))
            << url;
        Frames(3);  // anything late would show up here
        return *result;
    }

    static holo::MeshRenderer* Part(holo::Node* model, const std::string& name) {
        for (auto* r : model->GetComponentsInChildren<holo::MeshRenderer>()) {
            if (r->node()->Name() == name)
                return r;
        }
        return nullptr;
    }
    // The colour of a slot's picture, or nothing when the slot is empty.
    static std::optional<Rgba8> Slot(holo::MeshRenderer* r, const std::string& property) {
        // The cast gives null for an empty slot and for a texture of another kind alike.
        auto tex = std::dynamic_pointer_cast<holo::Texture2D>(
            r->sharedMaterials().at(0)->GetTexture(property));
        if (!tex)
            return std::nullopt;
        return tex->GetImage().GetPixelBytes(0, 0);
    }
    // Returns the raw status of std::system, which is good for a comparison with 0 and no more.
    // Input comes from /dev/null, so a command cannot sit waiting on the test's own input.
    static int Shell(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
    }
};

TEST_F(ModelPackage, PasswordIsTheSaltedDigestInUpperCaseHexWithoutLeadingZeros) {
    // The MD5 digest of abc starts 90 01 50. Each byte is printed without padding, so 01 becomes 1
    // and the text has 31 characters instead of 32.
    EXPECT_EQ(EncryptWithSalt("", "abc"), "90150983CD24FB0D6963F7D28E17F72") << "0x09 -> 9";
    // Encrypt takes its salt from this setting, so a cache copy written under one value does not
    // open under another.
    AppConst::PassWord = "K7mQ2xR.arc.nightowl";
    EXPECT_EQ(LoadLocalModelFile::Encrypt("abc"), "24C0869016B1BBAEDFF69F05558AFB2");
}

TEST_F(ModelPackage, FirstLoadKeepsAProtectedCopyAndLaterLoadsComeFromIt) {
    const std::string url =
        Serve("abc", With(ObjModel("Box", {"Body"}), {{"Body_D.png", Png(kRed)},
                                                      {"Body_N.png", Png(kBlue)},
                                                      {"docs/readme.txt", Text("not kept")}}));
    int calls = 0;
    holo::Node* model = nullptr;
    // The query is not part of the package name: this load and the later one without it both use
    // abc.
    LoadLocalModelFile::DownLoadZipFile(url + "?session=1", [&](holo::Node* m) {
        ++calls;
        model = m;
    });
    ASSERT_TRUE(TickUntil([&] { return calls > 0; }));
    Frames(3);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(model);
    auto* body = Part(model, "Body");
    ASSERT_TRUE(body);
    EXPECT_EQ(Slot(body, "_MainTex"), kRed);
    EXPECT_EQ(Slot(body, "_BumpMap"), kBlue);

    const std::string copy = LoadLocalModelFile::CacheCopy("abc");
    EXPECT_EQ(copy, (fs::path(AppConst::ModelDirectory) / "abc").string());
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(LoadLocalModelFile::WorkingDirectory("abc"))) << "working files go";
    EXPECT_FALSE(fs::exists(LoadLocalModelFile::DownloadedArchive("abc")));
    const std::string password = LoadLocalModelFile::Encrypt("abc");
    // This success gives the two refusals below their meaning: if unzip could not run at all, they
    // would pass for the wrong reason.
    EXPECT_EQ(Shell("unzip -P " + password + " -t " + copy), 0) << "opens with its password";
    EXPECT_NE(Shell("unzip -P WRONG -t " + copy), 0);
    EXPECT_NE(Shell("unzip -P '' -t " + copy), 0) << "and not without it";
    // Names can be listed without the password, because zip encryption covers the contents and not
    // the directory.
    auto listed = holo::ListZip(copy);
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& e : *listed) {
        names.push_back(e.name);
        EXPECT_TRUE(e.encrypted) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Body_D.png", "Body_N.png", "Box.mtl", "Box.obj",
                                               "docs/readme.txt"}))
        << "every file, under its path in the package";

    // A later load: no download, the same model and pictures; a null callback keeps the last.
    LoadLocalModelFile::DownLoadZipFile(url, nullptr);
    // The count can rise only through the lambda of the first call, which the loader kept; its
    // captured locals are still in scope. model now points to the second result.
    ASSERT_TRUE(TickUntil([&] { return calls > 1; }));
    Frames(3);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(server->Requests("models/abc.zip"), 1);
    auto* again = Part(model, "Body");
    ASSERT_TRUE(again);
    EXPECT_EQ(Slot(again, "_MainTex"), kRed);
    EXPECT_EQ(Slot(again, "_BumpMap"), kBlue);
    EXPECT_FALSE(fs::exists(LoadLocalModelFile::WorkingDirectory("abc")));
}

TEST_F(ModelPackage, EachPartChoosesItsTextureModeAndSlots) {
    using Expect = std::map<std::string, std::optional<Rgba8>>;
    // A part is in per-part mode when a normal map carries its name. Car1 has no Car1_N, so it
    // shares Car_D and Car_N; Car finds Car_N and then also car_d, as case no longer counts. In
    // the mixed package Lid has no Lid_N and takes the first base colour by name, Body_C before
    // Lid_D, so it is expected red and not green.
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        Files pictures;
        std::map<std::string, Expect> expected;  // part -> slot -> colour
    } cases[] = {
        {"no normal map named after the part: shared mode",
         {"Car1"},
         {{"Car_D.png", Png(kRed)}, {"Car_N.png", Png(kBlue)}},
         {{"Car1", {{"_MainTex", kRed}, {"_BumpMap", kBlue}}}}},
        {"a normal map named after the part: per-part mode, case ignored",
         {"Car"},
         {{"Car_N.png", Png(kBlue)}, {"car_d.png", Png(kGreen)}},
         {{"Car", {{"_MainTex", kGreen}, {"_BumpMap", kBlue}}}}},
        {"shared mode matches suffixes with their case",
         {"Part"},
         {{"Part_ao.png", Png(kRed)}, {"Part_E.png", Png(kYellow)}},
         {{"Part", {{"_OcclusionMap", std::nullopt}, {"_EmissionMap", kYellow}}}}},
        {"per-part mode ignores case",
         {"Part"},
         {{"Part_N.png", Png(kBlue)},
          {"Part_ao.png", Png(kRed)},
          {"Part_M.png", Png(kGrey)},
          {"Part_R.png", Png(kGreen)}},
         {{"Part",
           {{"_OcclusionMap", kRed}, {"_MetallicGlossMap", kGrey}, {"_SpecGlossMap", kGreen}}}}},
        {"per-part and shared parts side by side",
         {"Body", "Lid"},
         {{"Body_C.png", Png(kRed)}, {"Body_N.png", Png(kBlue)}, {"Lid_D.png", Png(kGreen)}},
         {{"Body", {{"_MainTex", kRed}, {"_BumpMap", kBlue}}},
          // Shared: the first base-colour picture in name order, whoever it was made for.
          {"Lid", {{"_MainTex", kRed}, {"_BumpMap", kBlue}}}}},
        {"pattern characters in a part name stand for themselves",
         {"Wheel(1)"},
         {{"Axle_D.png", Png(kGrey)},
          {"Wheel(1)_D.png", Png(kGreen)},
          {"Wheel(1)_N.png", Png(kBlue)}},
         {{"Wheel(1)", {{"_MainTex", kGreen}, {"_BumpMap", kBlue}}}}},
        {"a picture that cannot be read leaves its slot empty and the load completes",
         {"Body"},
         {{"Body_D.png", Text("no picture")}, {"Body_N.png", Png(kBlue)}},
         {{"Body", {{"_MainTex", std::nullopt}, {"_BumpMap", kBlue}}}}},
    };
    int n = 0;
    // Read as a regular expression, Wheel(1) would match Wheel1 and miss its own normal map; the
    // part would then fall into shared mode and take the grey Axle_D.
    for (const Case& c : cases) {
        // A new name for each case keeps one from being answered by another's cache copy.
        const std::string name = "mode" + std::to_string(n++);
        auto result = Load(Serve(name, With(ObjModel("Model", c.parts), c.pictures)));
        // One call is also expected when a picture cannot be read, so a failed slot has to count
        // as finished.
        EXPECT_EQ(result.calls, 1) << c.what;
        ASSERT_TRUE(result.model) << c.what;
        for (const auto& [part, slots] : c.expected) {
            auto* r = Part(result.model, part);
            ASSERT_TRUE(r) << c.what << ": part " << part;
            for (const auto& [slot, colour] : slots) {
                EXPECT_EQ(Slot(r, slot), colour) << c.what << ": " << part << " " << slot;
            }
        }
    }
}

TEST_F(ModelPackage, GlassPartsShareTheGlassMaterialAndTakeNoTextures) {
    // The package holds a normal map named after the part, which would put an ordinary part in
    // per-part mode; the glass rule has to win over that.
    auto glassOnly = Load(
        Serve("window", With(ObjModel("W", {"Windowboli"}),
                             {{"Windowboli_D.png", Png(kRed)}, {"Windowboli_N.png", Png(kBlue)}})));
    EXPECT_EQ(glassOnly.calls, 1);
    ASSERT_TRUE(glassOnly.model);
    auto* glass = Part(glassOnly.model, "Windowboli");
    ASSERT_TRUE(glass);
    // Compares addresses: glass parts share one material object, so a change to it shows on all of
    // them.
    EXPECT_EQ(glass->sharedMaterial(), LoadLocalModelFile::Glass());
    EXPECT_EQ(glass->sharedMaterial()->Shader(), "Glass");
    EXPECT_FALSE(glass->sharedMaterial()->HasTexture("_MainTex"));

    auto mixed = Load(
        Serve("lamp", With(ObjModel("L", {"Lamp", "Shadeboli"}), {{"Lamp_D.png", Png(kRed)}})));
    EXPECT_EQ(mixed.calls, 1);
    EXPECT_EQ(Part(mixed.model, "Shadeboli")->sharedMaterial(), LoadLocalModelFile::Glass())
        << "one glass material for every glass part";
    EXPECT_EQ(Slot(Part(mixed.model, "Lamp"), "_MainTex"), kRed);
}

TEST_F(ModelPackage, CallbackRunsOnceWhenEverySlotFinishesAtOnce) {
    // Three parts with six slots each make 18, and there is no picture to delay any of them. The
    // end must be reported once for the model, not once for each part or slot.
    auto result = Load(Serve("plain", ObjModel("P", {"A", "B", "C"})));
    EXPECT_EQ(result.calls, 1) << "18 empty slots end the load once";
    ASSERT_TRUE(result.model);
    EXPECT_EQ(result.model->GetComponentsInChildren<holo::MeshRenderer>().size(), 3u);
}

TEST_F(ModelPackage, FbxModelsLoadToo) {
    const auto parts = Boxes({"Head", "Torso"});
    auto result = Load(Serve("robot", {{"Robot.fbx", Text(holo::WriteFbxAscii(parts, "Robot"))},
                                       {"Head_C.png", Png(kYellow)},
                                       {"Head_N.png", Png(kBlue)}}));
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.model);
    ASSERT_TRUE(Part(result.model, "Head"));
    EXPECT_EQ(Slot(Part(result.model, "Head"), "_MainTex"), kYellow);
    // Torso has no Torso_N, so it takes Head_C, the only base colour in the package.
    EXPECT_EQ(Slot(Part(result.model, "Torso"), "_MainTex"), kYellow) << "shared mode";
}

TEST_F(ModelPackage, FailedLoadsSayWhyAndLeaveNothingBehind) {
    server->Put("models/garbage.zip", Text("this is not a zip"));
    using enum LoadLocalModelFile::Failure;
    // Only the network failure raises the notice; the other rows fail as Package without one. In
    // the climbing name, ...zip without its .zip ending leaves .., which as a folder name would
    // lead to the parent directory.
    struct Case {
        const char* what;
        std::string url;
        bool notice;
        LoadLocalModelFile::Failure kind;
    } cases[] = {
        {"404", server->Url("models/missing.zip"), true, Network},
        {"not a zip address", server->Url("models/thing.rar"), false, Package},
        {"a name that climbs", server->Url("models/...zip"), false, Package},
        {"a damaged archive", server->Url("models/garbage.zip"), false, Package},
        {"no model file", Serve("empty", {{"Body_D.png", Png(kRed)}}), false, Package},
        {"a model the importer rejects",
         Serve("broken", {{"Broken.fbx", Text("; FBX 7.4.0 project file\nObjects: {")}}), false,
         Package},
        {"the only model entry leads outside the package",
         Serve("escape", {{"../Escape.obj", ObjModel("Escape", {"Body"}).at("Escape.obj")}}), false,
         Package},
    };
    for (const Case& c : cases) {
        auto result = Load(c.url);
        EXPECT_EQ(result.calls, 0) << c.what;
        EXPECT_TRUE(result.failed) << c.what;
        EXPECT_EQ(result.kind, c.kind) << c.what;
        EXPECT_EQ(IsOpen(UIFormId::HttpErrorToastForm), c.notice) << c.what;
        // Closed so that the next row, which expects no notice, does not see this one.
        if (IsOpen(UIFormId::HttpErrorToastForm)) {
            auto& ui = GameEntry::UI();
            UIExtension::CloseUIForm(ui, UIExtension::GetUIForm(ui, UIFormId::HttpErrorToastForm));
            Frames(2);
        }
    }
    // The order of the two tests matters: is_empty throws on a path that does not exist. A missing
    // folder and an empty one are both accepted.
    const fs::path unzip = fs::path(AppConst::TemporaryCachePath()) / "unzip";
    EXPECT_TRUE(!fs::exists(unzip) || fs::is_empty(unzip)) << "no working folder is left";
    // For these rows an archive did arrive, so a copy kept before the import was known to work
    // would be found here.
    for (const char* name : {"garbage", "empty", "broken", "escape"}) {
        EXPECT_FALSE(fs::exists(LoadLocalModelFile::CacheCopy(name)))
            << name << ": only a package whose model imported is kept";
    }
}

TEST_F(ModelPackage, AnUnreadableCacheCopyIsReplacedByAFreshDownload) {
    const Files files = With(ObjModel("Box", {"Body"}), {{"Body_D.png", Png(kGreen)}});
    struct Case {
        const char* what;
        std::function<void(const std::string& copy)> spoil;
    } cases[] = {
        {"damaged bytes",
         [](const std::string& copy) {
             holo::WriteFileBytes(copy, Text("garbage"));
         }},
        {"written with another salt",
         [&](const std::string& copy) {
             std::vector<holo::ZipWriteEntry> entries;
             for (const auto& [n, b] : files) entries.push_back({n, {}, b});
             holo::ZipWriteOptions options;
             // The archive itself is sound, but its password comes from another salt, so the
             // loader's own password does not open it.
             options.password = EncryptWithSalt("another salt", "stale");
             holo::WriteZip(copy, entries, options);
         }},
        {"a copy that opens but holds no model",
         [](const std::string& copy) {
             holo::ZipWriteOptions options;
             // With the right password the copy opens, so the loader can find it useless only
             // after looking inside.
             options.password = LoadLocalModelFile::Encrypt("stale");
             holo::WriteZip(copy, {{"Body_D.png", {}, Png(kGreen)}}, options);
         }},
    };
    for (const Case& c : cases) {
        const std::string url = Serve("stale", files);
        fs::create_directories(AppConst::ModelDirectory);
        // Each load ends with a good copy in place, so every turn has to spoil it anew.
        c.spoil(LoadLocalModelFile::CacheCopy("stale"));
        // The count adds up over the rows, so the check is made against its value before this
        // load.
        const int before = server->Requests("models/stale.zip");
        auto result = Load(url);
        EXPECT_EQ(result.calls, 1) << c.what;
        EXPECT_EQ(server->Requests("models/stale.zip"), before + 1) << c.what;
        ASSERT_TRUE(result.model) << c.what;
        EXPECT_EQ(Slot(Part(result.model, "Body"), "_MainTex"), kGreen) << c.what;
        // Extracting with the expected password shows that the spoiled file was replaced and not
        // merely bypassed.
        auto fresh = holo::ExtractZip(LoadLocalModelFile::CacheCopy("stale"), Scratch() / "check",
                                      LoadLocalModelFile::Encrypt("stale"));
        EXPECT_TRUE(fresh.ok) << c.what << ": " << fresh.error;
    }
}

TEST_F(ModelPackage, APackageNamedLikeACacheFolderNeverTouchesTheCaches) {
    fs::create_directories(AppConst::AssetBundleDirectory);
    // A marker file: if handling a package cleared or replaced the folder of the same name, it
    // would be gone.
    holo::WriteFileBytes(fs::path(AppConst::AssetBundleDirectory) / "keep", Text("bundle"));
    for (const char* name : {"Model", "AssetBundle"}) {
        auto result = Load(Serve(name, ObjModel("M", {"Body"})));
        EXPECT_EQ(result.calls, 1) << name;
    }
    // The copies are plain files inside the model folder, so a package called Model does not clash
    // with the folder itself.
    EXPECT_TRUE(fs::is_regular_file(fs::path(AppConst::ModelDirectory) / "Model"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(AppConst::ModelDirectory) / "AssetBundle"));
    EXPECT_TRUE(fs::exists(fs::path(AppConst::AssetBundleDirectory) / "keep"));
}

TEST_F(ModelPackage, LoadsStartedTogetherEachFinishWithTheirOwnModel) {
    const std::string a = Serve("first", ObjModel("A", {"Alpha"}));
    const std::string b =
        Serve("second", With(ObjModel("B", {"Beta"}), {{"Beta_D.png", Png(kRed)}}));
    std::vector<std::string> gotA, gotB;
    // Both loads start before a frame runs, so each must keep its own callback. The vectors would
    // also record a repeated call. The root is named after the stem of the OBJ file, hence A.
    LoadLocalModelFile::DownLoadZipFile(a, [&](holo::Node* m) { gotA.push_back(m->Name()); });
    LoadLocalModelFile::DownLoadZipFile(
        b, [&](holo::Node* m) { gotB.push_back(Part(m, "Beta") ? "Beta" : "?"); });
    ASSERT_TRUE(TickUntil([&] { return !gotA.empty() && !gotB.empty(); }));
    Frames(5);
    EXPECT_EQ(gotA, (std::vector<std::string>{"A"}));
    EXPECT_EQ(gotB, (std::vector<std::string>{"Beta"}));
}

}  // namespace
}  // namespace holostage::test

namespace holostage::test {
namespace {

// The sample package exported by Blender: what a content author hands in.
TEST_F(ModelPackage, AThirdPartyExportLoadsWithItsPartsTextured) {
    const fs::path zip = fs::path(HOLO_SOURCE_DIR) / "samples/content/models/monkey.zip";
    ASSERT_TRUE(fs::exists(zip));
    auto result = Load(holo::FileUrl(zip));
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.model);
    std::vector<std::string> names;
    for (auto* r : result.model->GetComponentsInChildren<holo::MeshRenderer>()) {
        names.push_back(r->node()->Name());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Domeboli", "Stand", "Suzanne"}));
    // Gives null for a missing part as well as for a missing texture, so the result needs a check
    // before use.
    auto textureOf = [&](const char* part, const char* slot) {
        auto* r = Part(result.model, part);
        return r ? std::dynamic_pointer_cast<holo::Texture2D>(
                       r->sharedMaterials().at(0)->GetTexture(slot))
                 : nullptr;
    };
    // Per-part: Suzanne_N is named after the head.
    ASSERT_TRUE(textureOf("Suzanne", "_MainTex"));
    EXPECT_EQ(textureOf("Suzanne", "_MainTex")->Width(), 256) << "Suzanne_D";
    EXPECT_EQ(textureOf("Suzanne", "_BumpMap")->Width(), 128) << "Suzanne_N";
    // Shared: the first base-colour picture by name is the stand's own.
    ASSERT_TRUE(textureOf("Stand", "_MainTex"));
    // The base colours differ in width, 256 for Suzanne and 128 for Stand. In name order Stand_D
    // comes before Suzanne_D, so the shared choice happens to be the stand's own.
    EXPECT_EQ(textureOf("Stand", "_MainTex")->Width(), 128) << "Stand_D";
    EXPECT_EQ(Part(result.model, "Domeboli")->sharedMaterial(), LoadLocalModelFile::Glass());
}

}  // namespace
}  // namespace holostage::test

namespace holostage::test {
namespace {

// On Linux ru_maxrss is in kilobytes and holds the highest value so far, so it never falls. The
// difference of two readings shows only growth beyond the earlier peak.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ModelPackage, APictureClaimingAHugeSizeLeavesItsSlotEmptyAndTheLoadFinishes) {
    const std::string url = Serve(
        "huge",
        With(ObjModel("Box", {"Body"}), {{"Body_D.png", holo::test::PngClaiming(100000, 100000)},
                                         {"Body_N.png", Png(kBlue)}}));
    // Read after the package is built, so that building it does not count. Decoded at four bytes a
    // pixel, 100000 by 100000 would need 40 GB, far above the 256 MB allowed here.
    const long before = PeakResidentKb();
    auto result = Load(url);
    EXPECT_LT(PeakResidentKb() - before, 256 * 1024) << "the picture was allocated";
    ASSERT_EQ(result.calls, 1) << result.failed.value_or("");
    holo::MeshRenderer* body = Part(result.model, "Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Slot(body, "_MainTex"), std::nullopt);
    // A refused picture costs its own slot alone: the normal map of the same part still arrives.
    EXPECT_EQ(Slot(body, "_BumpMap"), kBlue);
    const fs::path unzip = fs::path(AppConst::TemporaryCachePath()) / "unzip";
    EXPECT_TRUE(!fs::exists(unzip) || fs::is_empty(unzip)) << "the working folder is left";
    EXPECT_FALSE(fs::exists(LoadLocalModelFile::DownloadedArchive("huge")));
}

TEST_F(ModelPackage, APackageThatDoesNotImportIsNotCached) {
    // The face refers to vertices 1 to 3, yet none is defined, so the file has a model's extension
    // but yields no model.
    const std::string url = Serve(
        "broken", {{"Box.obj", Text("f 1 2 3\nthis is no model\n")}, {"Box_D.png", Png(kRed)}});
    auto result = Load(url);
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(fs::exists(LoadLocalModelFile::CacheCopy("broken")));
    // No half-written copy may stay either, under the name with .part added.
    EXPECT_FALSE(fs::exists(LoadLocalModelFile::CacheCopy("broken") + ".part"));
}

}  // namespace
}  // namespace holostage::test
