/*
 * Carries the application from launch to its working state as a chain in which each procedure asks
 * for the next by name from its own OnEnter. Launch copies deployment settings into the global
 * constants, preload fills the data tables and the first dictionary, and main connects the
 * language callback and the creation receivers before it tells the host it is ready. The names
 * passed to ChangeProcedure must match what each class returns from Name().
 */
#include "bridge/Procedures.h"

#include <filesystem>
#include <fstream>

#include <holo/core/Json.h>
#include <holo/core/Log.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/DataTableRows.h"
#include "bridge/Deployment.h"
#include "bridge/GameEntry.h"
#include "bridge/MobileMessage.h"
#include "bridge/UIExtension.h"
#include "entities/LoadEntityManager.h"
#include "localization/LocalizationManager.h"

namespace holostage {

namespace fs = std::filesystem;

namespace {
// The name serves as both the table's key and its file name: "Entity" is read from
// DataTables/Entity.json in the assets folder.
template <class Row>
void LoadTable(const std::string& name) {
    const fs::path path = fs::path(Deployment::AssetsDirectory()) / "DataTables" / (name + ".json");
    // Created before the file is read, so an unreadable file is logged and leaves a table without
    // rows rather than no table.
    auto* table = GameEntry::DataTable().CreateDataTable<Row>(name);
    std::ifstream in(path);
    holo::Json rows = in ? holo::Json::parse(in, nullptr, false) : holo::Json();
    if (!in || rows.is_discarded()) {
        spdlog::error("data table '{}' unreadable at '{}'", name, path.string());
        return;
    }
    table->Parse(rows);
}
}  // namespace

void ProcedureLaunch::OnEnter(holo::fw::ProcedureManager& owner) {
    // Deployment can switch debug on but not off: a flag set earlier stays set.
    AppConst::IsDebug = AppConst::IsDebug || Deployment::Current().debug;
    AppConst::PassWord = Deployment::Current().cacheSalt;
    owner.ChangeProcedure("ProcedureSplash");
}

void ProcedureSplash::OnEnter(holo::fw::ProcedureManager& owner) { owner.ChangeProcedure("ProcedurePreload"); }

void ProcedurePreload::OnEnter(holo::fw::ProcedureManager& owner) {
    LoadTable<DREntity>("Entity");
    LoadTable<DRUIForm>("UIForm");
    const std::string dictionary = (fs::path(Deployment::AssetsDirectory()) / "Localization" / "Default").string();
    // Chinese is the starting language until the host's callback below loads another.
    GameEntry::Localization().Load(dictionary, "zh");
    owner.ChangeProcedure("ProcedureChangeScene");
}

void ProcedureChangeScene::OnEnter(holo::fw::ProcedureManager& owner) { owner.ChangeProcedure("ProcedureMain"); }

void ProcedureMain::OnEnter(holo::fw::ProcedureManager&) {
    LocalizationManager::Instance()->Init();
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance()) {
        // Captures nothing and looks the singletons up on each call, so it holds no pointer that
        // could outlive them.
        receiver->setUpLanguage = [](const std::string& language) {
            const auto type = LocalizationDatabase::FromCode(language);
            LocalizationDatabase* database = LocalizationDatabase::Instance();
            // Leaves before anything is changed, so the host code, the dictionary and the current
            // language still agree. The logged text is cut to 32 characters because it comes from
            // outside.
            if (!type) {
                spdlog::warn(
                    "language '{}' is not known (zh, cn or en, or a tag such as zh-CN); "
                    "the screens stay in {}",
                    language.substr(0, 32), LocalizationDatabase::Name(database->languageType));
                return;
            }
            database->hostCode = language;
            // Loaded first: open screens re-read their static texts from it at the switch, and
            // screens created from now on read them in the same language.
            const std::string dictionary =
                (fs::path(Deployment::AssetsDirectory()) / "Localization" / "Default").string();
            GameEntry::Localization().Load(dictionary, LocalizationDatabase::Name(*type));
            LocalizationManager::Instance()->SetLang(*type);
        };
    }
    LoadEntityManager::Instance()->RegisterEvents();
    // The flag and the receivers are in place before the host hears "UnityReady", so whatever it
    // does in answer finds Entered() true.
    s_entered = true;
    MobileMessage::SendMessageOnly("UnityReady");
    if (AppConst::IsDebug) UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::BackgroundForm);
}

void StartProcedures(holo::fw::ProcedureManager& procedures) {
    procedures.Add(std::make_unique<ProcedureLaunch>());
    procedures.Add(std::make_unique<ProcedureSplash>());
    procedures.Add(std::make_unique<ProcedurePreload>());
    procedures.Add(std::make_unique<ProcedureChangeScene>());
    procedures.Add(std::make_unique<ProcedureMain>());
    // Comes after every Add, since entering launch already asks for the next procedure by name.
    procedures.Start("ProcedureLaunch");
}

}  // namespace holostage
