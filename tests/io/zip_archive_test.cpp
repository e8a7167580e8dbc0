/*
 * Checks writing, listing and extracting zip archives. Most tests write an archive into a
 * temporary folder of their own, extract it below that folder and compare the result with the
 * disk; standard unzip serves as a second opinion. Archives that WriteZip would not produce are
 * damaged afterwards or built byte by byte from their headers. Extraction limits are shared by the
 * whole process, so they are changed through a scope object that restores them.
 */
#include <holo/io/Files.h>
#include <holo/io/Zip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../support/HostileArchives.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Text(std::string_view s) {
    return {s.begin(), s.end()};
}

// Gives each test a new folder with a random name and removes it afterwards, so tests cannot see
// each other's archives or output.
class ZipArchive : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        m_dir = fs::temp_directory_path() / ("holo_zip_" + std::to_string(rd()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

// A file that cannot be read yields "<missing>", so a comparison fails with a readable text.
std::string Slurp(const fs::path& p) {
    return holo::ReadFileText(p).value_or("<missing>");
}

// Returns the raw status of system(), so compare it with 0 only: 0 means the command ran and
// succeeded.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST_F(ZipArchive, WritesAndExtractsEntriesFromFilesAndMemory) {
    holo::WriteFileBytes(m_dir / "a.txt", Text("from a file"));
    // An entry takes its content either from the file path in the middle or from the bytes at the
    // end, and the unused one is left empty.
    std::vector<holo::ZipWriteEntry> entries = {
        {"a.txt", m_dir / "a.txt", {}},
        {"b.bin", {}, std::vector<std::uint8_t>(100000, 7)},
        {"sub/c.txt", {}, Text("nested")},
    };
    ASSERT_TRUE(holo::WriteZip(m_dir / "x.zip", entries));

    auto listed = holo::ListZip(m_dir / "x.zip");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    // Relies on the listing keeping the order in which the entries were written.
    EXPECT_EQ((*listed)[1].name, "b.bin");
    EXPECT_FALSE((*listed)[0].encrypted);

    auto result = holo::ExtractZip(m_dir / "x.zip", m_dir / "out");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.files.size(), 3u);
    EXPECT_EQ(Slurp(m_dir / "out/a.txt"), "from a file");
    EXPECT_EQ(fs::file_size(m_dir / "out/b.bin"), 100000u);
    EXPECT_EQ(Slurp(m_dir / "out/sub/c.txt"), "nested");
    EXPECT_EQ(Shell("unzip -t " + (m_dir / "x.zip").string()), 0) << "a standard tool reads it";
}

// The existing file is longer than the new content, so a tail left over from it would show.
TEST_F(ZipArchive, ExtractionOverwritesFilesOfTheSameName) {
    ASSERT_TRUE(holo::WriteZip(m_dir / "x.zip", {{"a.txt", {}, Text("new")}}));
    fs::create_directories(m_dir / "out");
    holo::WriteFileBytes(m_dir / "out/a.txt", Text("old and longer"));
    holo::WriteFileBytes(m_dir / "out/keep.txt", Text("kept"));
    ASSERT_TRUE(holo::ExtractZip(m_dir / "x.zip", m_dir / "out").ok);
    EXPECT_EQ(Slurp(m_dir / "out/a.txt"), "new");
    // Extraction replaces what it carries and leaves other files in the folder alone.
    EXPECT_EQ(Slurp(m_dir / "out/keep.txt"), "kept");
}

TEST_F(ZipArchive, PasswordProtectedArchiveOpensOnlyWithItsPassword) {
    holo::ZipWriteOptions options;
    options.password = "3F2A";
    ASSERT_TRUE(
        holo::WriteZip(m_dir / "p.zip", {{"m.obj", {}, Text("o cube\nv 0 0 0\n")}}, options));
    auto listed = holo::ListZip(m_dir / "p.zip");
    ASSERT_TRUE(listed);
    // The listing is read without a password, and it shows that the entry needs one.
    EXPECT_TRUE((*listed)[0].encrypted);

    const std::string zip = (m_dir / "p.zip").string();
    EXPECT_EQ(Shell("unzip -P 3F2A -t " + zip), 0) << "standard unzip with the password";
    EXPECT_NE(Shell("unzip -P wrong -t " + zip), 0) << "standard unzip with another password";

    struct Case {
        const char* password;
        bool ok;
    } cases[] = {{"3F2A", true}, {"", false}, {"3F2B", false}, {"nope", false}};
    for (const Case& c : cases) {
        // The first case extracts successfully, so its output must go before the next one checks
        // that no file is left.
        fs::remove_all(m_dir / "out");
        auto result = holo::ExtractZip(m_dir / "p.zip", m_dir / "out", c.password);
        EXPECT_EQ(result.ok, c.ok) << "password '" << c.password << "': " << result.error;
        if (c.ok) {
            EXPECT_EQ(Slurp(m_dir / "out/m.obj"), "o cube\nv 0 0 0\n");
        } else {
            EXPECT_FALSE(fs::exists(m_dir / "out/m.obj")) << "no partial file is left";
        }
    }
}

