#include <holo/io/Files.h>
#include <holo/io/Zip.h>

#include <gtest/gtest.h>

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

std::string Slurp(const fs::path& p) {
    return holo::ReadFileText(p).value_or("<missing>");
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST_F(ZipArchive, WritesAndExtractsEntriesFromFilesAndMemory) {
    holo::WriteFileBytes(m_dir / "a.txt", Text("from a file"));
    std::vector<holo::ZipWriteEntry> entries = {
        {"a.txt", m_dir / "a.txt", {}},
        {"b.bin", {}, std::vector<std::uint8_t>(100000, 7)},
        {"sub/c.txt", {}, Text("nested")},
    };
    ASSERT_TRUE(holo::WriteZip(m_dir / "x.zip", entries));

    auto listed = holo::ListZip(m_dir / "x.zip");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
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

TEST_F(ZipArchive, ExtractionOverwritesFilesOfTheSameName) {
    ASSERT_TRUE(holo::WriteZip(m_dir / "x.zip", {{"a.txt", {}, Text("new")}}));
    fs::create_directories(m_dir / "out");
    holo::WriteFileBytes(m_dir / "out/a.txt", Text("old and longer"));
    holo::WriteFileBytes(m_dir / "out/keep.txt", Text("kept"));
    ASSERT_TRUE(holo::ExtractZip(m_dir / "x.zip", m_dir / "out").ok);
    EXPECT_EQ(Slurp(m_dir / "out/a.txt"), "new");
    EXPECT_EQ(Slurp(m_dir / "out/keep.txt"), "kept");
}

TEST_F(ZipArchive, PasswordProtectedArchiveOpensOnlyWithItsPassword) {
    holo::ZipWriteOptions options;
    options.password = "3F2A";
    ASSERT_TRUE(
        holo::WriteZip(m_dir / "p.zip", {{"m.obj", {}, Text("o cube\nv 0 0 0\n")}}, options));
    auto listed = holo::ListZip(m_dir / "p.zip");
    ASSERT_TRUE(listed);
    EXPECT_TRUE((*listed)[0].encrypted);

    const std::string zip = (m_dir / "p.zip").string();
    EXPECT_EQ(Shell("unzip -P 3F2A -t " + zip), 0) << "standard unzip with the password";
    EXPECT_NE(Shell("unzip -P wrong -t " + zip), 0) << "standard unzip with another password";

    struct Case {
        const char* password;
        bool ok;
    } cases[] = {{"3F2A", true}, {"", false}, {"3F2B", false}, {"nope", false}};
    for (const Case& c : cases) {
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
    const fs::path target = m_dir / "deep/target";
    auto result = holo::ExtractZip(m_dir / "slip.zip", target);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.refused.size(), 4u);
    EXPECT_EQ(Slurp(target / "good.txt"), "good");
    EXPECT_EQ(Slurp(target / "fine.txt"), "fine");
    for (const char* outside : {"deep/evil.txt", "evil2.txt", "deep/evil2.txt", "abs.txt"}) {
        EXPECT_FALSE(fs::exists(m_dir / outside)) << outside;
    }
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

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
    std::vector<std::uint8_t> big(50000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    ASSERT_TRUE(holo::WriteZip(m_dir / "x.zip", {{"a.bin", {}, big}}));
    auto bytes = holo::ReadFileBytes(m_dir / "x.zip").value();

    auto truncated = bytes;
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
