/*
 * Builds the host's control panel as one tree of UI nodes: cards for host settings, the material
 * library, pictures, the last result and an event log. The constructor builds the fixed parts
 * once, and the Build methods leave references to the nodes that change later in members. From
 * then on the public methods push state in, and clicks go out through the on... callbacks, which
 * are tested when the click happens and so may be assigned after construction. The library and
 * picture lists are rebuilt whole from m_entries and m_pictures. Their nodes are found again by
 * name, so the names used when building and when looking up must agree.
 */
#include "studio/HostPanel.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include <holo/core/Engine.h>
#include <holo/core/Json.h>
#include <holo/render/Texture.h>
#include <holo/text/FontLibrary.h>
#include <holo/ui/Button.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Controls.h>
#include <holo/ui/GraphicRaycaster.h>
#include <holo/ui/Image.h>
#include <holo/ui/LayoutGroup.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Sprite.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>
#include <holo/ui/ToggleGroup.h>

namespace holostage::studio {

using holo::Color;
using holo::Node;
using holo::Vec2;
namespace ui = holo::ui;

namespace {

// --- Building blocks ----------------------------------------------------------------------

constexpr float kMargin = 32.0f;
// The space between cards. Each side of the column split takes half of it, 12 units, so the
// columns end up 24 apart.
constexpr float kGap = 24.0f;
// Entries kept in the event list. AddEvent drops the oldest beyond this, while the running count
// in the title goes on.
constexpr std::size_t kMaxEvents = 200;

const ui::Palette& Dark() {
    return ui::Palette::Of(ui::Look::Dark);
}

// Returns the node's RectTransform, adding one if it has none, so it can be called on a freshly
// created child as well as on a finished node.
ui::RectTransform* Rt(Node& n) {
    auto* rt = n.GetComponent<ui::RectTransform>();
    return rt ? rt : n.AddComponent<ui::RectTransform>();
}

// Anchors in the parent, then offsets of the corners from them (panel units).
Node* Place(Node& parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax,
            Vec2 offsetMin = {}, Vec2 offsetMax = {}) {
    Node* n = parent.CreateChild(name);
    ui::RectTransform* rt = Rt(*n);
    // The offsets below are measured from these anchors. With both anchors at one point they give
    // the box's corners relative to that point; with the anchors spread they act as margins, so a
    // positive minimum and a negative maximum shrink the box inside its parent.
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetPivot(Vec2(0.5f));
    rt->SetOffsetMin(offsetMin);
    rt->SetOffsetMax(offsetMax);
    return n;
}

// A box of fixed size hanging from its parent's top-left corner.
Node* TopLeft(Node& parent, const std::string& name, Vec2 position, Vec2 size) {
    // Positions count downwards from the top while the parent's y axis points up, hence the
    // negated y. Position (32, 100) with size (760, 72) gives the corners (32, -172) and (792,
    // -100).
    return Place(parent, name, Vec2(0, 1), Vec2(0, 1), Vec2(position.x, -position.y - size.y),
                 Vec2(position.x + size.x, -position.y));
}

// Adds a background or outline image to the node. Raycasts are off by default, so decoration is
// not itself a target for presses; ClickableCard turns them on for the one image that has to take
// the click.
ui::Image* Fill(Node& n, const char* sprite, const Color& color, bool raycast = false) {
    auto* image = n.AddComponent<ui::Image>();
    if (sprite)
        image->SetSprite(ui::Sprite::Find(sprite));
    image->color = color;
    image->raycastTarget = raycast;
    return image;
}

ui::Text* Label(Node& parent, const std::string& name, const std::string& text, int size,
                const Color& color, Vec2 position, Vec2 box,
                ui::TextAnchor align = ui::TextAnchor::MiddleLeft) {
    // The text is no raycast target, so a press on a caption is left to the card or row behind it.
    Node* n = TopLeft(parent, name, position, box);
    ui::Text* t = ui::controls::MakeText(*n, text, size, color, align);
    t->raycastTarget = false;
    return t;
}

Node* Card(Node& parent, const std::string& name, const std::string& title, Vec2 anchorMin,
           Vec2 anchorMax, Vec2 offsetMin, Vec2 offsetMax) {
    // The title takes the strip from 20 to 80 below the top edge, and the cards' contents are
    // placed under it. BuildEvents looks the label up by its name "Title" to show the event count
    // there.
    Node* card = Place(parent, name, anchorMin, anchorMax, offsetMin, offsetMax);
    Fill(*card, "UI/Rounded24", Dark().panel);
    Label(*card, "Title", title, 40, Dark().text, Vec2(kMargin, 20), Vec2(600, 60));
    return card;
}

const char* KindIcon(MaterialKind kind) {
    switch (kind) {
        case MaterialKind::Model:
            return "view_in_ar";
        case MaterialKind::Effect:
            return "auto_awesome";
        case MaterialKind::Template:
            return "dashboard";
    }
    // Reached only by a value that is none of the enumerators.
    return "help";
}

// "Model", "Effect", "Template": the catalogue's word, as a caption.
std::string KindCaption(MaterialKind kind) {
    // Besides being shown, the caption is the first part of EntryKey, so changing it also changes
    // the row names and the thumbnail keys.
    std::string caption = KindName(kind);
    if (!caption.empty())
        caption[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[0])));
    return caption;
}

