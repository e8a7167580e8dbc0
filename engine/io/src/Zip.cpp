/*
 * Lists, extracts and writes zip archives through libzip. Extraction treats the archive's contents
 * as unproven: it checks the declared sizes first, then each entry name, and finally counts the
 * bytes that really come out while copying. The limits behind those checks are shared by the
 * process and guarded by a mutex; an extraction copies them once and keeps that copy to its end.
 * Writing only queues the entries, and libzip reads their sources and produces the archive when it
 * is closed.
 */
#include "holo/io/Zip.h"

#include "holo/io/Files.h"

#include <spdlog/spdlog.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

namespace holo {
namespace fs = std::filesystem;
namespace {

struct ArchiveCloser {
    // Discarding closes the archive without writing anything back, which suits handles opened only
    // for reading.
    void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

Archive OpenForReading(const fs::path& archive, std::string& error) {
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        // The text belongs to ze, so it is copied into error before zip_error_fini releases it.
        error = zip_error_strerror(&ze);
        zip_error_fini(&ze);
    }
    return Archive(za);
}

// ExtractZip compares CopyEntry's error with this text to tell a limit that was hit from a read or
// write failure, so both must keep using the constant.
constexpr const char* kBeyondLimit = "expands beyond the extraction limit";
std::mutex g_limitsMutex;
ZipLimits g_limits;

// Writes one entry through a buffer; the CRC of the entry is checked by libzip at its end,
// which is what rejects a wrong traditional-encryption password that passed the check byte.
// At most `budget` bytes are written; `written` counts them.
bool CopyEntry(zip_file_t* zf, const fs::path& out, std::uint64_t budget, std::uint64_t& written,
               std::string& error) {
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot create " + out.string();
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
        if (n < 0) {
            error = zip_file_strerror(zf);
            return false;
        }
        if (n == 0) {
            break;
        }
        // The inner min keeps the subtraction from wrapping below zero. With a budget of 100000
        // and 65536 bytes written, 34464 remain, so another full 65536-byte chunk is refused
        // before any of it reaches the file.
        if (static_cast<std::uint64_t>(n) > budget - std::min(budget, written)) {
            error = kBeyondLimit;
            return false;
        }
        written += static_cast<std::uint64_t>(n);
        file.write(buffer.data(), n);
    }
    // Closing flushes the stream, so a disk that fills up late still shows in the check below.
    file.close();
    if (!file) {
        error = "cannot write " + out.string();
        return false;
    }
    return true;
}

// Checks what the archive declares before anything is written; empty when it is in bounds.
std::string CheckDeclaredSizes(zip_t* za, const ZipLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // A negative count is tested before the cast, which would otherwise turn it into a huge
    // number.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
        return std::to_string(count) + " entries, more than the limit of " +
               std::to_string(limits.maxEntries);
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            continue;  // reported when the entry is read
        // A size the archive does not state counts as 0 here; such an entry is bounded only by the
        // byte count during copying.
        const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        const std::string name = st.name ? st.name : "";
        if (size > limits.maxEntryBytes)
            return "entry '" + name + "' declares " + std::to_string(size) +
                   " bytes, more than the limit of " + std::to_string(limits.maxEntryBytes);
        // Small entries are exempt, since short repetitive data can reach a high ratio harmlessly.
        // The division is whole-numbered: 1000 bytes from 3 give 333, which passes a limit of 333.
        // A packed size of 0 is taken as 1 to avoid dividing by zero.
        if (size > limits.ratioFloorBytes &&
            size / std::max<std::uint64_t>(packed, 1) > limits.maxRatio)
            return "entry '" + name + "' expands " + std::to_string(size) + " bytes from " +
                   std::to_string(packed) + ", more than " + std::to_string(limits.maxRatio) +
                   " times";
        total += size;
        if (total > limits.maxTotalBytes)
            return "the entries declare more than the limit of " +
                   std::to_string(limits.maxTotalBytes) + " bytes";
    }
    return {};
}

}  // namespace

