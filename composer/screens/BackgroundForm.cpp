/*
 * Wires developer buttons to canned receiver commands and turns a downloaded package into a
 * password-protected cache copy. DownLoadZip settles the package name and fetches the bytes, then
 * StorePackage unpacks them and repacks the files under "Model". ULoadZip goes the other way, from
 * the cache copy to a plain folder. Both directions derive the password from the package name, so
 * the cache file's name and its content belong together.
 */
#include "screens/BackgroundForm.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <holo/core/Log.h>
#include <holo/io/Zip.h>
#include <holo/ui/Button.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/Deployment.h"
#include "bridge/LayoutComponents.h"
#include "content/ContentNames.h"
#include "content/InterfaceWithServer.h"
#include "content/LoadLocalModelFile.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(BackgroundForm);

namespace fs = std::filesystem;

void BackgroundForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    button_template = FindControl<holo::ui::Button>("Panel/Buttons/Button_Template");
    button_free = FindControl<holo::ui::Button>("Panel/Buttons/Button_Free");
    button_test = FindControl<holo::ui::Button>("Panel/Buttons/Button_Test");
    button_3dtool = FindControl<holo::ui::Button>("Panel/Buttons/Button_3dTool");
    // A button missing from the layout is skipped and the others still work.
    if (button_template)
        button_template->onClick.AddListener([this] { TemplateBtn(); });
    if (button_free)
        button_free->onClick.AddListener([this] { FreeBtn(); });
    if (button_test)
        button_test->onClick.AddListener([this] { TestBtn(); });
    if (button_3dtool)
        button_3dtool->onClick.AddListener([this] { ToolBtn(); });
    // kTestPackagePath starts with a slash, so the bucket base should end without one.
    zipFilePath = Deployment::Current().assetBucketBase + kTestPackagePath;
}

// --- Canned host commands ---

void BackgroundForm::TemplateBtn() {
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance()) {
        receiver->TestSelectTemplateMode();
        receiver->TestTemplate();
    }
}

void BackgroundForm::FreeBtn() {
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance())
        receiver->TestSelectFreeMode();
}

void BackgroundForm::TestBtn() {
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance())
        receiver->TestReceivePath();
}

void BackgroundForm::ToolBtn() {
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance())
        receiver->TestSelect3DToolMode();
}

// --- Package tools ---

void BackgroundForm::DownLoadZip() {
    // The name is settled before anything is fetched, because StorePackage uses it for the
    // archive, the folder, the cache file and the password.
    const std::optional<std::string> name = PackageNameFromUrl(zipFilePath);
    if (!name) {
        spdlog::error("DownLoadZip: '{}' does not name a package",
                      InterfaceWithServer::LoggableUrl(zipFilePath));
        return;
    }
    holo::Ref<BackgroundForm> self = this;
    // The name is copied into the callback, since the local optional is gone when the bytes
    // arrive, and the Ref drops the result if the form has been destroyed meanwhile.
    InterfaceWithServer::Instance()->DownLoadFile(
        zipFilePath, {}, [self, name = *name](const std::vector<std::uint8_t>& bytes) {
            if (self)
                self->StorePackage(name, bytes);
        });
}

// With the root "/data" and the name "robot", the bytes go to "/data/robot.zip", are unpacked into
// "/data/robot" and end up as "/data/Model/robot", which has no extension.
void BackgroundForm::StorePackage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (AppConst::ResourcePath.empty()) {
        spdlog::error("DownLoadZip: no resource path yet");
        return;
    }
    const fs::path root(AppConst::ResourcePath);
    std::error_code ec;
    zipFile = (root / (name + ".zip")).string();
    zipDirectory = (root / name).string();
    // With an error_code the call reports failure without throwing. The code is not read here; a
    // root that could not be created shows up as a failed write below.
    fs::create_directories(root, ec);
    {
        // The inner block closes the stream, and so flushes it, before ExtractZip opens the same
        // file.
        std::ofstream out(zipFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            spdlog::error("DownLoadZip: cannot write '{}'", zipFile);
            return;
        }
    }
    fs::create_directories(zipDirectory, ec);
    const holo::ZipExtractResult extracted = holo::ExtractZip(zipFile, zipDirectory);
    for (const std::string& refused : extracted.refused)
        spdlog::warn("DownLoadZip: entry '{}' would leave the folder; skipped", refused);
    // Deleted before the result is tested, so the downloaded archive goes away whether or not it
    // could be unpacked.
    fs::remove(zipFile, ec);
    spdlog::info("{}", zipDirectory);
    if (!extracted.ok) {
        spdlog::error("DownLoadZip: '{}' could not be unpacked: {}", name, extracted.error);
        return;
    }
    modelDirectory = (root / "Model").string();
    fs::create_directories(modelDirectory, ec);
    std::vector<holo::ZipWriteEntry> entries;
    // The iterator does not descend: files lying directly in the folder are packed, under their
    // bare names. If the folder cannot be opened, the loop simply does not run.
    for (const auto& entry : fs::directory_iterator(zipDirectory, ec))
        if (entry.is_regular_file())
            entries.push_back({entry.path().filename().string(), entry.path(), {}});
    // Directory order is unspecified; sorting by name gives the archive a fixed entry order.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    holo::ZipWriteOptions options;
    // ULoadZip computes the password from the name in the same way, so a cache file that is
    // renamed can no longer be opened by its new name.
    options.password = LoadLocalModelFile::Encrypt(name);
    std::string error;
    if (!holo::WriteZip(fs::path(modelDirectory) / name, entries, options, &error))
        spdlog::error("DownLoadZip: cache copy of '{}' not written: {}", name, error);
}

void BackgroundForm::ULoadZip() {
    if (AppConst::ResourcePath.empty()) {
        spdlog::error("ULoadZip: no resource path yet");
        return;
    }
    const std::string name = kTestPackageName;
    const fs::path root(AppConst::ResourcePath);
    zipDirectory = (root / name).string();
    std::error_code ec;
    fs::create_directories(zipDirectory, ec);
    // Reads the name without an extension, just as StorePackage writes it, and leaves the cache
    // copy in place. Failures are logged and not reported to the caller.
    const holo::ZipExtractResult extracted =
        holo::ExtractZip(root / "Model" / name, zipDirectory, LoadLocalModelFile::Encrypt(name));
    for (const std::string& refused : extracted.refused)
        spdlog::warn("ULoadZip: entry '{}' would leave the folder; skipped", refused);
    if (!extracted.ok)
        spdlog::error("ULoadZip: '{}' could not be unpacked: {}", name, extracted.error);
}

}  // namespace holostage
