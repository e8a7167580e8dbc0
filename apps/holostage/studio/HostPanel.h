// The studio's host panel: the phone app's part, drawn with the engine's UI beside the phone
// screen, on a display of its own (holo::Canvas::targetDisplay 1, the window's pixels).
//
//   Host       mode (free, template, 3D tool), language (English, 中文), top and bottom insets
//   Library    the cloud's models, effects and templates with thumbnails; the kind the composer
//              asks for ("selectMaterial") is highlighted, and a click answers it
//   Pictures   a folder's pictures; highlighted while the composer asks for one ("selectFile")
//   Result     the last "pay" or "save": the video's path and a button that opens its folder
//   Events     every host event as it arrives, pretty-printed, newest first
//
// The panel only shows and reports clicks; the studio decides what a click sends. Object names
// are the paths a script clicks ("Library/List/Viewport/Content/robot"). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <holo/core/Math.h>
#include <holo/core/Node.h>
#include <holo/core/Object.h>

#include "studio/Catalogue.h"

namespace holo {
class Engine;
class Texture;
}  // namespace holo

namespace holo::ui {
class Canvas;
class Text;
class Toggle;
class Slider;
class RawImage;
class Image;
}  // namespace holo::ui

namespace holostage::studio {

// The display the panel's canvas covers: the whole window.
inline constexpr int kPanelDisplay = 1;

struct PanelPicture {
    std::string path;  // absolute
    std::string name;  // file name
};

class HostPanel {
public:
    // Window pixels per panel unit by default: controls keep the phone UI's proportions at half
    // the size.
    static constexpr float kScale = 0.5f;

    explicit HostPanel(holo::Engine& engine);
    ~HostPanel();
    HostPanel(const HostPanel&) = delete;
    HostPanel& operator=(const HostPanel&) = delete;

    // --- What the user does ---
    std::function<void(const std::string& mode)> onMode;          // "free", "template", "3dTool"
    std::function<void(const std::string& language)> onLanguage;  // "en", "zh"
    std::function<void(int top, int bottom)> onInsets;            // phone pixels
    std::function<void(const CatalogueEntry&)> onMaterial;
    std::function<void(const PanelPicture&)> onPicture;
    std::function<void(const std::string& folder)> onOpenFolder;

    // The panel's left edge in the window and window pixels per panel unit (the canvas covers
    // the whole window: the panel's display).
    void Layout(int left, float scale = kScale);

    // --- What the panel shows ---
    void SetStatus(const std::string& text);
    void SetCatalogue(std::vector<CatalogueEntry> entries, const std::string& error = {});
    void SetThumbnail(const std::string& key, std::shared_ptr<holo::Texture> texture);
    void SetPictures(std::vector<PanelPicture> pictures, const std::string& folder);
    void SetPictureThumbnail(const std::string& path, std::shared_ptr<holo::Texture> texture);
    void MarkPictureUnreadable(const std::string& path);
    // A "selectMaterial" for type "2" or "3" (a template screen asks for "2" too); "" ends it.
    void AskForMaterial(const std::string& type);
    void AskForPicture(bool asking);
    bool AskingForMaterial() const { return !m_askedType.empty(); }
    bool AskingForPicture() const { return m_askingPicture; }
    // What the host chose by itself (not reported as a pick).
    void ShowMode(const std::string& mode);
    void ShowLanguage(const std::string& language);
    void AddEvent(const std::string& method, const std::string& text);
    std::size_t EventCount() const { return m_eventCount; }
    // A finished video: what it is, where it is and the folder the button opens.
    void ShowResult(const std::string& title, const std::vector<std::string>& lines,
                    const std::string& folder);

    holo::Node* Root() const { return m_root.Get(); }
    // The library's row of a catalogue entry by its key (kind + id), for scripts.
    static std::string EntryKey(const CatalogueEntry& entry);

private:
    struct Row;
    void BuildHost(holo::Node& card);
    void BuildLibrary(holo::Node& card);
    void BuildPictures(holo::Node& card);
    void BuildResult(holo::Node& card);
    void BuildEvents(holo::Node& card);
    void ShowLibraryKind(MaterialKind kind);
    void RefreshLibrary();
    void RefreshHints();

    holo::Ref<holo::Node> m_root;
    holo::Ref<holo::Node> m_panel;
    holo::Ref<holo::ui::Canvas> m_canvas;
    holo::Ref<holo::ui::Text> m_status;
    holo::Ref<holo::ui::Text> m_libraryHint;
    holo::Ref<holo::ui::Text> m_pictureHint;
    holo::Ref<holo::ui::Image> m_libraryFrame;
    holo::Ref<holo::ui::Image> m_pictureFrame;
    holo::Ref<holo::Node> m_libraryContent;
    holo::Ref<holo::Node> m_pictureContent;
    holo::Ref<holo::Node> m_eventContent;
    holo::Ref<holo::ui::Text> m_eventTitle;
    holo::Ref<holo::ui::Text> m_resultText;
    holo::Ref<holo::Node> m_resultButton;
    std::vector<holo::Ref<holo::ui::Toggle>> m_modeToggles;
    std::vector<holo::Ref<holo::ui::Toggle>> m_languageToggles;
    std::vector<holo::Ref<holo::ui::Toggle>> m_kindToggles;
    holo::Ref<holo::ui::Slider> m_insetTop, m_insetBottom;
    holo::Ref<holo::ui::Text> m_insetTopValue, m_insetBottomValue;

    std::vector<CatalogueEntry> m_entries;
    std::vector<std::pair<std::string, std::shared_ptr<holo::Texture>>> m_thumbnails;
    std::vector<PanelPicture> m_pictures;
    MaterialKind m_kind = MaterialKind::Model;
    std::string m_askedType;
    bool m_askingPicture = false;
    std::string m_resultFolder;
    std::size_t m_eventCount = 0;
    bool m_settingMode = false;
};

}  // namespace holostage::studio