// A line at the right of a card's title row (the card's status or its hint).
ui::Text* TitleRowNote(Node& card, const std::string& name, int size) {
    ui::Text* t = Label(card, name, "", size, Dark().textSecondary, Vec2(260, 20), Vec2(600, 60),
                        ui::TextAnchor::MiddleRight);
    // Replaces the fixed box given to Label: the note now spans the card's width from 220 units
    // off the left edge to the right margin, in the same 20 to 80 strip as the title, and follows
    // the card when its width changes.
    ui::RectTransform* rt = Rt(*t->node());
    rt->SetAnchors(Vec2(0, 1), Vec2(1, 1));
    rt->SetOffsetMin(Vec2(220, -80));
    rt->SetOffsetMax(Vec2(-kMargin, -20));
    return t;
}

// A picture tile's name: its place in the list, as scripts address children ("#2").
std::string TileName(std::size_t index) {
    // Counts from zero, so the first tile is "#0". SetPictureThumbnail and MarkPictureUnreadable
    // find a tile by this name, which works because tile i always belongs to m_pictures[i].
    std::string name = "#";
    name += std::to_string(index);
    return name;
}

// A card the user clicks: a rounded field-coloured background that takes the press.
ui::Button* ClickableCard(Node& node, std::function<void()> onClick) {
    ui::Image* bg = Fill(node, "UI/Rounded16", Dark().field, true);
    auto* button = node.AddComponent<ui::Button>();
    button->targetGraphic = bg;
    button->onClick.AddListener(std::move(onClick));
    return button;
}

// Rows leave the list at once (a destroyed node stays until the frame ends).
void Clear(Node& content) {
    // The children are copied out first because SetParent(nullptr) changes the very list being
    // walked. Detaching before Destroy also matters for names: a rebuilt list reuses them, and a
    // lookup must find the new row, not one waiting for the end of the frame.
    std::vector<Node*> children;
    for (const auto& child : content.Children()) children.push_back(child.get());
    for (Node* child : children) {
        child->SetParent(nullptr);
        Node::Destroy(child);
    }
}

std::string PrettyJson(const std::string& text) {
    // Parses without exceptions: text that is not JSON comes back as a discarded value and is
    // shown unchanged.
    holo::Json parsed = holo::Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return text;
    // A text that is JSON inside a value ("materials" of "pay") reads better opened up too.
    if (parsed.is_object())
        for (auto& [key, value] : parsed.items())
            if (value.is_string()) {
                const std::string& s = value.get_ref<const std::string&>();
                // Only strings that begin like an array or an object are opened, so "12" or "true"
                // stay visible as strings. {"materials":"[1]"} is shown with a real array under
                // materials. This goes one level deep: strings inside the opened value are left as
                // they are.
                if (!s.empty() && (s.front() == '[' || s.front() == '{')) {
                    holo::Json inner = holo::Json::parse(s, nullptr, false);
                    if (!inner.is_discarded())
                        value = inner;
                }
            }
    return parsed.dump(2);
}

}  // namespace

// --- The panel ----------------------------------------------------------------------------