TEST_F(ZipArchive, EntriesThatLeaveTheTargetAreRefusedAndTheRestExtracted) {
    // Names as a hostile archive would carry them.
    std::vector<holo::ZipWriteEntry> entries = {
        {"../evil.txt", {}, Text("x")},       {"/abs.txt", {}, Text("x")},
        {"a/../../evil2.txt", {}, Text("x")}, {"ok/../fine.txt", {}, Text("fine")},
        {"..\\evil3.txt", {}, Text("x")},     {"good.txt", {}, Text("good")},
    };
    ASSERT_TRUE(holo::WriteZip(m_dir / "slip.zip", entries));
    // Two levels down, so that a name climbing out still lands inside the test's folder, where it
    // can be looked for: ../evil.txt would become deep/evil.txt.
    const fs::path target = m_dir / "deep/target";
    auto result = holo::ExtractZip(m_dir / "slip.zip", target);
    // Refused entries do not fail the extraction; they are listed apart.
    ASSERT_TRUE(result.ok) << result.error;
    // Four of the six names leave the target. ok/../fine.txt does not, as it resolves to fine.txt.
    EXPECT_EQ(result.refused.size(), 4u);
    EXPECT_EQ(Slurp(target / "good.txt"), "good");
    EXPECT_EQ(Slurp(target / "fine.txt"), "fine");
    for (const char* outside : {"deep/evil.txt", "evil2.txt", "deep/evil2.txt", "abs.txt"}) {
        EXPECT_FALSE(fs::exists(m_dir / outside)) << outside;
    }
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

// What counts is where the path leads, not whether it holds "..": sub/../a.png stays inside,
// a/../../x ends one level above. Backslashes are treated as separators too, and a drive such as
// C:/ is refused.
TEST(ZipEntryNames, SafeNamesStayInsideTheirFolder) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.png", true}, {"sub/a.png", true},  {"sub/../a.png", true}, {"./a.png", true},
        {"", false},     {"/etc/x", false},    {"\\x", false},         {"C:/x", false},
        {"../x", false}, {"a/../../x", false}, {"..", false},          {"a\\..\\..\\x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(holo::IsSafeZipEntryName(c.name), c.safe) << "'" << c.name << "'";
    }
}

TEST_F(ZipArchive, DamagedOrMissingArchiveFailsWithAReason) {
    // Varied bytes keep the packed data long, so a position one third into the archive falls
    // inside it and not in a header.
    std::vector<std::uint8_t> big(50000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    ASSERT_TRUE(holo::WriteZip(m_dir / "x.zip", {{"a.bin", {}, big}}));
    auto bytes = holo::ReadFileBytes(m_dir / "x.zip").value();

    auto truncated = bytes;
    // The directory of a zip sits at its end, so cutting the archive in half takes it away.
    truncated.resize(bytes.size() / 2);
    holo::WriteFileBytes(m_dir / "truncated.zip", truncated);
    auto flipped = bytes;
    flipped[bytes.size() / 3] ^= 0xff;  // inside the compressed data: CRC no longer matches
    holo::WriteFileBytes(m_dir / "flipped.zip", flipped);
    holo::WriteFileBytes(m_dir / "text.zip", Text("not a zip at all"));

    for (const char* name : {"truncated.zip", "flipped.zip", "text.zip", "missing.zip"}) {
        auto result = holo::ExtractZip(m_dir / name, m_dir / "out");
        EXPECT_FALSE(result.ok) << name;
        EXPECT_FALSE(result.error.empty()) << name;
    }
}

// With the time set in the options, the same entries must give identical archives, byte for byte.
TEST_F(ZipArchive, FixedTimeGivesTheSameBytesEveryTime) {
    holo::ZipWriteOptions options;
    options.modifiedTime = 1577836800;  // 2020-01-01
    std::vector<holo::ZipWriteEntry> entries = {{"a.txt", {}, Text("same")},
                                                {"b.txt", {}, Text("input")}};
    ASSERT_TRUE(holo::WriteZip(m_dir / "1.zip", entries, options));
    ASSERT_TRUE(holo::WriteZip(m_dir / "2.zip", entries, options));
    EXPECT_EQ(holo::ReadFileBytes(m_dir / "1.zip"), holo::ReadFileBytes(m_dir / "2.zip"));
}

}  // namespace

