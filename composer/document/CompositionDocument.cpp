/*
 * Turns a composition into versioned JSON and back, and keeps that JSON in a file. ToJson builds
 * the tree with ItemToJson; reading goes from Read through Parse to FromJson, which checks the
 * header, runs Upgrade and hands the list entries to ItemFromJson. During a read the nested
 * Readers share one error string: once it is set, later lookups find nothing, and FromJson returns
 * no document. Write goes through a temporary file that is flushed and then renamed over the
 * target.
 */
#include "document/CompositionDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace holostage {

namespace fs = std::filesystem;

namespace {

// A kind added here also needs its members in ItemToJson, any required content in ItemFromJson's
// last checks, and its name in the error text there, which is spelled out by hand.
const char* const kKinds[] = {"model", "effect", "picture", "vtext", "label", "sticker"};
const char* const kTemplateKinds[] = {"vtext", "text", "model", "image"};

// The array's length is deduced, so a list can grow without a count to maintain. The comparison is
// by content and exact case: "Model" is not "model".
template <std::size_t N>
bool OneOf(const std::string& value, const char* const (&allowed)[N]) {
    for (const char* a : allowed)
        if (value == a)
            return true;
    return false;
}

// Reads members by name with their types checked; the first wrong one is the error.
class Reader {
public:
    // Keeps references to the object and the error, so both must outlive the Reader. `where` is
    // put before the key in messages: with "item 3: position: " a bad depth reads: item 3:
    // position: "depth" must be a number.
    Reader(const holo::Json& object, std::string where, std::string& error)
        : m_object(object), m_where(std::move(where)), m_error(error) {}

    // Answers for all Readers that share the error string, so a failure in a nested object shows
    // here too.
    bool Ok() const { return m_error.empty(); }

    // A missing or null member leaves `out` as it was, which is how the defaults in the document's
    // structs survive a read. Number and Numbers do the same.
    void Text(const char* key, std::string& out) {
        if (const holo::Json* v = Find(key)) {
            if (v->is_string())
                out = v->get<std::string>();
            else
                Fail(key, "a text");
        }
    }
    template <class T>
    void Number(const char* key, T& out) {
        if (const holo::Json* v = Find(key)) {
            // Whole and fractional numbers both pass and are converted to T, so 2.7 read into an
            // int becomes 2.
            if (v->is_number())
                out = v->get<T>();
            else
                Fail(key, "a number");
        }
    }
    // Writes `n` floats in a row from `out`. Callers pass the address of a vector's or colour's x,
    // so this relies on the components lying next to each other in order.
    void Numbers(const char* key, float* out, std::size_t n) {
        const holo::Json* v = Find(key);
        if (!v)
            return;
        if (!v->is_array() || v->size() != n) {
            Fail(key, fmt::format("{} numbers", n));
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Elements before the bad one are already stored by now; that does not matter because
            // the error makes ItemFromJson drop the whole item.
            if (!(*v)[i].is_number()) {
                Fail(key, fmt::format("{} numbers", n));
                return;
            }
            out[i] = (*v)[i].get<float>();
        }
    }
    // Null stands for both "not there" and "wrong type". Callers need not tell them apart, since
    // the second has already set the error.
    const holo::Json* Object(const char* key) {
        const holo::Json* v = Find(key);
        if (v && !v->is_object()) {
            Fail(key, "an object");
            return nullptr;
        }
        return v;
    }
    const holo::Json* Array(const char* key) {
        const holo::Json* v = Find(key);
        if (v && !v->is_array()) {
            Fail(key, "a list");
            return nullptr;
        }
        return v;
    }
    void Fail(const std::string& key, const std::string& expected) {
        if (m_error.empty())
            m_error = fmt::format("{}\"{}\" must be {}", m_where, key, expected);
    }

private:
    const holo::Json* Find(const char* key) const {
        // Once an error is set, every member looks absent. Callers can therefore run straight
        // through a row of reads and test Ok once at the end, and the message stays that of the
        // first fault.
        if (!m_error.empty())
            return nullptr;
        auto it = m_object.find(key);
        return it == m_object.end() || it->is_null() ? nullptr : &*it;
    }

