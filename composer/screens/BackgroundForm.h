// The developer start screen: stands in for the host while the debug switch is on. Its buttons
// feed canned host commands to the command receiver (each does nothing without the debug
// switch). Two package tools prepare a protected model package the way the model loader
// finds it in its cache: they use the loader's cache password and refuse entries that would
// leave their folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
}

namespace holostage {

class BackgroundForm : public UGuiForm {
    HOLO_COMPONENT(BackgroundForm)
public:
    // Developer settings: a package to fetch and a package name already in the cache.
    static constexpr const char* kTestPackagePath = "/models/robot.zip";
    static constexpr const char* kTestPackageName = "7c9e6679-7425-40de-944b-e07fc1f90ae7_1_model";

    void OnInit(const std::any& userData) override;

    void TemplateBtn();
    void FreeBtn();
    void TestBtn();
    void ToolBtn();

    // Fetches `zipFilePath`, unpacks it under the resource path and writes its files, protected
    // by the package password, as the model cache copy of the same name. Nothing on failure.
    void DownLoadZip();
    // Unpacks the cache copy of the test package into a folder of its name.
    void ULoadZip();

    holo::ui::Button* button_template = nullptr;
    holo::ui::Button* button_free = nullptr;
    holo::ui::Button* button_test = nullptr;
    holo::ui::Button* button_3dtool = nullptr;
    std::string zipFilePath;
    std::string zipFile;
    std::string zipDirectory;
    std::string modelDirectory;

    // The download's second half, apart so that it can be driven with bytes at hand.
    void StorePackage(const std::string& name, const std::vector<std::uint8_t>& bytes);
};

}  // namespace holostage