namespace {

// Restores the process-wide limits after a test that changes them.
struct ZipLimitsScope {
    // Initialised before the constructor body runs, so it holds the limits from before the change.
    holo::ZipLimits saved = holo::GetZipLimits();
    explicit ZipLimitsScope(const holo::ZipLimits& limits) { holo::SetZipLimits(limits); }
    // Runs on every way out of the scope, also when a fatal assertion returns early from the test.
    ~ZipLimitsScope() { holo::SetZipLimits(saved); }
};

// The same seed gives the same bytes on each run. Random bytes hardly compress, so in the limit
// tests sizes and counts decide, not the expansion ratio.
std::vector<std::uint8_t> Noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

// Zip stores numbers with the low byte first: 0x4b50 becomes 50 4b.
void Put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
// The low half goes first as well, so 0x04034b50 ends up as 50 4b 03 04, the start of a local file
// header.
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// A one-entry archive whose headers claim `declared` bytes deflated into `packed` bytes
// (zeros: nothing is ever meant to read it).
std::string ArchiveDeclaring(std::uint32_t declared, std::uint32_t packed) {
    const std::string name = "model.fbx";
    // The local header and the directory entry share most fields in the same order. The directory
    // entry adds one field at the front and five at the end.
    auto header = [&](bool central) {
        std::string h;
        Put32(h, central ? 0x02014b50 : 0x04034b50);
        if (central)
            Put16(h, 20);  // made by
        Put16(h, 20);      // needed
        Put16(h, 0);       // flags
        Put16(h, 8);       // deflate
        Put16(h, 0);
        Put16(h, 0x21);  // time, date
        Put32(h, 0x12345678);
        Put32(h, packed);
        Put32(h, declared);
        Put16(h, static_cast<unsigned>(name.size()));
        Put16(h, 0);  // extra
        if (central) {
            Put16(h, 0);  // comment
            Put16(h, 0);  // disk
            Put16(h, 0);  // internal attributes
            Put32(h, 0);  // external attributes
            Put32(h, 0);  // local header offset
        }
        return h + name;
    };
    std::string zip = header(false) + std::string(packed, '\0');
    // Taken before the directory is appended, as the end record must say where the directory
    // starts.
    const auto centralAt = static_cast<std::uint32_t>(zip.size());
    const std::string central = header(true);
    zip += central;
    // The end record, by which readers find the directory: two disk numbers, the entry count for
    // this disk and in all, the directory's size and offset, and an empty comment.
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, static_cast<std::uint32_t>(central.size()));
    Put32(zip, centralAt);
    Put16(zip, 0);
    return zip;
}

}  // namespace

// The headers claim 3 GiB from 2.6 million packed bytes, so the refusal has to rest on the
// declared size.
TEST_F(ZipArchive, AnArchiveDeclaringGigabytesIsRefusedBeforeAnythingIsWritten) {
    const fs::path bomb = m_dir / "bomb.zip";
    std::ofstream(bomb, std::ios::binary) << ArchiveDeclaring(0xC0000000u, 2'600'000);
    // Rules out that the extraction fails merely because the crafted bytes cannot be read as a
    // zip.
    ASSERT_TRUE(holo::ListZip(bomb).has_value()) << "the crafted archive is a readable zip";
    const fs::path target = m_dir / "out";
    holo::ZipExtractResult r = holo::ExtractZip(bomb, target);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("limit"), std::string::npos) << r.error;
    EXPECT_TRUE(fs::is_empty(target)) << "something was written";
}

