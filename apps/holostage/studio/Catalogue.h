// The studio's material library: the models, effects and templates a content folder (or a
// content server) offers, with the address the host hands the system when one is picked.
//
// A content root may carry `catalogue.json`:
//   {"materials": [{"kind": "model", "id": "101", "name": "Robot", "path": "models/robot.zip"}]}
// kind is model, effect or template; id is the id the host sends (distinct per kind); name is
// optional (the file's stem otherwise); path is relative to the root, '/'-separated. A
// catalogue is outside input: an entry naming a path that could leave the content root (empty,
// absolute, "..", ".", a backslash, a control character) is skipped with a warning, like any
// other bad entry, and the rest is kept.
//
// Without a catalogue the folder is scanned the way content is served: models/*.zip, the files
// in assets/Android/effects/ and in templates/. A scanned file's id is derived from its
// relative path (ScannedId), so it stays the same from run to run.
//
// Entries come sorted by kind (model, effect, template), then name, then path. LoadCatalogue and
// FetchCatalogue also log each warning and the error; ParseCatalogue and ScanContent only
// return them. Everything here runs on the calling thread except FetchCatalogue, whose callback
// arrives on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace holo {
class HttpTransfer;
}

namespace holostage::studio {

enum class MaterialKind { Model, Effect, Template };

// The host's material type: "2" model package, "3" effect bundle, "4" template bundle.
const char* MaterialType(MaterialKind kind);
// "model", "effect", "template": the word catalogue.json uses.
const char* KindName(MaterialKind kind);
std::optional<MaterialKind> KindFromName(std::string_view name);
std::optional<MaterialKind> KindFromType(std::string_view type);

struct CatalogueEntry {
    MaterialKind kind = MaterialKind::Model;
    std::string type;  // "2", "3" or "4", from kind
    std::string id;
    std::string name;  // for people: "Robot", "Birthday card"
    std::string path;  // relative to the content root: "models/robot.zip"
    std::string url;   // base + "/" + path, percent-encoded
};

struct Catalogue {
    std::vector<CatalogueEntry> entries;
    // One line per entry left out, saying which and why.
    std::vector<std::string> warnings;
    // Set when there is no catalogue at all (unreadable, not JSON, no "materials" array,
    // server failure); entries is then empty.
    std::string error;
    bool Ok() const { return error.empty(); }
};

// Why `path` may not name a file of the content root, or empty when it may.
std::string ContentPathProblem(std::string_view path);

// baseUrl without trailing '/' + "/" + path with each piece percent-encoded.
std::string MaterialUrl(std::string_view baseUrl, std::string_view path);

// A file name as people read it: extension dropped (a letters-only one: "lantern.zip",
// "sparkle.ab"), '_' and '-' as spaces, first letter upper case: "template_01" -> "Template 01".
std::string HumanName(std::string_view fileName);

// The id a scanned file gets: 100000 + (the first eight bytes of SHA-256 of its relative path,
// big-endian) mod 900000, as decimal. ScanContent resolves a clash within a kind by taking the
// next free number, files in path order.
std::string ScannedId(std::string_view relativePath);

// The host command that picks `entry`:
// {"message":"selectMaterial","materials":[{"type":"2","id":"101","url":"..."}]}
std::string SelectMaterialCommand(const CatalogueEntry& entry);

// Parses catalogue.json text; URLs are made against baseUrl.
Catalogue ParseCatalogue(std::string_view text, std::string_view baseUrl);

// The served files of `contentDir`, ids from ScannedId, names from HumanName.
Catalogue ScanContent(const std::filesystem::path& contentDir, std::string_view baseUrl);

// contentDir/catalogue.json when there is one, else ScanContent. Entries whose file is not a
// regular file inside contentDir (symbolic links followed) are left out with a warning.
Catalogue LoadCatalogue(const std::filesystem::path& contentDir, std::string_view baseUrl);

// Fetches baseUrl + "/catalogue.json" with the engine's HTTP layer and parses it against
// baseUrl. `done` runs on the main thread (through the dispatcher), with `error` set when the
// server has none (404), cannot be reached or answers something that is not a catalogue. The
// transfer is returned so the caller may cancel it (then `done` never runs).
std::shared_ptr<holo::HttpTransfer> FetchCatalogue(std::string baseUrl,
                                                   std::function<void(Catalogue)> done);

}  // namespace holostage::studio