    const holo::Json& m_object;
    std::string m_where;
    std::string& m_error;
};

// Writes just the members the kind uses, so values left in other fields are lost on a round trip:
// a picture item with `text` set comes back with an empty text.
holo::Json ItemToJson(const CompositionItem& item) {
    holo::Json j;
    j["kind"] = item.kind;
    if (item.kind == "model" || item.kind == "effect")
        j["material"] = {{"id", item.materialId}, {"url", item.materialUrl}};
    if (item.kind == "picture")
        j["picture"] = item.picture;
    if (item.kind == "sticker") {
        // A sticker lies on the overlay, so it gets a 2D place and a scale instead of the depth,
        // horizontal and vertical position of the other kinds.
        j["sticker"] = item.sticker;
        j["stickerPosition"] = {item.stickerPosition.x, item.stickerPosition.y};
        j["stickerScale"] = item.stickerScale;
    } else {
        // The names map to axes out of x, y, z order: position (1, 2, 3) becomes depth 3,
        // horizontal 1, vertical 2. ItemFromJson must use the same mapping.
        j["position"] = {{"depth", item.position.z},
                         {"horizontal", item.position.x},
                         {"vertical", item.position.y}};
    }
    // Tests whether a thickness was set, not its value, so a thickness of 0 is written and an
    // unset one is left out.
    if (item.thickness)
        j["thickness"] = *item.thickness;
    if (!item.path.empty())
        j["path"] = item.path;
    if (item.kind == "label")
        j["design"] = item.design;
    if (item.kind == "vtext" || item.kind == "label") {
        j["text"] = item.text;
        j["colour"] = {item.colour.x, item.colour.y, item.colour.z, item.colour.w};
        j["font"] = item.font;
    }
    j["block"] = {{"start", item.blockStart}, {"length", item.blockLength}};
    if (!item.clock.empty())
        j["clock"] = item.clock;
    return j;
}

// `index` counts from 0 and the messages from 1. Members are read whatever the kind is, and what
// the kind requires is checked last. On failure the result is empty and `error` is set.
std::optional<CompositionItem> ItemFromJson(const holo::Json& j, std::size_t index,
                                            std::string& error) {
    const std::string where = fmt::format("item {}: ", index + 1);
    if (!j.is_object()) {
        error = where + "must be an object";
        return std::nullopt;
    }
    CompositionItem item;
    Reader r(j, where, error);
    r.Text("kind", item.kind);
    // A missing kind is still the empty string here, which is not in the list, so it is refused as
    // well.
    if (r.Ok() && !OneOf(item.kind, kKinds))
        r.Fail("kind", "one of model, effect, picture, vtext, label, sticker");
    // The nested Reader writes to the same error, so a bad "url" in here also stops the reads on
    // `r` that follow.
    if (const holo::Json* material = r.Object("material")) {
        Reader m(*material, where + "material: ", error);
        m.Text("id", item.materialId);
        m.Text("url", item.materialUrl);
    }
    r.Text("picture", item.picture);
    if (const holo::Json* position = r.Object("position")) {
        Reader p(*position, where + "position: ", error);
        p.Number("depth", item.position.z);
        p.Number("horizontal", item.position.x);
        p.Number("vertical", item.position.y);
    }
    float thickness = 0;
    // Number leaves 0 both for a missing member and for a written 0, so presence is tested
    // separately. Null counts as missing, as it does in Find.
    bool hasThickness = j.contains("thickness") && !j["thickness"].is_null();
    r.Number("thickness", thickness);
    if (hasThickness)
        item.thickness = thickness;
    r.Text("path", item.path);
    r.Text("design", item.design);
    r.Text("text", item.text);
    r.Numbers("colour", &item.colour.x, 4);
    r.Number("font", item.font);
    r.Number("sticker", item.sticker);
    r.Numbers("stickerPosition", &item.stickerPosition.x, 2);
    r.Number("stickerScale", item.stickerScale);
    if (const holo::Json* block = r.Object("block")) {
        Reader b(*block, where + "block: ", error);
        b.Number("start", item.blockStart);
        b.Number("length", item.blockLength);
    }
    if (const holo::Json* clock = r.Array("clock"))
        for (const holo::Json& t : *clock) {
            if (!t.is_number()) {
                r.Fail("clock", "a list of seconds");
                break;
            }
            item.clock.push_back(t.get<float>());
        }
    // Must come before the checks on required content: after an error the remaining members are
    // skipped, so an empty url would not mean that the document lacks one.
    if (!r.Ok())
        return std::nullopt;
    // A material needs its url, while its id may be empty. The sticker number starts as -1, so a
    // missing one fails here and 0 passes.
    if ((item.kind == "model" || item.kind == "effect") && item.materialUrl.empty())
        r.Fail("material", "an object with the material's \"url\"");
    else if (item.kind == "picture" && item.picture.empty())
        r.Fail("picture", "the picture's path");
    else if (item.kind == "sticker" && item.sticker < 0)
        r.Fail("sticker", "the sticker's number");
    if (!r.Ok())
        return std::nullopt;
    return item;
}

// Brings a document of an earlier version up to the current one, in place. Version 1 is the
// first; each later version adds its step here, so every document ever written still reads.
bool Upgrade(holo::Json&, int, std::string&) {
    // A step that returns false must set the error itself, because FromJson then returns at once
    // without adding a message.
    return true;
}

}  // namespace