HostPanel::HostPanel(holo::Engine& engine) {
    Node* root = engine.CreateNode("HostPanel");
    m_root = root;
    auto* canvas = root->AddComponent<ui::Canvas>();
    canvas->targetDisplay = kPanelDisplay;
    canvas->SetScaleFactor(kScale);
    canvas->SetSortingOrder(0);
    m_canvas = canvas;
    root->AddComponent<ui::GraphicRaycaster>();

    // All cards hang under this one node, so Layout can move them together by changing its left
    // offset.
    Node* panel = Place(*root, "Panel", Vec2(0), Vec2(1));
    m_panel = panel;
    // Columns: host settings and the library on the left; pictures, the result and the events
    // on the right.
    constexpr float split = 0.54f;
    // The card heights are written out again in the offsets of the cards below, so a change must
    // be made in each place. On the left, Host runs from 32 to 502 below the top and Library
    // starts at 526. On the right, Pictures runs from 32 to 472, Result from 496 to 836, and
    // Events starts at 860.
    Node* host = Card(*panel, "Host", "Host", Vec2(0, 1), Vec2(split, 1),
                      Vec2(kMargin, -kMargin - 470), Vec2(-kGap / 2, -kMargin));
    BuildHost(*host);
    Node* library = Card(*panel, "Library", "Library", Vec2(0, 0), Vec2(split, 1),
                         Vec2(kMargin, kMargin), Vec2(-kGap / 2, -kMargin - 470 - kGap));
    BuildLibrary(*library);
    Node* pictures = Card(*panel, "Pictures", "Pictures", Vec2(split, 1), Vec2(1, 1),
                          Vec2(kGap / 2, -kMargin - 440), Vec2(-kMargin, -kMargin));
    BuildPictures(*pictures);
    Node* result =
        Card(*panel, "Result", "Result", Vec2(split, 1), Vec2(1, 1),
             Vec2(kGap / 2, -kMargin - 440 - kGap - 340), Vec2(-kMargin, -kMargin - 440 - kGap));
    BuildResult(*result);
    Node* events = Card(*panel, "Events", "Events", Vec2(split, 0), Vec2(1, 1),
                        Vec2(kGap / 2, kMargin), Vec2(-kMargin, -kMargin - 440 - 340 - 2 * kGap));
    BuildEvents(*events);
    // Comes after BuildLibrary and BuildPictures because it fills in the hints and switches the
    // frames those two create.
    RefreshHints();
}

HostPanel::~HostPanel() {
    // The root is reached through a reference, so nothing is destroyed here if the node has
    // already gone.
    if (Node* root = m_root.Get())
        Node::Destroy(root);
}

void HostPanel::Layout(int left, float scale) {
    if (auto* canvas = m_canvas.Get())
        canvas->SetScaleFactor(scale);
    if (Node* panel = m_panel.Get()) {
        ui::RectTransform* rt = Rt(*panel);
        // The offset is in canvas units, so the pixel distance is divided by the same scale the
        // canvas was just given: left 480 at scale 1.5 becomes 320 units. The scale must not be
        // zero.
        rt->SetOffsetMin(Vec2(static_cast<float>(left) / scale, 0));
        rt->SetOffsetMax(Vec2(0));
    }
}

// --- Host ---------------------------------------------------------------------------------

void HostPanel::BuildHost(Node& card) {
    const ui::Palette& p = Dark();
    m_status = TitleRowNote(card, "Status", 26);

    // Builds a caption and a row of chips of which one is on. The handler is passed as a pointer
    // to the member, not as a copy, because the callback is normally still empty while the panel
    // is being built; the listener reads it at the time of the click.
    auto chipRow = [&](const std::string& name, const std::string& caption, float y,
                       const std::vector<std::pair<std::string, std::string>>& chips,
                       std::vector<holo::Ref<ui::Toggle>>* keep,
                       std::function<void(const std::string&)>* handler) {
        Label(card, name + "Label", caption, 30, p.textSecondary, Vec2(kMargin, y), Vec2(220, 80));
        Node* group = TopLeft(card, name, Vec2(kMargin + 230, y), Vec2(720, 80));
        auto* toggles = group->AddComponent<ui::ToggleGroup>();
        float x = 0;
        for (std::size_t i = 0; i < chips.size(); ++i) {
            const auto& [value, text] = chips[i];
            // The value becomes part of the node's name, and that name is how ShowMode and
            // ShowLanguage find the chip again.
            Node* chip = TopLeft(*group, "Toggle_" + value, Vec2(x, 4), Vec2(196, 72));
            // The first chip starts on. Its listener is added further down, so this starting state
            // is not reported as a choice.
            ui::Toggle* t = ui::controls::MakeChipToggle(*chip, text, ui::Look::Dark, i == 0);
            t->SetGroup(toggles);
            if (keep)
                keep->push_back(t);
            // Moving from one chip to another changes two toggles; reacting only to the one turned
            // on makes it a single report. The value is copied into the listener because the chips
            // list is a temporary that ends with the call to chipRow.
            t->onValueChanged.AddListener([this, handler, v = value](bool on) {
                if (on && !m_settingMode && *handler)
                    (*handler)(v);
            });
            // A chip is 196 wide with a gap of 16, so three chips take 620 of the group's 720
            // units.
            x += 212;
        }
    };
    chipRow("Mode", "Mode", 100,
            {{"free", "Free"}, {"template", "Template"}, {"3dTool", "3D tool"}}, &m_modeToggles,
            &onMode);
    chipRow("Language", "Language", 196, {{"en", "English"}, {"zh", "中文"}}, &m_languageToggles,
            &onLanguage);

    auto insetRow = [&](const std::string& name, const std::string& caption, float y,
                        holo::Ref<ui::Slider>& slider, holo::Ref<ui::Text>& value) {
        Label(card, name + "Label", caption, 30, p.textSecondary, Vec2(kMargin, y), Vec2(220, 80));
        Node* n = TopLeft(card, name, Vec2(kMargin + 230, y + 10), Vec2(520, 60));
        slider = ui::controls::MakeSlider(*n, 0, 300, 0, true, ui::Look::Dark);
        value =
            Label(card, name + "Value", "0 px", 30, p.text, Vec2(kMargin + 780, y), Vec2(160, 80));
        // Whichever slider moves, both labels are updated and both insets are reported together,
        // so the receiver gets a complete pair each time. The listener captures only the panel and
        // reads the members, not the two reference parameters, which are gone once the row is
        // built.
        slider->onValueChanged.AddListener([this](float) {
            const int top = static_cast<int>(m_insetTop->value());
            const int bottom = static_cast<int>(m_insetBottom->value());
            m_insetTopValue->SetText(std::to_string(top) + " px");
            m_insetBottomValue->SetText(std::to_string(bottom) + " px");
            if (onInsets)
                onInsets(top, bottom);
        });
    };
    // Each row's listener reads both sliders, so both rows have to exist before either slider
    // moves.
    insetRow("InsetTop", "Top inset", 292, m_insetTop, m_insetTopValue);
    insetRow("InsetBottom", "Bottom inset", 378, m_insetBottom, m_insetBottomValue);
}

