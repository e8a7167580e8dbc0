/*
 * Builds the list of materials a content folder offers, from its catalogue.json or, when there is
 * none, from the files in three fixed folders. LoadCatalogue picks the source for a local folder
 * and FetchCatalogue gets the JSON from a server; both hand the text to ParseCatalogue. Entries
 * are made by MakeEntry and come out sorted. A bad entry costs only itself and leaves a warning,
 * while a failure of the whole source sets the error instead. Local lists also pass through
 * KeepServed, which drops entries whose file cannot be served.
 */
#include "studio/Catalogue.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/core/Strings.h>
#include <holo/io/Files.h>
#include <holo/io/Hash.h>
#include <holo/io/Http.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Json.h>

namespace holostage::studio {

namespace fs = std::filesystem;

namespace {

// A catalogue is a short list; anything far larger is not one.
constexpr std::size_t kMaxCatalogueBytes = 8u << 20;
// Counted in bytes, so an id in non-ASCII text reaches the limit with fewer characters. An id of
// exactly this size still passes.
constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxPathBytes = 1024;

// Outside text quoted in a warning, cut short so one bad entry cannot flood the log.
std::string Quote(std::string_view text) {
    constexpr std::size_t kMax = 80;
    std::string out(text.substr(0, kMax));
    // A line break in the quoted text would split the log line, so control bytes become '?'. Bytes
    // of 0x80 and above stay, which keeps non-ASCII names readable.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    // Compares the original length, since out is already cut: a text of 100 bytes gives its first
    // 80 and the dots, one of exactly 80 gets no dots.
    if (text.size() > kMax)
        out += "...";
    return "'" + out + "'";
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The address without "user:password@", for messages.
std::string UrlForMessages(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::string(url);
    const auto hostStart = scheme + 3;
    const auto hostEnd = url.find('/', hostStart);
    // Only the part before the first '/' after the scheme is searched, so an '@' in the path is
    // not taken for the end of a login. The last '@' counts, because a password may hold one
    // itself. Without a '/', hostEnd is npos and the whole address is searched.
    const auto at = url.substr(0, hostEnd).rfind('@');
    if (at == std::string_view::npos || at < hostStart)
        return std::string(url);
    return std::string(url.substr(0, hostStart)) + std::string(url.substr(at + 1));
}

int KindOrder(MaterialKind kind) {
    // The list order follows the numeric values of the enum, so reordering MaterialKind reorders
    // every catalogue.
    return static_cast<int>(kind);
}

void SortEntries(std::vector<CatalogueEntry>& entries) {
    // Orders by kind, then by name without regard to case, then by path, so entries that share a
    // name still get a repeatable order. Entries equal in all three keep the order they were added
    // in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CatalogueEntry& a, const CatalogueEntry& b) {
                         if (a.kind != b.kind)
                             return KindOrder(a.kind) < KindOrder(b.kind);
                         const std::string na = holo::Lower(a.name), nb = holo::Lower(b.name);
                         if (na != nb)
                             return na < nb;
                         return a.path < b.path;
                     });
}

CatalogueEntry MakeEntry(MaterialKind kind, std::string id, std::string name, std::string path,
                         std::string_view baseUrl) {
    CatalogueEntry e;
    e.kind = kind;
    e.type = MaterialType(kind);
    e.id = std::move(id);
    e.name = std::move(name);
    // The address must be built before the next line moves path away.
    e.url = MaterialUrl(baseUrl, path);
    e.path = std::move(path);
    return e;
}

// Whether `path` under `root` is a regular file that stays inside root once links are followed.
std::string ServedFileProblem(const fs::path& root, const std::string& path) {
    std::error_code ec;
    // Both sides are resolved to real paths before they are compared; with links left in, a link
    // inside the folder could point elsewhere and still look like a child of root. The error_code
    // forms turn a missing file into a reason instead of an exception.
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec)
        return "the content folder cannot be read";
    const fs::path real = fs::canonical(root / path, ec);
    if (ec)
        return "no such file in the content folder";
    // Compares whole path components, not characters, so a sibling folder "content2" does not
    // count as inside "content". The file is inside only if every component of the root was
    // matched, which is when r reaches the end.
    auto [r, p] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    if (r != realRoot.end())
        return "it leads outside the content folder";
    if (!fs::is_regular_file(real, ec))
        return "it is not a file";
    return {};
}

