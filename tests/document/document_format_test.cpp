// The composition document on its own: what it writes reads back the same, every earlier
// version still reads, a later one is refused with a reason, and a file cut short never reads
// as a composition.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "document/CompositionDocument.h"

namespace holostage::test {
namespace {

namespace fs = std::filesystem;

// Checks the document's JSON form and its files without starting a composer. One sample with all
// six item kinds is shared by the tests of reading back, of refusal and of writing to disk, while
// template mode builds its own document and version 1 comes from a stored file. The refusal cases
// address the sample's items by position, so changing their order here also changes which item
// those cases damage.
CompositionDocument EveryKind() {
    CompositionDocument doc;
    doc.title = "Spring sale";
    // Has to be one of the sizes the parser accepts, 512, 720 or 1024, or the sample itself would
    // be refused.
    doc.size = 1024;
    CompositionItem model{
        .kind = "model", .materialId = "101", .materialUrl = "http://h/robot.zip"};
    model.position = {1.25f, -0.5f, 3.0f};
    model.path = "MODEL_PATH_02";
    model.blockStart = 4.5f;
    model.blockLength = 10.0f;
    CompositionItem effect{.kind = "effect", .materialId = "201", .materialUrl = "http://h/halo"};
    effect.blockLength = 30.0f;
    CompositionItem picture{.kind = "picture", .picture = "/pictures/sunset.png"};
    // Set here and on the 3D text but not on the others, so both a given and an absent thickness
    // have to survive the trip.
    picture.thickness = 3.5f;
    picture.path = "MODEL_PATH_01";
    CompositionItem text{.kind = "vtext"};
    text.text = "Hello 世界";
    text.colour = {1.0f, 0.5f, 0.0f, 1.0f};
    text.font = 3;
    text.thickness = 2.0f;
    text.path = "CHARACTER_PATH_02";
    CompositionItem label{.kind = "label"};
    label.text = "New 新品";
    label.design = "pricetag_04";
    label.font = 1;
    label.path = "PRICETAG_PATH_03";
    CompositionItem sticker{.kind = "sticker"};
    sticker.sticker = 7;
    // -0.1 has no exact binary form, so the written number must carry enough digits to give back
    // the same float; 321.75 is exact.
    sticker.stickerPosition = {-0.1f, 321.75f};
    sticker.stickerScale = 2.1f;
    doc.items = {model, effect, picture, text, label, sticker};
    return doc;
}

TEST(CompositionDocument, EveryItemKindReadsBackAsWritten) {
    const CompositionDocument doc = EveryKind();
    std::string error;
    // Through text, as a file holds it.
    auto back = CompositionDocument::Parse(doc.ToJson().dump(), error);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, doc) << back->ToJson().dump(1);
}

TEST(CompositionDocument, TemplateModeKeepsTheTemplateAndItsItemEdits) {
    CompositionDocument doc;
    doc.mode = "template";
    doc.templateId = "301";
    doc.templateUrl = "http://h/templates/template_01";
    // Index 1 occurs twice, for the text and for the image, so kind and index together tell which
    // template item is meant.
    doc.replacements = {
        {.kind = "vtext", .index = 1, .text = "Happy"},
        {.kind = "model", .index = 2, .materialId = "102", .materialUrl = "http://h/l.zip"},
        {.kind = "image", .index = 1, .picture = "/p/a.png"}};
    std::string error;
    auto back = CompositionDocument::Parse(doc.ToJson().dump(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, doc) << back->ToJson().dump(1);
}

// Documents of version 1 are read by every later program: the file is committed as written.
TEST(CompositionDocument, AVersionOneDocumentLoads) {
    std::string error;
    auto doc =
        CompositionDocument::Read(fs::path(HOLO_DOCUMENT_FIXTURES) / "composition-v1.json", error);
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(doc->mode, "free");
    // The checks below index up to item 5, so a shorter list must stop the test here.
    ASSERT_EQ(doc->items.size(), 6u);
    EXPECT_EQ(doc->items[0].materialUrl, "http://127.0.0.1:8080/models/robot.zip");
    EXPECT_EQ(doc->items[0].position, holo::Vec3(1.5f, -0.5f, 2.0f))
        << "x horizontal, y vertical, z depth";
    EXPECT_EQ(doc->items[0].path, "MODEL_PATH_02");
    EXPECT_EQ(doc->items[0].blockStart, 4.0f);
    // Unset, which is not the same as a thickness of zero.
    EXPECT_FALSE(doc->items[0].thickness);
    EXPECT_EQ(doc->items[2].picture, "/sdcard/DCIM/sunset.png");
    EXPECT_EQ(doc->items[2].thickness, 3.0f);
    EXPECT_EQ(doc->items[3].text, "Hello 世界");
    EXPECT_EQ(doc->items[3].colour, holo::Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(doc->items[3].font, 2);
    EXPECT_EQ(doc->items[4].design, "pricetag_02");
    EXPECT_EQ(doc->items[5].sticker, 5);
    EXPECT_EQ(doc->items[5].stickerPosition, holo::Vec2(-150.0f, 125.0f));
    EXPECT_EQ(doc->items[5].stickerScale, 2.5f);
    EXPECT_EQ(doc->title, "My clip");
    EXPECT_EQ(doc->size, 720);
}

TEST(CompositionDocument, WhatCannotBeReadIsRefusedWithItsReason) {
    const std::string good = EveryKind().ToJson().dump();
    // Parses the good text afresh for each case, so a case carries only its own change and none
    // from the case before.
    auto with = [&](const std::function<void(holo::Json&)>& change) {
        holo::Json j = holo::Json::parse(good);
        change(j);
        return j.dump();
    };
    // The reason is a fragment to be found in the message, not the whole message. Messages count
    // items from one while the JSON counts from zero: damaging items[1], the effect, must be
    // reported as item 2.
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"a newer version", with([](holo::Json& j) { j["version"] = 2; }),
         "newer than this program reads"},
        {"no version", with([](holo::Json& j) { j.erase("version"); }), "\"version\""},
        {"another format", with([](holo::Json& j) { j["format"] = "x"; }), "not a composition"},
        {"an unknown mode", with([](holo::Json& j) { j["mode"] = "tool"; }), "\"mode\""},
        {"an unknown kind", with([](holo::Json& j) { j["items"][1]["kind"] = "cube"; }),
         "item 2: \"kind\""},
        {"a model without its url",
         with([](holo::Json& j) { j["items"][0]["material"].erase("url"); }),
         "item 1: \"material\""},
        {"a picture without its file", with([](holo::Json& j) { j["items"][2].erase("picture"); }),
         "item 3: \"picture\""},
        {"a colour of three numbers", with([](holo::Json& j) {
             j["items"][3]["colour"] = {1, 1, 1};
         }),
         "item 4: \"colour\" must be 4 numbers"},
        {"a text that is a number", with([](holo::Json& j) { j["items"][3]["text"] = 5; }),
         "item 4: \"text\" must be a text"},
        {"a size the app cannot record", with([](holo::Json& j) { j["render"]["size"] = 640; }),
         "\"size\" must be 512, 720 or 1024"},
        {"half a document", good.substr(0, good.size() / 2), "not valid JSON"},
        {"an empty file", "", "empty"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so a message left by an earlier case cannot satisfy a later
        // one.
        std::string error;
        EXPECT_FALSE(CompositionDocument::Parse(c.text, error)) << c.what;
        // Being refused is not enough: the message must also name the part at fault, or a case
        // could pass for an unrelated error.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(CompositionDocument, WritingReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("holostage-doc-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same id may have left, which would upset the file count
    // at the end.
    fs::remove_all(dir);
    const fs::path file = dir / "drafts" / "free.json";
    std::string error;
    CompositionDocument first = EveryKind();
    // Neither the folder nor its drafts subfolder exists at this point, so Write has to create
    // both.
    ASSERT_TRUE(first.Write(file, error)) << error;
    // Has no items and is much shorter than the first document, so any tail of the old text left
    // in the file would show when it is read back.
    CompositionDocument second;
    second.title = "second";
    ASSERT_TRUE(second.Write(file, error)) << error;
    auto back = CompositionDocument::Read(file, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, second);
    std::size_t files = 0;
    // Counts whatever lies in the drafts folder under any name, so the check does not depend on
    // how a temporary file is called.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "the temporary file was renamed, not left beside it";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace holostage::test