void HostPanel::SetStatus(const std::string& text) {
    if (auto* t = m_status.Get())
        t->SetText(text);
}

void HostPanel::ShowMode(const std::string& mode) {
    // Marks the change as coming from the program: the chips' listener sees the flag and does not
    // call onMode, so a mode that is merely displayed is not sent back as a user's choice. A mode
    // without a chip matches no name and leaves the selection as it was.
    m_settingMode = true;
    for (auto& ref : m_modeToggles)
        if (ui::Toggle* t = ref.Get(); t && t->node()->Name() == "Toggle_" + mode)
            t->SetIsOn(true);
    m_settingMode = false;
}

void HostPanel::ShowLanguage(const std::string& language) {
    // The same flag as in ShowMode, because both rows of chips share one listener.
    m_settingMode = true;
    for (auto& ref : m_languageToggles)
        if (ui::Toggle* t = ref.Get(); t && t->node()->Name() == "Toggle_" + language)
            t->SetIsOn(true);
    m_settingMode = false;
}

// --- Library ------------------------------------------------------------------------------

std::string HostPanel::EntryKey(const CatalogueEntry& entry) {
    // Ids are distinct only within a kind, so the kind is part of the key: model 101 is
    // "Model_101" and effect 101 is "Effect_101". The key names the library row and is what
    // SetThumbnail expects.
    return KindCaption(entry.kind) + "_" + entry.id;
}

void HostPanel::BuildLibrary(Node& card) {
    const ui::Palette& p = Dark();
    Node* frame = Place(card, "Frame", Vec2(0), Vec2(1));
    m_libraryFrame = Fill(*frame, "UI/RoundedOutline24", p.accent);
    m_libraryHint = TitleRowNote(card, "Hint", 28);
    Node* tabs = TopLeft(card, "Tabs", Vec2(kMargin, 100), Vec2(760, 72));
    auto* group = tabs->AddComponent<ui::ToggleGroup>();
    float x = 0;
    // The order must follow the enumerators of MaterialKind, since ShowLibraryKind uses the enum
    // value as an index into m_kindToggles.
    for (MaterialKind kind : {MaterialKind::Model, MaterialKind::Effect, MaterialKind::Template}) {
        const std::string name = KindCaption(kind) + "s";
        Node* chip = TopLeft(*tabs, "Toggle_" + name, Vec2(x, 0), Vec2(236, 72));
        ui::Toggle* t =
            ui::controls::MakeChipToggle(*chip, name, ui::Look::Dark, kind == MaterialKind::Model);
        t->SetGroup(group);
        t->onValueChanged.AddListener([this, kind](bool on) {
            // The comparison spares a rebuild when the tab turned on is the kind already listed.
            if (on && m_kind != kind) {
                m_kind = kind;
                RefreshLibrary();
            }
        });
        m_kindToggles.push_back(t);
        x += 252;
    }
    // The list starts 196 below the card's top, under the tabs that end at 172, and stops 96 above
    // its bottom, which leaves room for the line of key hints between 16 and 72.
    Node* list =
        Place(card, "List", Vec2(0), Vec2(1), Vec2(kMargin, kMargin + 64), Vec2(-kMargin, -196));
    // How a desktop plays the phone's fingers, below the things they are used on.
    Node* keys = Place(card, "Keys", Vec2(0, 0), Vec2(1, 0), Vec2(kMargin, 16), Vec2(-kMargin, 72));
    ui::Text* help = ui::controls::MakeText(
        *keys, "Mouse: one finger  ·  Ctrl-drag: two fingers  ·  wheel: pinch  ·  Esc: back", 26,
        p.textSecondary, ui::TextAnchor::MiddleLeft);
    help->raycastTarget = false;
    ui::ScrollRect* scroll =
        ui::controls::MakeScrollView(*list, false, true, ui::Look::Dark, true, 16);
    m_libraryContent = scroll->content.Get()->node();
}