// Keeps the order of the surviving entries and turns each dropped one into a warning. If the root
// itself cannot be read, every entry is dropped for that reason, yet the catalogue's error stays
// unset.
void KeepServed(Catalogue& catalogue, const fs::path& root) {
    std::vector<CatalogueEntry> kept;
    for (CatalogueEntry& e : catalogue.entries) {
        const std::string why = ServedFileProblem(root, e.path);
        if (why.empty()) {
            kept.push_back(std::move(e));
        } else {
            catalogue.warnings.push_back(std::string(KindName(e.kind)) + " " + Quote(e.id) + " (" +
                                         Quote(e.path) + ") left out: " + why);
        }
    }
    catalogue.entries = std::move(kept);
}

// Logs source as it is given, so an address that may carry a login has to go through
// UrlForMessages first, as FetchCatalogue does.
void Report(const Catalogue& c, std::string_view source) {
    for (const std::string& w : c.warnings) spdlog::warn("catalogue {}: {}", source, w);
    if (!c.Ok())
        spdlog::error("no catalogue: {}", c.error);
}

}  // namespace

// --- Kinds ---

const char* MaterialType(MaterialKind kind) {
    switch (kind) {
        case MaterialKind::Model:
            return "2";
        case MaterialKind::Effect:
            return "3";
        case MaterialKind::Template:
            return "4";
    }
    return "2";
}

const char* KindName(MaterialKind kind) {
    switch (kind) {
        case MaterialKind::Model:
            return "model";
        case MaterialKind::Effect:
            return "effect";
        case MaterialKind::Template:
            return "template";
    }
    return "model";
}

std::optional<MaterialKind> KindFromName(std::string_view name) {
    // Searches by calling KindName, so the names are written in one place. A new kind has to be
    // added to this list and the one in KindFromType as well as to the switches, or it is never
    // found.
    for (MaterialKind k : {MaterialKind::Model, MaterialKind::Effect, MaterialKind::Template})
        if (name == KindName(k))
            return k;
    return std::nullopt;
}

std::optional<MaterialKind> KindFromType(std::string_view type) {
    for (MaterialKind k : {MaterialKind::Model, MaterialKind::Effect, MaterialKind::Template})
        if (type == MaterialType(k))
            return k;
    return std::nullopt;
}

// --- Paths, addresses, names, ids ---

std::string ContentPathProblem(std::string_view path) {
    if (path.empty())
        return "the path is empty";
    if (path.size() > kMaxPathBytes)
        return "the path is too long";
    if (!holo::IsValidUtf8(path))
        return "the path is not UTF-8 text";
    if (HasControl(path))
        return "the path has a control character";
    if (path.find('\\') != std::string_view::npos)
        return "the path has a backslash (pieces are separated by '/')";
    if (path.front() == '/')
        return "the path is absolute (it must be relative to the content folder)";
    std::size_t start = 0;
    // The "<=" lets a trailing '/' be caught: for "a/" the second round starts at 2, the size, and
    // finds an empty piece. For "a/b" start ends at 4, past the size of 3, and the loop stops.
    // Pieces are compared whole, so "a..b" is allowed.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (piece.empty())
            return "the path has an empty piece ('//' or a trailing '/')";
        if (piece == "..")
            return "the path has '..' (it must stay inside the content folder)";
        if (piece == ".")
            return "the path has a '.' piece";
        start = end + 1;
    }
    return {};
}

std::string MaterialUrl(std::string_view baseUrl, std::string_view path) {
    while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.remove_suffix(1);
    // The base has lost its trailing slashes by now, so exactly one '/' joins the two: "b//" and
    // "x" give "b/x".
    return std::string(baseUrl) + "/" + holo::PercentEncode(path, true);
}

std::string HumanName(std::string_view fileName) {
    std::string_view stem = fileName;
    // Cuts an ending only if it is 1 to 5 letters, so "scene.v2" keeps its ".v2" because of the
    // digit. A dot in first place does not start an ending.
    if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) {
        const std::string_view ext = stem.substr(dot + 1);
        const bool letters = !ext.empty() && ext.size() <= 5 &&
                             std::all_of(ext.begin(), ext.end(),
                                         [](unsigned char c) { return std::isalpha(c) != 0; });
        if (letters)
            stem = stem.substr(0, dot);
    }
    std::string name;
    for (char c : stem) {
        // Runs of separators become one space and leading ones vanish: "red_fox--v2.zip" turns
        // into "Red fox v2". A name made only of separators ends up empty, and the file name is
        // returned unchanged.
        if (c == '_' || c == '-' || c == ' ') {
            if (!name.empty() && name.back() != ' ')
                name.push_back(' ');
        } else {
            name.push_back(c);
        }
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty())
        return std::string(fileName);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string ScannedId(std::string_view relativePath) {
    // Derives the id from the path alone, so it is the same on every run until the file is
    // renamed. The first eight digest bytes form one number; its remainder of 0 to 899999 is
    // shifted to 100000 to 999999, which is six digits without leading zeros. Different paths can
    // share a result, and ScanContent settles that.
    const holo::Sha256Digest digest = holo::Sha256(relativePath);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | digest[static_cast<std::size_t>(i)];
    return std::to_string(100000 + value % 900000);
}