// Does no checking: an unknown mode or size is written as it stands and refused only when read
// back. "items" is written even when empty, "template" only in template mode.
holo::Json CompositionDocument::ToJson() const {
    holo::Json j;
    j["format"] = kFormat;
    j["version"] = kVersion;
    j["mode"] = mode;
    holo::Json list = holo::Json::array();
    for (const CompositionItem& item : items) list.push_back(ItemToJson(item));
    j["items"] = std::move(list);
    if (mode == "template") {
        holo::Json edits = holo::Json::array();
        for (const TemplateReplacement& r : replacements) {
            holo::Json e;
            e["kind"] = r.kind;
            e["index"] = r.index;
            // For the two text kinds an empty text is an edit in itself, the user having cleared
            // it, so it is written. Other kinds carry a text only when there is one.
            if (!r.text.empty() || r.kind == "vtext" || r.kind == "text")
                e["text"] = r.text;
            if (r.kind == "model")
                e["material"] = {{"id", r.materialId}, {"url", r.materialUrl}};
            if (r.kind == "image")
                e["picture"] = r.picture;
            edits.push_back(std::move(e));
        }
        j["template"] = {{"id", templateId}, {"url", templateUrl}, {"items", std::move(edits)}};
    }
    j["render"] = {{"title", title}, {"size", size}};
    return j;
}

std::optional<CompositionDocument> CompositionDocument::FromJson(const holo::Json& source,
                                                                 std::string& error) {
    // The Readers take a non-empty string as a failure already met, so text left over from the
    // caller would get a good document refused.
    error.clear();
    if (!source.is_object()) {
        error = "a composition document is a JSON object";
        return std::nullopt;
    }
    // Upgrade changes the tree in place and the caller's is const, so the work is done on a copy.
    holo::Json json = source;
    auto format = json.find("format");
    if (format == json.end() || !format->is_string() || *format != kFormat) {
        error = fmt::format("not a composition document (\"format\" must be \"{}\")", kFormat);
        return std::nullopt;
    }
    auto version = json.find("version");
    // Accepts 1 but not 1.0 or "1", since the value must be stored as an integer.
    if (version == json.end() || !version->is_number_integer() || version->get<int>() < 1) {
        error = "\"version\" must be a whole number from 1";
        return std::nullopt;
    }
    const int v = version->get<int>();
    if (v > kVersion) {
        error = fmt::format(
            "composition document version {} is newer than this program reads (up to {}); "
            "open it with a newer holostage",
            v, kVersion);
        return std::nullopt;
    }
    if (!Upgrade(json, v, error))
        return std::nullopt;

    CompositionDocument doc;
    Reader r(json, "", error);
    r.Text("mode", doc.mode);
    // A document without "mode" passes as "free", the default of the struct.
    if (r.Ok() && doc.mode != "free" && doc.mode != "template")
        r.Fail("mode", "\"free\" or \"template\"");
    if (const holo::Json* list = r.Array("items"))
        for (std::size_t i = 0; i < list->size() && error.empty(); ++i)
            if (auto item = ItemFromJson((*list)[i], i, error))
                doc.items.push_back(std::move(*item));
    if (const holo::Json* templ = r.Object("template")) {
        Reader t(*templ, "template: ", error);
        t.Text("id", doc.templateId);
        t.Text("url", doc.templateUrl);
        if (const holo::Json* edits = t.Array("items"))
            for (std::size_t i = 0; i < edits->size() && error.empty(); ++i) {
                const holo::Json& e = (*edits)[i];
                const std::string where = fmt::format("template item {}: ", i + 1);
                if (!e.is_object()) {
                    error = where + "must be an object";
                    break;
                }
                TemplateReplacement rep;
                // Each edit gets its own Reader for the message prefix, but on the shared error,
                // so a bad edit also ends the loop through its condition.
                Reader er(e, where, error);
                er.Text("kind", rep.kind);
                if (er.Ok() && !OneOf(rep.kind, kTemplateKinds))
                    er.Fail("kind", "one of vtext, text, model, image");
                er.Number("index", rep.index);
                er.Text("text", rep.text);
                er.Text("picture", rep.picture);
                if (const holo::Json* material = er.Object("material")) {
                    Reader m(*material, where + "material: ", error);
                    m.Text("id", rep.materialId);
                    m.Text("url", rep.materialUrl);
                }
                if (er.Ok())
                    doc.replacements.push_back(std::move(rep));
            }
    }
    if (const holo::Json* render = r.Object("render")) {
        Reader rr(*render, "render: ", error);
        rr.Text("title", doc.title);
        rr.Number("size", doc.size);
        // A missing size keeps the default 512; a value in between, such as 600, is refused rather
        // than rounded.
        if (rr.Ok() && doc.size != 512 && doc.size != 720 && doc.size != 1024)
            rr.Fail("size", "512, 720 or 1024");
    }
    if (!error.empty())
        return std::nullopt;
    // The url is required in template mode only. A "template" object in a free document is still
    // read and its types are checked.
    if (doc.mode == "template" && doc.templateUrl.empty()) {
        error = "a template composition needs \"template\" with the template's \"url\"";
        return std::nullopt;
    }
    return doc;
}