void HostPanel::SetCatalogue(std::vector<CatalogueEntry> entries, const std::string& error) {
    // m_thumbnails is left alone, so an entry that keeps its kind and id shows its picture again
    // at once after a reload.
    m_entries = std::move(entries);
    RefreshLibrary();
    if (!error.empty())
        if (auto* t = m_libraryHint.Get()) {
            // Takes the place of the usual hint until the next RefreshHints, which sets both text
            // and colour anew.
            t->SetText(error);
            t->color = Dark().danger;
        }
}

void HostPanel::SetThumbnail(const std::string& key, std::shared_ptr<holo::Texture> texture) {
    // The texture is remembered before any row is touched. It may arrive while another tab is
    // shown and its row does not exist; RefreshLibrary then picks it up from here when it builds
    // that row.
    auto it = std::find_if(m_thumbnails.begin(), m_thumbnails.end(),
                           [&](const auto& t) { return t.first == key; });
    if (it == m_thumbnails.end())
        m_thumbnails.emplace_back(key, texture);
    else
        it->second = texture;
    if (Node* content = m_libraryContent.Get())
        if (Node* row = content->Find(key))
            if (Node* thumb = row->Find("ThumbBox/Thumb")) {
                if (auto* raw = thumb->GetComponent<ui::RawImage>()) {
                    raw->SetTexture(texture);
                    raw->SetEnabled(true);
                }
                if (Node* icon = row->Find("ThumbBox/Icon"))
                    icon->SetActive(false);
            }
}

// Throws away the rows and builds those of m_kind again, in the order of m_entries. Call it after
// a change to the entries, the shown kind or the request, since rows do not update themselves.
void HostPanel::RefreshLibrary() {
    Node* content = m_libraryContent.Get();
    if (!content)
        return;
    Clear(*content);
    const ui::Palette& p = Dark();
    const bool asked = AskingForMaterial();
    for (const CatalogueEntry& entry : m_entries) {
        if (entry.kind != m_kind)
            continue;
        Node* row = content->CreateChild(EntryKey(entry));
        // Only the height is set: the 120 of the thumbnail box plus 12 above and below.
        Rt(*row)->SetSizeDelta(Vec2(0, 144));
        // Templates answer at any time (they start the template screen); models and effects
        // answer what the composer asked for.
        ClickableCard(*row, [this, entry] {
            // The entry is the listener's own copy, so the click does not depend on m_entries,
            // which SetCatalogue replaces.
            if (onMaterial)
                onMaterial(entry);
        });
        Node* thumbBox = TopLeft(*row, "ThumbBox", Vec2(12, 12), Vec2(120, 120));
        Fill(*thumbBox, "UI/Rounded12", Color(0.2f, 0.2f, 0.2f, 1));
        Node* thumb = Place(*thumbBox, "Thumb", Vec2(0), Vec2(1));
        auto* raw = thumb->AddComponent<ui::RawImage>();
        raw->raycastTarget = false;
        Node* icon = Place(*thumbBox, "Icon", Vec2(0), Vec2(1));
        ui::Text* glyph = ui::controls::MakeText(*icon, KindIcon(entry.kind), 64, p.textSecondary,
                                                 ui::TextAnchor::MiddleCenter,
                                                 std::string(holo::FontLibrary::kIconFont));
        glyph->raycastTarget = false;
        // A rebuild makes new image nodes, so pictures already delivered are put back from
        // m_thumbnails. Without one the image stays disabled and the kind's icon shows instead.
        auto known = std::find_if(m_thumbnails.begin(), m_thumbnails.end(),
                                  [&](const auto& t) { return t.first == EntryKey(entry); });
        if (known != m_thumbnails.end() && known->second) {
            raw->SetTexture(known->second);
            icon->SetActive(false);
        } else {
            raw->SetEnabled(false);
        }
        Label(*row, "Name", entry.name, 34, p.text, Vec2(156, 22), Vec2(900, 52));
        Label(*row, "Detail", KindCaption(entry.kind) + " · id " + entry.id + " · " + entry.path,
              26, p.textSecondary, Vec2(156, 78), Vec2(900, 44));
        if (asked && entry.kind != MaterialKind::Template) {
            // The outline is part of the row, so it comes and goes only with a rebuild. That is
            // why AskForMaterial refreshes the list even when the tab does not change.
            Node* outline = Place(*row, "Asked", Vec2(0), Vec2(1));
            Fill(*outline, "UI/RoundedOutline16", p.accent);
        }
    }
}