void SetZipLimits(const ZipLimits& limits) {
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

ZipLimits GetZipLimits() {
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

// Walks the name part by part and tracks how deep it is below the target; going below zero at any
// point rejects it, even if later parts would climb back in. "a/../b" runs 1, 0, 1 and passes,
// while "a/../../b" runs 1, 0, -1 and fails. Empty names and absolute paths are rejected too.
bool IsSafeZipEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return false;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return false;  // drive letter
    }
    // Either separator counts: archives made on other systems use backslashes.
    int depth = 0;
    std::size_t start = 0;
    // The bound includes name.size() so that a trailing separator yields one last empty part,
    // which changes nothing; the next start lies past the end and stops the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// An archive without entries gives an empty list, whereas nullopt means it could not be opened or
// an entry could not be read. No partial list is returned.
std::optional<std::vector<ZipEntryInfo>> ListZip(const fs::path& archive) {
    std::string error;
    Archive za = OpenForReading(archive, error);
    if (!za) {
        return std::nullopt;
    }
    std::vector<ZipEntryInfo> entries;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            return std::nullopt;
        }
        ZipEntryInfo info;
        info.name = st.name ? st.name : "";
        info.size = st.size;
        info.isFolder = !info.name.empty() && info.name.back() == '/';
        info.encrypted =
            (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        entries.push_back(std::move(info));
    }
    return entries;
}

// Stops at the first failure, and ok is set only after the last entry. Files extracted before an
// ordinary failure stay on disk and in result.files; a limit hit during copying removes them.
// Entries with refused names do not stop the extraction, so ok can be true while result.refused is
// not empty.
ZipExtractResult ExtractZip(const fs::path& archive, const fs::path& target,
                            std::string_view password) {
    ZipExtractResult result;
    Archive za = OpenForReading(archive, result.error);
    if (!za) {
        result.error = archive.filename().string() + ": " + result.error;
        return result;
    }
    if (!CreateFolders(target)) {
        result.error = "cannot create " + target.string();
        return result;
    }
    const ZipLimits limits = GetZipLimits();
    if (std::string why = CheckDeclaredSizes(za.get(), limits); !why.empty()) {
        result.error = archive.filename().string() + ": " + why;
        spdlog::error("Zip {} refused: {}", archive.filename().string(), why);
        return result;
    }
    // The bytes actually written are counted too: declared sizes are only what the archive says.
    std::uint64_t written = 0;
    // Takes back the files extracted so far, but leaves the folders that were created. Removal
    // errors are ignored so that the limit remains the reported reason.
    auto overLimit = [&](const std::string& why) {
        std::error_code ec;
        for (const fs::path& file : result.files) fs::remove(file, ec);
        result.files.clear();
        result.error = archive.filename().string() + ": " + why;
        spdlog::error("Zip {} refused: {}", archive.filename().string(), why);
    };
    // libzip wants a null-terminated password, which a string_view does not promise.
    const std::string pass(password);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_GUESS);
        const std::string name = raw ? raw : "";
        // The name check works on text alone; the second check tests the joined path against the
        // target. An unreadable name becomes empty and is refused here, which is also what makes
        // name.back() below valid.
        if (!IsSafeZipEntryName(name) || !IsInsideFolder(target, target / name)) {
            if (name != "./" && name != ".") {
                spdlog::warn("Zip entry '{}' of {} leaves the target folder; not extracted", name,
                             archive.filename().string());
                result.refused.push_back(name);
            }
            continue;
        }
        const fs::path out = (target / name).lexically_normal();
        if (name.back() == '/' || name.back() == '\\') {
            if (!CreateFolders(out)) {
                result.error = "cannot create " + out.string();
                return result;
            }
            continue;
        }
        // Archives need not list a folder before the files in it, so parents are created for each
        // file.
        if (!CreateFolders(out.parent_path())) {
            result.error = "cannot create " + out.parent_path().string();
            return result;
        }
        // Opened before the output file is created, so an entry that cannot be opened, such as an
        // encrypted one without a password, leaves no empty file behind.
        EntryFile zf(
            zip_fopen_index_encrypted(za.get(), index, 0, pass.empty() ? nullptr : pass.c_str()));
        if (!zf) {
            result.error = name + ": " + zip_strerror(za.get());
            return result;
        }
        std::string copyError;
        std::uint64_t entryWritten = 0;
        // The smaller of the per-entry limit and what is left of the total. With a total of 100
        // and 70 written, 30 remain; the inner min gives 0 instead of wrapping.
        std::uint64_t budget = std::min(
            limits.maxEntryBytes, limits.maxTotalBytes - std::min(limits.maxTotalBytes, written));
        // An entry is cut at the size it declares: one that inflates past it lies about itself.
        std::optional<std::uint64_t> declared;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            declared = st.size;
            budget = std::min<std::uint64_t>(budget, st.size);
        }
        if (!CopyEntry(zf.get(), out, budget, entryWritten, copyError)) {
            std::error_code ec;
            // Removes the partly written file, which is not yet in result.files and so would be
            // missed by overLimit.
            fs::remove(out, ec);
            if (copyError == kBeyondLimit) {
                // Equality means the declared size set the budget, or at least matched it, so the
                // message blames the declaration; otherwise one of the configured limits was
                // reached.
                if (declared && *declared == budget)
                    overLimit("entry '" + name + "' inflates past the " +
                              std::to_string(*declared) + " bytes it declares");
                else
                    overLimit("entry '" + name + "' " + copyError);
                return result;
            }
            result.error = name + ": " + copyError;
            return result;
        }
        written += entryWritten;
        result.files.push_back(out);
    }
    result.ok = true;
    return result;
}