// Each refused case breaks one limit while keeping to the others, and a refused archive must leave
// its target empty.
TEST_F(ZipArchive, ExtractionStaysWithinItsLimits) {
    struct Case {
        const char* name;
        holo::ZipLimits limits;
        std::vector<holo::ZipWriteEntry> entries;
        bool ok;
    };
    auto entry = [](std::string name, std::vector<std::uint8_t> data) {
        return holo::ZipWriteEntry{std::move(name), {}, std::move(data)};
    };
    // Total 3 MiB, single entry 2 MiB, four entries. The entry of 2 MiB + 1 byte still fits the
    // total, and the three of about 1 MiB each exceed it by just 10 bytes.
    holo::ZipLimits small;
    small.maxTotalBytes = 3 << 20;
    small.maxEntryBytes = 2 << 20;
    small.maxEntries = 4;
    const std::vector<std::uint8_t> zeros(8 << 20, 0);
    const Case cases[] = {
        {"within every limit",
         small,
         {entry("a.bin", Noise(1 << 20, 1)), entry("b.bin", Noise(1 << 20, 2))},
         true},
        {"one entry too large", small, {entry("a.bin", Noise((2 << 20) + 1, 3))}, false},
        {"too much in all",
         small,
         {entry("a.bin", Noise(1 << 20, 4)), entry("b.bin", Noise(1 << 20, 5)),
          entry("c.bin", Noise((1 << 20) + 10, 6))},
         false},
        {"too many entries",
         small,
         {entry("1", Text("1")), entry("2", Text("2")), entry("3", Text("3")),
          entry("4", Text("4")), entry("5", Text("5"))},
         false},
        {"8 MiB of zeros: expands over 200 times",
         holo::ZipLimits{},
         {entry("z.bin", zeros)},
         false},
        {"a small file of zeros may expand a lot",
         holo::ZipLimits{},
         {entry("z.txt", std::vector<std::uint8_t>(512 * 1024, 0))},
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = m_dir / ("case" + std::to_string(n) + ".zip");
        // The number goes up here, after the archive has used it, so archive and target of a case
        // share one number.
        const fs::path target = m_dir / ("out" + std::to_string(n++));
        ASSERT_TRUE(holo::WriteZip(archive, c.entries));
        // Set after the archive is written and undone at the end of each round, so the limits of
        // one case do not reach the next.
        ZipLimitsScope scope(c.limits);
        holo::ZipExtractResult r = holo::ExtractZip(archive, target);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (c.ok) {
            EXPECT_EQ(r.files.size(), c.entries.size());
        } else {
            EXPECT_TRUE(fs::is_empty(target)) << "files were left behind";
        }
    }
}

TEST_F(ZipArchive, AnEntryThatInflatesPastItsDeclaredSizeWritesNoMoreThanThatAndLeavesNothing) {
    // Declares 1 MiB, holds 64 MiB: well within every extraction limit by its headers.
    const std::uint32_t declared = 1u << 20;
    ASSERT_TRUE(holo::test::WriteLyingZip(m_dir / "lying.zip", "Body_D.png", declared, 64u << 20));
    auto listed = holo::ListZip(m_dir / "lying.zip");
    ASSERT_TRUE(listed);
    // Makes sure the listing shows the false size; otherwise the test would not cover what it is
    // meant to.
    ASSERT_EQ((*listed)[0].size, declared) << "the archive declares the lie";
    // The largest the output ever grew, watched while the extraction runs.
    const fs::path out = m_dir / "out" / "Body_D.png";
    std::atomic<bool> done{false};
    std::atomic<std::uintmax_t> largest{0};
    // Polls the output's size from a second thread, since the partial file is gone once the
    // extraction has returned.
    std::thread watch([&] {
        while (!done) {
            std::error_code ec;
            const auto size = fs::file_size(out, ec);
            // The error check comes first: file_size returns the largest possible number on
            // failure, for instance before the file exists, and that would be recorded as its
            // size.
            if (!ec && size > largest)
                largest = size;
        }
    });
    auto result = holo::ExtractZip(m_dir / "lying.zip", m_dir / "out");
    // Must be set before the join, as the watching thread loops until it sees it.
    done = true;
    watch.join();
    EXPECT_FALSE(result.ok);
    // The error must name the mismatch with the declared size, which tells it apart from an
    // exceeded limit or a damaged archive.
    EXPECT_NE(result.error.find("declares"), std::string::npos) << result.error;
    EXPECT_LE(largest.load(), declared) << "no more than the declared size was ever written";
    EXPECT_FALSE(fs::exists(out)) << "the partial output is removed";
    EXPECT_TRUE(result.files.empty());
}