void HostPanel::ShowLibraryKind(MaterialKind kind) {
    const int index = static_cast<int>(kind);
    // The bounds check covers a call made while the tabs are not there yet.
    if (index < static_cast<int>(m_kindToggles.size()))
        if (ui::Toggle* t = m_kindToggles[static_cast<std::size_t>(index)].Get())
            t->SetIsOn(true);
    // Turning the toggle on normally runs its listener, which has then already set m_kind and
    // rebuilt the list, and this is skipped. It does the work when the toggle was missing or
    // reported no change.
    if (m_kind != kind) {
        m_kind = kind;
        RefreshLibrary();
    }
}

void HostPanel::AskForMaterial(const std::string& type) {
    // An empty type ends the request: the tab stays where it is, and the refreshes below bring
    // back the normal hint and hide the frame.
    m_askedType = type;
    if (type == "2")
        ShowLibraryKind(MaterialKind::Model);
    else if (type == "3")
        ShowLibraryKind(MaterialKind::Effect);
    // Needed even after ShowLibraryKind, which does not rebuild when the wanted kind is already on
    // show.
    RefreshLibrary();
    RefreshHints();
}

void HostPanel::AskForPicture(bool asking) {
    m_askingPicture = asking;
    RefreshHints();
}

// Works out both hints and both frames from m_askedType and m_askingPicture alone, so the two
// requests may start and end in any order.
void HostPanel::RefreshHints() {
    const ui::Palette& p = Dark();
    if (auto* t = m_libraryHint.Get()) {
        if (m_askedType.empty()) {
            t->SetText("Templates start the template screen");
            t->color = p.textSecondary;
        } else {
            // Any type other than "3" reads as a model here.
            t->SetText(std::string("The composer asks for ") +
                       (m_askedType == "3" ? "an effect" : "a model") + ": click one");
            t->color = p.accent;
        }
    }
    if (auto* f = m_libraryFrame.Get())
        f->SetEnabled(!m_askedType.empty());
    if (auto* t = m_pictureHint.Get()) {
        t->SetText(m_askingPicture ? "Asked for a picture: click one"
                                   : "Picked when the composer asks");
        t->color = m_askingPicture ? p.accent : p.textSecondary;
    }
    if (auto* f = m_pictureFrame.Get())
        f->SetEnabled(m_askingPicture);
}

// --- Pictures -----------------------------------------------------------------------------

void HostPanel::BuildPictures(Node& card) {
    const ui::Palette& p = Dark();
    Node* frame = Place(card, "Frame", Vec2(0), Vec2(1));
    m_pictureFrame = Fill(*frame, "UI/RoundedOutline24", p.accent);
    m_pictureHint = TitleRowNote(card, "Hint", 28);
    Node* list =
        Place(card, "List", Vec2(0), Vec2(1), Vec2(kMargin, kMargin), Vec2(-kMargin, -100));
    ui::ScrollRect* scroll =
        ui::controls::MakeScrollView(*list, true, false, ui::Look::Dark, true, 16);
    m_pictureContent = scroll->content.Get()->node();
}