std::string SelectMaterialCommand(const CatalogueEntry& entry) {
    holo::Json material;
    material["type"] = entry.type;
    material["id"] = entry.id;
    material["url"] = entry.url;
    holo::Json command;
    command["message"] = "selectMaterial";
    // The message carries a list even for a single material, hence the explicit array.
    command["materials"] = holo::Json::array({material});
    return holo::DumpJson(command);
}

// --- Reading a catalogue ---

Catalogue ParseCatalogue(std::string_view text, std::string_view baseUrl) {
    Catalogue out;
    if (text.size() > kMaxCatalogueBytes) {
        out.error =
            "the catalogue is larger than " + std::to_string(kMaxCatalogueBytes >> 20) + " MB";
        return out;
    }
    std::string parseError;
    const auto json = holo::ParseJson(text, &parseError);
    if (!json) {
        out.error = "the catalogue is not JSON: " + parseError;
        return out;
    }
    // The lookup is done only on an object; other JSON, such as a bare list, gets end() and the
    // same error as a missing "materials".
    const auto materials = json->is_object() ? json->find("materials") : json->end();
    if (!json->is_object() || materials == json->end() || !materials->is_array()) {
        out.error = "the catalogue has no \"materials\" array";
        return out;
    }
    // id -> name, per kind: a second entry with a taken id would make the system take one
    // material for the other.
    std::map<std::pair<MaterialKind, std::string>, std::string> taken;
    std::size_t index = 0;
    for (const holo::Json& m : *materials) {
        // Counts before any check, so the number in a warning is the entry's position in the file,
        // starting at 1, with left-out entries included.
        ++index;
        const std::string where = "entry " + std::to_string(index);
        auto warn = [&](const std::string& why) {
            out.warnings.push_back(where + " left out: " + why);
        };
        if (!m.is_object()) {
            warn("not an object");
            continue;
        }
        const auto kindIt = m.find("kind");
        const std::optional<MaterialKind> kind =
            kindIt != m.end() && kindIt->is_string()
                ? KindFromName(kindIt->get_ref<const std::string&>())
                : std::nullopt;
        if (!kind) {
            warn("\"kind\" must be \"model\", \"effect\" or \"template\"");
            continue;
        }
        std::string id;
        if (const auto idIt = m.find("id"); idIt != m.end()) {
            // A whole number is accepted and turned into text, so 42 and "42" are the same id. A
            // negative number, a fraction or any other type leaves id empty, and the check below
            // refuses it.
            if (idIt->is_string())
                id = idIt->get<std::string>();
            else if (idIt->is_number_unsigned())
                id = std::to_string(idIt->get<std::uint64_t>());
        }
        if (id.empty() || id.size() > kMaxIdBytes || HasControl(id) || !holo::IsValidUtf8(id)) {
            warn("\"id\" must be a text of 1 to " + std::to_string(kMaxIdBytes) +
                 " printable characters");
            continue;
        }
        const auto pathIt = m.find("path");
        if (pathIt == m.end() || !pathIt->is_string()) {
            warn("no \"path\" text");
            continue;
        }
        const std::string path = pathIt->get<std::string>();
        if (const std::string why = ContentPathProblem(path); !why.empty()) {
            warn(Quote(path) + ": " + why);
            continue;
        }
        std::string name;
        if (const auto nameIt = m.find("name"); nameIt != m.end()) {
            if (!nameIt->is_string() || HasControl(nameIt->get_ref<const std::string&>()) ||
                !holo::IsValidUtf8(nameIt->get_ref<const std::string&>())) {
                warn("\"name\" must be printable text");
                continue;
            }
            name = std::string(holo::Trim(nameIt->get_ref<const std::string&>()));
        }
        // A path without '/' works too: rfind gives npos, and adding 1 wraps to 0, the start of
        // the path. ContentPathProblem has ruled out a trailing '/', so the last piece is not
        // empty.
        if (name.empty())
            name = HumanName(path.substr(path.rfind('/') + 1));
        // The first entry with an id wins, since emplace leaves an existing slot alone and the
        // warning names its holder. This comes after the other checks so that a refused entry does
        // not occupy an id. The map takes a copy of name, which is moved from further down.
        const auto [slot, fresh] = taken.emplace(std::pair{*kind, id}, name);
        if (!fresh) {
            warn(std::string(KindName(*kind)) + " id " + Quote(id) + " is taken by " +
                 Quote(slot->second));
            continue;
        }
        out.entries.push_back(MakeEntry(*kind, id, std::move(name), path, baseUrl));
    }
    SortEntries(out.entries);
    return out;
}