// The handle is a raw pointer because a successful zip_close frees it; each failure path has to
// discard it exactly once. Error text is copied before the discard, since it lives in the handle.
bool WriteZip(const fs::path& archive, const std::vector<ZipWriteEntry>& entries,
              const ZipWriteOptions& options, std::string* error) {
    auto fail = [&](std::string why) {
        spdlog::error("Could not write zip {}: {}", archive.string(), why);
        if (error) {
            *error = std::move(why);
        }
        return false;
    };
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return fail(why);
    }
    for (const ZipWriteEntry& entry : entries) {
        zip_source_t* src = nullptr;
        // A file path takes precedence over in-memory data. The file is opened for its full length
        // but read at zip_close, so it has to stay in place until then.
        if (!entry.file.empty()) {
            src = zip_source_file(za, entry.file.c_str(), 0, -1);
        } else {
            // The buffer outlives the archive handle: libzip reads it at zip_close.
            src = zip_source_buffer(za, entry.data.data(), entry.data.size(), 0);
        }
        if (!src) {
            std::string why = entry.name + ": " + zip_strerror(za);
            zip_discard(za);
            return fail(why);
        }
        // A repeated name replaces the earlier entry instead of failing. On success the archive
        // owns src; on failure it still belongs to the caller, hence the zip_source_free below.
        const zip_int64_t index =
            zip_file_add(za, entry.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            std::string why = entry.name + ": " + zip_strerror(za);
            zip_discard(za);
            return fail(why);
        }
        const auto idx = static_cast<zip_uint64_t>(index);
        // Each later step runs only while ok holds, so the message below describes the first step
        // that failed.
        bool ok = zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 9) == 0;
        if (ok && !options.password.empty()) {
            ok =
                zip_file_set_encryption(za, idx, ZIP_EM_TRAD_PKWARE, options.password.c_str()) == 0;
        }
        if (ok && options.modifiedTime) {
            // DOS time fields from UTC: the bytes must not depend on the machine's time zone.
            std::tm utc{};
            const std::time_t t = *options.modifiedTime;
            gmtime_r(&t, &utc);
            // Hours, minutes and seconds share 16 bits, with seconds in steps of two: 13:45:31
            // packs as 13, 45 and 15, giving 28079. In the date below, tm_year counts from 1900
            // and DOS years from 1980, so 124 becomes 44; tm_mon starts at 0, hence the added 1.
            const auto dosTime = static_cast<zip_uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) |
                                                           (utc.tm_sec / 2));
            const auto dosDate = static_cast<zip_uint16_t>(((utc.tm_year - 80) << 9) |
                                                           ((utc.tm_mon + 1) << 5) | utc.tm_mday);
            ok = zip_file_set_dostime(za, idx, dosTime, dosDate, 0) == 0;
        }
        if (!ok) {
            std::string why = entry.name + ": " + zip_strerror(za);
            zip_discard(za);
            return fail(why);
        }
    }
    // A failed close leaves the handle open, so it still has to be discarded.
    if (zip_close(za) != 0) {
        std::string why = zip_strerror(za);
        zip_discard(za);
        std::error_code ec;
        fs::remove(archive, ec);
        return fail(why);
    }
    return true;
}

}  // namespace holo