void HostPanel::SetPictures(std::vector<PanelPicture> pictures, const std::string& folder) {
    // Stored and rebuilt together, because the tiles are named by their index in this list. Unlike
    // the library, pictures have no store of thumbnails: the new tiles start without one, and
    // SetPictureThumbnail has to be called again for each.
    m_pictures = std::move(pictures);
    Node* content = m_pictureContent.Get();
    if (!content)
        return;
    Clear(*content);
    const ui::Palette& p = Dark();
    if (m_pictures.empty()) {
        Node* none = content->CreateChild("None");
        Rt(*none)->SetSizeDelta(Vec2(900, 0));
        ui::Text* t = ui::controls::MakeText(*none, "No pictures in " + folder, 28, p.textSecondary,
                                             ui::TextAnchor::MiddleLeft);
        t->raycastTarget = false;
        return;
    }
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        const PanelPicture picture = m_pictures[i];
        Node* tile = content->CreateChild(TileName(i));
        // Only the width is set, the reverse of the library's rows: 208 for the picture plus 12 on
        // either side.
        Rt(*tile)->SetSizeDelta(Vec2(232, 0));
        ClickableCard(*tile, [this, picture] {
            if (onPicture)
                onPicture(picture);
        });
        Node* thumb = Place(*tile, "Thumb", Vec2(0, 0), Vec2(1, 1), Vec2(12, 64), Vec2(-12, -12));
        auto* raw = thumb->AddComponent<ui::RawImage>();
        raw->raycastTarget = false;
        // Stays off until SetPictureThumbnail brings a texture.
        raw->SetEnabled(false);
        Node* name = Place(*tile, "Name", Vec2(0, 0), Vec2(1, 0), Vec2(12, 8), Vec2(-12, 60));
        ui::Text* t = ui::controls::MakeText(*name, picture.name, 24, p.textSecondary,
                                             ui::TextAnchor::MiddleCenter);
        // Keeps a long name on one line instead of wrapping it out of the low box.
        t->horizontalOverflow = ui::HorizontalWrapMode::Overflow;
        t->raycastTarget = false;
    }
}

void HostPanel::SetPictureThumbnail(const std::string& path,
                                    std::shared_ptr<holo::Texture> texture) {
    Node* content = m_pictureContent.Get();
    // A missing texture changes nothing, and a path that is not in the list falls through the loop
    // without effect.
    if (!content || !texture)
        return;
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        if (m_pictures[i].path != path)
            continue;
        if (Node* thumb = content->Find(TileName(i) + "/Thumb"))
            if (auto* raw = thumb->GetComponent<ui::RawImage>()) {
                // Letterboxed in the square: the picture keeps its shape.
                const float aspect = static_cast<float>(texture->Width()) /
                                     static_cast<float>(std::max(texture->Height(), 1));
                ui::RectTransform* rt = Rt(*thumb);
                const float side = 208.0f;
                const Vec2 size =
                    aspect >= 1 ? Vec2(side, side / aspect) : Vec2(side * aspect, side);
                // Switches from stretched anchors to the tile's top centre, so both offsets must
                // be set again. They centre the picture in a 208 square that starts 12 below the
                // top. A 400 by 200 texture has aspect 2 and size 208 by 104; its y offsets are
                // -168 and -64, and its x offsets -104 and 104.
                rt->SetAnchors(Vec2(0.5f, 1), Vec2(0.5f, 1));
                rt->SetOffsetMin(Vec2(-size.x / 2, -12 - (side + size.y) / 2));
                rt->SetOffsetMax(Vec2(size.x / 2, -12 - (side - size.y) / 2));
                raw->SetTexture(std::move(texture));
                raw->SetEnabled(true);
            }
        // The texture has been moved into the image, so the search ends with the first picture of
        // this path.
        return;
    }
}

void HostPanel::MarkPictureUnreadable(const std::string& path) {
    Node* content = m_pictureContent.Get();
    for (std::size_t i = 0; content && i < m_pictures.size(); ++i)
        if (m_pictures[i].path == path)
            if (Node* tile = content->Find(TileName(i))) {
                // Relies on SetPictures giving each picture tile a "Name" child.
                if (auto* t = tile->Find("Name")->GetComponent<ui::Text>())
                    t->color = Dark().danger;
                // The same offsets SetPictures gives the thumbnail, so the icon stands where the
                // picture would have been.
                Node* icon =
                    Place(*tile, "Unreadable", Vec2(0), Vec2(1), Vec2(12, 64), Vec2(-12, -12));
                ui::Text* glyph = ui::controls::MakeText(*icon, "broken_image", 96, Dark().danger,
                                                         ui::TextAnchor::MiddleCenter,
                                                         std::string(holo::FontLibrary::kIconFont));
                glyph->raycastTarget = false;
            }
}

// --- Result -------------------------------------------------------------------------------