Catalogue ScanContent(const fs::path& contentDir, std::string_view baseUrl) {
    Catalogue out;
    struct Folder {
        MaterialKind kind;
        const char* folder;
        const char* extension;  // lower case; empty takes every file
    };
    for (const Folder& f : {Folder{MaterialKind::Model, "models", ".zip"},
                            Folder{MaterialKind::Effect, "assets/Android/effects", ""},
                            Folder{MaterialKind::Template, "templates", ""}}) {
        // Starts empty for each folder: ids need to be unique only within a kind, the same rule
        // ParseCatalogue keeps.
        std::set<std::string> ids;
        // ListTopLevelFiles gives name order, so clashes resolve the same way every run.
        for (const fs::path& file : holo::ListTopLevelFiles(contentDir / f.folder)) {
            const std::string fileName = file.filename().string();
            if (fileName.empty() || fileName.front() == '.')
                continue;
            // The ending is lowered before comparing, so "A.ZIP" counts as a model. An empty
            // extension skips the test.
            if (*f.extension && holo::Lower(file.extension().string()) != f.extension)
                continue;
            const std::string path = std::string(f.folder) + "/" + fileName;
            if (const std::string why = ContentPathProblem(path); !why.empty()) {
                out.warnings.push_back(Quote(path) + " left out: " + why);
                continue;
            }
            // On a clash the later file takes the next free number, going from 999999 round to
            // 100000. Two files that both hash to 999999 thus get 999999 and 100000, in name
            // order.
            std::uint64_t n = std::stoull(ScannedId(path));
            while (ids.count(std::to_string(n))) n = n == 999999 ? 100000 : n + 1;
            ids.insert(std::to_string(n));
            out.entries.push_back(
                MakeEntry(f.kind, std::to_string(n), HumanName(fileName), path, baseUrl));
        }
    }
    KeepServed(out, contentDir);
    SortEntries(out.entries);
    return out;
}

Catalogue LoadCatalogue(const fs::path& contentDir, std::string_view baseUrl) {
    const fs::path file = contentDir / "catalogue.json";
    std::error_code ec;
    Catalogue out;
    if (!fs::exists(file, ec)) {
        out = ScanContent(contentDir, baseUrl);
        Report(out, contentDir.string());
        return out;
    }
    // Once catalogue.json exists it is the only source: if it cannot be read or parsed, the result
    // is an error and not a folder scan.
    if (const auto text = holo::ReadFileText(file)) {
        out = ParseCatalogue(*text, baseUrl);
        if (out.Ok())
            KeepServed(out, contentDir);
        else
            out.error = file.string() + ": " + out.error;
    } else {
        out.error = file.string() + " cannot be read";
    }
    Report(out, file.string());
    return out;
}

// --- From a server ---

std::shared_ptr<holo::HttpTransfer> FetchCatalogue(std::string baseUrl,
                                                   std::function<void(Catalogue)> done) {
    while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
    holo::HttpRequest request;
    request.url = baseUrl + "/catalogue.json";
    // Taken before the request is moved into Send. Messages in the callback use this form, while
    // baseUrl itself goes into the entries' addresses.
    const std::string shown = UrlForMessages(request.url);
    return holo::Http::Send(
        std::move(request), {},
        [baseUrl, shown, done = std::move(done)](holo::HttpResponse& response) {
            Catalogue out;
            if (!response.Ok()) {
                if (response.status == 404)
                    out.error = "the server has no catalogue: " + shown + " was not found (404)";
                else if (response.Answered())
                    out.error = shown + " answered HTTP status " + std::to_string(response.status);
                else
                    out.error = "cannot fetch " + shown + ": " + response.error;
            } else {
                // KeepServed needs a local folder, so a fetched list goes through the checks of
                // ParseCatalogue alone.
                out = ParseCatalogue(response.Text(), baseUrl);
                if (!out.Ok())
                    out.error = shown + ": " + out.error;
            }
            Report(out, shown);
            // The callback is optional. It is called after a failure too, with the reason in the
            // catalogue's error.
            if (done)
                done(std::move(out));
        });
}

}  // namespace holostage::studio