std::optional<CompositionDocument> CompositionDocument::Parse(const std::string& text,
                                                              std::string& error) {
    // The last argument turns exceptions off: bad input gives a discarded value, which is tested
    // next.
    holo::Json json = holo::Json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        error = text.empty() ? "the document is empty" : "the document is not valid JSON";
        return std::nullopt;
    }
    return FromJson(json, error);
}

bool CompositionDocument::Write(const fs::path& path, std::string& error) const {
    // With `replace`, bytes that are not valid UTF-8 become the replacement character; the default
    // handler would throw on them.
    const std::string text =
        ToJson().dump(2, ' ', false, holo::Json::error_handler_t::replace) + "\n";
    // A failure to make the folder is not tested here because the open below then fails and
    // reports it.
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    // Lies beside the target so that the rename stays on one file system. The process id and this
    // object's address keep the names of simultaneous writes apart. Drafts::ModeStarted recognises
    // leftovers by the ".tmp-" part, so the two must agree.
    const fs::path temporary = path.string() + fmt::format(".tmp-{}-{}", ::getpid(),
                                                           reinterpret_cast<std::uintptr_t>(this));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = fmt::format("cannot write '{}': {}", temporary.string(), std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked: if 100 of 250 go out, the next round starts at
        // byte 100 with 150 left.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal came before any byte was taken; `done` is unchanged, so the same bytes are
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = fmt::format("cannot write '{}': {}", temporary.string(), std::strerror(errno));
            ::close(fd);
            fs::remove(temporary, ec);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = fmt::format("cannot flush '{}': {}", temporary.string(), std::strerror(errno));
        fs::remove(temporary, ec);
        return false;
    }
    // Must follow the flush: renamed first, the final name could point at incomplete content after
    // a power cut.
    fs::rename(temporary, path, ec);
    if (ec) {
        error = fmt::format("cannot rename '{}' to '{}': {}", temporary.string(), path.string(),
                            ec.message());
        fs::remove(temporary, ec);
        return false;
    }
    // The rename itself lasts only once the folder's entry is on disk.
    if (const int dir = ::open(path.has_parent_path() ? path.parent_path().c_str() : ".",
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // A folder that cannot be opened or synced does not fail the write, since the new content is
    // already in place under its name.
    return true;
}

std::optional<CompositionDocument> CompositionDocument::Read(const fs::path& path,
                                                             std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot read '{}': {}", path.string(), std::strerror(errno));
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto doc = Parse(text.str(), error);
    // Parse knows no path, so it is added here. A file of no bytes gives: '<path>': the document
    // is empty.
    if (!doc)
        error = fmt::format("'{}': {}", path.string(), error);
    return doc;
}

}  // namespace holostage