void HostPanel::BuildResult(Node& card) {
    const ui::Palette& p = Dark();
    Node* text = Place(card, "Text", Vec2(0), Vec2(1), Vec2(kMargin, 20), Vec2(-kMargin, -96));
    m_resultText = ui::controls::MakeText(*text, "No video yet: output one on the phone", 28,
                                          p.textSecondary, ui::TextAnchor::UpperLeft);
    m_resultText->raycastTarget = false;
    // Beside the title, clear of the lines below however long they get.
    Node* button = Place(card, "Button_OpenFolder", Vec2(1, 1), Vec2(1, 1),
                         Vec2(-kMargin - 280, -84), Vec2(-kMargin, -20));
    ui::Button* b = ui::controls::MakeButton(*button, "Open folder", ui::Look::Dark, true);
    if (Node* caption = button->Find("Text"))
        if (auto* t = caption->GetComponent<ui::Text>())
            t->fontSize = 28;
    // Reads m_resultFolder at the time of the click, so ShowResult only has to store a new folder
    // and the listener stays the same.
    b->onClick.AddListener([this] {
        if (onOpenFolder && !m_resultFolder.empty())
            onOpenFolder(m_resultFolder);
    });
    // Hidden until ShowResult supplies a folder.
    button->SetActive(false);
    m_resultButton = button;
}

void HostPanel::ShowResult(const std::string& title, const std::vector<std::string>& lines,
                           const std::string& folder) {
    // The title is enlarged with a rich text tag over the label's base size of 28, so title and
    // lines can share one text.
    std::string text = "<size=34>" + title + "</size>";
    for (const auto& line : lines) text += "\n" + line;
    if (auto* t = m_resultText.Get()) {
        t->SetText(text);
        t->color = Dark().text;
    }
    // An empty folder hides the button again, so a result without a folder does not offer the
    // previous one.
    m_resultFolder = folder;
    if (Node* b = m_resultButton.Get())
        b->SetActive(!folder.empty());
}

// --- Events -------------------------------------------------------------------------------

void HostPanel::BuildEvents(Node& card) {
    m_eventTitle = card.Find("Title")->GetComponent<ui::Text>();

    Node* list =
        Place(card, "List", Vec2(0), Vec2(1), Vec2(kMargin, kMargin), Vec2(-kMargin, -100));
    ui::ScrollRect* scroll =
        ui::controls::MakeScrollView(*list, false, true, ui::Look::Dark, true, 12);
    m_eventContent = scroll->content.Get()->node();
}

void HostPanel::AddEvent(const std::string& method, const std::string& text) {
    Node* content = m_eventContent.Get();
    if (!content)
        return;
    const ui::Palette& p = Dark();
    // Counts all events since the panel was built and does not go down when old entries are
    // dropped, so numbers and node names are not reused.
    ++m_eventCount;
    if (auto* t = m_eventTitle.Get())
        t->SetText("Events (" + std::to_string(m_eventCount) + ")");
    const std::string body = text.empty() ? "(no argument)" : PrettyJson(text);
    Node* entry = content->CreateChild("Event_" + std::to_string(m_eventCount));
    Rt(*entry);  // before its children, which then lay out inside it
    // Newest on top, which makes the last child the oldest; the trimming at the end depends on
    // this.
    entry->SetAsFirstSibling();
    Fill(*entry, "UI/Rounded16", p.field);
    // "3  pay  ·  ReceiveUnityMessage": the message first, it is what a host developer looks for.
    holo::Json parsed = holo::Json::parse(text, nullptr, false);
    std::string what = method;
    // Text that is not JSON parses to a discarded value, which is not an object, so such an event
    // is headed by the method alone.
    if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string())
        what = parsed["message"].get<std::string>() + "  ·  " + method;
    Label(*entry, "Method", std::to_string(m_eventCount) + "  " + what, 26, p.accent, Vec2(20, 12),
          Vec2(900, 40));
    Node* bodyNode = Place(*entry, "Body", Vec2(0), Vec2(1), Vec2(20, 12), Vec2(-20, -56));
    ui::Text* t = ui::controls::MakeText(*bodyNode, body, 24, p.text, ui::TextAnchor::UpperLeft);
    // Shows the argument literally: anything in it that looks like a tag is printed and not
    // applied.
    t->richText = false;
    t->raycastTarget = false;
    // Height for the lines at the list's width (less the entry's padding).
    const float width = std::max(Rt(*content)->rect().width - 40.0f, 200.0f);
    const float height = t->PreferredSize(width).y;
    // The body leaves 56 free above it for the heading line and 12 below; 16 is added for the
    // bottom, which gives 4 to spare. Text 90 high makes an entry of 162.
    Rt(*entry)->SetSizeDelta(Vec2(0, height + 56 + 16));
    while (content->ChildCount() > kMaxEvents) {
        Node* oldest = content->Child(content->ChildCount() - 1);
        // Detaching is what lowers ChildCount and lets the loop end, since a destroyed node would
        // otherwise remain a child until the end of the frame.
        oldest->SetParent(nullptr);
        Node::Destroy(oldest);
    }
}

}  // namespace holostage::studio
